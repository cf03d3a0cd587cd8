// Impairment table and the two CMG partitions. Cells are NUL-terminated text
// of fixed width; numbers are read with NumPrefix; a cell whose first
// character is a blank holds no bound. Row 0 is a placeholder never read.
//
// The text tables stay the reference for review. The grouper reads the
// integer forms below, which the compiler derives from them, so the two
// cannot disagree short of a compiler fault (the tests compare them anyway).
#ifndef TOVREL_GROUPER_PARTITION_TABLES_H
#define TOVREL_GROUPER_PARTITION_TABLES_H

#include <cstdint>

namespace tovrel {

struct ImpairmentRow {
  char Imp240[10];
  char Ric240[3];
};

struct FimPartitionRow {
  char RicCode[3];
  char MotLow[4];
  char MotHigh[4];
  char CogLow[3];
  char CogHigh[3];
  char AgeLow[4];
  char AgeHigh[4];
  char CMG[5];
};

struct GgPartitionRow {
  char RicCode40[3];
  char MotLow40[4];
  char MotHigh40[5];
  char AgeLow40[4];
  char AgeHigh40[4];
  char CMG40[5];
};

constexpr int kImpairmentRows = 85;
constexpr int kFimPartitionRows = 87;
constexpr int kGgPartitionRows = 95;

extern const ImpairmentRow kImpairment[kImpairmentRows + 1];
extern const FimPartitionRow kFimPartition[kFimPartitionRows + 1];
extern const GgPartitionRow kGgPartition[kGgPartitionRows + 1];

// RICs are "01" to "21"; the integer forms index them by number.
constexpr int kRicCount = 21;

// One partition row's bounds as integers, inclusive. A row without a
// cognitive (or age) condition has hasCog (hasAge) false.
struct PartitionBounds {
  int32_t motorLow = 0, motorHigh = 0;
  int32_t cogLow = 0, cogHigh = 0;
  int32_t ageLow = 0, ageHigh = 0;
  bool hasCog = false, hasAge = false;
};

// A partition by RIC: the rows of RIC n are order[first[n] .. first[n + 1]),
// in row order, so the first of them that holds the values is the row a scan
// of the whole table stops at.
template <int Rows>
struct PartitionIndex {
  PartitionBounds bounds[Rows + 1] = {};  // by 1-based row
  uint8_t ric[Rows + 1] = {};             // RIC number of each row
  uint8_t first[kRicCount + 2] = {};      // by RIC number 1..21
  uint8_t order[Rows] = {};
};

extern const PartitionIndex<kFimPartitionRows> kFimIndex;
extern const PartitionIndex<kGgPartitionRows> kGgIndex;

// The impairment table as an open-addressed hash of the group codes, each
// packed into an integer one byte per character.
constexpr int kImpairmentSlots = 256;
struct ImpairmentIndex {
  uint64_t key[kImpairmentSlots] = {};
  uint8_t row[kImpairmentSlots] = {};      // 0: empty slot
  uint8_t ric[kImpairmentRows + 1] = {};   // RIC number of each row
};

extern const ImpairmentIndex kImpairmentIndex;

constexpr uint64_t ImpairmentHashSlot(uint64_t key) {
  return (key * 0x9E3779B97F4A7C15ull) >> 56;
}

}  // namespace tovrel

#endif
