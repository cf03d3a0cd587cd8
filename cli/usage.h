// Reading the command line: usage errors, option values and counts.
#ifndef TOVREL_CLI_USAGE_H
#define TOVREL_CLI_USAGE_H

#include <cstdio>
#include <string>
#include <string_view>

namespace tovrel::cli {

inline int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrel: %s (try 'tovrel --help')\n", problem.c_str());
  return 2;
}

// "--name VALUE" or "--name=VALUE" at argv[i]; false when argv[i] is not
// that option. A value in the next argument moves `i` past it; `missing`
// says the option came last with none.
inline bool OptionValue(int argc, char** argv, int& i, std::string_view name,
                        std::string& value, bool& missing) {
  const std::string_view arg = argv[i];
  missing = false;
  if (arg == name) {
    missing = i + 1 >= argc;
    if (!missing) value = argv[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
      arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// The names --input-format takes; "json" is a second name for JSON Lines,
// as for --format.
inline bool IsItemsFormatName(std::string_view name) {
  return name == "csv" || name == "jsonl" || name == "json";
}

// A count written in decimal digits only (no sign, no spaces), from `min` to
// `max`.
inline bool ParseCount(std::string_view text, long min, long max, long& value) {
  if (text.empty() || text.size() > 9) return false;
  long parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace tovrel::cli

#endif
