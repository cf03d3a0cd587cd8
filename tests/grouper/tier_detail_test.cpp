// The tier step's account of itself against a literal scan of the tables in
// table order: the deciding stage, table and row, and every matched row
// skipped before it, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "random_records.h"
#include "tier.h"
#include "tier_tables.h"

namespace tovrel::test {
namespace {

using Skip = std::tuple<TierStage, const TierTable*, int>;

// What the reference scan finds. With no deciding row it keeps tier 'A', stage kNone, a null table
// and row 0. Rows are counted from 1. blocked holds the secondary rows skipped only because an
// excluded pair held their code; blockedAndExcluded holds those the RIC also excludes, where
// either reason passes.
struct Expected {
  char tier = 'A';
  int walk = 0;
  TierStage stage = TierStage::kNone;
  const TierTable* table = nullptr;
  int row = 0;
  std::set<Skip> skips;
  std::set<Skip> blockedAndExcluded;  // either reason is right
  std::set<Skip> blocked;
};

// Looks only at the first walk codes and compares at most kCodeCell characters, so a code past the
// walk never matches.
bool Has(const CodeList& codes, int walk, const char* code) {
  for (int p = 0; p < walk; ++p)
    if (std::strncmp(codes[p], code, kCodeCell) == 0) return true;
  return false;
}

// The reference the tier step is checked against. The walk is ten codes when the set asks for it;
// otherwise it stops at the first code starting with '^', or at kCodeCount. A version with no
// table set yields the default Expected. In the single table the first present row the RIC does
// not exclude decides; each excluded row before it counts as a skip.
Expected Scan(Version v, const char* ric, const CodeList& codes) {
  Expected e;
  const TierTableSet* set = TierTablesFor(v);
  if (set == nullptr) return e;
  if (set->tenCodeWalk) {
    e.walk = 10;
  } else {
    while (e.walk < kCodeCount && codes[e.walk][0] != '^') ++e.walk;
  }
  const TierTable& single = *set->single;
  for (int r = 0; r < single.rows; ++r) {
    if (!Has(codes, e.walk, single.single[r].code)) continue;
    if (RicInList(single.single[r].ric, ric, single.icd10)) {
      e.skips.insert({TierStage::kSingle, &single, r + 1});
      continue;
    }
    e.tier = single.single[r].tier;
    e.stage = TierStage::kSingle;
    e.table = &single;
    e.row = r + 1;
    return e;
  }
  if (set->pairs == nullptr) return e;
  std::set<std::string> blockedCodes;
  // Unlike the single stage, this loop does not stop at a match: a later unexcluded pair row
  // overwrites the tier, so the last one in table order decides. Each excluded pair is a skip and
  // blocks both of its codes for the secondary stage.
  for (int r = 0; r < set->pairs->rows; ++r) {
    const PairRow& p = set->pairs->pairs[r];
    if (!Has(codes, e.walk, p.code1) || !Has(codes, e.walk, p.code2)) continue;
    if (RicInList(p.ric, ric, true)) {
      e.skips.insert({TierStage::kPair, set->pairs, r + 1});
      blockedCodes.insert(p.code1);
      blockedCodes.insert(p.code2);
    } else {
      e.tier = p.tier;
      e.stage = TierStage::kPair;
      e.table = set->pairs;
      e.row = r + 1;
    }
  }
  if (e.stage == TierStage::kPair) return e;
  std::set<std::string> flaggedOnce;
  const TierTable& secondary = *set->secondary;
  for (int s = 0; s < secondary.rows; ++s) {
    const TierRow& row = secondary.single[s];
    // A pair flags only the first secondary row holding its code.
    const bool flagged = blockedCodes.count(row.code) && flaggedOnce.insert(row.code).second;
    // Whether a row is flagged is settled before the code test, but a blocked code is one the
    // record holds, so the test passes for it anyway.
    const bool excluded = RicInList(row.ric, ric, true);
    if (!Has(codes, e.walk, row.code)) continue;
    if (flagged || excluded) {
      const Skip skip{TierStage::kSecondary, &secondary, s + 1};
      e.skips.insert(skip);
      // A row both flagged and excluded can be reported with either reason, so it is kept apart
      // from the flagged-only rows.
      if (flagged && excluded) e.blockedAndExcluded.insert(skip);
      else if (flagged) e.blocked.insert(skip);
      continue;
    }
    e.tier = row.tier;
    e.stage = TierStage::kSecondary;
    e.table = &secondary;
    e.row = s + 1;
    return e;
  }
  return e;
}

// The code a row matches on, with row counted from 1: code1 for a pair row, the code for a
// single-code row.
const char* TableCode(const TierTable* table, int row) {
  return table->kind == TableKind::kPair ? table->pairs[row - 1].code1
                                         : table->single[row - 1].code;
}

// Asking for detail must not change the tier, so both calls must agree before the detail is
// checked against the scan. codeIndex must be -1 when nothing decides; otherwise it must point
// into the codes read at the deciding row's code. Each reported skip must be one the scan found,
// listed once, with a code read from the record. Its reason is checked unless the row was both
// blocked and excluded.
void Check(Version v, const char* ric, const CodeList& codes, const std::string& what) {
  SCOPED_TRACE(what);
  const Expected e = Scan(v, ric, codes);
  TierDetail d;
  const char tier = TierStep(v, ric, codes, &d);
  ASSERT_EQ(tier, TierStep(v, ric, codes));
  ASSERT_EQ(tier, e.tier);
  EXPECT_EQ(d.codesRead, e.walk);
  EXPECT_EQ(d.stage, e.stage);
  EXPECT_EQ(d.table, e.table);
  EXPECT_EQ(d.row, e.row);
  if (e.stage == TierStage::kNone) {
    EXPECT_EQ(d.codeIndex, -1);
  } else {
    ASSERT_GE(d.codeIndex, 0);
    ASSERT_LT(d.codeIndex, d.codesRead);
    EXPECT_EQ(std::strncmp(codes[d.codeIndex], TableCode(d.table, d.row), kCodeCell), 0);
  }
  ASSERT_LE(d.skipCount, kMaxTierSkips);
  EXPECT_EQ(d.skipCount, static_cast<int>(e.skips.size()));
  std::set<Skip> seen;
  for (int i = 0; i < d.skipCount; ++i) {
    const TierSkip& s = d.skips[i];
    const Skip key{s.stage, s.table, s.row};
    EXPECT_TRUE(seen.insert(key).second) << "row " << s.row << " twice";
    EXPECT_TRUE(e.skips.count(key)) << "row " << s.row << " is no skip";
    ASSERT_GE(s.codeIndex, 0);
    ASSERT_LT(s.codeIndex, d.codesRead);
    EXPECT_EQ(std::strncmp(codes[s.codeIndex], TableCode(s.table, s.row), kCodeCell), 0);
    if (e.blockedAndExcluded.count(key)) continue;
    EXPECT_EQ(s.reason, e.blocked.count(key) ? TierSkipReason::kBlockedByPair
                                             : TierSkipReason::kRicExcluded)
        << "row " << s.row;
  }
}

// Copies up to kCodeCount strings, each cut to kCodeCell - 1 characters. The zero fill keeps every
// cell terminated and leaves unlisted entries empty.
struct List {
  CodeList codes = {};
  List(const std::vector<std::string>& in) {
    for (size_t i = 0; i < in.size() && i < kCodeCount; ++i)
      std::strncpy(codes[i], in[i].c_str(), kCodeCell - 1);
  }
};

TEST(TierDetail, NamedCases) {
  const struct {
    const char* what;
    Version v;
    const char* ric;
    std::vector<std::string> codes;
    TierStage stage;
  } cases[] = {
      {"complete pair", kV400, "01", {"B39.4^^^", "G02.^^^^", "^"}, TierStage::kPair},
      {"pair blocked by RIC, codes blocked", kV400, "03", {"B39.4^^^", "G02.^^^^", "^"},
       TierStage::kNone},
      {"secondary alone", kV400, "01", {"G02.^^^^"}, TierStage::kSecondary},
      {"excluded single row, later code decides", kV400, "01", {"I69.091^", "A02.1^^^"},
       TierStage::kSingle},
      {"excluded single row only", kV400, "01", {"I69.091^"}, TierStage::kNone},
      {"the same code twice", kV400, "01", {"I69.091^", "I69.091^", "A02.1^^^"},
       TierStage::kSingle},
      {"nothing", kV400, "01", {}, TierStage::kNone},
      {"ICD-9 version", kV260, "01", {"V44.0", "438.82"}, TierStage::kSingle},
  };
  for (const auto& c : cases) {
    Check(c.v, c.ric, List(c.codes).codes, c.what);
    TierDetail d;
    TierStep(c.v, c.ric, List(c.codes).codes, &d);
    EXPECT_EQ(d.stage, c.stage) << c.what;
  }
  TierDetail d;
  // When RIC 03 excludes the pair, the first skip reported is that pair, found at the record's
  // first code.
  TierStep(kV400, "03", List({"B39.4^^^", "G02.^^^^", "^"}).codes, &d);
  ASSERT_GE(d.skipCount, 1);
  EXPECT_EQ(d.skips[0].stage, TierStage::kPair);
  EXPECT_EQ(d.skips[0].codeIndex, 0);
}

TEST(TierDetail, AgreesWithATableOrderScan) {
  // A fixed seed repeats the same 20000 cases. RICs run from "00" to "29", so some rows are
  // excluded and some are not.
  RandomRecords random(7);
  std::vector<std::vector<std::string>> tables(kVersionCount);
  for (int v = 0; v < kVersionCount; ++v) tables[v] = random.TableCodes(static_cast<Version>(v));
  int stages[4] = {}, reasons[4] = {};
  for (int i = 0; i < 20000; ++i) {
    const Version v = static_cast<Version>(random.Pick(0, kVersionCount - 1));
    const std::string ric = std::string(1, char('0' + random.Pick(0, 2))) +
                            char('0' + random.Pick(0, 9));
    std::string codes[kCodeCount];
    random.FillCodes(v, codes);
    CodeList list = {};
    for (int p = 0; p < kCodeCount; ++p) {
      // Codes as the grouper passes them: without blanks.
      std::string squeezed;
      for (char c : codes[p])
        if (c != ' ') squeezed += c;
      std::memcpy(list[p], squeezed.data(), std::min<size_t>(squeezed.size(), kCodeCell - 1));
    }
    Check(v, ric.c_str(), list, "case " + std::to_string(i));
    // Stops at the first failing case rather than repeating one fault across thousands of traces.
    if (HasFatalFailure() || HasFailure()) return;
    TierDetail d;
    TierStep(v, ric.c_str(), list, &d);
    ++stages[static_cast<int>(d.stage)];
    for (int k = 0; k < d.skipCount; ++k) ++reasons[static_cast<int>(d.skips[k].stage)];
  }
  // The cases reach every stage and skip in every stage.
  for (int k = 0; k < 4; ++k) EXPECT_GT(stages[k], 20) << k;
  // Index 0 of reasons is left out because skips never carry the kNone stage.
  for (int k = 1; k < 4; ++k) EXPECT_GT(reasons[k], 5) << k;
}

}  // namespace
}  // namespace tovrel::test
