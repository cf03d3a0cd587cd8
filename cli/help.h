// What the command says about itself: the help of each subcommand, and the
// hint given when it waits for input typed at a terminal.
#ifndef TOVREL_CLI_HELP_H
#define TOVREL_CLI_HELP_H

#include <string>
#include <vector>

#include "result.h"

namespace tovrel::cli {

// Prints the help of `command` ("" for the whole command) to standard
// output; false when there is no such command.
bool PrintHelp(const std::string& command);

// Whether the arguments after the subcommand (argv[0] is the subcommand)
// ask for its help: "-h" or "--help" before a "--", and not as the value of
// one of `valueOptions` (options whose value may come as the next argument).
bool AsksForHelp(int argc, char** argv, const std::vector<std::string>& valueOptions);

// When standard input is a terminal and `files` reads it ("-"), says on
// standard error what is expected there and how to end it.
void HintWhenReadingTerminal(const char* command, tovrel::InputForm form,
                             const std::vector<std::string>& files);

}  // namespace tovrel::cli

#endif
