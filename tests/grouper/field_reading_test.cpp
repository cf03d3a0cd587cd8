// TOVREL reads the fields it needs in place and takes their usual shapes
// (plain digits, left-aligned codes) by shortcuts. Checked here against the
// exported helpers, which read any text: records whose dates, ratings and
// codes take every kind of shape must select the same version and give the
// same date check, age, cognitive score and tier.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lookups.h"
#include "rules.h"
#include "random_records.h"
#include "tier.h"
#include "tovrel.h"
#include "versions.h"

namespace tovrel::test {
namespace {

// NumPrefix of `width` characters of `text` from `from`.
int32_t Number(const char* text, int from, int width) {
  char cell[12];
  std::memcpy(cell, text + from, static_cast<size_t>(width));
  cell[width] = '\0';
  return NumPrefix(cell);
}

int32_t ItemNumber(const std::string& record, int item, int from = 0, int width = 0) {
  return Number(record.c_str() + iTems[item].position - 1, from,
                width != 0 ? width : iTems[item].width);
}

class Shapes {
 public:
  explicit Shapes(unsigned seed) : random_(seed) {}

  // Changes a few characters of a field, or shifts it right within its width.
  void Scramble(std::string& record, int item) {
    const size_t at = static_cast<size_t>(iTems[item].position - 1);
    const int width = iTems[item].width;
    std::string text = record.substr(at, static_cast<size_t>(width));
    if (random_.Chance(30)) {
      const int shift = random_.Pick(1, width - 1);
      text = std::string(static_cast<size_t>(shift), ' ') + text;
      text.resize(static_cast<size_t>(width));
    } else {
      static const char kChars[] = " 0123456789+-^.AZ\t";
      for (int n = random_.Pick(1, 3); n > 0; --n) {
        text[static_cast<size_t>(random_.Pick(0, width - 1))] =
            kChars[random_.Pick(0, static_cast<int>(sizeof kChars) - 2)];
      }
    }
    record.replace(at, static_cast<size_t>(width), text);
  }

  std::string Next() {
    std::string record = random_.Next().text();
    for (int item : {kR6, kR12, kR40}) {
      if (random_.Chance(15)) Scramble(record, item);
    }
    for (int item = kR39NA; item < kR39NA + 5; ++item) {
      if (random_.Chance(20)) Scramble(record, item);
    }
    for (int i = 0; i < kCodeCount; ++i) {
      if (random_.Chance(25)) Scramble(record, ComorbidityItem(i));
    }
    return record;
  }

 private:
  RandomRecords random_;
};

TEST(FieldReading, ShortcutsReadFieldsAsTheExportedHelpers) {
  Shapes shapes(91);
  int grouped = 0, tiered = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::string record = shapes.Next();
    SCOPED_TRACE(record.substr(0, 1615));
    const Grouped o = Group(record.c_str());

    const Version version = SelectVersion(ItemNumber(record, kR40));
    if (o.status != 1 && o.status != 2) {
      EXPECT_STREQ(o.grouperVersion, version == kNoVersion ? "    " : kVersions[version].text);
    }
    if (o.status != 0 && o.status < 6) continue;

    // Birth date with its month and day defaults, as the age reads it.
    std::string birth = record.substr(static_cast<size_t>(iTems[kR6].position - 1), 8);
    if (birth.compare(4, 2, "  ") == 0) birth.replace(4, 2, "06");
    if (birth.compare(6, 2, "  ") == 0) birth.replace(6, 2, "15");
    const char* admission = record.c_str() + iTems[kR12].position - 1;
    const bool ordered = Number(admission, 0, 8) >= Number(birth.c_str(), 0, 8);
    EXPECT_EQ(o.status != 6, ordered);
    if (o.status == 6) continue;

    const int32_t admMonth = Number(admission, 4, 2), birthMonth = Number(birth.c_str(), 4, 2);
    const int32_t age = Number(admission, 0, 4) - Number(birth.c_str(), 0, 4) -
                        (admMonth < birthMonth ||
                         (admMonth == birthMonth && Number(admission, 6, 2) < Number(birth.c_str(), 6, 2)));
    EXPECT_EQ(o.age, age);
    if (o.status != 0) continue;
    ++grouped;

    if (ItemNumber(record, kR40) <= kLastFimDate) {
      int32_t cog = 0;
      for (int item = kR39NA; item < kR39NA + 5; ++item) {
        const int32_t read = ItemNumber(record, item);
        cog += read == 0 ? 1 : read;
      }
      EXPECT_EQ(o.cogScore, cog);
    }
    if (version == kNoVersion) continue;
    CodeList codes;
    for (int i = 0; i < kCodeCount; ++i) {
      FillData(record.c_str(), codes[i], iTems[ComorbidityItem(i)].position, 8);
      Trim_CMRBD(codes[i]);
    }
    const char* ric = LookUpRic(record.c_str() + iTems[kR21A].position - 1);
    ASSERT_NE(ric, nullptr);
    EXPECT_EQ(o.cmg[0], TierStepScan(version, ric, codes));
    if (o.cmg[0] != 'A') ++tiered;
  }
  // The shapes must not keep records from being grouped and tiered.
  EXPECT_GT(grouped, 10000);
  EXPECT_GT(tiered, 2000);
}

TEST(FieldReading, VersionRangesRunInDateOrderWithoutOverlap) {
  // SelectVersion takes the last range starting on or before the date.
  for (int v = 0; v < kVersionCount; ++v) {
    EXPECT_LE(kVersions[v].from, kVersions[v].to);
    if (v + 1 < kVersionCount) {
      EXPECT_LT(kVersions[v].to, kVersions[v + 1].from);
    }
  }
}

}  // namespace
}  // namespace tovrel::test
