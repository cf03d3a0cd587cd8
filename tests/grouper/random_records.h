// Deterministic random assessment records for property tests: mostly valid
// records of every version and form, with codes drawn from the tier tables,
// and a share of each kind of fault.
#ifndef TOVREL_TESTS_GROUPER_RANDOM_RECORDS_H
#define TOVREL_TESTS_GROUPER_RANDOM_RECORDS_H

#include <random>
#include <string>
#include <vector>

#include "partition_tables.h"
#include "record_builder.h"
#include "tier.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "versions.h"

namespace tovrel::test {

// Seeded mt19937, so the same seed yields the same sequence of records; Pick and Chance are public
// so callers such as Shapes draw from that same stream.
class RandomRecords {
 public:
  explicit RandomRecords(unsigned seed) : rng_(seed) {}

  // Every code of a version's tables, and of a pair both codes at once.
  std::vector<std::string> TableCodes(Version v) {
    std::vector<std::string> codes;
    const TierTableSet* set = TierTablesFor(v);
    // No table set for the version gives an empty list, which FillCodes then treats as having no
    // table codes.
    if (set == nullptr) return codes;
    for (const TierTable* t : {set->single, set->secondary}) {
      if (t == nullptr) continue;
      for (int r = 0; r < t->rows; ++r) codes.push_back(t->single[r].code);
    }
    if (set->pairs != nullptr) {
      for (int r = 0; r < set->pairs->rows; ++r) {
        codes.push_back(set->pairs->pairs[r].code1);
        codes.push_back(set->pairs->pairs[r].code2);
      }
    }
    return codes;
  }

  // A comorbidity code list of the tables of `v`, with some junk and fills.
  void FillCodes(Version v, std::string codes[kCodeCount]) {
    // Records without a version still get codes, drawn from the kV400 tables.
    const std::vector<std::string> table = TableCodes(v == kNoVersion ? kV400 : v);
    // The first `count` fields (0 to all) get codes; the rest are all '^' or empty, each half the
    // time.
    const int count = Pick(0, kCodeCount);
    for (int i = 0; i < kCodeCount; ++i) {
      if (i >= count) {
        codes[i] = Chance(50) ? "^^^^^^^^" : "";
        continue;
      }
      // Kinds 0 to 6 (seven in ten) take a table code, kind 6 with a blank inserted within its
      // first four characters; with an empty table they fall to the empty case. Kind 7 is a "Z"
      // code, kind 8 a lone '^', kind 9 empty.
      const int kind = Pick(0, 9);
      if (kind <= 6 && !table.empty()) {
        codes[i] = table[static_cast<size_t>(Pick(0, static_cast<int>(table.size()) - 1))];
        if (kind == 6) codes[i].insert(static_cast<size_t>(Pick(0, 3)), " ");
      } else if (kind == 7) {
        codes[i] = "Z" + std::to_string(Pick(0, 999)) + ".0";
      } else if (kind == 8) {
        codes[i] = "^";
      } else {
        codes[i] = "";
      }
      // An inserted blank can make a code nine characters; cutting to 8 keeps it inside its field.
      if (codes[i].size() > 8) codes[i].resize(8);
    }
  }

  Record Next() {
    Record r;
    r.Set("ASMT_SYS_CD", Chance(97) ? (Chance(90) ? "IRF-PAI" : " IRF- PAI ") : "MDS 3.0");
    r.Set("TRANS_TYPE_CD", Chance(97) ? "1" : "3");
    const int year = Pick(2009, 2024);
    const int month = Pick(1, 12);
    const std::string discharge = Date(year, month, Pick(1, 31));
    r.Set("R40", Chance(98) ? discharge : "  ");
    const std::string admission = Date(year, month, Pick(1, 28));
    r.Set("R12", Chance(99) ? admission : "        ");
    // Birth years run from one year after the discharge year down to 145 years before it, with the
    // month or day left blank five times in a hundred each.
    std::string birth = Date(year - Pick(-1, 145), Pick(1, 12), Pick(1, 28));
    if (Chance(5)) birth.replace(4, 2, "  ");
    if (Chance(5)) birth.replace(6, 2, "  ");
    r.Set("R6", birth);
    if (Chance(95)) {
      const int row = Pick(1, kImpairmentRows);
      r.Set("R21A", std::string(Chance(80) ? "  " : "99") + kImpairment[row].Imp240);
    } else {
      r.Set("R21A", "  99.99");
    }
    for (int i = kR39AA; i < kR39NA + kFimCognitiveItems; ++i) r.Set(iTems[i].name, Rating(7));
    for (int i = kGG0130A1; i < kGG0130A1 + kGgMotorItems; ++i) r.Set(iTems[i].name, Rating(6));
    r.Set("H0350", std::to_string(Pick(0, 9)));
    r.Set("H0400", Chance(95) ? std::to_string(Pick(0, 9)) : "-");
    // The version comes from the drawn discharge date, even when R40 was left blank.
    const Version v = SelectVersion(std::stoi(discharge));
    std::string codes[kCodeCount];
    FillCodes(v, codes);
    for (int i = 0; i < kCodeCount; ++i) {
      // Codes are padded with blanks to the field width of 8.
      r.Set(iTems[ComorbidityItem(i)].name, codes[i] + std::string(8 - codes[i].size(), ' '));
    }
    return r;
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }

 private:
  static std::string Date(int y, int m, int d) {
    char text[16];
    // The moduli keep each part to its width, so the date is always eight characters.
    std::snprintf(text, sizeof text, "%04d%02d%02d", y % 10000, m % 100, d % 100);
    return std::string(text, 8);
  }
  // Mostly 1..top, sometimes blank, 0, out of scale or negative.
  std::string Rating(int top) {
    // Fifteen of twenty draws give "01" to "0top"; the other kinds give a blank, a negative, a
    // two-digit value from 10, "88", or "07" to "09".
    const int kind = Pick(0, 19);
    if (kind == 0) return "  ";
    if (kind == 1) return "-" + std::to_string(Pick(1, 9));
    if (kind == 2) return std::to_string(Pick(10, 99));
    if (kind == 3) return "88";
    if (kind == 4) return "0" + std::to_string(Pick(7, 9));
    return "0" + std::to_string(Pick(1, top));
  }

  std::mt19937 rng_;
};

}  // namespace tovrel::test

#endif
