// The benchmark records must be what their names say, or the figures measure
// something else: the mix groups under every version with tiers found, and
// the worst case reaches the end of every tier stage without a match.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_mix.h"
#include "tier.h"
#include "result.h"
#include "tovrel.h"

namespace tovrel::bench {
namespace {

// The seven outputs, sized as the grouper writes them.
using Out = Outputs;

int Group(const std::string& record, Out& o) {
  return TOVREL(record.c_str(), o.cmg, &o.errorCode, o.motorScore, &o.cogScore, &o.age,
                o.grouperVersion, o.programVersion);
}

const TableCodes& Codes() {
  static const TableCodes codes = LoadTableCodes(TOVREL_TIER_DATA_DIR);
  return codes;
}

// The 25 code cells of a record, blanks removed, as TOVREL builds them.
std::vector<std::string> CodesOf(const std::string& record) {
  std::vector<std::string> out;
  for (int i = 0; i < kCodeCount; ++i) {
    const ItemRow& item = iTems[tovrel::ComorbidityItem(i)];
    std::string cell = record.substr(static_cast<size_t>(item.position - 1), 8);
    cell.erase(std::remove(cell.begin(), cell.end(), ' '), cell.end());
    out.push_back(cell);
  }
  return out;
}

TEST(RecordMix, SameSeedSameRecords) {
  RecordMix a(Codes(), kMixSeed), b(Codes(), kMixSeed), c(Codes(), kMixSeed + 1);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    const std::string ra = a.Mixed();
    ASSERT_EQ(ra, b.Mixed()) << "record " << i;
    differs |= ra != c.Mixed();
    ASSERT_EQ(a.NoMatch(), b.NoMatch());
  }
  EXPECT_TRUE(differs);
}

TEST(RecordMix, MixGroupsUnderEveryVersionWithTiers) {
  RecordMix gen(Codes(), kMixSeed);
  std::map<std::string, int> versions;
  std::set<char> tiers;
  std::set<size_t> codeCounts;
  for (int i = 0; i < 3000; ++i) {
    const std::string r = gen.Mixed();
    ASSERT_EQ(r.size(), static_cast<size_t>(kRecordLength));
    ASSERT_EQ(r.back(), '%');
    Out o;
    ASSERT_EQ(Group(r, o), 0) << "record " << i;
    ++versions[o.grouperVersion];
    tiers.insert(o.cmg[0]);
    const std::vector<std::string> codes = CodesOf(r);
    size_t n = 0;
    while (n < codes.size() && !codes[n].empty() && codes[n][0] != '^') ++n;
    codeCounts.insert(n);
    // ICD-9 versions get ICD-9 codes (no "^" fill), the others ICD-10.
    const bool icd9 = std::string(o.grouperVersion) < "2.82";
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(codes[k].size() == 8 && codes[k][3] == '.', !icd9) << codes[k];
    }
  }
  EXPECT_EQ(versions.size(), static_cast<size_t>(kVersionCount));
  for (const auto& [version, count] : versions) EXPECT_GT(count, 200) << version;
  EXPECT_TRUE(codeCounts.count(0) && codeCounts.count(25));
  for (char tier : {'A', 'B', 'C', 'D'}) EXPECT_TRUE(tiers.count(tier)) << tier;
}

TEST(RecordMix, WorstCaseMatchesNoTableRow) {
  RecordMix gen(Codes(), kNoMatchSeed);
  for (int i = 0; i < 300; ++i) {
    const std::string r = gen.NoMatch();
    Out o;
    ASSERT_EQ(Group(r, o), 0);
    EXPECT_STREQ(o.grouperVersion, "4.00");
    EXPECT_EQ(o.cmg[0], 'A');
    CodeList list{};
    const std::vector<std::string> codes = CodesOf(r);
    for (int k = 0; k < kCodeCount; ++k) {
      const std::string& code = codes[static_cast<size_t>(k)];
      ASSERT_EQ(code.size(), 8u);
      ASSERT_NE(code[0], '^');  // all 25 codes take part
      EXPECT_EQ(Codes().all.count(code), 0u) << code;
      std::memcpy(list[k], code.c_str(), code.size() + 1);
    }
    for (const char* ric : {"01", "03", "15"}) {
      EXPECT_EQ(TierStep(kV400, ric, list), 'A');
      EXPECT_EQ(TierStepScan(kV400, ric, list), 'A');
    }
  }
}

}  // namespace
}  // namespace tovrel::bench
