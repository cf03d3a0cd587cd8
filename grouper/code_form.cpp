/*
 * Checks comorbidity codes against the form the tier tables write them in, and rewrites bare codes
 * (no dot, no "^" fill) into that form. It also finds the tier tables for a record's version. Only
 * ASCII capitals and digits count as code characters, except that the ICD-9 check also lets
 * lowercase letters through.
 */
#include "code_form.h"

#include <algorithm>
#include <cstring>

#include "record.h"
#include "tier_tables.h"
#include "versions.h"

namespace tovrel {

namespace {

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool UpperOrDigit(char c) { return Upper(c) || Digit(c); }
bool Alnum(char c) { return UpperOrDigit(c) || (c >= 'a' && c <= 'z'); }

}  // namespace

const char* TableCodeProblem(std::string_view code, bool icd10) {
  // A code cell may end early at a NUL. When there is none, find gives npos, so min keeps the
  // whole view.
  code = code.substr(0, std::min(code.size(), code.find('\0')));
  if (code.empty()) return "empty code";
  if (!icd10) {
    if (code.find('^') != std::string_view::npos) return "ICD-9 code holds \"^\"";
    int dots = 0;
    for (char c : code) {
      if (c == '.') {
        ++dots;
      } else if (!Alnum(c)) {
        return "ICD-9 code holds a character other than letters, digits and the dot";
      }
    }
    // The length is tested after the character scan, so a bad character is reported before a bad
    // length.
    if (code.size() < 4 || code.size() > 6) return "ICD-9 code is not 4 to 6 characters";
    if (dots != 1) return "ICD-9 code does not hold exactly one dot";
    return nullptr;
  }
  if (code.size() != 8) return "ICD-10 code is not 8 characters";
  for (int i = 0; i < 3; ++i) {
    if (!UpperOrDigit(code[i])) return "ICD-10 category is not three letters or digits";
  }
  if (code[3] != '.') return "ICD-10 code has no dot after the third character";
  bool fill = false;
  for (int i = 4; i < 8; ++i) {
    if (code[i] == '^') {
      fill = true;
    } else if (fill || !UpperOrDigit(code[i])) {
      return "ICD-10 code is not filled with \"^\" after its characters";
    }
  }
  return nullptr;
}

bool TableFormOf(std::string_view code, bool icd10, char (&out)[kCodeCell]) {
  // The characters without the dot (and, ICD-10, without fill), at most
  // seven: no code of either form has more.
  char s[8];
  size_t n = 0;
  size_t dot = std::string_view::npos;
  size_t end = code.size();
  if (icd10) {
    while (end > 0 && code[end - 1] == '^') --end;
  }
  for (size_t i = 0; i < end; ++i) {
    const char c = code[i];
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = n;
      continue;
    }
    // A ninth character is refused here, before it could be written past the end of s.
    if (!UpperOrDigit(c) || n == sizeof s) return false;
    s[n++] = c;
  }
  char made[kCodeCell] = {};
  if (icd10) {
    // A letter, then two letters or digits; up to four more after the dot.
    if (n < 3 || n > 7 || !Upper(s[0]) || (dot != std::string_view::npos && dot != 3)) return false;
    std::memcpy(made, s, 3);
    made[3] = '.';
    std::memcpy(made + 4, s + 3, n - 3);
    // made holds the category, the dot and n-3 more characters, so the fill starts at n+1. For
    // example, "G02" gives n=3 and "G02.^^^^".
    for (size_t i = n + 1; i < 8; ++i) made[i] = '^';
  } else {
    // "E" codes take four characters before the dot and at most one after. For example, "E8889"
    // gives "E888.9".
    const size_t head = n > 0 && s[0] == 'E' ? 4 : 3;
    const size_t tailMax = head == 4 ? 1 : 2;
    if (n < head || n > head + tailMax) return false;
    if (dot != std::string_view::npos && dot != head) return false;
    // A leading V or E is the only letter allowed. Here n is at least 3, so s[0] is set.
    for (size_t i = (s[0] == 'V' || s[0] == 'E') ? 1 : 0; i < n; ++i) {
      if (!Digit(s[i])) return false;
    }
    std::memcpy(made, s, head);
    made[head] = '.';
    std::memcpy(made + head + 1, s + head, n - head);
  }
  // out is written only on success, so a false result leaves it untouched.
  std::memcpy(out, made, kCodeCell);
  return true;
}

const TierTableSet* RecordTierTables(const char* record) {
  // The field position counts from 1, so the -1 turns it into an offset into record.
  return TierTablesFor(SelectVersion(ReadNumber8(record + iTems[kR40].position - 1)));
}

}  // namespace tovrel
