// Full-size tier table files for the loading tests: a compiled table's rows
// followed by SYNTHETIC tier D rows whose codes no assessment holds (an
// ICD-10 category with a letter second, "ZZ0.0001"; ICD-9 "X" and digits),
// up to the published row count. They sort after every real code, so the
// file stays in table order.
#ifndef TOVREL_TESTS_TIERS_TIER_DATA_UTIL_H
#define TOVREL_TESTS_TIERS_TIER_DATA_UTIL_H

#include <cstdio>
#include <string>
#include <vector>

#include "tier_tables.h"

namespace tovrel::test {

inline std::string SyntheticCode(const TierTable& t, int i) {
  char code[16];
  if (t.icd10) std::snprintf(code, sizeof code, "ZZ%d.%04d", (i / 1000) % 10, i % 10000);
  else std::snprintf(code, sizeof code, "X%03d.%d", i / 10, i % 10);
  return code;
}

inline std::string StoredLine(const std::string& code, const std::string& ric, char tier) {
  return "\"" + code + "\",\"" + ric + "\",\"" + std::string(1, tier) + "\",\"\"\n";
}

// The stored text of table `id` padded to its published size.
inline std::string FullTableText(int id) {
  const TierTable& t = kTierTables[id];
  std::string text = "\"code\",\"ric\",\"tier\",\"note\"\n";
  for (int r = 0; r < t.rows; ++r) text += StoredLine(t.single[r].code, t.single[r].ric, t.single[r].tier);
  for (int i = 0; i < t.expectedRows - t.rows; ++i) text += StoredLine(SyntheticCode(t, i), " ", 'D');
  return text;
}

}  // namespace tovrel::test

#endif
