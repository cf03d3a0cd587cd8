// Checks a document before TinyXML sees it. TinyXML parses nested elements
// by recursion, so a deep enough document overflows the stack; these checks
// bound that depth without parsing.
#ifndef TOVREL_XMLINPUT_XML_GUARD_H
#define TOVREL_XMLINPUT_XML_GUARD_H

#include <cstddef>
#include <string>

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

// `text` holds `length` bytes followed by at least kXmlPadding NULs and no
// NUL before them. Returns true when TinyXML may parse it; otherwise the
// reason is stored in `description` (no trailing full stop).
bool XmlNestingAcceptable(const char* text, size_t length, std::string& description);

// The deepest nesting TinyXML could reach on `text` (same conditions as
// above), or -1 when that cannot be told without TinyXML's encoding guess.
// Stops counting past `limit`.
int XmlNestingBound(const char* text, size_t length, int limit);

}  // namespace tovrel

#endif
