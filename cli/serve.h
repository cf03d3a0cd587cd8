// `tovrel serve`: the web page and the JSON API over HTTP.
#ifndef TOVREL_CLI_SERVE_H
#define TOVREL_CLI_SERVE_H

// argv[0] is "serve". Returns the process exit status: 0 after a clean stop
// on SIGINT or SIGTERM, 1 when it cannot listen, 2 for a usage error.
int ServeCommand(int argc, char** argv);

#endif
