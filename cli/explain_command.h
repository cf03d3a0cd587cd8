// `tovrel explain`: shows how each record got its result.
#ifndef TOVREL_CLI_EXPLAIN_COMMAND_H
#define TOVREL_CLI_EXPLAIN_COMMAND_H

// argv[0] is "explain". Returns the process exit status: 0 when all input was
// read, 1 when some input could not be read, 2 for a usage error.
int ExplainCommand(int argc, char** argv);

#endif
