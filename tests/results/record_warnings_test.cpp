// The warnings a grouped record earns from its codes and its bytes: each
// fires exactly when the answer could be other than meant, never changes
// the answer, and reads the same through grouping, explain and XML.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explain.h"
#include "item_form.h"
#include "record_builder.h"
#include "result.h"
#include "tier.h"

namespace tovrel {
namespace {

using test::Record;

std::vector<std::string> Codes(const Result& r) {
  std::vector<std::string> codes;
  for (const Warning& w : AllWarnings(r)) codes.push_back(w.code);
  return codes;
}

std::string Texts(const Result& r) {
  std::string all;
  for (const Warning& w : AllWarnings(r)) all += w.code + ": " + w.text + "\n";
  return all;
}

struct Case {
  const char* why;
  bool gg;                           // 4.00 (GG form), else 2.60 (FIM); RIC 01 either way
  std::vector<std::string> codes;    // R24A on
  const char* cmg;                   // the result, which no warning changes
  std::vector<std::string> warnings; // the codes expected, in order
  bool needsIncomplete;              // holds only while the version's table is incomplete
};

TEST(RecordWarnings, CodesAsWrittenAndTheRowsTheTierRestsOn) {
  const Case cases[] = {
      {"a filled code of a B row", true, {"J38.01^^"}, "B0103", {}, false},
      {"the same code without fill matches nothing and says so", true, {"J38.01"}, "A0103",
       {"code_form"}, false},
      {"without its dot too", true, {"J3801"}, "A0103", {"code_form"}, false},
      {"an ICD-9 code without its dot", false, {"47831"}, "A0102", {"code_form"}, false},
      {"a secondary code without fill would give D", true, {"E08.65"}, "A0103", {"code_form"},
       false},
      {"an unheld code without fill: filled, it would be uncertain", true, {"I10"}, "A0103",
       {"code_form"}, true},
      {"an unfilled code beside a B row changes nothing", true, {"J38.01^^", "E08.65"}, "B0103",
       {}, false},
      {"an ICD-10 code in an ICD-9 version is no ICD-9 code", false, {"J3801"}, "A0102", {},
       false},
      {"an unheld code of table form", true, {"I10.^^^^"}, "A0103", {"tier_uncertain"}, true},
      {"an inferred row decides D; without it A", true, {"K35.20^^"}, "D0103",
       {"tier_row_inferred"}, false},
      {"an inferred row excludes the RIC; with another list D", true, {"I63.81^^"}, "A0103",
       {"tier_row_inferred"}, false},
      {"an inferred row beside a stated D row changes nothing", true, {"K35.20^^", "A02.1^^^"},
       "D0103", {}, false},
      {"an inferred ICD-9 row", false, {"488.01"}, "D0102", {"tier_row_inferred"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Version version = c.gg ? kV400 : kV260;
    if (c.needsIncomplete && TierTablesComplete(version)) continue;
    Record record = c.gg ? test::ValidGgRecord() : test::ValidFimRecord();
    const char* const items[] = {"R24A", "R24B", "R24C"};
    for (size_t i = 0; i < c.codes.size(); ++i) record.Set(items[i], c.codes[i]);
    Result result;
    GroupRecord(record.text(), result);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(std::string(result.out.cmg).substr(1), std::string(c.cmg).substr(1));
    // A loaded published list may settle an inferred row: the tier then
    // comes from it, and the case says nothing.
    if (!TierTablesComplete(version)) EXPECT_EQ(std::string(result.out.cmg), c.cmg);
    else continue;
    EXPECT_EQ(Codes(result), c.warnings) << Texts(result);
    EXPECT_EQ(result.TierCertain(), c.warnings != std::vector<std::string>{"tier_uncertain"});
    // Explain and an XML document say the same.
    Explanation e;
    ExplainRecord(record.text().c_str(), e);
    EXPECT_EQ(Texts(e.result), Texts(result));
  }
}

// A document is read as written, as a record is: its codes are not filled.
TEST(RecordWarnings, XmlCodesAreReadAsWritten) {
  std::string document = ItemsXml(RecordItems(test::ValidGgRecord().text()));
  document.insert(document.rfind("</ASSESSMENT>"), "<R24A>J38.01</R24A>");
  Result result;
  GroupXmlText(document, result);
  ASSERT_EQ(result.status, 0) << result.message;
  EXPECT_EQ(std::string(result.out.cmg), "A0103");
  EXPECT_EQ(Codes(result), std::vector<std::string>{"code_form"}) << Texts(result);
}

TEST(RecordWarnings, CodeFormNamesTheCodeAndItsTableForm) {
  Record record = test::ValidGgRecord();
  record.Set("R24A", "I10.^^^^").Set("R24C", "J38.01");
  Result result;
  GroupRecord(record.text(), result);
  std::vector<Warning> all = AllWarnings(result);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().code, "code_form");
  EXPECT_EQ(all.back().text,
            "R24C 'J38.01' matches no tier table row as written; the tables write it 'J38.01^^'");
  // Several codes: one warning naming each, as the warning bit is one.
  record.Set("R24B", "4019").Set("R24D", "E0865");
  GroupRecord(record.text(), result);
  all = AllWarnings(result);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().code, "code_form");
  EXPECT_EQ(all.back().text,
            "R24C 'J38.01' and R24D 'E0865' match no tier table row as written; the tables "
            "write them 'J38.01^^' and 'E08.65^^'");
  const std::vector<std::string> codes = Codes(result);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "code_form"), 1);
}

TEST(RecordWarnings, NonAsciiOnlyWhereTheGrouperReads) {
  struct {
    const char* why;
    int position;  // 1-based
    bool warned;
  } cases[] = {
      {"in a code", 754, true},
      {"in a field the grouper skips, before the last it reads", 100, true},
      {"the last character read", 1615, true},
      {"past the characters read", 1616, false},
      {"near the end of the record", 2700, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string text = test::ValidFimRecord().text();
    text[static_cast<size_t>(c.position - 1)] = '\xe9';
    Result result;
    GroupRecord(text, result);
    Result plain;
    GroupRecord(test::ValidFimRecord().text(), plain);
    EXPECT_EQ((result.warningBits & kWarnNonAscii) != 0, c.warned);
    EXPECT_EQ(result.warningBits & ~kWarnNonAscii, plain.warningBits & ~kWarnNonAscii);
  }
}

}  // namespace
}  // namespace tovrel
