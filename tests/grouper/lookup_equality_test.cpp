// The lookups TOVREL uses against the row-order reference lookups, over every
// RIC and every reachable motor, cognitive and age value.
//
// Exhaustive in one dimension at a time: while one value runs over its whole
// reachable range, the others take every value at and around each bound of
// that RIC's rows. Between two such values neither lookup can change its
// answer, since both only compare with those bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lookups.h"
#include "rules.h"
#include "partition_tables.h"
#include "tovrel.h"

namespace {

using namespace tovrel;

// Reachable totals: FIM items read -9..99 (weights sum to 120 tenths, five
// cognitive items), GG items -9..99 with H items counting 1..8, ages from
// four-digit years up to the limit of 140.
constexpr int32_t kFimMotorMin = -1080, kFimMotorMax = 11880;
constexpr int32_t kCogMin = -45, kCogMax = 495;
constexpr int32_t kGgMotorMin = -1420, kGgMotorMax = 16000;
constexpr int32_t kAgeMin = -10999, kAgeMax = 140;

std::string RicText(int n) {
  return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

struct Bounds {
  std::vector<int32_t> low, high;
  void Add(int32_t l, int32_t h) {
    low.push_back(l);
    high.push_back(h);
  }
};

// One value of each stretch that the bounds cut the range into: the ends of
// the range, and each bound with its neighbour outside the band.
std::vector<int32_t> AroundBounds(const Bounds& bounds, int32_t min, int32_t max) {
  if (bounds.low.empty()) return {0};
  std::vector<int32_t> values{min, max};
  const auto keep = [&](int32_t v) {
    if (v >= min && v <= max) values.push_back(v);
  };
  for (int32_t b : bounds.low) keep(b - 1), keep(b);
  for (int32_t b : bounds.high) keep(b), keep(b + 1);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

const char* FastFimCmg(int ric, int32_t motor, int32_t cog, int32_t age) {
  const int row = FimPartitionRowOf(ric, motor, cog, age);
  return row == 0 ? "0000" : kFimPartition[row].CMG;
}

const char* FastGgCmg(int ric, int32_t motor, int32_t age) {
  const int row = GgPartitionRowOf(ric, motor, age);
  return row == 0 ? "0000" : kGgPartition[row].CMG40;
}

TEST(LookupEquality, IntegerBoundsReadAsTheTextCells) {
  for (int row = 1; row <= kFimPartitionRows; ++row) {
    const FimPartitionRow& r = kFimPartition[row];
    const PartitionBounds& b = kFimIndex.bounds[row];
    EXPECT_EQ(RicText(kFimIndex.ric[row]), r.RicCode) << row;
    EXPECT_EQ(b.motorLow, NumPrefix(r.MotLow)) << row;
    EXPECT_EQ(b.motorHigh, NumPrefix(r.MotHigh)) << row;
    EXPECT_EQ(b.hasCog, r.CogLow[0] != ' ' && r.CogHigh[0] != ' ') << row;
    if (b.hasCog) {
      EXPECT_EQ(b.cogLow, NumPrefix(r.CogLow)) << row;
      EXPECT_EQ(b.cogHigh, NumPrefix(r.CogHigh)) << row;
    }
    EXPECT_EQ(b.hasAge, r.AgeLow[0] != ' ' && r.AgeHigh[0] != ' ') << row;
    if (b.hasAge) {
      EXPECT_EQ(b.ageLow, NumPrefix(r.AgeLow)) << row;
      EXPECT_EQ(b.ageHigh, NumPrefix(r.AgeHigh)) << row;
    }
  }
  for (int row = 1; row <= kGgPartitionRows; ++row) {
    const GgPartitionRow& r = kGgPartition[row];
    const PartitionBounds& b = kGgIndex.bounds[row];
    EXPECT_EQ(RicText(kGgIndex.ric[row]), r.RicCode40) << row;
    EXPECT_EQ(b.motorLow, NumPrefix(r.MotLow40)) << row;
    EXPECT_EQ(b.motorHigh, NumPrefix(r.MotHigh40)) << row;
    EXPECT_FALSE(b.hasCog) << row;
    EXPECT_EQ(b.hasAge, r.AgeLow40[0] != ' ' && r.AgeHigh40[0] != ' ') << row;
    if (b.hasAge) {
      EXPECT_EQ(b.ageLow, NumPrefix(r.AgeLow40)) << row;
      EXPECT_EQ(b.ageHigh, NumPrefix(r.AgeHigh40)) << row;
    }
  }
  // Every row sits under its own RIC exactly once, in row order.
  for (const auto* index : {&kFimIndex.first[0], &kGgIndex.first[0]}) {
    EXPECT_EQ(index[1], 0);
  }
  EXPECT_EQ(kFimIndex.first[kRicCount + 1], kFimPartitionRows);
  EXPECT_EQ(kGgIndex.first[kRicCount + 1], kGgPartitionRows);
}

TEST(LookupEquality, FimPartitionOverEveryValue) {
  long compared = 0;
  for (int ric = 0; ric <= kRicCount + 1; ++ric) {
    const std::string ricText = RicText(ric);
    Bounds motors, cogs, ages;
    for (int row = 1; row <= kFimPartitionRows; ++row) {
      if (kFimIndex.ric[row] != ric) continue;
      const PartitionBounds& b = kFimIndex.bounds[row];
      motors.Add(b.motorLow, b.motorHigh);
      if (b.hasCog) cogs.Add(b.cogLow, b.cogHigh);
      if (b.hasAge) ages.Add(b.ageLow, b.ageHigh);
    }
    const auto motorAround = AroundBounds(motors, kFimMotorMin, kFimMotorMax);
    const auto cogAround = AroundBounds(cogs, kCogMin, kCogMax);
    const auto ageAround = AroundBounds(ages, kAgeMin, kAgeMax);
    const auto check = [&](int32_t m, int32_t c, int32_t a) {
      const char* want = FimCmg(ricText.c_str(), m, c, a);
      const char* got = FastFimCmg(ric, m, c, a);
      if (std::strcmp(want, got) != 0) {
        ADD_FAILURE() << "RIC " << ricText << " motor " << m << " cog " << c << " age " << a
                      << ": reference " << want << ", fast " << got;
      }
      ++compared;
    };
    for (int32_t m = kFimMotorMin; m <= kFimMotorMax; ++m)
      for (int32_t c : cogAround)
        for (int32_t a : ageAround) check(m, c, a);
    for (int32_t c = kCogMin; c <= kCogMax; ++c)
      for (int32_t m : motorAround)
        for (int32_t a : ageAround) check(m, c, a);
    for (int32_t a = kAgeMin; a <= kAgeMax; ++a)
      for (int32_t m : motorAround)
        for (int32_t c : cogAround) check(m, c, a);
  }
  EXPECT_GT(compared, 500000);
}

TEST(LookupEquality, GgPartitionOverEveryValue) {
  for (int ric = 0; ric <= kRicCount + 1; ++ric) {
    const std::string ricText = RicText(ric);
    Bounds motors, ages;
    for (int row = 1; row <= kGgPartitionRows; ++row) {
      if (kGgIndex.ric[row] != ric) continue;
      const PartitionBounds& b = kGgIndex.bounds[row];
      motors.Add(b.motorLow, b.motorHigh);
      if (b.hasAge) ages.Add(b.ageLow, b.ageHigh);
    }
    const auto motorAround = AroundBounds(motors, kGgMotorMin, kGgMotorMax);
    const auto ageAround = AroundBounds(ages, kAgeMin, kAgeMax);
    const auto check = [&](int32_t m, int32_t a) {
      const char* want = GgCmg(ricText.c_str(), m, a);
      const char* got = FastGgCmg(ric, m, a);
      if (std::strcmp(want, got) != 0) {
        ADD_FAILURE() << "RIC " << ricText << " motor " << m << " age " << a << ": reference "
                      << want << ", fast " << got;
      }
    };
    for (int32_t m = kGgMotorMin; m <= kGgMotorMax; ++m)
      for (int32_t a : ageAround) check(m, a);
    for (int32_t a = kAgeMin; a <= kAgeMax; ++a)
      for (int32_t m : motorAround) check(m, a);
  }
}

// The impairment lookup over every table code in every blank layout that
// fits, their near misses, and every one- and two-character text.
TEST(LookupEquality, ImpairmentRowOverCodesAndNearMisses) {
  std::vector<std::string> texts;  // nine characters each
  const auto add = [&](const std::string& head, const std::string& code) {
    for (size_t at = 0; at + code.size() <= 7; ++at) {
      std::string t = head + std::string(7, ' ');
      t.replace(2 + at, code.size(), code);
      texts.push_back(t);
    }
  };
  for (int row = 1; row <= kImpairmentRows; ++row) {
    const std::string code = kImpairment[row].Imp240;
    for (const char* head : {"  ", "99", "\t."}) add(head, code);
    if (code.size() < 7) {
      add("  ", code + "0");
      add("  ", code + "1");
      std::string inner = code;
      inner.insert(1, " ");
      add("  ", inner);
    }
    add("  ", code.substr(0, code.size() - 1));
    std::string lower = code;
    lower.back() = static_cast<char>(lower.back() + 1);
    add("  ", lower);
    std::string withNul = "  " + code + std::string(7 - code.size(), ' ');
    withNul[2 + code.size() - 1] = '\0';
    texts.push_back(withNul);
  }
  for (int a = 1; a < 256; ++a) {
    texts.push_back("  " + std::string(1, static_cast<char>(a)) + "      ");
    for (int b : {'0', '1', '9', '.', ' ', 'A'}) {
      texts.push_back("  " + std::string(1, static_cast<char>(a)) +
                      std::string(1, static_cast<char>(b)) + "     ");
    }
  }
  texts.push_back(std::string(9, ' '));
  int found = 0;
  for (const std::string& t : texts) {
    ASSERT_EQ(t.size(), 9u);
    const char* ric = LookUpRic(t.c_str());
    const int row = ImpairmentRowOf(t.c_str());
    if (ric == nullptr) {
      EXPECT_EQ(row, 0) << '"' << t << '"';
    } else {
      ++found;
      ASSERT_GT(row, 0) << '"' << t << '"';
      EXPECT_STREQ(kImpairment[row].Ric240, ric) << '"' << t << '"';
      EXPECT_EQ(RicText(kImpairmentIndex.ric[row]), ric);
      // The reference's row: the first whose code equals the squeezed text.
      char code[10];
      int kept = 0;
      for (int i = 2; i < 9; ++i)
        if (t[i] != ' ') code[kept++] = t[i];
      code[kept] = '\0';
      int first = 1;
      while (std::strcmp(kImpairment[first].Imp240, code) != 0) ++first;
      EXPECT_EQ(row, first);
    }
  }
  EXPECT_GE(found, kImpairmentRows * 3);
}

}  // namespace
