// The indexed tier step against a row-order reading of the tables: the same
// letter as TierStepScan, and the same TierDetail as a scan that notes what
// it passes over.
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tier.h"
#include "tier_tables.h"
#include "tier_test_util.h"

namespace tovrel::test {
namespace {

bool SameCode(const char* cell, const char* tableCode) {
  return std::strncmp(cell, tableCode, kCodeCell) == 0;
}

// What a scan in table order meets, written out row by row: the reference
// for TierDetail.
TierDetail ScanDetail(Version version, const char* ric, const CodeList& codes) {
  TierDetail d;
  const TierTableSet* set = TierTablesFor(version);
  if (set == nullptr) return d;
  int walk = 10;
  if (!set->tenCodeWalk) {
    walk = 0;
    while (walk < kCodeCount && codes[walk][0] != '^') ++walk;
  }
  d.codesRead = walk;
  auto firstAt = [&](const char* code) {
    for (int p = 0; p < walk; ++p) {
      if (SameCode(codes[p], code)) return p;
    }
    return -1;
  };
  auto skip = [&](TierStage stage, const TierTable* t, int row, int pos, TierSkipReason why) {
    if (d.skipCount < kMaxTierSkips) d.skips[d.skipCount] = {stage, t, row, pos, why};
    ++d.skipCount;
  };
  auto decide = [&](TierStage stage, const TierTable* t, int row, int pos) {
    d.stage = stage;
    d.table = t;
    d.row = row;
    d.codeIndex = pos;
  };
  const TierTable& single = *set->single;
  for (int r = 0; r < single.rows; ++r) {
    const int p = firstAt(single.single[r].code);
    if (p < 0) continue;
    if (RicInList(single.single[r].ric, ric, single.icd10)) {
      skip(TierStage::kSingle, &single, r + 1, p, TierSkipReason::kRicExcluded);
    } else {
      decide(TierStage::kSingle, &single, r + 1, p);
      return d;
    }
  }
  if (set->pairs == nullptr) return d;
  const TierTable& pairs = *set->pairs;
  const TierTable& secondary = *set->secondary;
  bool flag[kMaxSecondaryRows] = {};
  auto flagFirst = [&](const char* code) {
    for (int s = 0; s < secondary.rows; ++s) {
      if (std::strcmp(secondary.single[s].code, code) == 0) {
        flag[s] = true;
        return;
      }
    }
  };
  int decided = -1, decidedAt = -1;
  for (int r = 0; r < pairs.rows; ++r) {
    const PairRow& row = pairs.pairs[r];
    const int p1 = firstAt(row.code1);
    if (p1 < 0 || firstAt(row.code2) < 0) continue;
    if (RicInList(row.ric, ric, true)) {
      skip(TierStage::kPair, &pairs, r + 1, p1, TierSkipReason::kRicExcluded);
      flagFirst(row.code1);
      flagFirst(row.code2);
    } else {
      decided = r;
      decidedAt = p1;
    }
  }
  if (decided >= 0) {
    decide(TierStage::kPair, &pairs, decided + 1, decidedAt);
    return d;
  }
  for (int s = 0; s < secondary.rows; ++s) {
    const int p = firstAt(secondary.single[s].code);
    if (p < 0) continue;
    if (RicInList(secondary.single[s].ric, ric, true)) {
      skip(TierStage::kSecondary, &secondary, s + 1, p, TierSkipReason::kRicExcluded);
    } else if (flag[s]) {
      skip(TierStage::kSecondary, &secondary, s + 1, p, TierSkipReason::kBlockedByPair);
    } else {
      decide(TierStage::kSecondary, &secondary, s + 1, p);
      return d;
    }
  }
  return d;
}

char LetterOf(const TierDetail& d) {
  if (d.stage == TierStage::kNone) return 'A';
  return d.table->kind == TableKind::kPair ? d.table->pairs[d.row - 1].tier
                                           : d.table->single[d.row - 1].tier;
}

std::string Describe(const TierDetail& d) {
  std::string s = "read " + std::to_string(d.codesRead) + ", stage " +
                  std::to_string(static_cast<int>(d.stage)) + " " +
                  (d.table ? d.table->name : "-") + " row " + std::to_string(d.row) + " code " +
                  std::to_string(d.codeIndex) + ", skips " + std::to_string(d.skipCount) + ":";
  for (int i = 0; i < std::min(d.skipCount, kMaxTierSkips); ++i) {
    const TierSkip& k = d.skips[i];
    s += std::string(" ") + k.table->name + "/" + std::to_string(k.row) + "@" +
         std::to_string(k.codeIndex) + (k.reason == TierSkipReason::kRicExcluded ? "r" : "b");
  }
  return s;
}

bool SameDetail(const TierDetail& a, const TierDetail& b) {
  if (a.codesRead != b.codesRead || a.stage != b.stage || a.table != b.table || a.row != b.row ||
      a.codeIndex != b.codeIndex || a.skipCount != b.skipCount) {
    return false;
  }
  for (int i = 0; i < std::min(a.skipCount, kMaxTierSkips); ++i) {
    const TierSkip &x = a.skips[i], &y = b.skips[i];
    if (x.stage != y.stage || x.table != y.table || x.row != y.row || x.codeIndex != y.codeIndex ||
        x.reason != y.reason) {
      return false;
    }
  }
  return true;
}

// One call checked every way: the indexed letter with and without detail,
// the scan's letter, and the detail against the row-order reading. Returns
// an empty string when all agree.
std::string Check(Version version, const char* ric, const CodeList& codes) {
  const char scan = TierStepScan(version, ric, codes);
  const char fast = TierStep(version, ric, codes);
  TierDetail detail;
  detail.skipCount = 99;  // the step must reset what it reports
  detail.codeIndex = 7;
  const char withDetail = TierStep(version, ric, codes, &detail);
  const TierDetail expected = ScanDetail(version, ric, codes);
  if (fast == scan && withDetail == scan && LetterOf(expected) == scan &&
      SameDetail(detail, expected)) {
    return "";
  }
  return std::string("scan ") + scan + ", indexed " + fast + ", with detail " + withDetail +
         "\n  detail   " + Describe(detail) + "\n  expected " + Describe(expected);
}

using test::Show;

// Every RIC, and texts that are none: too short, too long, out of range,
// not digits, with blanks.
std::vector<std::string> AllRics() {
  std::vector<std::string> rics;
  for (int r = 1; r <= 21; ++r) rics.push_back((r < 10 ? "0" : "") + std::to_string(r));
  for (const char* other : {"", "1", "5", "00", "22", "50", "63", "64", "99", "015", "03 ", " 3", "0a"}) {
    rics.push_back(other);
  }
  return rics;
}

using test::TableCodes;

TEST(TierIndex, MatchesTheTablesOfEachVersion) {
  EXPECT_EQ(TierIndexFor(kNoVersion), nullptr);
  EXPECT_EQ(TierIndexFor(static_cast<Version>(kVersionCount)), nullptr);
  for (int v = 0; v < kVersionCount; ++v) {
    const TierIndex* index = TierIndexFor(static_cast<Version>(v));
    const TierTableSet* set = TierTablesFor(static_cast<Version>(v));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->single, set->single) << kVersionNames[v];
    EXPECT_EQ(index->pairs, set->pairs) << kVersionNames[v];
    EXPECT_EQ(index->secondary, set->secondary) << kVersionNames[v];
    // Every version named in the manifest line of its tables.
    for (const TierTable* t : {set->single, set->pairs, set->secondary}) {
      if (t != nullptr) {
        EXPECT_NE(std::strstr(t->versions, kVersionNames[v]), nullptr) << t->name;
      }
    }
  }
}

TEST(CodeKey, ReadsOneCellUpToItsTerminator) {
  auto key = [](const char* text, size_t n) {
    char cell[kCodeCell];
    std::memset(cell, '#', sizeof cell);  // junk after the text
    std::memcpy(cell, text, n);
    return CodeKey(cell);
  };
  EXPECT_EQ(key("", 1), 0u);
  EXPECT_EQ(key("J38.01^^", 9), key("J38.01^^\0zz", 9));  // bytes after the terminator
  EXPECT_EQ(key("J38.01^^", 9), key("J38.01^^", 9));
  EXPECT_NE(key("J38.01^^", 9), key("J38.01^", 8));
  EXPECT_NE(key("J38.01^^", 9), 0u);
  EXPECT_EQ(key("J38.01^^9", 9), 0u);  // nine characters: no code
  EXPECT_NE(key("\x80\xff", 3), 0u);   // bytes above 127 are characters too
  EXPECT_NE(key("\x80\xff", 3), key("\x80", 2));
  // Distinct codes, distinct keys; the empty code is none of them.
  std::map<TierKey, std::string> seen;
  for (const TierTable& t : kTierTables) {
    for (const char* code : TableCodes(&t)) {
      const TierKey k = key(code, std::strlen(code) + 1);
      ASSERT_NE(k, 0u) << code;
      auto [it, added] = seen.emplace(k, code);
      EXPECT_TRUE(added || it->second == code) << code << " and " << it->second;
    }
  }
}

// Every code of every table a version reads, alone, at the first and last
// place of the walk and just past the ten-code walk, with every RIC; the
// codes of the other versions' tables at the first place.
TEST(TierIndex, AgreesWithScanOnEveryTableCodeAndRic) {
  const std::vector<std::string> rics = AllRics();
  std::set<std::string> all;
  for (const TierTable& t : kTierTables) {
    for (const char* code : TableCodes(&t)) all.insert(code);
  }
  for (int v = -1; v < kVersionCount; ++v) {
    const Version version = static_cast<Version>(v);
    const TierTableSet* set = TierTablesFor(version);
    std::set<std::string> own;
    for (const TierTable* t : set ? std::vector<const TierTable*>{set->single, set->pairs, set->secondary}
                                  : std::vector<const TierTable*>{}) {
      for (const char* code : TableCodes(t)) own.insert(code);
    }
    const bool ten = set != nullptr && set->tenCodeWalk;
    for (const std::string& code : all) {
      const bool mine = own.count(code) != 0;
      const std::vector<int> positions =
          !mine ? std::vector<int>{0} : ten ? std::vector<int>{0, 9, 10} : std::vector<int>{0, 24};
      for (int pos : positions) {
        Codes list;
        list.Set(pos, code);
        for (size_t i = 0; i < rics.size(); i += mine ? 1 : 7) {
          const std::string problem = Check(version, rics[i].c_str(), list.list);
          ASSERT_EQ(problem, "") << (v < 0 ? "none" : kVersionNames[v]) << " \"" << code << "\" at "
                                 << pos << " RIC \"" << rics[i] << "\"";
        }
      }
    }
  }
}

// Every code pair of every ICD-10 version, its codes in both orders, with
// every RIC; and each pair next to every secondary code, and next to a
// single code, for the RICs the lists name.
TEST(TierIndex, AgreesWithScanOnPairsAndSecondaryCodes) {
  const std::vector<std::string> rics = AllRics();
  const char* listed[] = {"01", "03", "05", "06", "09", "14", "15", "04"};
  for (int v = 0; v < kVersionCount; ++v) {
    const Version version = static_cast<Version>(v);
    const TierTableSet& set = *TierTablesFor(version);
    if (set.pairs == nullptr) continue;
    const std::vector<const char*> secondary = TableCodes(set.secondary);
    for (int r = 0; r < set.pairs->rows; ++r) {
      const PairRow& pair = set.pairs->pairs[r];
      for (bool swap : {false, true}) {
        const Codes both = swap ? Codes{{3, pair.code2}, {20, pair.code1}}
                                : Codes{{0, pair.code1}, {1, pair.code2}};
        for (const std::string& ric : rics) {
          ASSERT_EQ(Check(version, ric.c_str(), both.list), "")
              << kVersionNames[v] << " pair row " << r + 1 << " RIC \"" << ric << "\"";
        }
      }
      for (const char* ric : listed) {
        // The secondary codes eight at a time around the pair.
        for (size_t k = 0; k < secondary.size(); k += 8) {
          Codes list{{0, pair.code1}, {24, pair.code2}};
          for (size_t i = k; i < std::min(k + 8, secondary.size()); ++i) {
            list.Set(static_cast<int>(1 + i - k), secondary[i]);
          }
          ASSERT_EQ(Check(version, ric, list.list), "")
              << kVersionNames[v] << " pair row " << r + 1 << " with secondary codes from "
              << k + 1 << " RIC " << ric;
        }
        const Codes withSingle{{0, pair.code1}, {1, pair.code2}, {2, set.single->single[0].code}};
        ASSERT_EQ(Check(version, ric, withSingle.list), "") << kVersionNames[v] << " " << ric;
      }
    }
  }
}

// Random code lists shaped to reach every stage: codes of the version's
// tables, both codes of some pairs, codes of other versions, near misses,
// "^" that ends the walk, and cells of junk without a terminator.
class ListMaker {
 public:
  explicit ListMaker(std::uint32_t seed) : rng_(seed) {
    for (int v = 0; v < kVersionCount; ++v) {
      const TierTableSet& set = *TierTablesFor(static_cast<Version>(v));
      for (const TierTable* t : {set.single, set.pairs, set.secondary}) {
        for (const char* code : TableCodes(t)) own_[v].push_back(code);
      }
    }
    for (const TierTable& t : kTierTables) {
      for (const char* code : TableCodes(&t)) {
        std::string bare = code;
        while (!bare.empty() && bare.back() == '^') bare.pop_back();
        others_.push_back(bare);
        others_.push_back(code);
      }
    }
    for (const char* extra : {"", "^", "^^^^^^^^", "A", "ZZZ.ZZZZ", "000.", "~~~~~~~~"}) {
      others_.push_back(extra);
    }
    rics_ = AllRics();
    for (const char* r : {"01", "02", "03", "05", "06", "08", "09", "10", "11", "14", "15"}) {
      for (int i = 0; i < 3; ++i) rics_.push_back(r);  // the RICs the lists name, more often
    }
  }

  Version NextVersion() { return static_cast<Version>(Pick(kVersionCount + 1) - 1); }
  const std::string& NextRic() { return rics_[Pick(static_cast<int>(rics_.size()))]; }

  Codes NextCodes(Version version) {
    Codes c;
    const int n = Pick(kCodeCount + 1);
    for (int i = 0; i < n; ++i) {
      const int pos = Pick(kCodeCount);
      const int what = Pick(100);
      if (version >= 0 && what < 55) {
        c.Set(pos, own_[version][Pick(static_cast<int>(own_[version].size()))]);
      } else if (version >= 0 && what < 70 && TierTablesFor(version)->pairs != nullptr) {
        const TierTable& pairs = *TierTablesFor(version)->pairs;
        const PairRow& row = pairs.pairs[Pick(pairs.rows)];
        c.Set(pos, row.code1);
        c.Set(Pick(kCodeCount), row.code2);
      } else if (what < 97) {
        c.Set(pos, others_[Pick(static_cast<int>(others_.size()))]);
      } else {
        for (int k = 0; k < kCodeCell; ++k) c.list[pos][k] = static_cast<char>(1 + Pick(255));
      }
    }
    // The walk mostly ends late, so codes far down the list count.
    if (Pick(4) == 0) c.Set(Pick(kCodeCount), Pick(2) ? "^" : "^^^^^^^^");
    return c;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::mt19937 rng_;
  std::vector<const char*> own_[kVersionCount];
  std::vector<std::string> others_;
  std::vector<std::string> rics_;
};

void RandomLists(long count, std::uint32_t seed) {
  ListMaker maker(seed);
  std::map<std::pair<int, char>, long> seen;  // stage and letter
  long skipped = 0;
  for (long i = 0; i < count; ++i) {
    const Version version = maker.NextVersion();
    const std::string ric = maker.NextRic();
    const Codes codes = maker.NextCodes(version);
    const std::string problem = Check(version, ric.c_str(), codes.list);
    ASSERT_EQ(problem, "") << "list " << i << ": version " << version << " RIC \"" << ric << "\""
                           << Show(codes.list);
    TierDetail d;
    const char tier = TierStep(version, ric.c_str(), codes.list, &d);
    ++seen[{static_cast<int>(d.stage), tier}];
    skipped += d.skipCount > 0;
  }
  // Every stage and letter is reached, so the comparison means something.
  for (auto [stage, tier] : std::vector<std::pair<TierStage, char>>{
           {TierStage::kNone, 'A'}, {TierStage::kSingle, 'B'}, {TierStage::kSingle, 'C'},
           {TierStage::kSingle, 'D'}, {TierStage::kPair, 'D'}, {TierStage::kSecondary, 'D'}}) {
    EXPECT_GT((seen[{static_cast<int>(stage), tier}]), 0) << static_cast<int>(stage) << tier;
  }
  EXPECT_GT(skipped, 0);
}

TEST(TierIndex, AgreesWithScanOnRandomLists) { RandomLists(100000, 20261212); }

// The long run, outside CI: scripts/tier-equality.sh, or
//   tier_tests --gtest_also_run_disabled_tests --gtest_filter='*ManyRandomLists*'
// TOVREL_TIER_LISTS sets the count (default 2 000 000), TOVREL_TIER_SEED the seed.
TEST(TierIndex, DISABLED_AgreesWithScanOnManyRandomLists) {
  const char* count = std::getenv("TOVREL_TIER_LISTS");
  const char* seed = std::getenv("TOVREL_TIER_SEED");
  RandomLists(count ? std::atol(count) : 2000000,
              seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 1);
}

// Worked cases read from the detail directly.
TEST(TierDetail, ReportsTheDecidingRowAndWhatWasPassedOver) {
  const TierTable* s400 = &kTierTables[kTable400s1];
  const TierTable* c300 = &kTierTables[kTable300c];
  const TierTable* s290 = &kTierTables[kTable290s2];

  // Stage 1: I69.091 is a C row excluded for RIC 01; A02.1 gives D later.
  TierDetail d;
  EXPECT_EQ(TierStep(kV400, "01", Codes::InOrder({"A02.1^^^", "Z00.0^^^", "I69.091^"}).list, &d), 'D');
  EXPECT_EQ(d.codesRead, kCodeCount);
  EXPECT_EQ(d.stage, TierStage::kSingle);
  EXPECT_EQ(d.table, s400);
  EXPECT_STREQ(s400->single[d.row - 1].code, "A02.1^^^");
  EXPECT_EQ(d.codeIndex, 0);
  ASSERT_EQ(d.skipCount, 1);
  EXPECT_STREQ(s400->single[d.skips[0].row - 1].code, "I69.091^");
  EXPECT_EQ(d.skips[0].codeIndex, 2);
  EXPECT_EQ(d.skips[0].reason, TierSkipReason::kRicExcluded);

  // The pair B39.4/G02 names RIC 03: it blocks secondary row 1 (B39.4);
  // row 31 (G02.) excludes 03 by its own list.
  const Codes pair = Codes::InOrder({"B39.4^^^", "G02.^^^^", "^^^^^^^^", "J38.01^^"});
  EXPECT_EQ(TierStep(kV400, "03", pair.list, &d), 'A');
  EXPECT_EQ(d.codesRead, 2);
  EXPECT_EQ(d.stage, TierStage::kNone);
  EXPECT_EQ(d.table, nullptr);
  EXPECT_EQ(d.row, 0);
  EXPECT_EQ(d.codeIndex, -1);
  ASSERT_EQ(d.skipCount, 3);
  EXPECT_EQ(d.skips[0].stage, TierStage::kPair);
  EXPECT_EQ(d.skips[0].table, c300);
  EXPECT_EQ(d.skips[0].row, 1);
  EXPECT_EQ(d.skips[0].codeIndex, 0);
  EXPECT_EQ(d.skips[1].stage, TierStage::kSecondary);
  EXPECT_EQ(d.skips[1].table, s290);
  EXPECT_EQ(d.skips[1].row, 1);
  EXPECT_EQ(d.skips[1].reason, TierSkipReason::kBlockedByPair);
  EXPECT_EQ(d.skips[2].row, 31);
  EXPECT_EQ(d.skips[2].codeIndex, 1);
  EXPECT_EQ(d.skips[2].reason, TierSkipReason::kRicExcluded);

  // The same pair for RIC 01 gives D from the pair table.
  EXPECT_EQ(TierStep(kV400, "01", pair.list, &d), 'D');
  EXPECT_EQ(d.stage, TierStage::kPair);
  EXPECT_EQ(d.table, c300);
  EXPECT_EQ(d.row, 1);
  EXPECT_EQ(d.skipCount, 0);

  // No version: nothing read.
  EXPECT_EQ(TierStep(kNoVersion, "01", pair.list, &d), 'A');
  EXPECT_EQ(d.codesRead, 0);
  EXPECT_EQ(d.stage, TierStage::kNone);
  EXPECT_EQ(d.skipCount, 0);

  // ICD-9: the ten-code walk reads ten codes whatever they hold.
  EXPECT_EQ(TierStep(kV260, "01", Codes{{0, "^^^^^^^^"}, {1, "V55.0"}}.list, &d), 'B');
  EXPECT_EQ(d.codesRead, 10);
  EXPECT_EQ(d.codeIndex, 1);
}

}  // namespace
}  // namespace tovrel::test
