// Every rule below is TinyXML 2.6.2's own reading of the same bytes,
// narrowed to what the plain form needs; whatever falls outside it goes to
// the parser. The fuzz target xml_plain checks each document this reader
// accepts against the parser's reading.
#include "xml_plain.h"

#include <cstring>

#include <tinyxml.h>

#include "xml_chars.h"
#include "record.h"

namespace tovrel {
namespace {

using xml_chars::NameChar;
using xml_chars::NameStart;
using xml_chars::Space;

bool Digit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (Digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes TinyXML reads alike whatever encoding it settles on: ASCII below
// DEL (which it takes for a letter). No NUL either.
bool PlainBytes(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0 || u >= 0x7F) return false;
  }
  return true;
}

class Reader {
 public:
  Reader(std::string_view text, WorkingRecord& record)
      : p_(text.data()), end_(text.data() + text.size()), record_(record) {}

  bool Document() {
    SkipSpace();
    if (Starts("<?xml") && !Declaration()) return false;
    bool seenAssessment = false;
    for (;;) {
      SkipSpace();
      if (p_ == end_) return seenAssessment;
      if (Starts("<!--")) {
        std::string_view value;
        if (!Comment(value)) return false;
        // The first node named ASSESSMENT is the one read, comment or not.
        if (!seenAssessment && value == "ASSESSMENT") return false;
        continue;
      }
      if (seenAssessment || !Starts("<ASSESSMENT")) return false;
      p_ += 1;
      if (Name() != "ASSESSMENT" || !Assessment()) return false;
      seenAssessment = true;
    }
  }

 private:
  bool Starts(std::string_view literal) const {
    return static_cast<size_t>(end_ - p_) >= literal.size() &&
           std::memcmp(p_, literal.data(), literal.size()) == 0;
  }
  bool At(char c) const { return p_ != end_ && *p_ == c; }
  void SkipSpace() {
    while (p_ != end_ && Space(*p_)) ++p_;
  }
  std::string_view Name() {
    const char* start = p_;
    if (p_ == end_ || !NameStart(*p_)) return {};
    while (p_ != end_ && NameChar(*p_)) ++p_;
    return std::string_view(start, static_cast<size_t>(p_ - start));
  }

  // "<?xml" (name = "value")* "?>", the values quoted and made of name
  // characters, so the parser's quirks in declarations never come into it.
  bool Declaration() {
    p_ += 5;
    for (;;) {
      const char* before = p_;
      SkipSpace();
      if (Starts("?>")) {
        p_ += 2;
        return true;
      }
      if (p_ == before) return false;
      const std::string_view name = Name();
      if (name != "version" && name != "encoding" && name != "standalone") return false;
      SkipSpace();
      if (!At('=')) return false;
      ++p_;
      SkipSpace();
      if (!At('"') && !At('\'')) return false;
      const char quote = *p_++;
      while (p_ != end_ && NameChar(*p_)) ++p_;
      if (!At(quote)) return false;
      ++p_;
    }
  }

  // "<!--" up to the first "-->"; an unterminated one is the parser's.
  bool Comment(std::string_view& value) {
    const char* start = p_ + 4;
    for (const char* q = start; end_ - q >= 3; ++q) {
      if (q[0] == '-' && q[1] == '-' && q[2] == '>') {
        value = std::string_view(start, static_cast<size_t>(q - start));
        p_ = q + 3;
        return true;
      }
    }
    return false;
  }

  // After "<name": white space, then ">" or "/>"; attributes are the
  // parser's. Sets `empty` for "/>".
  bool TagEnd(bool& empty) {
    SkipSpace();
    if (At('>')) {
      ++p_;
      empty = false;
      return true;
    }
    if (Starts("/>")) {
      p_ += 2;
      empty = true;
      return true;
    }
    return false;
  }

  // "</name" white space ">".
  bool EndTag(std::string_view name) {
    if (!Starts("</")) return false;
    p_ += 2;
    if (Name() != name) return false;
    SkipSpace();
    if (!At('>')) return false;
    ++p_;
    return true;
  }

  // The ASSESSMENT element after its name: comments and items only.
  bool Assessment() {
    bool empty = false;
    if (!TagEnd(empty) || empty) return false;
    for (;;) {
      SkipSpace();
      if (Starts("</")) return EndTag("ASSESSMENT");
      if (Starts("<!--")) {
        std::string_view ignored;
        if (!Comment(ignored)) return false;
        continue;
      }
      if (!At('<')) return false;
      ++p_;
      if (!Item()) return false;
    }
  }

  // An item element after its "<": empty, or text and its end tag.
  bool Item() {
    const std::string_view name = Name();
    if (name.empty()) return false;
    bool empty = false;
    if (!TagEnd(empty)) return false;
    const ItemRow* row = FindItem(name);
    if (row == nullptr) notes_.unknown.emplace_back(name);
    if (empty) return true;
    const char* text = p_;
    while (p_ != end_ && *p_ != '<') ++p_;
    if (p_ == end_) return false;
    const std::string_view raw(text, static_cast<size_t>(p_ - text));
    if (!EndTag(name)) return false;
    size_t length = 0;
    bool blank = true;
    if (!Text(raw, length, blank)) return false;
    // A text of white space only is dropped, as the parser drops it.
    if (row != nullptr && !blank) {
      WriteItem(record_, buffer_, length, row->position);
      notes_.Written(*row, length);
    }
    return true;
  }

  // The text as the parser condenses it: leading white space goes, every
  // run of it inside becomes one blank, trailing white space goes; an
  // entity's character is taken as it is. Fills buffer_ (as much as a
  // record can take) and says whether every character is white space.
  bool Text(std::string_view raw, size_t& length, bool& blank) {
    const char* q = raw.data();
    const char* end = q + raw.size();
    while (q != end && Space(*q)) ++q;
    bool pending = false;
    while (q != end) {
      if (Space(*q)) {
        pending = true;
        ++q;
        continue;
      }
      if (pending) {
        Put(' ', length);
        pending = false;
      }
      char c = *q;
      if (c == '&') {
        q = Entity(q, end, c);
        if (q == nullptr) return false;
      } else {
        ++q;
      }
      Put(c, length);
      if (!Space(c)) blank = false;
    }
    return true;
  }

  void Put(char c, size_t& length) {
    if (length < sizeof buffer_) buffer_[length] = c;
    ++length;
  }

  // The predefined entities, and character references from 1 to 127 in
  // decimal or in hexadecimal after a lower-case "x" (the parser reads an
  // upper-case one as a broken decimal). Anything else is the parser's.
  static const char* Entity(const char* q, const char* end, char& c) {
    static constexpr struct {
      std::string_view text;
      char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const std::string_view rest(q, static_cast<size_t>(end - q));
    if (rest.size() >= 2 && rest[1] == '#') {
      const bool hex = rest.size() >= 3 && rest[2] == 'x';
      size_t i = hex ? 3 : 2;
      unsigned value = 0;
      size_t digits = 0;
      for (; i < rest.size() && digits < 8; ++i, ++digits) {
        const int d = hex ? HexValue(rest[i]) : (Digit(rest[i]) ? rest[i] - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
      }
      if (digits == 0 || digits == 8 || i == rest.size() || rest[i] != ';') return nullptr;
      if (value < 1 || value > 127) return nullptr;
      c = static_cast<char>(value);
      return q + i + 1;
    }
    for (const auto& named : kNamed) {
      if (rest.substr(0, named.text.size()) == named.text) {
        c = named.c;
        return q + named.text.size();
      }
    }
    return nullptr;
  }

  const char* p_;
  const char* end_;
  WorkingRecord& record_;
  char buffer_[kLastWritablePosition];

 public:
  ItemNotes notes_;
};

}  // namespace

bool ReadPlainDocument(std::string_view document, WorkingRecord& record,
                       ItemNotes* notes) {
  // The parser keeps white space as it stands when a host has turned
  // condensing off for the whole process.
  if (!TiXmlBase::IsWhiteSpaceCondensed()) return false;
  if (!PlainBytes(document)) return false;
  Reader reader(document, record);
  if (!reader.Document()) return false;
  if (notes != nullptr) *notes = std::move(reader.notes_);
  return true;
}

}  // namespace tovrel
