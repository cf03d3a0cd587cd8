// tovrel: the grouper as a batch command.
#include <cstdio>
#include <string>
#include <vector>

#include "explain_command.h"
#include "group.h"
#include "help.h"
#include "serve.h"
#include "tables.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  // Options whose value may be the next argument, so that "--key -h" is
  // not taken for a request for help.
  std::vector<std::string> valueOptions;
};

const Command kCommands[] = {
    {"group", GroupCommand, {"--format", "--input-format", "--key", "--jobs"}},
    {"explain", ExplainCommand, {"--format", "--input-format"}},
    {"tables", TablesCommand, {"--version", "--output", "--data-dir", "--format"}},
    {"serve",
     ServeCommand,
     {"--listen", "--threads", "--max-connections", "--max-per-client", "--request-seconds"}},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int UnknownCommand(const std::string& name) {
  std::fprintf(stderr, "tovrel: unknown command '%s' (try 'tovrel --help')\n", name.c_str());
  return 2;
}

// "-h" or "--help" anywhere among a command's options shows its help and
// succeeds, whatever else is on the line.
int CommandHelp(const Command& command) {
  if (tovrel::cli::PrintHelp(command.name)) return 0;
  // tables and serve keep their help with their options.
  std::string name = command.name, flag = "--help";
  char* args[] = {name.data(), flag.data(), nullptr};
  return command.run(2, args);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("tovrel: missing command (try 'tovrel --help')\n", stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    tovrel::cli::PrintHelp("");
    return 0;
  }
  if (name == "--version") {
    std::puts("tovrel 4.00 (grouper versions 2.40 to 4.00)");
    return 0;
  }
  if (name == "help") {
    const std::string asked = argc > 2 ? argv[2] : "";
    if (argc == 2 || asked == "--help" || asked == "-h") {
      tovrel::cli::PrintHelp("");
      return 0;
    }
    if (argc > 3) {
      std::fputs("tovrel: help takes one command (try 'tovrel --help')\n", stderr);
      return 2;
    }
    const Command* command = FindCommand(argv[2]);
    return command ? CommandHelp(*command) : UnknownCommand(argv[2]);
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UnknownCommand(name);
  if (tovrel::cli::AsksForHelp(argc - 1, argv + 1, command->valueOptions))
    return CommandHelp(*command);
  return command->run(argc - 1, argv + 1);
}
