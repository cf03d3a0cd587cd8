// `tovrel tables` and the import of a published tier list. Every list here
// is MADE-UP TEST DATA written to a temporary directory; the codes past the
// rows already held are invented and stand in no published list.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables.h"
#include "tier_tables.h"

namespace tovrel::cli {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int status;
  std::string out, err;
};

// Runs the tables command with in-memory streams, so a test checks exit status, standard output
// and error text without starting a process.
CommandRun Tables(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunTablesCommand(args, out, err);
  return {status, out.str(), err.str()};
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own temporary directory, named from the process id and the test name, so
// concurrent test processes and different tests never share files.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tier_import_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first keeps leftovers from an earlier run with the same process id and name from
    // satisfying or breaking the fs::exists checks.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  // Builds "import --version V [--data-dir dir] extra... list". The data directory is added only
  // when extra names no --output, because UsageErrors shows that --output together with --data-dir
  // is refused with status 2.
  CommandRun Import(const std::string& version, const std::string& list, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"import", "--version", version};
    if (std::find(extra.begin(), extra.end(), "--output") == extra.end()) {
      args.insert(args.end(), {"--data-dir", dir_.string()});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(list);
    return Tables(args);
  }

  fs::path dir_;
};

// Made-up list for 4.00 in the published spelling: the rows held now (codes
// without fill, "Tier N" or a letter, "RIC nn"), the pair code "G02" and the
// secondary code "B39.4", and invented filler codes up to the published count.
std::string MadeUpList400(int fillerRows) {
  const TierTable& t = kTierTables[kTable400s1];
  // The byte-order mark, CRLF line ends and the published header names check that the import reads
  // the published spelling.
  std::string csv = "\xEF\xBB\xBF" "Code,Description,Tier,RIC Exclusion\r\n";
  // Written in reverse, so the held-first order in the written file can only come from the import
  // sorting the rows.
  for (int r = t.rows - 1; r >= 0; --r) {  // reversed: the import orders
    std::string code = t.single[r].code;
    // Cuts the '^' fill from its first '^', e.g. "J38.01^^" becomes "J38.01"; a code with no '^'
    // keeps its full length.
    code.erase(code.find('^') == std::string::npos ? code.size() : code.find('^'));
    // Erasing index 3 drops the dot on odd rows, e.g. "J38.01" becomes "J3801".
    if (r % 2) code.erase(3, 1);  // half of them without the dot
    std::string ric = t.single[r].ric;
    // A stored " " means no exclusion list and is written as an empty cell; every third other row
    // gets the "RIC " prefix.
    if (ric == " ") ric = "";
    else if (r % 3 == 0) ric = "RIC " + ric;
    // Every fifth row keeps the stored letter; the others give the digit by offset from 'B' (B→1,
    // C→2, D→3), odd rows with a "Tier " prefix, e.g. tier C on row 7 gives "Tier 2".
    const std::string tier = r % 5 == 4 ? std::string(1, t.single[r].tier)
                                        : (r % 2 ? "Tier " : "") + std::string(1, "123"[t.single[r].tier - 'B']);
    // The description holds a comma inside quotes, so cells must be split with quoting respected.
    csv += code + ",\"made-up, test\"," + tier + ",\"" + ric + "\"\r\n";
  }
  csv += "G02,made-up pair code,3,\"03, 05\"\r\n";
  csv += "B39.4,made-up secondary code,3,15\r\n";
  // Filler i gives "U<i/100>.<i%100>", e.g. i = 1007 gives "U10.07", which CompleteList expects
  // stored as "U10.07^^" with tier D.
  for (int i = 0; i < fillerRows; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "U%02d.%02d", i / 100, i % 100);  // invented codes
    csv += std::string(code) + ",made-up filler,3,\r\n";
  }
  return csv;
}

// For each table, only output lines whose first word is the table name are checked; both row
// counts must stand as space-delimited words, and "complete" must appear only when they are equal.
TEST(TablesCommand, ListsEveryTableWithHeldAndExpectedRows) {
  const CommandRun run = Tables({});
  EXPECT_EQ(run.status, 0);
  for (const TierTable& t : kTierTables) {
    std::istringstream lines(run.out);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string name, kind;
      words >> name >> kind;
      if (name != t.name) continue;
      found = true;
      EXPECT_NE(line.find(" " + std::to_string(t.rows) + " "), std::string::npos) << line;
      EXPECT_NE(line.find(" " + std::to_string(t.expectedRows) + " "), std::string::npos) << line;
      EXPECT_NE(line.find(t.rows == t.expectedRows ? "complete" : "INCOMPLETE"), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << t.name;
  }
  EXPECT_NE(run.out.find("tovrel tables import"), std::string::npos);
}

TEST(TablesCommand, UsageErrors) {
  EXPECT_EQ(Tables({"frobnicate"}).status, 2);
  EXPECT_EQ(Tables({"import", "list.csv"}).status, 2);
  const CommandRun unknown = Tables({"import", "--version", "2.81", "list.csv"});
  EXPECT_EQ(unknown.status, 2);
  // An unknown version is refused, and the error text must mention 2.82.
  EXPECT_NE(unknown.err.find("2.82"), std::string::npos);
  EXPECT_EQ(Tables({"import", "--version", "4.00", "--output", "a", "--data-dir", "b", "x"}).status, 2);
  EXPECT_EQ(Tables({"import", "--version"}).status, 2);
}

TEST_F(ImportTest, CompleteListIsConvertedOrderedAndWritten) {
  const TierTable& t = kTierTables[kTable400s1];
  // Filler makes up the difference, so the list holds exactly the published row count and no count
  // error arises.
  const int filler = t.expectedRows - t.rows;
  const CommandRun run = Import("4.00", Write("list.csv", MadeUpList400(filler)));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // every held row came back unchanged
  // The two codes from the pair and secondary rows are expected to be reported as left out, with
  // G02 named in its stored form.
  EXPECT_NE(run.out.find("Left out 2 codes"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("G02.^^^^"), std::string::npos);

  const std::string written = ReadFile(dir_ / "400s1.csv");
  std::istringstream lines(written);
  std::string line;
  std::getline(lines, line);
  // The written file starts with this fixed quoted header whatever header the list had.
  EXPECT_EQ(line, "\"code\",\"ric\",\"tier\",\"note\"");
  // The held rows come first, in the stored form and order (the filler codes
  // sort after them), then the filler.
  for (int r = 0; r < t.rows; ++r) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "\"" + std::string(t.single[r].code) + "\",\"" + t.single[r].ric + "\",\"" +
                        t.single[r].tier + "\",\"\"");
  }
  // A held RIC list keeps its trailing blank in the written row.
  EXPECT_NE(written.find("\"I60.4^^^\",\"01, 02, 03 \",\"D\""), std::string::npos);
  EXPECT_NE(written.find("\"U10.07^^\",\" \",\"D\""), std::string::npos);
  // One newline per row plus one for the header, so exactly the published count of rows is
  // written.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), t.expectedRows + 1);
  // No temporary file may be left beside the written table.
  EXPECT_FALSE(fs::exists(dir_ / "400s1.csv.tmp"));
}

TEST_F(ImportTest, WrongCountOrHeldRowsWriteNothingExceptForcedToAnOutputFile) {
  const std::string list = Write("list.csv",
                                 "code,description,tier,rics\n"
                                 "J3801,made-up,Tier 1,RIC 15\n"
                                 "A021,made-up,3,\n");
  // Without --force, the short list is refused with status 1: the error gives the row count
  // against the published 1167 and names a held tier B row the list lacks.
  CommandRun run = Import("4.00", list);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("list.csv: 2 rows; the published table 400s1 (read by 4.00) has 1167"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("the tier B row J38.02^^ of table 400s1 is missing"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "400s1.csv"));
  // --force is for a file to inspect, never for the data directory.
  EXPECT_EQ(Import("4.00", list, {"--force"}).status, 2);
  EXPECT_FALSE(fs::exists(dir_ / "400s1.csv"));

  const fs::path output = dir_ / "out.csv";
  // With --force and --output, the count error becomes a warning; J3801 becomes "J38.01^^" with
  // list "15" and tier B, and A021 becomes "A02.1^^^" with no list (" ") and tier D, and the tier
  // B row is written first.
  run = Import("4.00", list, {"--force", "--output", output.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: " + list + ": 2 rows"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(output),
            "\"code\",\"ric\",\"tier\",\"note\"\n"
            "\"J38.01^^\",\"15\",\"B\",\"\"\n"
            "\"A02.1^^^\",\" \",\"D\",\"\"\n");
}

// A full-size list that states a held tier B or C row otherwise, or lacks
// it, is of another year: refused with the line. So is a code given twice.
TEST_F(ImportTest, ListsOfAnotherYearAndRepeatsAreRefusedByLine) {
  const TierTable& t = kTierTables[kTable400s1];
  const std::string full = MadeUpList400(t.expectedRows - t.rows);
  struct Case {
    const char* what;
    std::string csv;
    std::string message;
  };
  // Row "J38.01" (tier B, RIC 15) stands last in the reversed list; the
  // header is line 1.
  std::string other = full;
  const size_t at = other.find("J38.01,");
  ASSERT_NE(at, std::string::npos);
  const long line = 1 + std::count(full.begin(), full.begin() + at, '\n');
  // Restates the held tier B row as tier 2, i.e. C.
  other.replace(at, other.find("\r\n", at) - at, "J38.01,made-up,2,15");
  std::string lacking = full;
  // The row is removed together with its CRLF, and an invented code takes its place, so the row
  // count stays at the published size and only the missing-row error applies.
  lacking.erase(at, lacking.find("\r\n", at) + 2 - at);
  lacking += "U99.99,made-up filler,3,\r\n";
  const Case cases[] = {
      {"tier B given as C", other,
       "list.csv:" + std::to_string(line) + ": J38.01^^ has tier C; table 400s1 gives it B"},
      {"tier B row lacking", lacking, "the tier B row J38.01^^ of table 400s1 is missing"},
      {"a code twice", full + "A021,made-up,3,\r\n", "code A02.1^^^ again (first on line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandRun run = Import("4.00", Write("list.csv", c.csv));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(dir_ / "400s1.csv"));
  }
}

// Columns are found by their header names, in any order.
TEST_F(ImportTest, ColumnsFoundByHeaderNames) {
  const TierTable& t = kTierTables[kTable400s1];
  // Columns are reordered and renamed; codes and tiers are given in stored form, e.g. "J38.01^^"
  // and 'B'.
  std::string csv = "RIC Exclusions,Comorbidity Tier,Description,ICD-10-CM Code\n";
  for (int r = 0; r < t.rows; ++r) {
    const std::string ric = std::strcmp(t.single[r].ric, " ") == 0 ? "" : t.single[r].ric;
    csv += "\"" + ric + "\"," + t.single[r].tier + ",made-up," + t.single[r].code + "\n";
  }
  for (int i = 0; i < t.expectedRows - t.rows; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "U%02d.%02d", i / 100, i % 100);  // invented codes
    csv += std::string(",D,made-up filler,") + code + "\n";
  }
  const CommandRun run = Import("4.00", Write("list.csv", csv));
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  const std::string written = ReadFile(dir_ / "400s1.csv");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), t.expectedRows + 1);
  EXPECT_NE(written.find("\"I60.4^^^\",\"01, 02, 03 \",\"D\""), std::string::npos);

  const CommandRun noTier = Import("4.00", Write("list.csv", "Code,Description,RIC\nA021,made-up,\n"));
  EXPECT_EQ(noTier.status, 1);
  EXPECT_NE(noTier.err.find("list.csv:1: the header names no tier column"), std::string::npos) << noTier.err;
}

TEST_F(ImportTest, IcdNineListGetsListsWithoutBlanks) {
  // No header row: the first line is read as data.
  const std::string list = Write("list.csv",
                                 "4783,made-up,1,\"RIC 15\"\n"
                                 "430,made-up,3,\"3, 5\"\n"
                                 "V440,made-up,Tier 1,\n"
                                 "99800,made-up,3,\"01, 02, 03\"\n");
  // For 2.70 the list is written as table 260, which the output says 2.60 and 2.70 both read;
  // ICD-9 lists are two-digit and joined without blanks, e.g. "3, 5" becomes "03,05".
  const CommandRun run = Import("2.70", list, {"--force", "--output", (dir_ / "260.csv").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("table 260, read by 2.60 2.70"), std::string::npos) << run.out;
  // Codes get their dot, e.g. "4783" becomes "478.3" and "430" becomes "430.", and the tier B rows
  // come before the tier D rows.
  EXPECT_EQ(ReadFile(dir_ / "260.csv"),
            "\"code\",\"ric\",\"tier\",\"note\"\n"
            "\"478.3\",\"15\",\"B\",\"\"\n"
            "\"V44.0\",\" \",\"B\",\"\"\n"
            "\"430.\",\"03,05\",\"D\",\"\"\n"
            "\"998.00\",\"01,02,03\",\"D\",\"\"\n");
}

// In 2.90's table the held row I60.10 keeps its trailing blank, "1,2,3" becoming "01, 02, 03 ",
// while the unheld I60.11 gets none; table 281s1 of 2.82 gets no trailing blank.
TEST_F(ImportTest, TrailingBlankOnlyWhereTheTableKeepsIt) {
  const std::string list = Write("list.csv", "I6010,made-up,3,\"1,2,3\"\nI6011,made-up,3,\"01, 02\"\n");
  ASSERT_EQ(Import("2.90", list, {"--force", "--output", (dir_ / "290s1.csv").string()}).status, 0);
  EXPECT_NE(ReadFile(dir_ / "290s1.csv").find("\"I60.10^^\",\"01, 02, 03 \""), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "290s1.csv").find("\"I60.11^^\",\"01, 02\","), std::string::npos);
  ASSERT_EQ(Import("2.82", list, {"--force", "--output", (dir_ / "281s1.csv").string()}).status, 0);
  EXPECT_NE(ReadFile(dir_ / "281s1.csv").find("\"I60.10^^\",\"01, 02, 03\","), std::string::npos);
}

TEST_F(ImportTest, BadRowsAreReportedWithTheirLineAndNothingIsWritten) {
  struct Case {
    const char* what;
    const char* csv;
    const char* message;
  };
  // Tier 4 lies outside 1–3 and B–D; RIC 22 is unreadable; seven two-digit RICs joined with ", "
  // make 26 characters, over 20; a code given again in another spelling is refused even with the
  // same tier.
  const Case cases[] = {
      {"no tier", "code,desc,tier,ric\nA021,made-up,4,\n", "list.csv:2: no tier (1, 2, 3, B, C, D"},
      {"not a code", "code,desc,tier,ric\nA021,made-up,3,\n12,made-up,3,\n", "list.csv:3: not an ICD-10 code"},
      {"bad RIC", "A021,made-up,3,RIC 22\n", "list.csv:1: excluded RICs not readable"},
      {"list too long", "A021,made-up,3,\"1,2,3,5,6,8,9\"\n", "longer than the 20 characters"},
      {"conflicting repeat", "A021,made-up,3,\nA02.1,made-up,2,\n", "list.csv:2: code A02.1^^^ again (first on line 1)"},
      {"same row twice", "A021,made-up,3,\nA02.1,made-up,3,\n", "list.csv:2: code A02.1^^^ again (first on line 1)"},
      {"too few cells", "A021,made-up\n", "list.csv:1: too few cells (2)"},
      {"unclosed quote", "A021,\"made-up,3,\n", "quoted cell not closed"},
      {"header only", "code,description,tier,rics\n", "no tier rows found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // --force and --output do not rescue a bad row: status 1, and the output file is not created.
    const CommandRun run = Import("4.00", Write("list.csv", c.csv), {"--force", "--output", (dir_ / "400s1.csv").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "400s1.csv"));
  }
  // A list that does not exist fails with status 1 and a "cannot read" error.
  const CommandRun missing = Import("4.00", (dir_ / "absent.csv").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
}

TEST(StoredForm, Codes) {
  struct Case {
    const char* text;
    bool icd10;
    const char* stored;  // nullptr: refused
  };
  // ICD-10 codes are trimmed and uppercased, take a dot after three characters and '^' fill up to
  // eight, e.g. "A0471" gives "A04.71^^"; ICD-9 codes take a dot after three digits, after four
  // for E codes, e.g. "E8889" gives "E888.9"; a misplaced dot, too many characters or the wrong
  // code set is refused.
  const Case cases[] = {
      {"A0471", true, "A04.71^^"},   {"a04.71", true, "A04.71^^"},  {"G02", true, "G02.^^^^"},
      {"G02.", true, "G02.^^^^"},    {"T800XXA", true, "T80.0XXA"}, {"E08.3211", true, "E08.3211"},
      {"J38.01^^", true, "J38.01^^"}, {" K82.A1 ", true, "K82.A1^^"}, {"A0.471", true, nullptr},
      {"A04712345", true, nullptr},  {"12", true, nullptr},         {"A04-71", true, nullptr},
      {"4783", false, "478.3"},      {"478.31", false, "478.31"},   {"430", false, "430."},
      {"037.", false, "037."},       {"V440", false, "V44.0"},      {"V45.11", false, "V45.11"},
      {"E8889", false, "E888.9"},    {"47.831", false, nullptr},    {"478^", false, nullptr},
      {"4783111", false, nullptr},   {"A021", false, nullptr},      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = StoredCode(c.text, c.icd10);
    EXPECT_EQ(got.value_or("(refused)"), c.stored ? c.stored : "(refused)") << c.text;
  }
}

TEST(StoredForm, TiersAndRicLists) {
  // Digits 1–3 and letters B–D map to B–D, ignoring case, blanks and a "Tier" prefix; 'A', '4' and
  // a bare "Tier" are refused.
  EXPECT_EQ(StoredTier("Tier 1"), 'B');
  EXPECT_EQ(StoredTier("b"), 'B');
  EXPECT_EQ(StoredTier("C"), 'C');
  EXPECT_EQ(StoredTier("Tier D"), 'D');
  EXPECT_EQ(StoredTier("A"), std::nullopt);
  EXPECT_EQ(StoredTier(" tier2 "), 'C');
  EXPECT_EQ(StoredTier("3"), 'D');
  EXPECT_EQ(StoredTier("4"), std::nullopt);
  EXPECT_EQ(StoredTier("Tier"), std::nullopt);
  struct Case {
    const char* text;
    bool icd10;
    const char* stored;
  };
  // Empty gives " "; a "RIC"/"RICs" prefix is dropped; entries are sorted, deduplicated and made
  // two-digit, joined with ", " for ICD-10 and "," for ICD-9; ';' also separates, e.g. "3;1;2"
  // gives "01, 02, 03"; 0, 22, three digits, inner blanks and words are refused.
  const Case cases[] = {
      {"", true, " "},           {"15", true, "15"},          {"RIC 15", true, "15"},
      {"RICs 03, 05", true, "03, 05"}, {"01, 02, 03", false, "01,02,03"}, {"3;1;2", true, "01, 02, 03"},
      {"05,03,05", false, "03,05"}, {"0", true, nullptr},       {"22", true, nullptr},
      {"1 5", true, nullptr},      {"none", true, nullptr},    {"015", true, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredRicList(c.text, c.icd10).value_or("(refused)"), c.stored ? c.stored : "(refused)") << c.text;
  }
}

}  // namespace
}  // namespace tovrel::cli
