/*
 * Maps an R21A impairment group to its RIC, and a RIC with motor score, cognitive score and age to
 * a CMG, each in two ways. The reference form scans the text table in row order and parses the
 * bound cells with NumPrefix on every call. The indexed form works on the integer tables and
 * returns the 1-based row number, or 0. Both stop at the first row that holds the values, so they
 * agree on which row wins.
 */
#include "lookups.h"

#include <cstring>

#include "partition_tables.h"
#include "record.h"

namespace tovrel {
namespace {

bool InBand(const char* low, const char* high, int32_t value) {
  return NumPrefix(low) <= value && value <= NumPrefix(high);
}

// A blank low or high cell means the row sets no condition on this value, so any value passes; the
// integer forms mirror this with hasCog and hasAge.
bool InOptionalBand(const char* low, const char* high, int32_t value) {
  if (Blank(low) || Blank(high)) return true;
  return InBand(low, high, value);
}

bool Within(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }

}  // namespace

const char* LookUpRic(const char* r21a) {
  char code[kR21AReadWidth];
  SqueezeBlanks(r21a + 2, kR21AReadWidth - 2, code);
  for (int row = 1; row <= kImpairmentRows; ++row) {
    if (std::strcmp(kImpairment[row].Imp240, code) == 0) return kImpairment[row].Ric240;
  }
  return nullptr;
}

int ImpairmentRowOf(const char* r21a) {
  // Characters 3 to 9 without blanks, one byte each; a NUL ends the code as
  // it ends the text the reference compares.
  uint64_t key = 0;
  // Packs each non-blank byte of characters 3 to 9 into the key, the latest byte lowest, so "05.1"
  // and "0 5.1" give the same key, just as SqueezeBlanks makes them compare equal in LookUpRic.
  for (int i = 2; i < kR21AReadWidth && r21a[i] != '\0'; ++i) {
    const std::uint64_t longer = key << 8 | static_cast<unsigned char>(r21a[i]);
    key = r21a[i] != ' ' ? longer : key;
  }
  if (key == 0) return 0;
  uint64_t slot = ImpairmentHashSlot(key);
  // Linear probing from the hashed slot: a slot whose row is 0 is empty and ends the search with
  // no match.
  while (kImpairmentIndex.row[slot] != 0) {
    if (kImpairmentIndex.key[slot] == key) return kImpairmentIndex.row[slot];
    slot = (slot + 1) % kImpairmentSlots;
  }
  return 0;
}

const char* FimCmg(const char* ric, int32_t motor, int32_t cog, int32_t age) {
  for (int row = 1; row <= kFimPartitionRows; ++row) {
    const FimPartitionRow& r = kFimPartition[row];
    if (std::strcmp(r.RicCode, ric) != 0) continue;
    if (!InBand(r.MotLow, r.MotHigh, motor)) continue;
    if (!InOptionalBand(r.CogLow, r.CogHigh, cog)) continue;
    if (!InOptionalBand(r.AgeLow, r.AgeHigh, age)) continue;
    return r.CMG;
  }
  return "0000";
}

int FimPartitionRowOf(int ric, int32_t motor, int32_t cog, int32_t age) {
  if (ric < 1 || ric > kRicCount) return 0;
  const auto& index = kFimIndex;
  // The rows of this RIC lie in order[first[ric] .. first[ric + 1]) in table order, so the first
  // one whose bounds hold is the row FimCmg would stop at.
  for (int k = index.first[ric]; k < index.first[ric + 1]; ++k) {
    const int row = index.order[k];
    const PartitionBounds& b = index.bounds[row];
    if (!Within(motor, b.motorLow, b.motorHigh)) continue;
    if (b.hasCog && !Within(cog, b.cogLow, b.cogHigh)) continue;
    if (b.hasAge && !Within(age, b.ageLow, b.ageHigh)) continue;
    return row;
  }
  return 0;
}

const char* GgCmg(const char* ric, int32_t motorTenths, int32_t age) {
  for (int row = 1; row <= kGgPartitionRows; ++row) {
    const GgPartitionRow& r = kGgPartition[row];
    if (std::strcmp(r.RicCode40, ric) != 0) continue;
    if (!InBand(r.MotLow40, r.MotHigh40, motorTenths)) continue;
    if (!InOptionalBand(r.AgeLow40, r.AgeHigh40, age)) continue;
    return r.CMG40;
  }
  return "0000";
}

int GgPartitionRowOf(int ric, int32_t motorTenths, int32_t age) {
  if (ric < 1 || ric > kRicCount) return 0;
  const auto& index = kGgIndex;
  for (int k = index.first[ric]; k < index.first[ric + 1]; ++k) {
    const int row = index.order[k];
    const PartitionBounds& b = index.bounds[row];
    if (!Within(motorTenths, b.motorLow, b.motorHigh)) continue;
    if (b.hasAge && !Within(age, b.ageLow, b.ageHigh)) continue;
    return row;
  }
  return 0;
}

}  // namespace tovrel
