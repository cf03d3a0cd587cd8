// What the grouper can tell about an assessment that may make its result
// not what was meant. A warning never changes a result. Each has a bit (so
// a record's warnings fit in one word, with no allocation), a stable code
// for programs and a short text for people.
#ifndef TOVREL_GROUPER_WARNINGS_H
#define TOVREL_GROUPER_WARNINGS_H

#include <cstddef>
#include <cstdint>

#include "tier.h"

namespace tovrel {

enum WarningBit : std::uint32_t {
  kWarnShortRecord = 1u << 0,
  kWarnLongRecord = 1u << 1,
  kWarnNul = 1u << 2,
  kWarnImpairmentShifted = 1u << 3,
  kWarnTierUncertain = 1u << 4,
  kWarnTierTableInvalid = 1u << 5,
  kWarnNonAscii = 1u << 6,
  kWarnTierRowInferred = 1u << 7,
  kWarnCodeForm = 1u << 8,
};
constexpr int kWarningBitCount = 9;

struct WarningInfo {
  std::uint32_t bit;
  const char* code;
  const char* text;
};
// In bit order, which is the order results list them in.
extern const WarningInfo kWarningInfo[kWarningBitCount];

// The entry of one bit; nullptr for a value that is not exactly one known bit.
const WarningInfo* WarningFor(std::uint32_t bit);

// The warnings a record's text of `length` bytes earns by its shape: it
// ends at its first NUL (NULs that only pad it out are no warning; other
// bytes after it are), it may be shorter than the characters the grouper
// reads, or longer than a record up to its last byte that is no padding,
// and a byte of 0x80 or above among the characters read may be one
// character of several bytes, which another encoding reads otherwise.
std::uint32_t RecordTextWarnings(const char* text, std::size_t length);

// Whether an impairment group seems written from the first character of
// the R21A field (nine characters from `r21a`) instead of the third: read
// from there it is a known impairment group other than the one read.
bool ImpairmentGroupShifted(const char* r21a);

// A comorbidity code that the tables write otherwise (TableFormOf).
struct CodeFormFix {
  int position;              // in the code list, 0 for R24A
  char written[kCodeCell];   // as the record holds it, blanks removed
  char table[kCodeCell];     // as the tables write it
};
// The codes on the walk of the version that `record`'s discharge date
// selects that the tables write otherwise, in walk order; returns how many.
// `record` is read as the grouper reads it: up to its first NUL, blank
// after.
int CodeFormFixes(const char* record, CodeFormFix (&fixes)[kCodeCount]);

// TOVREL that also ORs into *warnings what the grouping itself can tell:
// a record shorter than the characters read, an impairment group written
// two characters early, a tier that missing table rows could change, a
// tier that rests on an inferred table row, a code whose form (no "^"
// fill, no dot) may keep it from the row the tables hold for it.
int GroupChecked(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                 int32_t* cogScore, int32_t* age, char* grouperVersion, char* programVersion,
                 std::uint32_t* warnings);

}  // namespace tovrel

#endif
