// The tier flag against its meaning. The rows a single-code table may still
// lack are "D" rows for codes of table form that no table of the version
// holds. A tier flagged certain stands whatever such rows are added, with
// any RIC list, anywhere among the "D" rows; a tier flagged uncertain
// becomes "D" once the record's own unheld codes are added. Rows are added
// to a copy of a version's tables and the lists scanned row by row again.
// The same for the rows the compiled tables infer: a tier that does not
// rest on them stands with those rows removed or with any list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "code_form.h"
#include "tier.h"
#include "tier_tables.h"
#include "tier_test_util.h"

namespace tovrel {
namespace {

using test::Codes;

std::string CodeOf(const char* cell) {
  return std::string(cell, strnlen(cell, kCodeCell));
}

// Every code the version's tables hold, single, pair and secondary.
std::set<std::string> HeldCodes(const TierTableSet& set) {
  std::set<std::string> held;
  for (const TierTable* t : {set.single, set.pairs, set.secondary}) {
    for (const char* code : test::TableCodes(t)) held.insert(code);
  }
  return held;
}

// The walk's codes that a published list could add a row for: of table
// form and held by none of the version's tables.
std::vector<std::string> UnheldWalkCodes(const TierTableSet& set, const Codes& codes,
                                         const std::set<std::string>& held) {
  std::vector<std::string> unheld;
  for (int p = 0; p < (set.tenCodeWalk ? 10 : kCodeCount); ++p) {
    const char* cell = codes.list[p];
    if (!set.tenCodeWalk && cell[0] == '^') break;
    const std::string code = CodeOf(cell);
    if (!HasTableCodeForm(code, set.single->icd10) || held.count(code) != 0) continue;
    if (std::find(unheld.begin(), unheld.end(), code) == unheld.end()) unheld.push_back(code);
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
    Use();
  }
  // The table without its inferred rows (`drop`), or with every inferred
  // row's list replaced by `list`.
  AddedTable(const TierTableSet& set, bool drop, const char* list) : set_(set), table_(*set.single) {
    for (int r = 0; r < set.single->rows; ++r) {
      TierRow row = set.single->single[r];
      if (row.inferred && drop) continue;
      if (row.inferred) std::snprintf(row.ric, sizeof row.ric, "%s", list);
      rows_.push_back(row);
    }
    Use();
  }
  const TierTableSet& set() const { return set_; }

 private:
  void Use() {
    table_.single = rows_.data();
    table_.rows = static_cast<int>(rows_.size());
    set_.single = &table_;
  }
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
    // Codes no bundled table holds, in both code sets' shapes, and codes
    // as claims data write them (no fill, no dot), which match no row.
    for (const char* other : {"250.00", "401.9", "428.0", "I10.^^^^", "E11.9^^^", "Z99.89^^",
                              "J44.1^^^", "A", "ZZZ.ZZZZ", "A15.5", "J38.01", "J3801", "4019",
                              "V440", "E8889", "478.31^^", "i10.^^^^", "4.0.1", "401.99999",
                              "I10^^^^^", "E11.9^^X", "I10.", "430"}) {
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

// A code of table form that no table holds, drawn from the walk's unheld
// codes or made up in the version's code set.
std::string UnheldCode(ListMaker& maker, const std::vector<std::string>& unheld, bool icd10,
                       const std::set<std::string>& held) {
  if (!unheld.empty() && maker.Pick(3) > 0) {
    return unheld[static_cast<size_t>(maker.Pick(static_cast<int>(unheld.size())))];
  }
  for (;;) {
    const std::string digits = std::to_string(1000 + maker.Pick(9000));  // four digits
    const std::string code = icd10 ? "Q" + digits.substr(0, 2) + "." + digits.substr(2, 1) + "^^^"
                                   : digits.substr(1, 3) + "." + digits.substr(3, 1);
    if (held.count(code) == 0) return code;
  }
}

TEST(TierFlag, CertainStandsAndUncertainBecomesD) {
  ListMaker maker(20261213);
  long lists = 0, flagged = 0, inferredFlagged = 0;
  long byVersion[kVersionCount] = {}, flaggedByVersion[kVersionCount] = {};
  const long kLists = 100000;
  for (long i = 0; i < kLists; ++i) {
    const Version version = maker.NextVersion();
    const TierTableSet& set = *TierTablesFor(version);
    const std::string ric = maker.NextRic();
    const Codes codes = maker.NextCodes(version);
    bool certain = false, inferred = false;
    const char tier = TierStep(version, ric.c_str(), codes.list, nullptr, &certain, &inferred);
    ASSERT_EQ(tier, TierStepScan(set, ric.c_str(), codes.list));
    // The packed-key step, which the grouper uses, flags alike.
    std::uint64_t keys[kCodeCount];
    for (int p = 0; p < kCodeCount; ++p) keys[p] = CodeKey(codes.list[p]);
    bool keyCertain = !certain, keyInferred = !inferred;
    ASSERT_EQ(TierStepKeys(version, ric.c_str(), keys, nullptr, &keyCertain, &keyInferred), tier);
    ASSERT_EQ(keyCertain, certain) << "list " << i;
    ASSERT_EQ(keyInferred, inferred) << "list " << i;
    ++lists;
    ++byVersion[version];

    const std::set<std::string> held = HeldCodes(set);
    const bool incomplete = set.single->rows < set.single->expectedRows;
    const std::vector<std::string> unheld = UnheldWalkCodes(set, codes, held);
    if (!certain) {
      ++flagged;
      ++flaggedByVersion[version];
      // Uncertain can change: the record's own unheld codes as "D" rows
      // with no list make it "D".
      ASSERT_TRUE(incomplete);
      std::vector<Addition> own;
      for (const std::string& code : unheld) own.push_back({code, 'D', " ", maker.Fraction()});
      ASSERT_EQ(TierStepScan(AddedTable(set, own).set(), ric.c_str(), codes.list), 'D')
          << "list " << i << " flagged uncertain, version " << test::kVersionNames[version]
          << test::Show(codes.list);
    } else if (incomplete) {
      // Certain stands: "D" rows for unheld codes of table form, any list,
      // anywhere among the "D" rows, change nothing.
      for (int k = 0; k < 3; ++k) {
        std::vector<Addition> additions;
        const int n = 1 + maker.Pick(4);
        for (int a = 0; a < n; ++a) {
          const std::string exclusions[] = {" ", ric, set.single->icd10 ? "01, 02, 03" : "01,02,03",
                                            set.single->icd10 ? "14, 15" : "14,15"};
          additions.push_back({UnheldCode(maker, unheld, set.single->icd10, held), 'D',
                               exclusions[maker.Pick(4)], maker.Fraction()});
        }
        ASSERT_EQ(TierStepScan(AddedTable(set, additions).set(), ric.c_str(), codes.list), tier)
            << "list " << i << " flagged certain, version " << test::kVersionNames[version]
            << test::Show(codes.list);
      }
    }

    // Inferred rows: without them, or with any list, a tier that does not
    // rest on them stands; one that does changes one way or the other.
    const char dropped = TierStepScan(AddedTable(set, true, " ").set(), ric.c_str(), codes.list);
    const char open = TierStepScan(AddedTable(set, false, " ").set(), ric.c_str(), codes.list);
    const char closed = TierStepScan(AddedTable(set, false, ric.c_str()).set(), ric.c_str(), codes.list);
    if (inferred) {
      ++inferredFlagged;
      ASSERT_TRUE(dropped != tier || open != tier || closed != tier)
          << "list " << i << " rests on an inferred row" << test::Show(codes.list);
    } else {
      ASSERT_EQ(dropped, tier) << "list " << i << test::Show(codes.list);
      ASSERT_EQ(open, tier) << "list " << i << test::Show(codes.list);
      ASSERT_EQ(closed, tier) << "list " << i << test::Show(codes.list);
    }
  }
  EXPECT_GT(flagged, 0);
  EXPECT_LT(flagged, lists);
  EXPECT_GT(inferredFlagged, 0);
  for (int v = 0; v < kVersionCount; ++v) EXPECT_GT(byVersion[v], 0) << test::kVersionNames[v];
  std::printf("tier flag: %ld of %ld generated code lists flagged uncertain (%.1f%%); %ld rest on "
              "an inferred row\n",
              flagged, lists, 100.0 * static_cast<double>(flagged) / static_cast<double>(lists),
              inferredFlagged);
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
      {"a C row stands: added rows are D rows, after it", kV260, {"008.42", "999.99"}, true},
      {"an unheld code alone: an added D row would give D", kV260, {"999.99"}, false},
      {"an unheld code past the ten codes of 2.60 is not read", kV260,
       {"", "", "", "", "", "", "", "", "", "", "999.99"}, true},
      {"2.70 reads all codes", kV270, {"", "", "", "", "", "", "", "", "", "", "999.99"}, false},
      {"a code after the walk's end is not read", kV400, {"^^^^^^^^", "I10.^^^^"}, true},
      {"placeholder codes are on no list", kV260, {"^^^^^^^^"}, true},
      {"a code of the pair table gains no single-code row", kV400, {"E08.65^^"}, true},
      {"a code of the secondary table, blocked by its RIC", kV400, {"G02.^^^^"}, true},
      {"an ICD-10 code without its fill matches no table code", kV400, {"A15.5"}, true},
      {"an ICD-9 code without its dot matches no table code", kV260, {"4019"}, true},
      {"an ICD-10 code in an ICD-9 version", kV260, {"I10.^^^^"}, true},
      {"an ICD-9 code in an ICD-10 version", kV400, {"401.9"}, true},
      {"an unheld ICD-10 code of table form", kV400, {"I10.^^^^"}, false},
      {"a D row stands", kV400, {"A02.1^^^", "I10.^^^^"}, true},
  };
  for (const Case& c : cases) {
    if (TierTablesComplete(c.version)) continue;  // a full published list: always certain
    const Codes codes = Codes::InOrder(c.codes);
    bool certain = !c.certain;
    TierStep(c.version, "03", codes.list, nullptr, &certain);
    EXPECT_EQ(certain, c.certain) << c.why;
  }
}

}  // namespace
}  // namespace tovrel
