// A usage error: one line on standard error and exit status 2.
#ifndef TOVREL_CLI_USAGE_H
#define TOVREL_CLI_USAGE_H

#include <cstdio>
#include <string>

namespace tovrel::cli {

inline int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrel: %s (try 'tovrel --help')\n", problem.c_str());
  return 2;
}

}  // namespace tovrel::cli

#endif
