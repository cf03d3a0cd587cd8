/*
 * Tests the record explainer against the plain grouper: each explanation must carry the same
 * result that grouping the same input gives, and its JSON and text forms must show the steps that
 * led there. Small wrappers turn the append-style writers into strings. The strict Json reader
 * parses every JSON document, so each test that reads a value also proves the text well formed.
 * CheckExplanationJson holds the checks shared by any explained record. Property tests run
 * generated, cut and random-byte records through ExplainRecord and Group, and Unescape reads the
 * escaped form back to prove that each shown field keeps its own bytes.
 */
#include <gtest/gtest.h>

#include "tier_tables.h"
#include "versions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "explain.h"
#include "json_value.h"
#include "random_records.h"
#include "record_builder.h"
#include "result.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "xml_record.h"

namespace tovrel::test {
namespace {

// Each wrapper starts from an empty string, so the result holds only what the one writer appended;
// a null location writes no file or line.
std::string JsonOf(const tovrel::Explanation& e, const Location* where = nullptr) {
  std::string out;
  AppendExplanationJson(out, where, e);
  return out;
}

std::string TextOf(const tovrel::Explanation& e, const Location* where = nullptr) {
  std::string out;
  AppendExplanationText(out, where, e);
  return out;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  AppendEscapedBytes(out, bytes);
  return out;
}

// The grouper's own JSON row for a result, with no location; explanations must embed exactly this
// as their "result" member.
std::string GroupRow(const tovrel::Result& r) {
  std::string out;
  AppendJson(out, nullptr, r);
  return out;
}

// Structural equality in which object members must match in order, so key order counts. Numbers
// compare as doubles exactly, which is sound because the reader accepts integers only.
bool SameJson(const Json& a, const Json& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Json::kNull: return true;
    case Json::kBool: return a.boolean == b.boolean;
    case Json::kNumber: return a.number == b.number;
    case Json::kString: return a.text == b.text;
    case Json::kArray:
      if (a.items.size() != b.items.size()) return false;
      for (size_t i = 0; i < a.items.size(); ++i)
        if (!SameJson(a.items[i], b.items[i])) return false;
      return true;
    case Json::kObject:
      if (a.members.size() != b.members.size()) return false;
      for (size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].first != b.members[i].first ||
            !SameJson(a.members[i].second, b.members[i].second))
          return false;
      return true;
  }
  // Reached only if kind holds a value outside the enum.
  return false;
}

// The checks that hold for any explanation of a record.
void CheckExplanationJson(const std::string& json, const tovrel::Result& grouped) {
  // Parse throws on any invalid text, and gtest reports an escaped exception as a failure of the
  // test.
  const Json doc = Json::Parse(json);
  // Keys keeps document order, so the writer must emit exactly these four keys in this order when
  // no location is given.
  ASSERT_EQ(doc.Keys(), (std::vector<std::string>{"result", "steps", "cmg_row", "tier"}));
  EXPECT_TRUE(SameJson(doc["result"], Json::Parse(GroupRow(grouped)))) << json;
  const Json& steps = doc["steps"];
  ASSERT_EQ(steps.kind, Json::kArray);
  ASSERT_FALSE(steps.items.empty());
  for (const Json& step : steps.items) {
    ASSERT_EQ(step.kind, Json::kObject);
    ASSERT_FALSE(step.members.empty());
    EXPECT_EQ(step.members[0].first, "step");
  }
  // The trace ends in a "result" step carrying the status whether the record grouped or failed.
  EXPECT_EQ(steps.items.back()["step"].text, "result");
  EXPECT_EQ(steps.items.back()["status"].number, grouped.status);
  const Json& row = doc["cmg_row"];
  const Json& tier = doc["tier"];
  // A non-zero status means grouping stopped before the partition and tier, so both members are
  // null and the remaining checks do not apply.
  if (grouped.status != 0) {
    EXPECT_TRUE(tier.IsNull());
    EXPECT_TRUE(row.IsNull());
    return;
  }
  ASSERT_EQ(row.Keys(), (std::vector<std::string>{"table", "row", "ric", "cmg", "motor_low",
                                                  "motor_high", "cog_low", "cog_high",
                                                  "age_low", "age_high"}));
  ASSERT_EQ(tier.kind, Json::kObject);
  for (const char* key : {"letter", "stage", "code", "row"}) EXPECT_TRUE(tier.Has(key)) << key;
  // The tables the version read, each with where it came from and its
  // fingerprint, as the tier table report gives them.
  const tovrel::TierTableSet* set = nullptr;
  // Finds the version whose text equals the record's grouperVersion; set stays null when none
  // matches.
  for (int v = 0; v < tovrel::kVersionCount; ++v) {
    if (std::string(tovrel::kVersions[v].text) == grouped.out.grouperVersion) {
      set = tovrel::TierTablesFor(static_cast<tovrel::Version>(v));
    }
  }
  const Json& used = tier["tables"];
  ASSERT_EQ(used.kind, Json::kArray);
  std::vector<std::string> expected, got;
  // Walks every tier table in use and keeps, in id order, those that the version's set points to.
  // The explanation must list the same tables in the same order, compared as "name source
  // fingerprint" strings, and the count check after the loop expects three when the set has a
  // pairs table and one otherwise.
  for (int id = 0; set != nullptr && id < tovrel::kTierTableCount; ++id) {
    const tovrel::TierTableOrigin& o = *tovrel::TierTableInUse(id);
    if (o.table == set->single || o.table == set->pairs || o.table == set->secondary) {
      expected.push_back(std::string(o.table->name) + " " + o.source + " " + o.fingerprint);
    }
  }
  for (const Json& t : used.items) {
    ASSERT_EQ(t.Keys(), (std::vector<std::string>{"table", "source", "fingerprint"}));
    got.push_back(t["table"].text + " " + t["source"].text + " " + t["fingerprint"].text);
  }
  EXPECT_EQ(got, expected);
  // No version (a discharge date before every version), no tier step, no table.
  EXPECT_EQ(got.size(), set == nullptr ? 0u : set->pairs != nullptr ? 3u : 1u);
  // The CMG is the tier letter followed by the row's four-character CMG, e.g. "B" + "0102" gives
  // "B0102".
  EXPECT_EQ(tier["letter"].text + row["cmg"].text, grouped.out.cmg);
  EXPECT_TRUE(row["table"].text == "FIM" || row["table"].text == "GG");
  const std::string stage = tier["stage"].text;
  EXPECT_TRUE(stage == "single" || stage == "pair" || stage == "secondary" || stage == "none");
  // A stage of "none" goes with a null code and a null row, and any other stage with both present.
  EXPECT_EQ(stage == "none", tier["code"].IsNull());
  EXPECT_EQ(stage == "none", tier["row"].IsNull());
  if (stage == "none") {
    EXPECT_EQ(tier["letter"].text, "A");
  }
  // A null partition row means that no row held the scores, and the CMG is then "0000".
  if (row["row"].IsNull()) {
    EXPECT_EQ(row["cmg"].text, "0000");
  } else {
    // The row number indexes the FIM or GG partition table named by "table", so the CMG shown must
    // be that row's; GG rows are read through their CMG40 column.
    const int r = static_cast<int>(row["row"].number);
    const std::string cmg =
        row["table"].text == "FIM" ? kFimPartition[r].CMG : kGgPartition[r].CMG40;
    EXPECT_EQ(row["cmg"].text, cmg);
    EXPECT_LE(row["motor_low"].number, row["motor_high"].number);
  }
}

// 10 000 records in CI; scripts/explain-equality.sh sets a larger count.
int PropertyRecords() {
  // A missing, non-numeric, zero or negative count falls back to 10000; atoi gives 0 for
  // non-numeric text.
  const char* count = std::getenv("TOVREL_PROPERTY_RECORDS");
  return count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 10000;
}

TEST(ExplainProperty, GeneratedRecordsAgreeWithTovrel) {
  const int records = PropertyRecords();
  // The seed depends on the record count, so each count gives a fixed, repeatable sequence of
  // records.
  RandomRecords random(2026 + static_cast<unsigned>(records));
  std::map<int, int> statuses;
  std::set<std::string> stages;
  // One Explanation is reused across all records, so the test relies on ExplainRecord replacing
  // everything in it on each call.
  tovrel::Explanation e;
  for (int i = 0; i < records; ++i) {
    std::string text = random.Next().text();
    // Records 0, 97, 194 and so on are resized to a length from Pick(0, 1700), which exercises the
    // paths for short records.
    if (i % 97 == 0) text.resize(static_cast<size_t>(random.Pick(0, 1700)));  // short records
    SCOPED_TRACE("record " + std::to_string(i) + ": " + text);
    // Group is the plain grouper; every output field of the explanation's result must match it
    // exactly.
    const Grouped g = Group(text.c_str());
    ExplainRecord(text.c_str(), e);
    const tovrel::Result& r = e.result;
    ASSERT_TRUE(e.traced);
    ASSERT_EQ(r.status, g.status);
    ASSERT_EQ(r.out.errorCode, g.errorCode);
    ASSERT_STREQ(r.out.cmg, g.cmg);
    ASSERT_STREQ(r.out.motorScore, g.motorScore);
    ASSERT_EQ(r.out.cogScore, g.cogScore);
    ASSERT_EQ(r.out.age, g.age);
    ASSERT_STREQ(r.out.grouperVersion, g.grouperVersion);
    ASSERT_STREQ(r.out.programVersion, g.programVersion);
    // Tallies each status so that the end of the test can confirm that the generated set reached
    // it.
    ++statuses[r.status];

    // The trace adds up to the outputs.
    const GroupingTrace& t = e.trace;
    EXPECT_EQ(t.status, g.status);
    if (g.status == 0) {
      int32_t motor = 0, cog = 0;
      // Each item adds counted times weight to the motor or the cognitive sum, and the two sums
      // must equal the trace's totals.
      for (int k = 0; k < t.itemCount; ++k) {
        const ItemTrace& it = t.items[k];
        (it.cognitive ? cog : motor) += it.counted * it.weight;
      }
      EXPECT_EQ(motor, t.motorTotal);
      EXPECT_EQ(cog, t.cogTotal);
      // A FIM trace lists 17 items and a GG trace 18.
      EXPECT_EQ(t.itemCount, t.form == Form::kFim ? 17 : 18);
      EXPECT_EQ(std::string(1, t.tier) + t.cmgCode, g.cmg);
      // Stages are stored by their enum number; four distinct values must appear by the end.
      stages.insert(std::to_string(static_cast<int>(t.tierDetail.stage)));
    } else {
      // A record that failed stops at a check: the last check recorded failed, and its status is
      // the record's status.
      ASSERT_GE(t.checkCount, 1);
      EXPECT_TRUE(t.lastCheckFailed);
      EXPECT_EQ(CheckStatus(t.checks[t.checkCount - 1]), g.status);
    }
    CheckExplanationJson(JsonOf(e), r);
    // Stops at the first record that fails, so the log shows that record rather than thousands of
    // repeats.
    if (HasFailure()) return;
  }
  // The generated set reaches every status and every tier stage.
  for (int status : {0, 1, 2, 3, 5, 6, 7, 9}) EXPECT_GT(statuses[status], 0) << status;
  EXPECT_EQ(stages.size(), 4u);
}

TEST(ExplainJson, LocationComesFirst) {
  tovrel::Explanation e;
  ExplainRecord(ValidFimRecord().c_str(), e);
  // The file name holds quotes to show that a location is escaped like any other input bytes.
  const Location at{"in \"x\".txt", 12};
  const Json doc = Json::Parse(JsonOf(e, &at));
  EXPECT_EQ(doc.Keys(), (std::vector<std::string>{"file", "line", "result", "steps", "cmg_row",
                                                  "tier"}));
  EXPECT_EQ(doc["file"].text, "in \\x22x\\x22.txt");  // the escaped form: \x22 for a quote
  EXPECT_EQ(doc["line"].number, 12);
  // A location with no line, as for a whole XML document, writes "line": null rather than dropping
  // the key.
  const Location whole{"doc.xml", std::nullopt};
  EXPECT_TRUE(Json::Parse(JsonOf(e, &whole))["line"].IsNull());
}

TEST(ExplainJson, StepsCarryTheValuesDecidedOn) {
  Record r = ValidGgRecord();
  // Gives a birth date with the year only, reads GG0170F1 as 88 and H0350 as 0, and sets codes in
  // R24A, R24B and R24C, so the tier step has to pass over R24A.
  r.Set("R6", "1951    ").Set("GG0170F1", "88").Set("H0350", "0").Set("R24A", "I69.091^")
      .Set("R24B", "A02.1^^^").Set("R24C", "^");
  tovrel::Explanation e;
  ExplainRecord(r.c_str(), e);
  const Json doc = Json::Parse(JsonOf(e));
  std::map<std::string, std::vector<Json>> byName;
  // Groups the steps by their "step" name, keeping within each name the order in which they
  // appear.
  for (const Json& s : doc["steps"].items) byName[s["step"].text].push_back(s);

  const Json& version = byName["version"].at(0);
  EXPECT_EQ(version["discharge_date"].text, "20200420");
  EXPECT_EQ(version["version"].text, "4.00");
  // When every check passes, all seven run in the fixed order below; in the text form a failing
  // check is the last line written.
  ASSERT_EQ(byName["check"].size(), 7u);
  std::vector<std::string> order;
  for (const Json& c : byName["check"]) {
    order.push_back(c["check"].text);
    EXPECT_TRUE(c["passed"].boolean);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"system_code", "transaction_type", "discharge_date",
                                             "birth_year", "date_order", "age_limit",
                                             "impairment_group"}));
  const Json& impairment = byName["check"][6];
  // The value is read nine bytes wide from R21A; the code is that value with its blanks removed,
  // found in row 2 with RIC 01.
  EXPECT_EQ(impairment["value"].text, "  01.2   ");
  EXPECT_EQ(impairment["code"].text, "01.2");
  EXPECT_EQ(impairment["row"].number, 2);
  EXPECT_EQ(impairment["ric"].text, "01");
  const Json& defaults = byName["birth_defaults"].at(0);
  EXPECT_EQ(defaults["read"].text, "1951    ");
  // A year-only birth date is completed with month 06 and day 15, with both defaults flagged, and
  // the age of 68 is taken from that completed date.
  EXPECT_EQ(defaults["used"].text, "19510615");
  EXPECT_TRUE(defaults["month"].boolean);
  EXPECT_TRUE(defaults["day"].boolean);
  EXPECT_EQ(byName["age"].at(0)["age"].number, 68);

  ASSERT_EQ(byName["item"].size(), 18u);
  // Index 11 in the item order is GG0170F1: its 88 is read as the number 88 but counted as 2.
  // Index 16 is H0350, whose "0" counts as 4.
  const Json& f1 = byName["item"][11];
  EXPECT_EQ(f1["item"].text, "GG0170F1");
  EXPECT_EQ(f1["raw"].text, "88");
  EXPECT_EQ(f1["read"].number, 88);
  EXPECT_EQ(f1["counted"].number, 2);
  const Json& h0350 = byName["item"][16];
  EXPECT_EQ(h0350["item"].text, "H0350");
  EXPECT_EQ(h0350["counted"].number, 4);
  const Json& totals = byName["totals"].at(0);
  // The expected motor sum is written as fifteen items counted 3, plus the 2, 4 and 2 of the rest.
  EXPECT_EQ(totals["motor"].number, 15 * 3 + 2 + 4 + 2);
  EXPECT_EQ(totals["lookup_motor"].number, 530);

  // R24A's code is skipped once in the single stage because its RIC is excluded, and the tier then
  // comes from R24B in that same stage.
  ASSERT_EQ(byName["tier_skip"].size(), 1u);
  const Json& skip = byName["tier_skip"][0];
  EXPECT_EQ(skip["stage"].text, "single");
  EXPECT_EQ(skip["table"].text, "400s1");
  EXPECT_EQ(skip["code"].text, "I69.091^");
  EXPECT_EQ(skip["item"].text, "R24A");
  EXPECT_EQ(skip["reason"].text, "ric_excluded");
  EXPECT_EQ(byName["codes"].at(0)["read"].number, 2);
  const Json& tier = doc["tier"];
  EXPECT_EQ(tier["stage"].text, "single");
  EXPECT_EQ(tier["code"].text, "A02.1^^^");
  EXPECT_GT(tier["row"].number, skip["row"].number - 1000);
  EXPECT_EQ(doc["result"]["cmg"].text, tier["letter"].text + doc["cmg_row"]["cmg"].text);
}

TEST(ExplainJson, NoVersionAndNoPartitionRow) {
  // A discharge date in no version row is grouped without a tier step.
  Record r = ValidFimRecord();
  // This discharge date matches no version row, so the version step reports null and the tier
  // letter stays A.
  r.Set("R40", "20140931");
  // Setting every FIM motor item to 99 puts the motor score, 11880 in the text, outside every
  // partition row, so the CMG is "0000".
  for (int i = kR39AA; i < kR39AA + kFimMotorItems; ++i) r.Set(iTems[i].name, "99");
  tovrel::Explanation e;
  ExplainRecord(r.c_str(), e);
  ASSERT_EQ(e.result.status, 0);
  EXPECT_STREQ(e.result.out.cmg, "A0000");
  const Json doc = Json::Parse(JsonOf(e));
  EXPECT_TRUE(doc["cmg_row"]["row"].IsNull());
  EXPECT_EQ(doc["cmg_row"]["cmg"].text, "0000");
  EXPECT_TRUE(doc["cmg_row"]["motor_low"].IsNull());
  EXPECT_EQ(doc["tier"]["letter"].text, "A");
  EXPECT_EQ(doc["tier"]["stage"].text, "none");
  EXPECT_TRUE(doc["tier"]["code"].IsNull());
  bool sawTier = false;
  for (const Json& s : doc["steps"].items) {
    if (s["step"].text == "version") {
      EXPECT_TRUE(s["version"].IsNull());
    }
    // The tier step is still written, with ran false, rather than left out.
    if (s["step"].text != "tier") continue;
    sawTier = true;
    EXPECT_FALSE(s["ran"].boolean);
  }
  EXPECT_TRUE(sawTier);
  const std::string text = TextOf(e);
  EXPECT_NE(text.find("  version none for discharge date \"20140931\"\n"), std::string::npos);
  EXPECT_NE(text.find("  partition FIM: no row of RIC 01 holds motor 11880, cognitive 25, age 69 "
                      "-> CMG 0000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  tier A: the discharge date selects no version, no tier step\n"),
            std::string::npos);
}

TEST(ExplainText, FailedCheckShowsTheValueItFailedOn) {
  // Each case sets one field and names the last text line it should produce, which shows the value
  // as read, padded or stripped, and the status.
  const struct {
    const char* item;
    const char* value;
    const char* last;  // the last line
  } cases[] = {
      {"ASMT_SYS_CD", "MDS 3.0",
       "  check system code \"MDS 3.0   \" -> \"MDS3.0\" is not IRF-PAI: failed, status 1\n"},
      {"TRANS_TYPE_CD", "3", "  check transaction type \"3\": failed, status 2\n"},
      {"R40", "20100630", "  check discharge date 20100630 < 20100701: failed, status 3\n"},
      {"R6", "2013 1  ",
       "  check birth date \"2013 1  \" has a blank in admission year \"2013\": failed, status "
       "5\n"},
      {"R6", "20140101", "  check admission 20130402 < birth 20140101: failed, status 6\n"},
      {"R6", "18700101", "  check age 143 > 140: failed, status 7\n"},
      {"R21A", "  0 1.x",
       "  check impairment group \"  0 1.x  \" -> \"01.x\" is in no row: failed, status 9\n"},
  };
  for (const auto& c : cases) {
    Record r = ValidFimRecord();
    r.Set(c.item, c.value);
    tovrel::Explanation e;
    ExplainRecord(r.c_str(), e);
    const std::string text = TextOf(e);
    ASSERT_GE(text.size(), std::strlen(c.last));
    // Comparing only the tail proves that the failing check is the last thing written.
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.last)), c.last) << text;
  }
  Record r = ValidFimRecord();
  r.Set("ASMT_SYS_CD", "MDS 3.0");
  tovrel::Explanation e;
  ExplainRecord(r.c_str(), e);
  const Location at{"a.txt", 7};
  // With a location, the first line starts "file:line: ". A failed record then shows its status
  // and its empty outputs, the version step and the failing check, and nothing after them.
  EXPECT_EQ(TextOf(e, &at),
            "a.txt:7: status 1, motor \" 0.0\", cognitive 0, age 0, grouper \"2.60\", program "
            "4.00\n"
            "  version 2.60 for discharge date \"20130420\"\n"
            "  check system code \"MDS 3.0   \" -> \"MDS3.0\" is not IRF-PAI: failed, status 1\n");
}

TEST(ExplainText, GroupedRecordShowsEachDecision) {
  Record r = ValidFimRecord();
  // Sets two codes, blanks R39JA and gives a year-only birth date, so that the text shows
  // defaulting, an item counted from blanks and the codes read.
  r.Set("R24A", "401.9").Set("R24C", "V44.0").Set("R39JA", "  ").Set("R6", "1944    ");
  tovrel::Explanation e;
  ExplainRecord(r.c_str(), e);
  const std::string text = TextOf(e);
  // Each line only has to appear somewhere in the text; their order is not checked.
  for (const char* line : {
           "status 0, CMG B0102, motor \"45.2\", cognitive 25, age 68, grouper \"2.60\", program "
           "4.00\n",
           "  birth date \"1944    \" read as 19440615 (month and day defaulted)\n",
           "  age 68 (admission 20130402, birth 19440615)\n",
           "  check impairment group \"  01.2   \" -> \"01.2\": row 2, RIC 01: passed\n",
           "R39JA \"  \" 0->2 x1.4",
           "  FIM cognitive: R39NA \"05\" 5, R39OA \"05\" 5, R39PA \"05\" 5, R39QA \"05\" 5, "
           "R39RA \"05\" 5\n",
           "  totals: motor 45.2, cognitive 25\n",
           "  partition FIM row 2: RIC 01, motor 445..510, cognitive 19..35 -> CMG 0102\n",
           "  codes read: 10 (R24A=\"401.9\" R24C=\"V44.0\")\n",
           "  tier B: single 260 row 6, \"V44.0\" (R24C)\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Control characters in a field do not reach the terminal as they are.
  r.Set("ASMT_SYS_CD", "\x1b[2J");
  // Set overwrites only the four bytes given, so "PAI   " from the valid code stays in the field,
  // and the ESC byte must show as \x1B.
  ExplainRecord(r.c_str(), e);
  EXPECT_NE(TextOf(e).find("check system code \"\\x1B[2JPAI   \" -> \"\\x1B[2JPAI\" is not IRF-PAI"),
            std::string::npos)
      << TextOf(e);
}

TEST(ExplainXml, ExplainsTheRecordTheDocumentMapsTo) {
  // Each example document is explained from its file and must give the same result row as grouping
  // that file, and the same JSON as explaining the record the document builds.
  for (const char* name : {"fim_2_60.xml", "fim_3_10.xml", "gg_4_00.xml"}) {
    const std::string path = std::string(EXAMPLES_DIR) + "/xml/" + name;
    tovrel::Explanation fromFile;
    ExplainXmlFile(path.c_str(), fromFile);
    tovrel::Result grouped;
    GroupXmlFile(path.c_str(), grouped);
    ASSERT_EQ(fromFile.result.status, grouped.status) << name;
    EXPECT_EQ(GroupRow(fromFile.result), GroupRow(grouped)) << name;

    WorkingRecord record;
    std::string message;
    // BuildRecordFromXmlFile returns 0 when it has filled record.
    ASSERT_EQ(BuildRecordFromXmlFile(path.c_str(), record, message), 0);
    tovrel::Explanation fromRecord;
    ExplainRecord(record.data(), fromRecord);
    EXPECT_EQ(JsonOf(fromFile), JsonOf(fromRecord)) << name;
    CheckExplanationJson(JsonOf(fromFile), grouped);
  }
}

TEST(ExplainXml, UnusableDocumentGivesStatus99AndItsFailureLine) {
  // A truncated document, a wrong root element, empty text, and a document holding a NUL byte: the
  // explicit length of 26 keeps the \0 and the closing tag in the string.
  const std::string documents[] = {
      "<ASSESSMENT><R40>2013",
      "<OTHER/>",
      "",
      std::string("<ASSESSMENT>\0</ASSESSMENT>", 26),
  };
  for (const std::string& doc : documents) {
    tovrel::Explanation e;
    ExplainXmlText(doc, e);
    tovrel::Result grouped;
    GroupXmlText(doc, grouped);
    ASSERT_EQ(grouped.status, 99);
    EXPECT_FALSE(e.traced);
    EXPECT_EQ(e.result.status, 99);
    EXPECT_FALSE(e.result.grouped);
    EXPECT_EQ(e.result.message, grouped.message);
    const Json json = Json::Parse(JsonOf(e));
    grouped.message.clear();  // the group row leaves it to standard error
    EXPECT_TRUE(SameJson(json["result"], Json::Parse(GroupRow(grouped))));
    // An unusable document yields one "xml" step with loaded false and the escaped message.
    ASSERT_EQ(json["steps"].items.size(), 1u);
    const Json& step = json["steps"].items[0];
    EXPECT_EQ(step["step"].text, "xml");
    EXPECT_FALSE(step["loaded"].boolean);
    EXPECT_EQ(step["message"].text, Escaped(e.result.message));
    EXPECT_TRUE(json["cmg_row"].IsNull());
    EXPECT_TRUE(json["tier"].IsNull());
    EXPECT_EQ(TextOf(e), "status 99, not grouped\n  xml: " + Escaped(e.result.message) + "\n");
  }
  // No text at all (a null pointer with no bytes, as TOVREL_EXPLAIN_XML
  // passes for NULL) is the empty document, not a null pointer handed on.
  tovrel::Explanation none;
  ExplainXmlText(std::string_view(), none);
  tovrel::Result empty;
  // The null view must give the same status and message as grouping the empty string.
  GroupXmlText("", empty);
  EXPECT_EQ(none.result.status, 99);
  EXPECT_EQ(none.result.message, empty.message);
  tovrel::Explanation e;
  // A path that cannot be read also gives status 99, and the message names the path.
  ExplainXmlFile("/nonexistent/dir/a.xml", e);
  EXPECT_EQ(e.result.status, 99);
  EXPECT_NE(e.result.message.find("/nonexistent/dir/a.xml"), std::string::npos);
}

TEST(ExplainHelpers, OneCallGivesTheSameAsTheTwoSteps) {
  const Record r = ValidGgRecord();
  const Location at{"f", 3};
  tovrel::Explanation e;
  ExplainRecord(r.c_str(), e);
  std::string json, text;
  // Each one-call helper must produce exactly the bytes that ExplainRecord followed by the
  // matching writer produces.
  AppendExplainRecordJson(json, &at, r.c_str());
  AppendExplainRecordText(text, &at, r.c_str());
  EXPECT_EQ(json, JsonOf(e, &at));
  EXPECT_EQ(text, TextOf(e, &at));
  std::string xmlJson;
  // A document holding only the system code still loads, and the record it builds fails the
  // discharge date check with status 3.
  AppendExplainXmlJson(xmlJson, nullptr, "<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD></ASSESSMENT>");
  EXPECT_EQ(Json::Parse(xmlJson)["result"]["status"].number, 3);
  std::string xmlText;
  AppendExplainXmlText(xmlText, nullptr, "<broken");
  // rfind with position 0 tests that the text starts with this line.
  EXPECT_EQ(xmlText.rfind("status 99, not grouped\n", 0), 0u);
}

// ---- the escaped form of input bytes ----------------------------------

// Reads back the escaped form: "\\" and "\xHH" escapes, printable ASCII
// otherwise. Anything else (a raw byte, a bare quote, another escape) fails.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes outside printable ASCII and bare quotes never appear in the escaped form, so meeting
    // one is a failure.
    if (c < 0x20 || c > 0x7E || c == '"') {
      ADD_FAILURE() << "raw byte " << int(c) << " in escaped text: " << text;
      return out;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
               !std::islower(static_cast<unsigned char>(text[i + 2])) &&
               !std::islower(static_cast<unsigned char>(text[i + 3]))) {
      // The two hex digits give the byte, e.g. "\x1B" gives 27.
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      // Skips the x and both digits; the loop's ++i then moves past the last digit.
      i += 3;
    } else {
      ADD_FAILURE() << "bad escape at " << i << " in: " << text;
      return out;
    }
  }
  return out;
}

TEST(ExplainEscape, EachByteHasOneForm) {
  const struct {
    std::string bytes;
    const char* escaped;
  } cases[] = {
      {"IRF-PAI ~!", "IRF-PAI ~!"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\x22hi\\x22"},
      {std::string("\0\x01\t\n\r\x1b\x1f", 7), "\\x00\\x01\\x09\\x0A\\x0D\\x1B\\x1F"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"caf\xc3\xa9", "caf\\xC3\\xA9"},  // valid UTF-8 is escaped too: one rule for all bytes
      {"\\x41", "\\\\x41"},                // text that looks like an escape stays readable
  };
  // Each case is checked both ways: escaping gives the form, and unescaping the form gives the
  // bytes back.
  for (const auto& c : cases) {
    EXPECT_EQ(Escaped(c.bytes), c.escaped);
    EXPECT_EQ(Unescape(c.escaped), c.bytes);
  }
  // All 256 byte values in one string, NUL included, must survive the round trip.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Unescape(Escaped(all)), all);
}

// newlines allows only '\n', for the lines of the text form; JSON output may hold no newline at
// all.
bool PrintableAscii(const std::string& text, bool newlines) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c < 0x20 || c > 0x7E) && !(newlines && c == '\n')) return false;
  }
  return true;
}

// Every string value of a JSON document, at any depth.
void StringValues(const Json& j, std::vector<std::string>& out) {
  // Collects only string values; object keys are not collected.
  if (j.kind == Json::kString) out.push_back(j.text);
  for (const Json& item : j.items) StringValues(item, out);
  for (const auto& member : j.members) StringValues(member.second, out);
}

// Every "..." value of the text form, as written.
std::vector<std::string> QuotedValues(const std::string& text) {
  std::vector<std::string> values;
  size_t at = 0;
  // Pairs quotes in order, each value ending at the next quote. This works because the escaped
  // form never holds a bare quote, since quotes become \x22.
  while ((at = text.find('"', at)) != std::string::npos) {
    const size_t end = text.find('"', at + 1);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unclosed quote in:\n" << text;
      break;
    }
    values.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return values;
}

// A record's field, as the grouper reads it: padded with blanks past the end,
// `width` bytes when given (R21A is read on nine, one past its width).
std::string Field(const std::string& record, const char* item, int width = 0) {
  // Looks the item up by name in iTems; its position is 1-based.
  for (const ItemRow& row : iTems) {
    if (std::strcmp(row.name, item) != 0) continue;
    std::string padded = record;
    // A short record is padded with blanks to kRecordLength, so a field past its end reads as
    // blanks.
    if (padded.size() < static_cast<size_t>(kRecordLength)) padded.resize(kRecordLength, ' ');
    return padded.substr(static_cast<size_t>(row.position - 1),
                         static_cast<size_t>(width > 0 ? width : row.width));
  }
  ADD_FAILURE() << "no item " << item;
  return "";
}

std::string RandomBytes(RandomRecords& random, int length) {
  std::string bytes;
  // Pick starts at 1 so that no NUL enters, since records are passed through c_str and a NUL would
  // end one early.
  for (int i = 0; i < length; ++i) bytes += static_cast<char>(random.Pick(1, 255));
  return bytes;
}

// Records holding bytes of every value: explain JSON and text are printable
// ASCII, and reading the escaped values back gives the record's own bytes.
TEST(ExplainProperty, AnyBytesGivePrintableAsciiThatReadsBack) {
  RandomRecords random(181);
  const int records = PropertyRecords() / 2;
  std::map<std::string, int> reached;
  for (int i = 0; i < records; ++i) {
    std::string record = random.Next().text();
    // Every tenth record is replaced by random bytes of full length; the rest keep a generated
    // record and scramble some of its fields.
    if (i % 10 == 0) {
      record = RandomBytes(random, kRecordLength);  // soup
    } else {
      // Bytes of any value in some of the fields the explanation shows.
      for (const char* item : {"ASMT_SYS_CD", "TRANS_TYPE_CD", "R40", "R6", "R12", "R21A",
                               "R24A", "R24C", "R24K", "R39AA", "R39NA", "GG0170F1", "H0350"}) {
        if (!random.Chance(12)) continue;
        const int position = Record::Position(item);
        // Field pads the record, so its size is the item's width even for a record cut short.
        const int width = static_cast<int>(Field(record, item).size());
        for (int k = 0; k < width; ++k)
          if (random.Chance(50))
            record[static_cast<size_t>(position - 1 + k)] = static_cast<char>(random.Pick(1, 255));
      }
    }
    SCOPED_TRACE("record " + std::to_string(i));
    tovrel::Explanation e;
    ExplainRecord(record.c_str(), e);
    const std::string json = JsonOf(e);
    const std::string text = TextOf(e);
    ASSERT_TRUE(PrintableAscii(json, false)) << json;
    ASSERT_TRUE(PrintableAscii(text, true)) << text;

    const Json doc = Json::Parse(json);
    // The values the decisions were taken on are the record's bytes.
    const auto expect = [&](const Json& step, const char* key, const std::string& bytes) {
      ASSERT_TRUE(step.Has(key)) << key;
      EXPECT_EQ(Unescape(step[key].text), bytes) << key;
      ++reached[key];
    };
    for (const Json& step : doc["steps"].items) {
      const std::string name = step["step"].text;
      if (name == "version") expect(step, "discharge_date", Field(record, "R40"));
      if (name == "birth_defaults") expect(step, "read", Field(record, "R6"));
      if (name == "item") expect(step, "raw", Field(record, step["item"].text.c_str()));
      if (name == "codes") {
        for (int c = 0; c < kCodeCount; ++c) {
          // Codes 0 to 9 come from items 5 to 14 of iTems, and codes 10 onward from item 43 on;
          // blanks are removed before comparing.
          std::string code = Field(record, c < 10 ? iTems[5 + c].name : iTems[33 + c - 10].name);
          code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
          EXPECT_EQ(Unescape(step["codes"].items.at(static_cast<size_t>(c)).text), code);
        }
        ++reached["codes"];
      }
      if (name != "check") continue;
      const std::string check = step["check"].text;
      if (check == "system_code") expect(step, "value", Field(record, "ASMT_SYS_CD"));
      if (check == "transaction_type") expect(step, "value", Field(record, "TRANS_TYPE_CD"));
      if (check == "birth_year") {
        expect(step, "birth_date", Field(record, "R6"));
        expect(step, "admission_date", Field(record, "R12"));
      }
      // The impairment group value is read nine bytes wide.
      if (check == "impairment_group") expect(step, "value", Field(record, "R21A", 9));
    }
    // Each quoted value of the text is one of the JSON's (or, for the
    // admission year, the start of one).
    std::vector<std::string> values;
    StringValues(doc, values);
    for (const std::string& quoted : QuotedValues(text)) {
      const std::string bytes = Unescape(quoted);
      bool found = false;
      for (const std::string& v : values)
        if (Unescape(v).rfind(bytes, 0) == 0) found = true;
      EXPECT_TRUE(found) << quoted << " in\n" << text;
    }
    // Stops at the first failing record, so the log shows only that record's case.
    if (HasFailure()) return;
  }
  for (const char* key : {"discharge_date", "read", "raw", "codes", "value", "birth_date",
                          "admission_date"})
    EXPECT_GT(reached[key], 0) << key;
}

TEST(ExplainProperty, FailureLinesAndFileNamesAreEscapedToo) {
  RandomRecords random(77);
  for (int i = 0; i < 2000; ++i) {
    // A broken document whose failure line may quote its bytes.
    const std::string document =
        "<ASSESSMENT><" + RandomBytes(random, random.Pick(1, 12)) + ">" + RandomBytes(random, 4);
    // A random file name of 1 to 20 bytes that must come back unchanged from the "file" member.
    const std::string file = RandomBytes(random, random.Pick(1, 20));
    SCOPED_TRACE("case " + std::to_string(i));
    tovrel::Explanation e;
    ExplainXmlText(document, e);
    const Location at{file, std::nullopt};
    const std::string json = JsonOf(e, &at), text = TextOf(e, &at);
    ASSERT_TRUE(PrintableAscii(json, false)) << json;
    ASSERT_TRUE(PrintableAscii(text, true)) << text;
    const Json doc = Json::Parse(json);
    EXPECT_EQ(Unescape(doc["file"].text), file);
    // Only a document that did not load has the single xml step and the fixed text form; one that
    // loads is checked only for printable output and its file name.
    if (!e.traced) {
      EXPECT_EQ(Unescape(doc["steps"].items.at(0)["message"].text), e.result.message);
      EXPECT_EQ(text, Escaped(file) + ": status 99, not grouped\n  xml: " +
                          Escaped(e.result.message) + "\n");
    }
    if (HasFailure()) return;
  }
  // A file that cannot be read: its name, in the failure line, escaped.
  const std::string missing = "/nonexistent/caf\xc3\xa9\x01.xml";
  tovrel::Explanation e;
  ExplainXmlFile(missing.c_str(), e);
  const std::string json = JsonOf(e);
  // The message holds the escaped name, and JSON escapes each backslash again, so \xC3 appears as
  // \\xC3 in the JSON text.
  EXPECT_NE(json.find("/nonexistent/caf\\\\xC3\\\\xA9\\\\x01.xml"), std::string::npos) << json;
}

}  // namespace
}  // namespace tovrel::test
