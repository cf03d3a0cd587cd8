// The tier flag against its meaning: a tier is certain exactly when no rows
// that an incomplete table lacks could change it. Rows are added to a copy
// of a version's tables (for codes they do not hold, with any tier in its
// place among the "B", "C" and "D" rows, and any RIC exclusions) and the
// lists are scanned row by row again.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tier.h"
#include "tier_tables.h"
#include "tier_test_util.h"

namespace tovrel {
namespace {

using test::Codes;

std::string CodeOf(const char* cell) {
  return std::string(cell, strnlen(cell, kCodeCell));
}

// The codes a version's single-code table holds.
std::set<std::string> HeldCodes(const TierTable& table) {
  std::set<std::string> held;
  for (int r = 0; r < table.rows; ++r) held.insert(table.single[r].code);
  return held;
}

// The walk's codes that a list could hold: not empty, not starting with
// "^", at most eight characters (a ninth means the cell has no end).
std::vector<std::string> UnheldWalkCodes(const TierTableSet& set, const Codes& codes,
                                         const std::set<std::string>& held) {
  std::vector<std::string> unheld;
  for (int p = 0; p < (set.tenCodeWalk ? 10 : kCodeCount); ++p) {
    const char* cell = codes.list[p];
    if (!set.tenCodeWalk && cell[0] == '^') break;
    if (cell[0] == '\0' || cell[0] == '^' || strnlen(cell, kCodeCell) == kCodeCell) continue;
    const std::string code = CodeOf(cell);
    if (held.count(code) == 0 &&
        std::find(unheld.begin(), unheld.end(), code) == unheld.end()) {
      unheld.push_back(code);
    }
  }
  return unheld;
}

struct Addition {
  std::string code;
  char tier;
  std::string ric;  // the exclusion list, " " for none
  double where;     // 0..1: where among the rows its letter may stand
};

// A version's single-code table with rows added, each in the stretch of
// rows its letter allows.
class AddedTable {
 public:
  AddedTable(const TierTableSet& set, const std::vector<Addition>& additions)
      : set_(set), table_(*set.single) {
    rows_.assign(set.single->single, set.single->single + set.single->rows);
    for (const Addition& a : additions) {
      TierRow row{};
      std::snprintf(row.code, sizeof row.code, "%s", a.code.c_str());
      std::snprintf(row.ric, sizeof row.ric, "%s", a.ric.c_str());
      row.tier = a.tier;
      // Rows before hold letters up to its own, rows after from its own on.
      size_t first = 0, last = rows_.size();
      while (first < rows_.size() && rows_[first].tier < a.tier) ++first;
      last = first;
      while (last < rows_.size() && rows_[last].tier <= a.tier) ++last;
      const size_t at = first + static_cast<size_t>(a.where * static_cast<double>(last - first));
      rows_.insert(rows_.begin() + static_cast<long>(std::min(at, last)), row);
    }
    table_.single = rows_.data();
    table_.rows = static_cast<int>(rows_.size());
    set_.single = &table_;
  }
  const TierTableSet& set() const { return set_; }

 private:
  TierTableSet set_;
  TierTable table_;
  std::vector<TierRow> rows_;
};

class ListMaker {
 public:
  explicit ListMaker(std::uint32_t seed) : rng_(seed) {
    for (const TierTable& t : kTierTables) {
      for (const char* code : test::TableCodes(&t)) all_.push_back(code);
    }
    // Codes no bundled table holds, in both code sets' shapes.
    for (const char* other : {"250.00", "401.9", "428.0", "I10.^^^^", "E11.9^^^", "Z99.89^^",
                              "J44.1^^^", "A", "ZZZ.ZZZZ"}) {
      all_.push_back(other);
    }
  }

  Version NextVersion() { return static_cast<Version>(Pick(kVersionCount)); }
  std::string NextRic() {
    const int r = 1 + Pick(21);
    return (r < 10 ? "0" : "") + std::to_string(r);
  }
  Codes NextCodes(Version version) {
    const TierTableSet& set = *TierTablesFor(version);
    std::vector<const char*> own;
    for (const TierTable* t : {set.single, set.pairs, set.secondary}) {
      for (const char* code : test::TableCodes(t)) own.push_back(code);
    }
    Codes c;
    const int n = Pick(8);
    for (int i = 0; i < n; ++i) {
      const int pos = Pick(12) < 9 ? Pick(10) : Pick(kCodeCount);
      if (Pick(3) > 0) {
        c.Set(pos, own[static_cast<size_t>(Pick(static_cast<int>(own.size())))]);
      } else {
        c.Set(pos, all_[static_cast<size_t>(Pick(static_cast<int>(all_.size())))]);
      }
    }
    if (Pick(5) == 0) c.Set(Pick(kCodeCount), Pick(2) ? "^" : "^^^^^^^^");
    return c;
  }
  std::string AnyCode() { return all_[static_cast<size_t>(Pick(static_cast<int>(all_.size())))]; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double Fraction() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

 private:
  std::mt19937 rng_;
  std::vector<std::string> all_;
};

// The addition most likely to change a tier: each unheld code of the walk
// as a "B" row ahead of all others, excluding no RIC.
std::vector<Addition> Strongest(const std::vector<std::string>& unheld) {
  std::vector<Addition> additions;
  for (const std::string& code : unheld) additions.push_back({code, 'B', " ", 0});
  return additions;
}

TEST(TierFlag, CertainHoldsAndUncertainIsReal) {
  ListMaker maker(20261213);
  long lists = 0, flagged = 0, strongestChanged = 0;
  const long kLists = 100000;
  for (long i = 0; i < kLists; ++i) {
    const Version version = maker.NextVersion();
    const TierTableSet& set = *TierTablesFor(version);
    const std::string ric = maker.NextRic();
    const Codes codes = maker.NextCodes(version);
    bool certain = false;
    const char tier = TierStep(version, ric.c_str(), codes.list, nullptr, &certain);
    ASSERT_EQ(tier, TierStepScan(set, ric.c_str(), codes.list));
    // The packed-key step, which the grouper uses, flags alike.
    std::uint64_t keys[kCodeCount];
    for (int p = 0; p < kCodeCount; ++p) keys[p] = CodeKey(codes.list[p]);
    bool keyCertain = !certain;
    ASSERT_EQ(TierStepKeys(version, ric.c_str(), keys, nullptr, &keyCertain), tier);
    ASSERT_EQ(keyCertain, certain) << "list " << i;
    ++lists;

    const bool incomplete = set.single->rows < set.single->expectedRows;
    const std::vector<std::string> unheld =
        incomplete ? UnheldWalkCodes(set, codes, HeldCodes(*set.single)) : std::vector<std::string>{};
    const char strongest = TierStepScan(AddedTable(set, Strongest(unheld)).set(), ric.c_str(),
                                        codes.list);
    if (!certain) {
      ++flagged;
      // Uncertain is real: adding the record's own unheld codes changes it.
      ASSERT_NE(strongest, tier) << "list " << i << " flagged uncertain, version "
                                 << test::kVersionNames[version] << test::Show(codes.list);
      ++strongestChanged;
      continue;
    }
    // Certain holds: no addition changes it, neither the strongest nor any
    // of a few drawn at random (codes of the walk or others, any letter,
    // excluding nothing, the record's RIC or others).
    ASSERT_EQ(strongest, tier) << "list " << i << test::Show(codes.list);
    if (!incomplete) continue;
    for (int k = 0; k < 3; ++k) {
      std::vector<Addition> additions;
      const int n = 1 + maker.Pick(3);
      for (int a = 0; a < n; ++a) {
        std::string code = !unheld.empty() && maker.Pick(3) > 0
                               ? unheld[static_cast<size_t>(maker.Pick(static_cast<int>(unheld.size())))]
                               : maker.AnyCode();
        if (HeldCodes(*set.single).count(code) != 0) continue;  // only codes it does not hold
        const char letter = "BCD"[maker.Pick(3)];
        const std::string exclusions[] = {" ", ric, "01, 02, 03", set.single->icd10 ? "14, 15" : "14,15"};
        additions.push_back({code, letter, exclusions[maker.Pick(4)], maker.Fraction()});
      }
      ASSERT_EQ(TierStepScan(AddedTable(set, additions).set(), ric.c_str(), codes.list), tier)
          << "list " << i << " flagged certain" << test::Show(codes.list);
    }
  }
  EXPECT_GT(flagged, 0);
  EXPECT_LT(flagged, lists);
  EXPECT_EQ(strongestChanged, flagged);
  std::printf("tier flag: %ld of %ld generated code lists flagged uncertain (%.1f%%)\n", flagged,
              lists, 100.0 * static_cast<double>(flagged) / static_cast<double>(lists));
}

// Worked cases, each with the reason it stands or not.
TEST(TierFlag, WorkedCases) {
  struct Case {
    const char* why;
    Version version;
    std::vector<std::string> codes;
    bool certain;
  } cases[] = {
      {"no codes", kV260, {}, true},
      {"only codes the table holds", kV260, {"008.42"}, true},
      {"a B row stands whatever is added", kV260, {"478.31", "999.99"}, true},
      {"a C row gives way to an added B row", kV260, {"008.42", "999.99"}, false},
      {"an unheld code alone: an added row would give a tier", kV260, {"999.99"}, false},
      {"an unheld code past the ten codes of 2.60 is not read", kV260,
       {"", "", "", "", "", "", "", "", "", "", "999.99"}, true},
      {"2.70 reads all codes", kV270, {"", "", "", "", "", "", "", "", "", "", "999.99"}, false},
      {"a code after the walk's end is not read", kV400, {"^^^^^^^^", "I10.^^^^"}, true},
      {"placeholder codes are on no list", kV260, {"^^^^^^^^"}, true},
  };
  for (const Case& c : cases) {
    if (TierTablesComplete(c.version)) continue;  // a full published list: always certain
    const Codes codes = Codes::InOrder(c.codes);
    bool certain = !c.certain;
    TierStep(c.version, "01", codes.list, nullptr, &certain);
    EXPECT_EQ(certain, c.certain) << c.why;
  }
}

}  // namespace
}  // namespace tovrel
