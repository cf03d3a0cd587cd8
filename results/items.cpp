/*
 * Reads an items assessment from a flat JSON object into an ItemList, then groups or explains it
 * by filling a working record through the items rule. FlatObjectReader walks the text once with a
 * byte index. It appends each (name, value) pair to the caller's list and writes the first
 * failure, with its offset, to the caller's error string. ReadItemsJson checks the size first and
 * clears the list on failure. GroupItems and ExplainItems turn the list into ItemValue views, fill
 * a WorkingRecord, group or explain that record, and then add the item notes as warnings after the
 * grouper's own.
 */
#include "items.h"

#include <algorithm>
#include <cstdint>

#include "items_fill.h"
#include "record.h"
#include "tovrel.h"
#include "tovrel_xml.h"

namespace tovrel {
namespace {

// A reader of one flat JSON object; every failure names its byte offset.
class FlatObjectReader {
 public:
  FlatObjectReader(std::string_view json, ItemList& items, std::string& error)
      : s_(json), items_(items), error_(error) {}

  // A single pass that stops at the first error. Pairs are appended as they are read, so a failure
  // leaves earlier pairs in the list, which ReadItemsJson then clears. A repeated name is stored
  // again and not merged.
  bool Read() {
    SkipSpace();
    if (!Expect('{')) return Fail("expected '{'");
    SkipSpace();
    // An empty object "{}" is accepted and yields no items.
    if (Peek() == '}') {
      ++i_;
      return End();
    }
    for (;;) {
      SkipSpace();
      std::string name;
      if (Peek() != '"') return Fail("expected an item name in quotes");
      if (!String(name)) return false;
      SkipSpace();
      if (!Expect(':')) return Fail("expected ':'");
      SkipSpace();
      std::string value;
      bool present = true;
      // The value's first byte picks its kind: a quote, a sign or digit, or the letters of null.
      // true, false, objects and arrays all fail here, so {"a":true} gives "the value of 'a' must
      // be a string, a number or null".
      const char c = Peek();
      if (c == '"') {
        if (!String(value)) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!Number(name, value)) return false;
      } else if (s_.substr(i_, 4) == "null") {
        i_ += 4;
        present = false;
      } else {
        return Fail("the value of '" + PrintableName(name) +
                    "' must be a string, a number or null");
      }
      // A null value stores nothing at all, rather than an empty value.
      if (present) items_.emplace_back(std::move(name), std::move(value));
      SkipSpace();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() == '}') {
        ++i_;
        return End();
      }
      return Fail("expected ',' or '}'");
    }
  }

 private:
  // Returns NUL past the end, so every lookahead comparison stays in range. Expect also checks
  // AtEnd, so this end marker never counts as a match.
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool AtEnd() const { return i_ >= s_.size(); }
  bool Expect(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++i_;
    return true;
  }
  void SkipSpace() {
    while (!AtEnd() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // After the closing brace only white space may follow, so "{} x" fails.
  bool End() {
    SkipSpace();
    return AtEnd() ? true : Fail("text after the object");
  }
  // Always returns false, so callers can write `return Fail(...)`. The offset is i_ at the moment
  // of the call.
  bool Fail(const std::string& what) {
    error_ = "items JSON: " + what + " at byte " + std::to_string(i_);
    return false;
  }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits. i_ never passes the end here, so the size subtraction cannot
  // wrap. For example, "00e9" gives 0xE9.
  bool Unit(uint32_t& unit) {
    if (s_.size() - i_ < 4) return Fail("a cut \\u escape");
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = Hex(s_[i_ + static_cast<size_t>(k)]);
      if (h < 0) return Fail("a bad \\u escape");
      unit = unit << 4 | static_cast<uint32_t>(h);
    }
    i_ += 4;
    return true;
  }

  // Encodes one code point as UTF-8. For example, 0xE9 gives the bytes 0xC3 0xA9.
  static void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Called with i_ on the opening quote. Raw bytes of 0x20 and above, non-ASCII included, are
  // copied unchanged. Raw control bytes are refused, and escapes are decoded.
  bool String(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (AtEnd()) return Fail("an unterminated string");
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      ++i_;
      if (AtEnd()) return Fail("an unterminated string");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit = 0;
          if (!Unit(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("a lone surrogate");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (s_.substr(i_, 2) != "\\u") return Fail("a lone surrogate");
            i_ += 2;
            if (!Unit(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          PutUtf8(out, unit);
          break;
        }
        default:
          // Steps back so the reported offset points at the bad escape letter and not past it.
          --i_;
          return Fail("a bad escape");
      }
    }
  }

  // A JSON number: an integer is its text as written; a fraction or an
  // exponent has no one text an item could hold ("4.0" or "4"? "2.013e7"
  // or "20130000"?), so it is refused.
  bool Number(const std::string& name, std::string& out) {
    // The integer part follows JSON: a leading 0 ends it. So in "04" only "0" is taken, and Read
    // then fails with "expected ',' or '}'" at the '4'.
    const size_t start = i_;
    if (Peek() == '-') ++i_;
    if (Peek() == '0') {
      ++i_;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++i_;
    } else {
      return Fail("a bad number");
    }
    const size_t integerEnd = i_;
    if (Peek() == '.') {
      ++i_;
      if (!(Peek() >= '0' && Peek() <= '9')) return Fail("a bad number");
      while (Peek() >= '0' && Peek() <= '9') ++i_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!(Peek() >= '0' && Peek() <= '9')) return Fail("a bad number");
      while (Peek() >= '0' && Peek() <= '9') ++i_;
    }
    // If i_ moved past the integer part, a fraction or an exponent was read, so "4.0" is refused.
    // i_ is reset so the offset names the number's start, and the quoted number is cut to 40
    // characters.
    if (i_ != integerEnd) {
      const size_t end = i_;
      i_ = start;
      return Fail("the value of '" + PrintableName(name) + "' is the number " +
                  std::string(s_.substr(start, std::min<size_t>(end - start, 40))) +
                  ", with a fraction or an exponent; write the value as a string");
    }
    // The value is kept as written, so "-0" stays "-0" and is not turned into "0".
    out.assign(s_.substr(start, i_ - start));
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  ItemList& items_;
  std::string& error_;
};

// Fills `record` by the items rule, noting what it noticed.
void Fill(const ItemList& items, WorkingRecord& record, ItemNotes& notes) {
  // The ItemValue vector lives until FillFromItems returns, and its entries point into `items`,
  // which must outlive it.
  const std::vector<ItemValue> values = ItemValues(items);
  FillFromItems(values.data(), values.size(), record, &notes);
}

}  // namespace

// Reserves once and keeps the caller's order, duplicates included, so the items rule sees every
// pair.
std::vector<ItemValue> ItemValues(const ItemList& items) {
  std::vector<ItemValue> values;
  values.reserve(items.size());
  for (const auto& [name, value] : items) values.push_back(ItemValue{name, value});
  return values;
}

std::string ItemsTooLarge() {
  return "items JSON: larger than " + std::to_string(kItemsMaxBytes) + " bytes";
}

// Both outputs are cleared first, so a reused list or error string never carries stale content.
// The size cap is checked before any byte is parsed.
bool ReadItemsJson(std::string_view json, ItemList& items, std::string& error) {
  items.clear();
  error.clear();
  if (json.size() > kItemsMaxBytes) {
    error = ItemsTooLarge();
    return false;
  }
  FlatObjectReader reader(json, items, error);
  if (reader.Read()) return true;
  items.clear();
  return false;
}

// Builds a fresh record and notes on each call, so nothing carries over between assessments.
void GroupItems(const ItemList& items, Result& result) {
  WorkingRecord record;
  ItemNotes notes;
  Fill(items, record, notes);
  GroupRecord(record.data(), result);
  // After the grouper's own, as a document's.
  AppendItemWarnings(notes, result.warnings);
}

// form is set after ExplainRecord, so the explanation reports the items form whatever that call
// left in it. The filled values are moved out last.
void ExplainItems(const ItemList& items, Explanation& explanation) {
  WorkingRecord record;
  ItemNotes notes;
  Fill(items, record, notes);
  ExplainRecord(record.data(), explanation);
  explanation.form = InputForm::kItems;
  AppendItemWarnings(notes, explanation.result.warnings);
  explanation.filled = std::move(notes.filled);
}

void GroupItemsJson(std::string_view json, Result& result) {
  ItemList items;
  std::string error;
  if (ReadItemsJson(json, items, error)) {
    GroupItems(items, result);
    return;
  }
  // The whole result is reset, so no output from an earlier use remains. grouped is false, so rows
  // print empty or null outputs.
  result = Result{};
  result.status = kXmlFailure;
  result.grouped = false;
  result.message = std::move(error);
}

void ExplainItemsJson(std::string_view json, Explanation& explanation) {
  ItemList items;
  std::string error;
  if (ReadItemsJson(json, items, error)) {
    ExplainItems(items, explanation);
  } else {
    ExplainUnreadable(InputForm::kItems, std::move(error), explanation);
  }
}

}  // namespace tovrel
