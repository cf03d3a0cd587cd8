// The assessment record: its layout (the item table), reading fields where
// they stand, and the working record that item values are written into.
// Every other part of the project reaches the layout through this header.
#ifndef TOVREL_GROUPER_RECORD_H
#define TOVREL_GROUPER_RECORD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Fixed-width assessment record: 2785 characters ("%" last) and a terminator.
constexpr int kRecordLength = 2785;
// The grouper reads nothing past this position.
constexpr int kRecordReadLength = 1615;

// One row of the item table: name (NUL-padded), 1-based position, width.
struct ItemRow {
  char name[16];
  int32_t position;
  int32_t width;
};
constexpr int kItemCount = 66;

// The grouper functions that shared libraries offer to their callers; the
// libraries' version scripts decide which of them leave each library.
#define TOVREL_API __attribute__((visibility("default")))
extern const ItemRow iTems[kItemCount];

extern "C" {

// Copies `length` characters from 1-based `position` of `record` to `dest`
// and terminates them. No bounds are checked: callers pass fixed fields.
void FillData(const char* record, char* dest, int32_t position, int32_t length);

// Writes the first `length` characters of `value` over `record` from 1-based
// `position`. Writes no terminator.
void FillRecord(char* record, const char* value, int32_t position, int32_t length);

// Removes the blanks from the first 8 characters of `code`, in place.
void Trim_CMRBD(char* code);

}  // extern "C"

namespace tovrel {

// What the grouper makes of an item, row by row beside iTems (same order,
// same names): for the record layout document.
struct ItemDoc {
  const char* name;
  const char* meaning;  // what the field holds
  const char* reads;    // how the grouper reads it
};
extern const ItemDoc kItemDocs[kItemCount];

// Rows of iTems, by the items the grouper reads.
enum Item : int {
  kAsmtSysCd = 0,
  kTransTypeCd = 1,
  kR6 = 2,        // birth date
  kR12 = 3,       // admission date
  kR21A = 4,      // impairment group
  kR24A = 5,      // R24A..R24J: rows 5..14
  kR39AA = 15,    // FIM motor items: rows 15..26
  kR39NA = 27,    // FIM cognitive items: rows 27..31
  kR40 = 32,      // discharge date
  kR24K = 33,     // R24K..R24Y: rows 33..47
  kGG0130A1 = 48, // GG motor items: rows 48..63
  kH0350 = 64,
  kH0400 = 65,
};

// The comorbidity code items in the order the tier step reads them.
constexpr int kComorbidityItems = 25;
constexpr int kFimMotorItems = 12;
constexpr int kFimCognitiveItems = 5;
constexpr int kGgMotorItems = 16;

// Row of iTems of the n-th comorbidity code (0-based: R24A is 0, R24Y 24):
// R24A..R24J and R24K..R24Y stand in two runs in the record.
constexpr int ComorbidityItem(int n) { return n < 10 ? kR24A + n : kR24K + (n - 10); }

// The grouper reads R21A one character past its width.
constexpr int kR21AReadWidth = 9;
// Widest field (10) and its terminator.
constexpr int kFieldCell = 11;

// The item row named exactly `name`, or null. Where two rows share a name
// the first wins.
const ItemRow* FindItem(std::string_view name);
// The same, with ASCII letters matched without regard to case (no two item
// names differ only in case).
const ItemRow* FindItemIgnoringCase(std::string_view name);

// A record being filled from item values: 2784 blanks, "%" and the
// terminator.
using WorkingRecord = std::array<char, kRecordLength + 1>;

// Last record position an item value may reach; the "%" and the terminator
// that follow it are never written.
constexpr int kLastWritablePosition = kRecordLength - 1;

void ResetWorkingRecord(WorkingRecord& record);

// Writes `text` (at most `size` bytes, up to its first NUL) from the item's
// position on; it may run on past the item's width. A text that would run
// past the last blank position is cut there, so the "%" and the terminator
// always survive.
void WriteItem(WorkingRecord& record, const char* text, size_t size, int32_t position);

// ---- reading fields where they stand --------------------------------------

// The integer a text begins with: white space skipped, one sign, then the
// longest run of digits; no digits reads 0. Saturates instead of overflowing.
int32_t NumPrefix(const char* text);

// Copies the first `count` characters of `from` without their blanks to `to`
// and terminates them. `to` may be `from`: it never runs ahead of the reading.
inline void SqueezeBlanks(const char* from, int count, char* to) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (from[i] != ' ') to[kept++] = from[i];
  }
  to[kept] = '\0';
}

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// NumPrefix over at most `n` characters (or up to a NUL).
inline int32_t NumPrefixN(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != '\0' && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    if (value < kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (value > kLimit) value = kLimit;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

inline bool Blank(const char* cell) { return cell[0] == ' '; }

// Fast readers of fields in place, for a record known to hold no NUL before
// kRecordReadLength; each gives NumPrefixN's value, taking the common shapes
// directly and leaving the rest to NumPrefixN.

inline std::uint64_t Load8(const char* text) {
  std::uint64_t v;
  std::memcpy(&v, text, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);  // the first character in the low byte
#endif
  return v;
}

constexpr std::uint64_t kBytes(unsigned char b) { return 0x0101010101010101u * b; }

// Eight digits: sets `value` and returns true; otherwise leaves it alone.
inline bool EightDigits(const char* text, int32_t* value) {
  const std::uint64_t v = Load8(text);
  // Every byte 0x30..0x39: high nibble 3, and adding 6 carries into no high nibble.
  if ((v & kBytes(0xf0)) != kBytes(0x30) || ((v + kBytes(0x06)) & kBytes(0xf0)) != kBytes(0x30))
    return false;
  std::uint64_t d = v - kBytes(0x30);
  d = (d * 10 + (d >> 8)) & 0x00ff00ff00ff00ffu;          // pairs of digits
  d = (d * 100 + (d >> 16)) & 0x0000ffff0000ffffu;        // fours
  *value = static_cast<int32_t>((d & 0xffff) * 10000 + (d >> 32));
  return true;
}

inline int32_t ReadNumber8(const char* text) {
  int32_t value;
  return EightDigits(text, &value) ? value : NumPrefixN(text, 8);
}

inline int32_t ReadNumber2(const char* text) {
  const unsigned a = static_cast<unsigned char>(text[0]) - '0';
  const unsigned b = static_cast<unsigned char>(text[1]) - '0';
  if (a < 10 && b < 10) return static_cast<int32_t>(a * 10 + b);
  if (text[0] == ' ') {
    if (b < 10) return static_cast<int32_t>(b);
    if (text[1] == ' ') return 0;
  }
  return NumPrefixN(text, 2);
}

inline int32_t ReadNumber1(const char* text) {
  const unsigned a = static_cast<unsigned char>(text[0]) - '0';
  return a < 10 ? static_cast<int32_t>(a) : NumPrefixN(text, 1);
}

// An item value longer than its item's field, so that it runs on into the
// fields after it. R21A is read one character past its width, so its limit
// is the nine characters read.
struct WideValue {
  std::string name;
  size_t length;
  int width;
};
inline bool operator==(const WideValue& a, const WideValue& b) {
  return a.name == b.name && a.length == b.length && a.width == b.width;
}
inline bool operator!=(const WideValue& a, const WideValue& b) { return !(a == b); }
inline int RunOnLimit(const ItemRow& row) {
  return std::strncmp(row.name, "R21A", sizeof row.name) == 0 ? kR21AReadWidth : row.width;
}

// An item value that the items rule wrote otherwise than given, so that it
// reads as meant: a comorbidity code put into the form the tier tables
// write it, or an impairment group written after the two characters the
// grouper skips.
struct FilledValue {
  std::string name;     // the item's own name
  std::string given;    // the value as given
  std::string written;  // what was written instead, without padding blanks
  bool lead;            // R21A after two blanks (else a code's table form)
};
inline bool operator==(const FilledValue& a, const FilledValue& b) {
  return a.name == b.name && a.given == b.given && a.written == b.written && a.lead == b.lead;
}

// What filling a record from named values noticed, in input order: the
// names that are no item, and the values that run on past their fields;
// for items also the items given more than once, the values cut at a NUL
// and the values filled.
struct ItemNotes {
  std::vector<std::string> unknown;
  std::vector<WideValue> wide;
  std::vector<std::string> repeated;
  std::vector<std::string> nul;
  std::vector<FilledValue> filled;
  void Clear() {
    unknown.clear();
    wide.clear();
    repeated.clear();
    nul.clear();
    filled.clear();
  }
  // A value of `length` characters was written into `row`'s field.
  void Written(const ItemRow& row, size_t length) {
    if (length > static_cast<size_t>(RunOnLimit(row))) wide.push_back(WideValue{row.name, length, row.width});
  }
};
inline bool operator==(const ItemNotes& a, const ItemNotes& b) {
  return a.unknown == b.unknown && a.wide == b.wide && a.repeated == b.repeated && a.nul == b.nul &&
         a.filled == b.filled;
}
inline bool operator!=(const ItemNotes& a, const ItemNotes& b) { return !(a == b); }

// One named value of an items assessment.
struct ItemValue {
  std::string_view name;
  std::string_view value;
};

}  // namespace tovrel

#endif
