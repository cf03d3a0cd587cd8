// The nesting and attribute checks against TinyXML itself: the parser must
// never nest deeper, nor keep more attributes on an element or in all, than
// the checks said it could. Documents the check refuses are not
// parsed (that is what the check is for).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "xml_guard.h"

namespace {

struct Found {
  int deepest = 0;
  long elements = 0;
  long elementAttributes = 0;
  long attributes = 0;
};

void Measure(const TiXmlNode* node, int depth, Found& found) {
  for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (const TiXmlElement* element = child->ToElement()) {
      ++found.elements;
      if (depth + 1 > found.deepest) found.deepest = depth + 1;
      long attributes = 0;
      for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        ++attributes;
      found.elementAttributes = std::max(found.elementAttributes, attributes);
      found.attributes += attributes;
      Measure(child, depth + 1, found);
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
  if (!tovrel::XmlDocumentAcceptable(padded.data(), size, description)) return 0;
  tovrel::XmlShape unlimited;
  unlimited.depth = 1 << 20;
  unlimited.elementAttributes = unlimited.attributes = unlimited.nestingWork = unlimited.nodes =
      1L << 40;
  tovrel::XmlShape shape;
  const bool followed = tovrel::XmlShapeBound(padded.data(), size, unlimited, shape);
  const int bound = tovrel::XmlNestingBound(padded.data(), size, tovrel::kXmlMaxDepth);
  // Accepted without the full walk only where the walk would accept too.
  if (bound > tovrel::kXmlMaxDepth) std::abort();
  TiXmlDocument document;
  document.Parse(padded.data(), nullptr, TIXML_DEFAULT_ENCODING);
  // Elements linked before a parse error count too: the parser got there.
  Found found;
  Measure(&document, 0, found);
  if (bound >= 0 && found.deepest > bound) std::abort();
  if (bound < 0 && found.elements > tovrel::kXmlMaxElementsUnchecked) std::abort();
  if (followed && (found.elementAttributes > shape.elementAttributes ||
                   found.attributes > shape.attributes))
    std::abort();
  if (found.elementAttributes > tovrel::kXmlMaxAttributesPerElement ||
      found.attributes > tovrel::kXmlMaxAttributes)
    std::abort();
  return 0;
}
