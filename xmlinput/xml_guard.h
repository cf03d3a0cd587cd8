// Checks a document before TinyXML sees it. TinyXML parses nested elements
// by recursion, so a deep enough document overflows the stack; it checks
// each new attribute against all earlier ones of its element, so many
// attributes cost the square of their number; and each node it reads walks
// up to the document through every element around it. These checks bound
// the depth, the attributes and that walk without parsing, in one linear
// scan.
#ifndef TOVREL_XMLINPUT_XML_GUARD_H
#define TOVREL_XMLINPUT_XML_GUARD_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrel {

// Largest document accepted, in bytes. A real assessment is a few KB.
constexpr size_t kXmlMaxDocumentBytes = size_t{1} << 20;
// Deepest element nesting accepted (an assessment needs 2).
constexpr int kXmlMaxDepth = 256;
// Where the text holds bytes whose reading depends on TinyXML's encoding
// guess (malformed UTF-8 next to markup, a byte-order mark after the start),
// the elements are counted instead of their depth.
constexpr int kXmlMaxElementsUnchecked = 1024;
// Bytes of NUL padding after a document handed to TinyXML: its UTF-8
// reading steps up to three bytes past a lead byte, so a text that ends
// at the buffer's end would be read past it.
constexpr size_t kXmlPadding = 4;
// Most attributes accepted on one element and in a whole document (an
// assessment has none on its items).
constexpr long kXmlMaxAttributesPerElement = 128;
constexpr long kXmlMaxAttributes = 4096;
// Most nesting work accepted: every node (element, text, comment, CDATA
// section, declaration, unknown node) counts once for itself and once for
// each element around it. A shallow document of the largest size stays
// below it; 256 levels of nesting hold about 8000 nodes.
constexpr long kXmlMaxNestingWork = long{1} << 21;
// Most nodes accepted: each costs the parser an allocation or more, which
// under a sanitizer or a slow allocator adds up even when linear. An
// assessment has a few hundred.
constexpr long kXmlMaxNodes = 32768;

// `text` holds `length` bytes followed by at least kXmlPadding NULs and no
// NUL before them. Returns true when TinyXML may parse it within the limits
// above; otherwise the reason is stored in `description` (no trailing full
// stop).
bool XmlDocumentAcceptable(const char* text, size_t length, std::string& description);
// The same for any bytes without a NUL (a copy is padded where needed).
bool XmlDocumentAcceptable(std::string_view text, std::string& description);

// What TinyXML could meet on `text` at most, counted as it would read the
// markup: the deepest nesting, the most attributes on one element, the
// attributes in all and the nesting work. Counting stops once any passes
// its limit in `limits`.
struct XmlShape {
  int depth = 0;
  long elementAttributes = 0;
  long attributes = 0;
  long nestingWork = 0;
  long nodes = 0;
};
// False (and `shape` as far as counted) when the reading depends on
// TinyXML's encoding guess.
bool XmlShapeBound(const char* text, size_t length, const XmlShape& limits, XmlShape& shape);

// The deepest nesting TinyXML could reach on `text` (same conditions as
// above), or -1 when that cannot be told without TinyXML's encoding guess.
// Stops counting past `limit`.
int XmlNestingBound(const char* text, size_t length, int limit);

}  // namespace tovrel

#endif
