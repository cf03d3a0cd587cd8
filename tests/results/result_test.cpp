// The shared result type and its CSV and JSON forms.
#include "result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Json(std::string_view text) {
  std::string out;
  tovrel::AppendJsonString(out, text);
  return out;
}

TEST(ResultJson, StringsAreAlwaysValidJson) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\\n\r\t", "\"q\\\"b\\\\\\n\\r\\t\""},
      {std::string("\x01\x7f", 2), "\"\\u0001\\u007f\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      // Not UTF-8: a stray continuation, a cut sequence, an overlong form, a surrogate.
      {"a\x80z", "\"a\\ufffdz\""},
      {"a\xc3", "\"a\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf3\x80", "\"\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Json(c.in), c.out) << c.in;
}

TEST(ResultCsv, QuotesOnlyWhereNeeded) {
  std::string out;
  tovrel::AppendCsvField(out, "a b");
  out += '|';
  tovrel::AppendCsvField(out, "x,\"y\"");
  EXPECT_EQ(out, "a b|\"x,\"\"y\"\"\"");
}

// The number of fields of one CSV line (RFC 4180 quoting, no newline inside).
size_t CsvFields(const std::string& line) {
  size_t fields = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) ++fields;
  }
  return fields;
}

// Whatever a result holds (a tier, no tier, warnings, no grouping at all)
// and whatever keys come first, its row has the header's columns.
TEST(ResultCsv, EveryRowHasTheHeadersColumns) {
  std::ifstream in(EXAMPLES_DIR "/records.txt");
  std::string record;
  ASSERT_TRUE(std::getline(in, record));
  std::vector<tovrel::Result> results(5);
  tovrel::GroupRecord(std::string_view(record), results[0]);
  tovrel::GroupRecord(std::string_view(record.substr(0, 600)), results[1]);  // short: a warning, no tier
  tovrel::GroupXmlText("<ASSESSMENT>", results[2]);                          // never grouped
  tovrel::GroupXmlText("<ASSESSMENT><R40>20130420</R40><NOTANITEM>1</NOTANITEM></ASSESSMENT>",
                       results[3]);
  tovrel::GroupRecord(std::string_view(), results[4]);
  ASSERT_FALSE(results[2].grouped);
  ASSERT_TRUE(results[1].HasWarnings());
  const tovrel::RowKeys noKeys;
  const tovrel::RowKeys keys = {{"claim", "a,\"b\""}, {"ward", ""}};
  for (const tovrel::RowKeys* k : {&noKeys, &keys}) {
    std::vector<std::string> names;
    for (const auto& [column, value] : *k) names.push_back(column);
    std::string header;
    tovrel::AppendCsvHeader(header, names);
    for (const tovrel::Result& r : results) {
      std::string row;
      tovrel::AppendRow(row, tovrel::Format::kCsv, tovrel::Location{"f", 1}, r, k);
      EXPECT_EQ(CsvFields(row.substr(0, row.size() - 1)), CsvFields(header.substr(0, header.size() - 1)))
          << header << row;
    }
  }
}

TEST(Result, GroupedRecordAndUnreadableDocument) {
  std::ifstream in(EXAMPLES_DIR "/records.txt");
  std::string record;
  ASSERT_TRUE(std::getline(in, record));
  tovrel::Result grouped;
  tovrel::GroupRecord(record.c_str(), grouped);
  ASSERT_EQ(grouped.status, 0);
  ASSERT_TRUE(grouped.Tier().has_value());
  EXPECT_EQ(*grouped.Tier(), grouped.out.cmg[0]);
  std::string row;
  const tovrel::Location where{"f.txt", 1};
  tovrel::AppendJson(row, &where, grouped);
  EXPECT_EQ(row.rfind("{\"file\":\"f.txt\",\"line\":1,\"status\":0,\"cmg\":\"", 0), 0u) << row;
  EXPECT_EQ(row.find("message"), std::string::npos);

  tovrel::Result failed;
  tovrel::GroupXmlText(std::string_view("<ASSESSMENT>\0</ASSESSMENT>", 26), failed);
  EXPECT_EQ(failed.status, 99);
  EXPECT_FALSE(failed.Tier().has_value());
  row.clear();
  tovrel::AppendJson(row, nullptr, failed);
  EXPECT_EQ(row,
            "{\"status\":99,\"cmg\":null,\"motor_score\":null,\"cog_score\":null,\"age\":null,"
            "\"grouper_version\":null,\"program_version\":null,\"tier_certain\":null,"
            "\"message\":\"Null character in the document\",\"warnings\":[]}");
  row.clear();
  tovrel::AppendCsvRow(row, tovrel::Location{"d.xml", std::nullopt}, failed);
  EXPECT_EQ(row, "d.xml,,99,,,,,,,,\n");
  // An empty document, as a null view (an empty database value) and as "".
  for (const std::string_view empty : {std::string_view(), std::string_view("")}) {
    tovrel::Result none;
    tovrel::GroupXmlText(empty, none);
    EXPECT_EQ(none.status, 99);
    EXPECT_FALSE(none.grouped);
    EXPECT_FALSE(none.message.empty());
  }
}

}  // namespace
