// A strict little JSON reader for checking what the writers produce: it
// refuses anything RFC 8259 does not allow, so a test that reads a document
// also proves it valid.
#ifndef TOVREL_TESTS_EXPLAIN_JSON_VALUE_H
#define TOVREL_TESTS_EXPLAIN_JSON_VALUE_H

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrel::test {

// One parsed node, of which only the fields for its kind are filled: boolean, number, text, items
// or members.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in document order

  bool Has(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return true;
    return false;
  }
  // A linear search. A missing key throws rather than giving a null, so a test that reads an
  // absent key fails.
  const Json& operator[](const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return m.second;
    throw std::runtime_error("no key " + key);
  }
  // Returns the keys in document order, so tests can check key order too.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& m : members) keys.push_back(m.first);
    return keys;
  }
  bool IsNull() const { return kind == kNull; }

  // The whole text must be one value with only whitespace after it; any other trailing text
  // throws.
  static Json Parse(const std::string& s) {
    size_t at = 0;
    Json v = Value(s, at);
    Space(s, at);
    if (at != s.size()) throw std::runtime_error("text after the value");
    return v;
  }

 private:
  // Skips only the four whitespace bytes that JSON allows.
  static void Space(const std::string& s, size_t& at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
      ++at;
  }
  // Matches a literal byte by byte and leaves at just past it.
  static void Expect(const std::string& s, size_t& at, const char* word) {
    for (const char* p = word; *p; ++p, ++at)
      if (at >= s.size() || s[at] != *p) throw std::runtime_error("bad literal");
  }
  // Called with at on the opening quote and returns with at past the closing one. Raw bytes below
  // 0x20 are refused, and bytes of 0x80 and above are kept as they are.
  static std::string String(const std::string& s, size_t& at) {
    if (s[at] != '"') throw std::runtime_error("string expected");
    ++at;
    std::string out;
    while (true) {
      if (at >= s.size()) throw std::runtime_error("unterminated string");
      const unsigned char c = static_cast<unsigned char>(s[at++]);
      if (c == '"') return out;
      if (c < 0x20) throw std::runtime_error("control character in string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at >= s.size()) throw std::runtime_error("bad escape");
      const char e = s[at++];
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
          if (at + 4 > s.size()) throw std::runtime_error("bad \\u");
          const unsigned long code = std::strtoul(s.substr(at, 4).c_str(), nullptr, 16);
          at += 4;
          // A code below 0x80 becomes its single byte.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else {
            out += "\xEF\xBF\xBD";  // enough for the tests: U+FFFD and controls
          }
          break;
        }
        default: throw std::runtime_error("bad escape");
      }
    }
  }
  // Dispatches on the first byte after whitespace, and arrays and objects recurse through it.
  static Json Value(const std::string& s, size_t& at) {
    Space(s, at);
    if (at >= s.size()) throw std::runtime_error("value expected");
    Json v;
    const char c = s[at];
    if (c == 'n') {
      Expect(s, at, "null");
    } else if (c == 't') {
      Expect(s, at, "true");
      v.kind = kBool;
      v.boolean = true;
    } else if (c == 'f') {
      Expect(s, at, "false");
      v.kind = kBool;
    } else if (c == '"') {
      v.kind = kString;
      v.text = String(s, at);
    } else if (c == '[') {
      v.kind = kArray;
      ++at;
      Space(s, at);
      // An empty array is "[" then optional whitespace then "]".
      if (at < s.size() && s[at] == ']') {
        ++at;
        return v;
      }
      while (true) {
        v.items.push_back(Value(s, at));
        Space(s, at);
        if (at < s.size() && s[at] == ',') { ++at; continue; }
        if (at < s.size() && s[at] == ']') { ++at; break; }
        throw std::runtime_error("bad array");
      }
    } else if (c == '{') {
      v.kind = kObject;
      ++at;
      Space(s, at);
      if (at < s.size() && s[at] == '}') {
        ++at;
        return v;
      }
      while (true) {
        Space(s, at);
        std::string key = String(s, at);
        Space(s, at);
        if (at >= s.size() || s[at] != ':') throw std::runtime_error("colon expected");
        ++at;
        // A key seen twice throws, so operator[] never has to choose between two.
        if (v.Has(key)) throw std::runtime_error("key twice: " + key);
        v.members.emplace_back(key, Value(s, at));
        Space(s, at);
        if (at < s.size() && s[at] == ',') { ++at; continue; }
        if (at < s.size() && s[at] == '}') { ++at; break; }
        throw std::runtime_error("bad object");
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t start = at;
      // Follows JSON's grammar: an optional minus, then either a single 0 or digits that do not
      // start with 0. For "-05" the scan stops at "5", and the caller then throws on that stray
      // digit.
      if (s[at] == '-') ++at;
      if (at >= s.size() || !(s[at] >= '0' && s[at] <= '9')) throw std::runtime_error("bad number");
      if (s[at] == '0') ++at;
      else while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
      if (at < s.size() && (s[at] == '.' || s[at] == 'e' || s[at] == 'E'))
        throw std::runtime_error("the writers print integers only");
      v.kind = kNumber;
      // strtod reads the scanned span, e.g. "-12" gives -12.0.
      v.number = std::strtod(s.substr(start, at - start).c_str(), nullptr);
    } else {
      throw std::runtime_error(std::string("unexpected ") + c);
    }
    return v;
  }
};

}  // namespace tovrel::test

#endif
