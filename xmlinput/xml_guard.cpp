// The nesting check follows TinyXML 2.6.2's own reading of markup (which
// '<' starts an element, where a tag, a comment, a CDATA section, a
// declaration or an unknown node ends), so that the depth it finds is never
// below the depth of TinyXML's recursion. The fuzz target xml_nesting
// checks exactly that against the parser.
#include "xml_guard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "xml_chars.h"

namespace tovrel {
namespace {

using xml_chars::NameChar;
using xml_chars::NameStart;
using xml_chars::Space;

// Bytes TinyXML takes as one character in its UTF-8 mode.
int Utf8Width(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

bool IsBomLike(const unsigned char* s) {
  return s[0] == 0xEF && ((s[1] == 0xBB && s[2] == 0xBF) ||
                          (s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF)));
}

// True when TinyXML reads every markup byte the same way in its byte-wise
// and its UTF-8 mode: no multi-byte lead swallows an ASCII byte, and no
// byte-order mark (which the UTF-8 mode skips as white space) stands
// anywhere but at the start.
bool ModeIndependent(const unsigned char* s, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = s[i];
    if (c < 0x80) continue;
    const int width = Utf8Width(c);
    for (int k = 1; k < width; ++k) {
      if (s[i + k] < 0x80) return false;  // the padding is read here at worst
    }
    if (c == 0xEF && IsBomLike(s + i) && !(i == 0 && s[1] == 0xBB)) return false;
  }
  return true;
}

// Byte-wise comparisons stop at the first difference, so they never read
// past the terminating NUL.
bool StartsWith(const char* p, const char* literal) {
  for (; *literal != '\0'; ++p, ++literal) {
    if (*p != *literal) return false;
  }
  return true;
}

bool StartsWithNoCase(const char* p, const char* literal) {
  for (; *literal != '\0'; ++p, ++literal) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(*literal)) return false;
  }
  return true;
}

// The first `literal` at or after `p`, or null. Unlike strstr (whose
// sanitizer check measures the whole rest of the text on every call), the
// cost is what is scanned.
const char* FindLiteral(const char* p, const char* literal) {
  for (; (p = std::strchr(p, literal[0])) != nullptr; ++p) {
    if (StartsWith(p, literal)) return p;
  }
  return nullptr;
}

const char* SkipSpace(const char* p) {
  while (*p != '\0' && Space(*p)) ++p;
  return p;
}

const char* SkipName(const char* p) {
  while (NameChar(*p)) ++p;
  return p;
}

// After '&' in text or a quoted value. TinyXML reads "&#...;" and "&#x...;"
// by searching forward for ';' and then backward over digits for the '#' or
// 'x', which need not be the ones after the '&': such an entity can swallow
// markup. Null where the parser gives up on it.
const char* SkipEntity(const char* p) {
  if (p[1] != '#' || p[2] == '\0') return p + 1;  // named entities hold no markup
  const bool hex = p[2] == 'x';
  if (hex && p[3] == '\0') return nullptr;
  const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
  if (semicolon == nullptr) return nullptr;
  for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
    const bool digit = (*q >= '0' && *q <= '9') ||
                       (hex && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F')));
    if (!digit) return nullptr;
  }
  return semicolon + 1;
}

// Text up to `end`, as TinyXML reads text and quoted values: the position
// of `end`, or null where the parser gives up.
const char* SkipText(const char* p, char end) {
  while (*p != '\0' && *p != end) {
    if (*p == '&') {
      p = SkipEntity(p);
      if (p == nullptr) return nullptr;
    } else {
      ++p;
    }
  }
  return *p != '\0' ? p : nullptr;
}

// One attribute, as TinyXML reads it; null where TinyXML gives up.
const char* SkipAttribute(const char* p) {
  p = SkipSpace(p);
  if (!NameStart(*p)) return nullptr;
  p = SkipSpace(SkipName(p));
  if (*p != '=') return nullptr;
  p = SkipSpace(p + 1);
  if (*p == '\0') return nullptr;
  if (*p == '"' || *p == '\'') {
    const char* end = SkipText(p + 1, *p);
    return end != nullptr && end[1] != '\0' ? end + 1 : nullptr;
  }
  for (; *p != '\0' && !Space(*p) && *p != '/' && *p != '>'; ++p) {
    if (*p == '"' || *p == '\'') return nullptr;
  }
  return p;
}

// The rest of an XML declaration after "<?xml"; null where TinyXML gives up.
const char* SkipDeclaration(const char* p) {
  while (*p != '\0') {
    if (*p == '>') return p + 1;
    p = SkipSpace(p);
    if (*p == '\0') return nullptr;
    if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "encoding") ||
        StartsWithNoCase(p, "standalone")) {
      p = SkipAttribute(p);
      if (p == nullptr) return nullptr;
    } else {
      while (*p != '\0' && *p != '>' && !Space(*p)) ++p;
    }
  }
  return nullptr;
}

// After '<': an element start tag. Returns the position after the tag, or
// null where TinyXML gives up; `opens` tells whether the element has content
// and `attributes` how many attributes it has (reading stops past `limit`).
const char* SkipStartTag(const char* p, bool& opens, long& attributes, long limit) {
  p = SkipName(p);
  if (*p == '\0') return nullptr;
  for (;;) {
    p = SkipSpace(p);
    if (*p == '\0') return nullptr;
    if (*p == '/') {
      if (p[1] != '>') return nullptr;
      opens = false;
      return p + 2;
    }
    if (*p == '>') {
      opens = true;
      return p + 1;
    }
    // Counted before it is read: TinyXML checks it against the others once
    // it has read it, even where the tag turns out badly later.
    if (++attributes > limit) return nullptr;
    p = SkipAttribute(p);
    if (p == nullptr) return nullptr;
  }
}

// Bytes `c` in `s`, counting stops past `limit`.
long CountByte(const char* s, size_t length, char c, long limit) {
  long count = 0;
  if (length == 0) return 0;  // s may then be null, which memchr must not see
  for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, c, length - (p - s)))) != nullptr; ++p) {
    if (++count > limit) break;
  }
  return count;
}

// Elements TinyXML could create at most: each starts at a '<' followed by a
// name's first character. Stops counting past `limit`.
long ElementStarts(const char* s, size_t length, long limit) {
  long count = 0;
  if (length == 0) return 0;
  for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '<', length - (p - s)))) != nullptr; ++p) {
    if (NameStart(p[1]) && ++count > limit) break;
  }
  return count;
}

// The names of the open elements. No more than `limit` are ever open, so
// up to the usual limit they live on the stack: no allocation per document.
class OpenNames {
 public:
  explicit OpenNames(int limit) : onStack_(limit <= kXmlMaxDepth) {}
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  std::string_view back() const {
    const Name& name = onStack_ ? fixed_[size_ - 1] : spill_[size_ - 1];
    return std::string_view(name.start, name.length);
  }
  void pop_back() {
    --size_;
    if (!onStack_) spill_.pop_back();
  }
  void push_back(const char* start, size_t length) {
    if (onStack_ && size_ == kXmlMaxDepth) {  // cannot happen within the limit
      spill_.assign(fixed_, fixed_ + size_);
      onStack_ = false;
    }
    if (onStack_) fixed_[size_] = Name{start, length};
    else spill_.push_back(Name{start, length});
    ++size_;
  }

 private:
  struct Name {
    const char* start;
    size_t length;
  };
  Name fixed_[kXmlMaxDepth];  // left uninitialised: only the first size_ are read
  bool onStack_;
  std::vector<Name> spill_;
  size_t size_ = 0;
};

}  // namespace

bool XmlShapeBound(const char* text, size_t length, const XmlShape& limits, XmlShape& shape) {
  shape = XmlShape{};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (!ModeIndependent(bytes, length)) return false;
  const char* p = text;
  if (length >= 3 && IsBomLike(bytes) && bytes[1] == 0xBB) p += 3;
  OpenNames open(limits.depth);
  const auto over = [&] {
    return shape.depth > limits.depth || shape.elementAttributes > limits.elementAttributes ||
           shape.attributes > limits.attributes || shape.nestingWork > limits.nestingWork ||
           shape.nodes > limits.nodes;
  };
  for (;;) {
    p = SkipSpace(p);
    if (*p == '\0') break;
    const char* next = nullptr;
    if (p[0] == '<' && p[1] == '/' && !open.empty()) {
      // The end tag must name the innermost open element.
      const std::string_view name = open.back();
      if (std::strncmp(p + 2, name.data(), name.size()) != 0) break;
      next = SkipSpace(p + 2 + name.size());
      if (*next != '>') break;
      open.pop_back();
      p = next + 1;
      continue;
    }
    // Any other node: its parse walks up from it to the document.
    shape.nestingWork += static_cast<long>(open.size()) + 1;
    ++shape.nodes;
    if (over()) break;
    if (*p != '<') {
      if (open.empty()) break;  // text at the top level ends the parse
      p = SkipText(p, '<');
      if (p == nullptr) break;
      continue;
    }
    if (StartsWithNoCase(p, "<?xml")) {
      next = SkipDeclaration(p + 5);
    } else if (StartsWith(p, "<!--")) {
      next = FindLiteral(p + 4, "-->");
      if (next != nullptr) next += 3;
    } else if (StartsWith(p, "<![CDATA[")) {
      next = FindLiteral(p + 9, "]]>");
      if (next != nullptr) next += 3;
    } else if (p[1] == '!' || !NameStart(p[1])) {
      // Anything else TinyXML keeps as an unknown node, up to the next '>'.
      next = std::strchr(p + 1, '>');
      if (next != nullptr) ++next;
    } else {
      // The element counts from its '<' on: the parser recurses into it
      // whether or not its tag turns out well formed.
      shape.depth = std::max(shape.depth, static_cast<int>(open.size()) + 1);
      if (over()) break;
      bool opens = false;
      long attributes = 0;
      const long room = std::min(limits.elementAttributes, limits.attributes - shape.attributes);
      next = SkipStartTag(p + 1, opens, attributes, room);
      shape.elementAttributes = std::max(shape.elementAttributes, attributes);
      shape.attributes += attributes;
      if (next != nullptr && opens)
        open.push_back(p + 1, static_cast<size_t>(SkipName(p + 1) - (p + 1)));
    }
    if (next == nullptr) break;
    p = next;
  }
  return true;
}

int XmlNestingBound(const char* text, size_t length, int limit) {
  XmlShape limits;
  limits.depth = limit;
  limits.elementAttributes = limits.attributes = limits.nestingWork = limits.nodes =
      std::numeric_limits<long>::max();
  XmlShape shape;
  return XmlShapeBound(text, length, limits, shape) ? shape.depth : -1;
}

namespace {

// Each node other than a text starts at a '<', a text only before one, and
// each attribute needs its own '='. A document with few of both passes
// every check; counting them is much cheaper than following the markup.
bool FewMarkup(const char* text, size_t length) {
  static_assert(kXmlMaxDepth <= kXmlMaxElementsUnchecked, "the shortcut covers the depth");
  static_assert((2 * kXmlMaxDepth + 1) * (kXmlMaxDepth + 1) <= kXmlMaxNestingWork &&
                    2 * kXmlMaxDepth + 1 <= kXmlMaxNodes,
                "the shortcut covers the nesting work and the nodes");
  return CountByte(text, length, '<', kXmlMaxDepth) <= kXmlMaxDepth &&
         CountByte(text, length, '=', kXmlMaxAttributesPerElement) <= kXmlMaxAttributesPerElement;
}

}  // namespace

bool XmlDocumentAcceptable(std::string_view text, std::string& description) {
  if (FewMarkup(text.data(), text.size())) return true;
  std::string padded;
  padded.reserve(text.size() + kXmlPadding);
  padded.append(text);
  padded.append(kXmlPadding, '\0');
  return XmlDocumentAcceptable(padded.data(), text.size(), description);
}

bool XmlDocumentAcceptable(const char* text, size_t length, std::string& description) {
  XmlShape limits;
  limits.depth = kXmlMaxDepth;
  limits.elementAttributes = kXmlMaxAttributesPerElement;
  limits.attributes = kXmlMaxAttributes;
  limits.nestingWork = kXmlMaxNestingWork;
  limits.nodes = kXmlMaxNodes;
  if (FewMarkup(text, length)) return true;
  const long equals = CountByte(text, length, '=', kXmlMaxAttributes);
  XmlShape shape;
  if (XmlShapeBound(text, length, limits, shape)) {
    if (shape.depth > kXmlMaxDepth) {
      description = "Elements nested deeper than " + std::to_string(kXmlMaxDepth) + " levels";
    } else if (shape.elementAttributes > kXmlMaxAttributesPerElement) {
      description = "More than " + std::to_string(kXmlMaxAttributesPerElement) +
                    " attributes on one element";
    } else if (shape.attributes > kXmlMaxAttributes) {
      description = "More than " + std::to_string(kXmlMaxAttributes) + " attributes in the document";
    } else if (shape.nodes > kXmlMaxNodes) {
      description = "More than " + std::to_string(kXmlMaxNodes) +
                    " nodes (elements, texts, comments and the like) in the document";
    } else if (shape.nestingWork > kXmlMaxNestingWork) {
      description = "Too many nodes nested too deeply (each counted once per element around it, "
                    "more than " + std::to_string(kXmlMaxNestingWork) + ")";
    } else {
      return true;
    }
    return false;
  }
  // The reading depends on the encoding guess: bound what can be bounded
  // without following the markup.
  const std::string notPlain = " in a document that is not plain UTF-8";
  const long starts = ElementStarts(text, length, kXmlMaxElementsUnchecked);
  if (starts > kXmlMaxElementsUnchecked) {
    description = "More than " + std::to_string(kXmlMaxElementsUnchecked) + " elements" + notPlain;
    return false;
  }
  if (equals > kXmlMaxAttributesPerElement) {
    description = "More than " + std::to_string(kXmlMaxAttributesPerElement) +
                  " possible attributes" + notPlain;
    return false;
  }
  // The nodes are at most a text before each '<', the '<' and a text at the
  // end; each lies within at most every element there is.
  const long everyLt = CountByte(text, length, '<', kXmlMaxNodes);
  if (2 * everyLt + 1 > kXmlMaxNodes) {
    description = "More than " + std::to_string(kXmlMaxNodes) + " possible nodes" + notPlain;
    return false;
  }
  if ((2 * everyLt + 1) * (starts + 1) > kXmlMaxNestingWork) {
    description = "Too many nodes for the possible nesting" + notPlain;
    return false;
  }
  return true;
}

}  // namespace tovrel
