// `tovrel group --items` and `tovrel explain --items`: CSV and JSON Lines of
// items, with key columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_builder.h"
#include "run_tovrel.h"

namespace {

using tovrel::test::CliRun;
using tovrel::test::Lines;
using tovrel::test::ReadFile;
using tovrel::test::RunTovrel;

// The rows of `tovrel group` for a file, without "file" and "line".
std::vector<std::string> Results(const std::string& csv, size_t skip) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(csv)) {
    size_t at = 0;
    for (size_t i = 0; i < skip; ++i) at = line.find(',', at) + 1;
    out.push_back(line.substr(at));
  }
  return out;
}

// The bundled items file is the bundled records cut into items, with an id:
// it groups to the records' rows, each with its key, in CSV and JSON Lines
// and with any number of jobs.
TEST(ItemsCli, TheBundledItemsGroupAsTheBundledRecords) {
  const CliRun records = RunTovrel({"group", EXAMPLES_DIR "/records.txt"});
  ASSERT_EQ(records.exitCode, 0);
  for (const char* jobs : {"1", "3"}) {
    const CliRun items =
        RunTovrel({"group", "--items", "--key", "id", "--jobs", jobs, EXAMPLES_DIR "/items.csv"});
    ASSERT_EQ(items.exitCode, 0) << items.err;
    const std::vector<std::string> lines = Lines(items.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "file,line,id,status,cmg,motor_score,cog_score,age,grouper_version,program_version,"
                        "tier_certain,warnings");
    std::vector<std::string> fromItems = Results(items.out, 3), fromRecords = Results(records.out, 2);
    fromItems.erase(fromItems.begin());
    fromRecords.erase(fromRecords.begin());
    EXPECT_EQ(fromItems, fromRecords);
    EXPECT_EQ(lines[1].rfind(std::string(EXAMPLES_DIR) + "/items.csv,2,A001,", 0), 0u) << lines[1];
    EXPECT_EQ(items.err.find("is not an item"), std::string::npos) << items.err;
  }
  // The same as JSON Lines, told by its content.
  const CliRun csvJson = RunTovrel(
      {"group", "--items", "--key", "id", "--format", "jsonl", EXAMPLES_DIR "/items.csv"});
  std::string jsonl;
  const std::vector<std::string> header = {"id"};
  // Rebuild each CSV row as an object: the file has no quoted fields.
  const std::vector<std::string> csvLines = Lines(ReadFile(EXAMPLES_DIR "/items.csv"));
  std::vector<std::string> names;
  for (size_t start = 0; start <= csvLines[0].size();) {
    const size_t end = std::min(csvLines[0].find(',', start), csvLines[0].size());
    names.push_back(csvLines[0].substr(start, end - start));
    start = end + 1;
  }
  for (size_t r = 1; r < csvLines.size(); ++r) {
    std::string object = "{";
    size_t start = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      const size_t end = std::min(csvLines[r].find(',', start), csvLines[r].size());
      object += (i ? "," : "") + std::string("\"") + names[i] + "\":\"" +
                csvLines[r].substr(start, end - start) + "\"";
      start = end + 1;
    }
    jsonl += object + "}\n";
  }
  const CliRun fromJsonl = RunTovrel({"group", "--items", "--key", "id", "--format", "jsonl", "-"}, jsonl);
  ASSERT_EQ(fromJsonl.exitCode, 0) << fromJsonl.err;
  std::vector<std::string> a = Lines(fromJsonl.out), b = Lines(csvJson.out);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the file and line differ.
    EXPECT_EQ(a[i].substr(a[i].find("\"id\"")), b[i].substr(b[i].find("\"id\""))) << i;
  }
}

// Quoting as RFC 4180 has it: commas, quotes and line ends inside quotes,
// blanks kept; names in any case; a BOM; CR LF; a column that is no item
// warned of once, and reported per row in JSON.
TEST(ItemsCli, CsvQuotingBlanksCaseAndUnknownColumns) {
  const std::string csv =
      "\xEF\xBB\xBF" "claim,asmt_sys_cd,Trans_Type_Cd,R6,r12,R40,R21A,note\r\n"
      "\"7,1\",IRF-PAI,1,19440312,20130402,20130420,\"  01.2\",\"a \"\"quoted\"\"\r\nnote\"\r\n"
      "\r\n"
      "8,IRF-PAI,1,19440312,20130402,20130420,01.2,x\r\n";
  const CliRun run = RunTovrel({"group", "--items", "--key", "claim", "--format", "jsonl"}, csv);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(rows[0].rfind("{\"file\":\"-\",\"line\":2,\"claim\":\"7,1\",\"status\":", 0), 0u) << rows[0];
  // An impairment group typed without its two leading blanks is read after
  // them: both rows group alike.
  EXPECT_NE(rows[0].find("\"status\":0"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[1].rfind("{\"file\":\"-\",\"line\":5,\"claim\":\"8\",\"status\":0,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[0].substr(rows[0].find("\"cmg\"")), rows[1].substr(rows[1].find("\"cmg\"")));
  EXPECT_NE(rows[0].find("\"warnings\":[{\"code\":\"unknown_item\",\"text\":\"'note' is not an item"),
            std::string::npos)
      << rows[0];
  EXPECT_EQ(run.err.rfind("tovrel: -: 'note' is not an item; its values are not used (--key copies a column)\n", 0), 0u)
      << run.err;
  EXPECT_EQ(run.err.find("is not an item", 20), std::string::npos) << "warned once: " << run.err;
}

// What cannot be read: a row with more fields than the header, a JSON line
// that is no object (status 99 rows, reasons on standard error, exit 0 as
// the file was read); a quote never closed or a missing key column stop the
// file (exit 1).
TEST(ItemsCli, BadRowsAreRowsAndBadFilesAreErrors) {
  const CliRun extra = RunTovrel({"group", "--items", "--input-format", "csv"}, "R40,R6\n1,2,3\n4,5\n");
  EXPECT_EQ(extra.exitCode, 0);
  EXPECT_EQ(Lines(extra.out)[1], "-,2,99,,,,,,,,");
  EXPECT_EQ(Lines(extra.out)[2].rfind("-,3,1,", 0), 0u) << extra.out;
  EXPECT_EQ(extra.err.rfind("tovrel: -:2: 3 fields where the header has 2\n", 0), 0u) << extra.err;

  const CliRun json = RunTovrel({"group", "--items"}, "{\"R40\": \"20130420\"}\n[1]\n\n{\"R40\": true}\n");
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(Results(json.out, 2),
            (std::vector<std::string>{"status,cmg,motor_score,cog_score,age,grouper_version,program_version,"
                                      "tier_certain,warnings",
                                      "1,     , 0.0,0,0,2.60,4.00,,", "99,,,,,,,,", "99,,,,,,,,"}));
  EXPECT_EQ(json.err.rfind("tovrel: -:2: items JSON: expected '{' at byte 0\n"
                           "tovrel: -:4: items JSON: the value of 'R40' must be a string, a number or null at byte 8\n",
                           0),
            0u)
      << json.err;

  const CliRun open = RunTovrel({"group", "--items", "--input-format", "csv"}, "R40\n\"20130420\n");
  EXPECT_EQ(open.exitCode, 1);
  EXPECT_NE(open.err.find("a quoted field in the row at line 2 is not closed"), std::string::npos) << open.err;

  const CliRun noKey = RunTovrel({"group", "--items", "--key", "id"}, "R40\n20130420\n");
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_EQ(noKey.err, "tovrel: cannot read -: no column 'id' for --key\n");

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"group", "--key", "id"},
                                             {"group", "--items", "--key", "status"},
                                             {"group", "--items", "--xml"},
                                             {"group", "--items", "--input-format", "xml"},
                                             {"explain", "--input-format", "csv"}}) {
    EXPECT_EQ(RunTovrel(args, "").exitCode, 2) << args[1];
  }
}

// Line ends as spreadsheets save them: LF, CR LF, or a lone CR (Excel's
// "CSV (Macintosh)"); a CR inside quotes stays in the value. Every kind
// gives the same rows at the same lines, in CSV and in JSON Lines.
TEST(ItemsCli, ALoneCrEndsALineAsLfAndCrLfDo) {
  const std::vector<std::string> csv = {"claim,ASMT_SYS_CD,TRANS_TYPE_CD,R6,R12,R40,R21A",
                                        "7,IRF-PAI,1,19440312,20130402,20130420,  01.2", "",
                                        "\"8\r9\",IRF-PAI,1,19440312,20130402,20130420,  05.1"};
  const std::vector<std::string> jsonl = {R"({"claim":"7","R40":"20130420","R6":"19440312"})", "",
                                          R"({"claim":"8","R40":"20130420","R6":"1944"})"};
  for (const auto& lines : {csv, jsonl}) {
    std::vector<std::string> outputs;
    for (const char* end : {"\n", "\r\n", "\r"}) {
      std::string file;
      for (const std::string& line : lines) file += line + end;
      const CliRun run = RunTovrel({"group", "--items", "--key", "claim", "--format", "jsonl"}, file);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      outputs.push_back(run.out);
    }
    const std::vector<std::string> rows = Lines(outputs[0]);
    ASSERT_EQ(rows.size(), 2u) << outputs[0];
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
    const bool isCsv = lines[0][0] == 'c';
    EXPECT_EQ(rows[0].rfind(isCsv ? R"({"file":"-","line":2,"claim":"7",)" : R"({"file":"-","line":1,"claim":"7",)", 0), 0u)
        << rows[0];
    EXPECT_EQ(rows[1].rfind(isCsv ? R"({"file":"-","line":4,"claim":"8\r9",)" : R"({"file":"-","line":3,"claim":"8",)", 0), 0u)
        << rows[1];
  }
}

// A UTF-16 file (a spreadsheet's "Unicode text") is refused by name with the
// command that converts it, not read as rows of stray bytes.
TEST(ItemsCli, AUtf16FileIsRefusedByName) {
  const std::string text = "R40,R6\n20130420,19440312\n";
  const auto utf16 = [&](const std::string& bom, bool big) {
    std::string out = bom;
    for (char c : text) {
      if (big) out += '\0';
      out += c;
      if (!big) out += '\0';
    }
    return out;
  };
  const std::string dir = tovrel::test::ScratchDir();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"little.csv", utf16("\xff\xfe", false)},
               {"big.csv", utf16("\xfe\xff", true)},
               {"nobom.csv", utf16("", false)},
               {"nobom.jsonl", utf16("", true)}};
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    tovrel::test::WriteFile(path, c.bytes);
    for (const char* command : {"group", "explain"}) {
      const CliRun run = RunTovrel({command, "--items", path});
      EXPECT_EQ(run.exitCode, 1) << c.name << " " << command;
      EXPECT_EQ(run.err, "tovrel: cannot read " + path + ": it is UTF-16 text; convert it first (iconv -f UTF-16 -t UTF-8 " +
                             path + ")\n")
          << c.name << " " << command;
      EXPECT_LE(Lines(run.out).size(), 1u) << "no rows: " << run.out;
    }
  }
  const CliRun piped = RunTovrel({"group", "--items"}, utf16("\xff\xfe", false));
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_EQ(piped.err, "tovrel: cannot read -: it is UTF-16 text; convert it first (iconv -f UTF-16 -t UTF-8 -)\n");
  // A short UTF-8 file is still read.
  EXPECT_EQ(RunTovrel({"group", "--items"}, "R40\n1\n").exitCode, 0);
}

// A column given twice, and a cell holding a NUL byte, are warned of in
// each row they concern; the last column stands.
TEST(ItemsCli, RepeatedColumnsAndNulBytesAreWarnedOf) {
  const std::string csv = "claim,R40,R21A,r21a,R24A\n1,20130420,  05.1,  01.2,I10" + std::string(1, '\0') +
                          "x\n2,20130420,  05.1,,I10\n";
  const CliRun run = RunTovrel({"group", "--items", "--key", "claim", "--format", "jsonl"}, csv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_NE(rows[0].find(R"({"code":"duplicate_item","text":"'R21A' is given more than once; the last value was used"})"),
            std::string::npos)
      << rows[0];
  EXPECT_NE(rows[0].find(R"({"code":"nul_in_value","text":"the value of 'R24A' holds a NUL byte; what follows it was not read"})"),
            std::string::npos)
      << rows[0];
  // An empty cell is no value: no repeat, and the first column stands.
  EXPECT_EQ(rows[1].find("duplicate_item"), std::string::npos) << rows[1];
  EXPECT_NE(run.err.find("tovrel: warning: -:2: 'R21A' is given more than once; the last value was used\n"),
            std::string::npos)
      << run.err;
  const CliRun explained = RunTovrel({"explain", "--items"}, csv);
  EXPECT_NE(explained.out.find("  warning: 'R21A' is given more than once; the last value was used\n"), std::string::npos)
      << explained.out;
}

// Explain takes the same files and shows the unknown column as a step.
TEST(ItemsCli, ExplainShowsTheRowsOfTheFile) {
  const CliRun run = RunTovrel({"explain", "--items"}, "R40,R6,claim\n20130420,19440312,7\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("-:2: status 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  warning: 'claim' is not an item; its value was not used\n"), std::string::npos)
      << run.out;
  const CliRun json = RunTovrel({"explain", "--items", "--format", "json"}, "{\"R40\": 1}\n");
  EXPECT_EQ(json.out.rfind("{\"file\":\"-\",\"line\":1,\"result\":{\"status\":1", 0), 0u) << json.out;
}

}  // namespace
