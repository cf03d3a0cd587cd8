// The nesting check against TinyXML itself: the parser must never nest
// deeper than the check said it could. Documents the check refuses are not
// parsed (that is what the check is for).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "xml_guard.h"

namespace {

void Measure(const TiXmlNode* node, int depth, int& deepest, long& elements) {
  for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (child->ToElement() != nullptr) {
      ++elements;
      if (depth + 1 > deepest) deepest = depth + 1;
      Measure(child, depth + 1, deepest, elements);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > tovrel::kXmlMaxDocumentBytes) return 0;
  if (std::memchr(data, '\0', size) != nullptr) return 0;
  std::string padded(reinterpret_cast<const char*>(data), size);
  padded.append(tovrel::kXmlPadding, '\0');
  std::string description;
  if (!tovrel::XmlNestingAcceptable(padded.data(), size, description)) return 0;
  const int bound = tovrel::XmlNestingBound(padded.data(), size, tovrel::kXmlMaxDepth);
  // Accepted without the full walk only where the walk would accept too.
  if (bound > tovrel::kXmlMaxDepth) std::abort();
  TiXmlDocument document;
  document.Parse(padded.data(), nullptr, TIXML_DEFAULT_ENCODING);
  // Elements linked before a parse error count too: the parser got there.
  int deepest = 0;
  long elements = 0;
  Measure(&document, 0, deepest, elements);
  if (bound >= 0 && deepest > bound) std::abort();
  if (bound < 0 && elements > tovrel::kXmlMaxElementsUnchecked) std::abort();
  return 0;
}
