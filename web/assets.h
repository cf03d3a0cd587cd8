// The page's files and the example assessments, compiled in at build time
// so the server needs nothing beside its binary.
#ifndef TOVREL_WEB_ASSETS_H
#define TOVREL_WEB_ASSETS_H

#include <cstddef>
#include <string_view>

namespace tovrel::web {

extern const std::string_view kIndexHtml;
extern const std::string_view kAppJs;
extern const std::string_view kAppCss;

struct Example {
  std::string_view id;
  std::string_view label;
  std::string_view kind;  // "record" or "xml"
  std::string_view text;
};
extern const Example kExamples[];
extern const size_t kExampleCount;

}  // namespace tovrel::web

#endif
