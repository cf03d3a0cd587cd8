// `tovrel explain` as a user runs it, held against `tovrel group`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_value.h"
#include "random_records.h"
#include "run_tovrel.h"

namespace tovrel::test {
namespace {

const std::string kRecords = std::string(EXAMPLES_DIR) + "/records.txt";

// Every explain line against the group row of the same record: the same
// file, line and result, and a CMG made of the tier letter and the row's CMG.
void ExpectExplainMatchesGroup(const std::vector<std::string>& args, size_t records) {
  // Explain is asked for JSON and group for JSONL so that each gives one JSON object per record,
  // which can be compared member by member; the same trailing arguments go to both.
  std::vector<std::string> explainArgs{"explain", "--format", "json"};
  std::vector<std::string> groupArgs{"group", "--format", "jsonl"};
  explainArgs.insert(explainArgs.end(), args.begin(), args.end());
  groupArgs.insert(groupArgs.end(), args.begin(), args.end());
  const CliRun explain = RunTovrel(explainArgs);
  const CliRun group = RunTovrel(groupArgs);
  ASSERT_EQ(explain.exitCode, 0) << explain.err;
  ASSERT_EQ(group.exitCode, 0) << group.err;
  const std::vector<std::string> explained = Lines(explain.out), rows = Lines(group.out);
  ASSERT_EQ(explained.size(), records);
  ASSERT_EQ(rows.size(), records);
  for (size_t i = 0; i < records; ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const Json e = Json::Parse(explained[i]);
    const Json g = Json::Parse(rows[i]);
    // Key order is checked exactly, not just the set of keys.
    ASSERT_EQ(e.Keys(), (std::vector<std::string>{"file", "line", "result", "steps", "cmg_row",
                                                  "tier"}));
    EXPECT_EQ(e["file"].text, g["file"].text);
    EXPECT_EQ(e["line"].number, g["line"].number);
    const Json& result = e["result"];
    // The explain result holds the group row's members minus the first two (file and line), in the
    // same order, so member k of the result is member k + 2 of the row.
    ASSERT_EQ(result.members.size() + 2, g.members.size());
    for (size_t k = 0; k < result.members.size(); ++k) {
      const auto& [key, value] = result.members[k];
      EXPECT_EQ(key, g.members[k + 2].first);
      const Json& want = g.members[k + 2].second;
      ASSERT_EQ(value.kind, want.kind) << key;
      EXPECT_EQ(value.text, want.text) << key;
      EXPECT_EQ(value.number, want.number) << key;
    }
    // Only status 0 has a tier and a CMG row. The row's CMG is the tier letter followed by the
    // row's code: letter "B" and code "0105" give "B0105".
    if (g["status"].number == 0) {
      EXPECT_EQ(e["tier"]["letter"].text + e["cmg_row"]["cmg"].text, g["cmg"].text);
    } else {
      EXPECT_TRUE(e["tier"].IsNull());
      EXPECT_TRUE(e["cmg_row"].IsNull());
    }
    ASSERT_FALSE(e["steps"].items.empty());
    // Stops at the first record with a failure, including non-fatal EXPECT failures, so a bad run
    // over 10000 records reports one record and not thousands.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ExplainCli, ExamplesAgreeWithGroup) { ExpectExplainMatchesGroup({kRecords}, 8); }

TEST(ExplainCli, GeneratedFileAgreesWithGroup) {
  RandomRecords random(99);
  std::string text;
  for (int i = 0; i < 10000; ++i) {
    text += random.Next().text();
    // Every fifth record, starting with the first (i = 0), ends in CR LF, so both line ends reach
    // explain and group.
    text += i % 5 == 0 ? "\r\n" : "\n";
  }
  const std::string path = ScratchDir() + "/generated.txt";
  WriteFile(path, text);
  ExpectExplainMatchesGroup({path}, 10000);
}

TEST(ExplainCli, TextIsTheDefaultOneBlockPerRecord) {
  const CliRun run = RunTovrel({"explain", kRecords});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int headings = 0, blank = 0;
  for (const std::string& line : Lines(run.out)) {
    // An rfind at position 0 is a prefix test: a heading starts with the path and a colon.
    if (line.rfind(kRecords + ":", 0) == 0) ++headings;
    if (line.empty()) ++blank;
  }
  EXPECT_EQ(headings, 8);
  // Eight blocks separated by single blank lines give seven blanks, so there is no trailing blank
  // line.
  EXPECT_EQ(blank, 7);
  EXPECT_NE(run.out.find(kRecords + ":7: status 1,"), std::string::npos);
  EXPECT_NE(run.out.find("  tier B: single 260 row 6, \"V44.0\" (R24C)\n"), std::string::npos);
}

TEST(ExplainCli, StandardInputAndLongLines) {
  // The first 2785 characters of the examples file make one full record. The three extra
  // characters make the line too long, so it is cut back to that record with a warning and groups
  // as it does.
  const std::string record = ReadFile(kRecords).substr(0, 2785);
  const CliRun run = RunTovrel({"explain", "--format=json"}, record + "XYZ\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("-:1: the record is longer than 2785 characters"), std::string::npos);
  const Json e = Json::Parse(Lines(run.out).at(0));
  EXPECT_EQ(e["file"].text, "-");
  EXPECT_EQ(e["result"]["cmg"].text, "B0105");
}

TEST(ExplainCli, XmlDocumentsAndTheirFailures) {
  const std::string good = std::string(EXAMPLES_DIR) + "/xml/gg_4_00.xml";
  const std::string dir = ScratchDir();
  WriteFile(dir + "/broken.xml", "<ASSESSMENT><R40>");
  // One good and one broken document give exit code 1, but still one output line each.
  const CliRun run = RunTovrel({"explain", "--xml", "--format", "json", good, dir + "/broken.xml"});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  const Json ok = Json::Parse(lines[0]);
  EXPECT_TRUE(ok["line"].IsNull());
  EXPECT_EQ(ok["result"]["cmg"].text, "B0106");
  const Json bad = Json::Parse(lines[1]);
  EXPECT_EQ(bad["result"]["status"].number, 99);
  EXPECT_TRUE(bad["result"]["cmg"].IsNull());
  // A document that fails to load has the xml step first, carrying the load message.
  EXPECT_EQ(bad["steps"].items.at(0)["step"].text, "xml");
  EXPECT_NE(bad["steps"].items.at(0)["message"].text.find("Could not load xml file "), std::string::npos);
  const CliRun text = RunTovrel({"explain", "--xml", dir + "/broken.xml"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(text.out.find("broken.xml: status 99, not grouped\n  xml: Could not load xml file "),
            std::string::npos)
      << text.out;
}

TEST(ExplainCli, UsageErrors) {
  // Each usage error gives exit code 2 with nothing on standard output. A missing input file is a
  // run failure instead, with exit code 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"explain", "--format", "yaml"},
        std::vector<std::string>{"explain", "--format"},
        std::vector<std::string>{"explain", "--jobs", "2"}}) {
    const CliRun run = RunTovrel(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("tovrel: "), std::string::npos);
  }
  const CliRun missing = RunTovrel({"explain", "/nonexistent/records.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot read /nonexistent/records.txt"), std::string::npos);
  const CliRun help = RunTovrel({"--help"});
  EXPECT_NE(help.out.find("tovrel explain [--format text|json] [--xml | --items"),
            std::string::npos);
}

}  // namespace
}  // namespace tovrel::test
