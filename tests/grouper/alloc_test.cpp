#include <gtest/gtest.h>

#include <memory>

#include "count_allocations.h"
#include "grouping_trace.h"
#include "record_builder.h"
#include "result.h"
#include "tier_tables.h"

namespace {

TEST(TovrelAllocation, GroupingARecordAllocatesNothing) {
  using namespace tovrel::test;
  // Records are built, and the tier tables loaded (once per process),
  // before counting starts.
  tovrel::TierTablesFor(tovrel::kV400);
  Record fim = ValidFimRecord();
  fim.Set("R24A", "V44.0").Set("R24K", "438.82");
  Record gg = ValidGgRecord();
  gg.Set("R24A", "B39.4^^^").Set("R24B", "G02.^^^^");
  Record bad = ValidFimRecord();
  bad.Set("R21A", "  99.9");
  for (const Record* r : {&fim, &gg, &bad}) {
    char cmg[6], motor[7], version[5], program[5];
    int32_t errorCode, cog, age;
    const long before = allocations.load();
    TOVREL(r->c_str(), cmg, &errorCode, motor, &cog, &age, version, program);
    EXPECT_EQ(allocations.load() - before, 0);
  }
}

// The warnings the grouping tells are bits, and the codes code_form names
// are kept in the result: a record that earns them allocates nothing either.
TEST(TovrelAllocation, GroupingARecordWithItsWarningsAllocatesNothing) {
  using namespace tovrel::test;
  tovrel::TierTablesFor(tovrel::kV400);
  Record codeForm = ValidGgRecord();
  codeForm.Set("R24A", "J38.01").Set("R24B", "E0865");
  Record inferred = ValidGgRecord();
  inferred.Set("R24A", "K35.20^^");
  Record nonAscii = ValidFimRecord();
  nonAscii.Set("R24A", "\xc3\xa9");
  tovrel::Result result;
  for (const Record* r : {&codeForm, &inferred, &nonAscii}) {
    const long before = allocations.load();
    tovrel::GroupRecord(r->c_str(), result);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_NE(result.warningBits, 0u);
  }
  EXPECT_EQ(result.codeFormCount, 0);  // the last record names no code
}

TEST(TovrelAllocation, TracingAGroupingAllocatesNothing) {
  using namespace tovrel::test;
  Record gg = ValidGgRecord();
  gg.Set("R24A", "I69.091^").Set("R24B", "B39.4^^^").Set("R24C", "G02.^^^^");
  auto trace = std::make_unique<tovrel::GroupingTrace>();
  tovrel::TierTablesFor(tovrel::kV400);  // loaded once per process, before counting
  char cmg[6], motor[7], version[5], program[5];
  int32_t errorCode, cog, age;
  const long before = allocations.load();
  tovrel::TraceGrouping(gg.c_str(), cmg, &errorCode, motor, &cog, &age, version, program,
                        *trace);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_STREQ(cmg, "D0103");
}

}  // namespace
