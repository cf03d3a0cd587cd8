// Tier tables loaded from a data directory: refused files leave the compiled
// table in use with the reason; accepted ones are used by every lookup and
// group as the compiled data does wherever the data agree. Every data file
// here is MADE-UP TEST DATA (see tier_data_util.h).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_builder.h"
#include "result.h"
#include "sha256.h"
#include "tables.h"
#include "tables_report.h"
#include "tier.h"
#include "tier_data_util.h"
#include "tier_load.h"
#include "tier_tables.h"
#include "tier_test_util.h"
#include "tier_test_util.h"

namespace tovrel::test {
namespace {

namespace fs = std::filesystem;

// Each input's Sha256Hex must equal its expected lowercase hex digest. A failure names only the
// input's byte count, because printing the million-byte input would flood the log.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // Lengths around the one-block and two-block padding limits.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
}

// The fingerprint must follow the rows' contents and count, not where the rows are stored. Pair
// tables get only the first check, since the edits below work on single-code rows.
TEST(Fingerprint, SameDataSameFingerprintAnyChangeAnother) {
  for (int id = 0; id < kTierTableCount; ++id) {
    const TierTable& t = kTierTables[id];
    EXPECT_EQ(TierTableInUse(id)->fingerprint, TierTableFingerprint(t)) << t.name;
    if (t.kind == TableKind::kPair) continue;
    // The rows are copied to a new array so that `other` differs from `t` only in its row pointer;
    // an equal fingerprint then shows the address plays no part.
    std::vector<TierRow> copy(t.single, t.single + t.rows);
    TierTable other = t;
    other.single = copy.data();
    EXPECT_EQ(TierTableFingerprint(other), TierTableFingerprint(t)) << t.name;
    // 'B' becomes 'C' and any other tier becomes 'B', so the first row's tier always changes. For
    // example, 'D' becomes 'B'.
    copy[0].tier = copy[0].tier == 'B' ? 'C' : 'B';
    EXPECT_NE(TierTableFingerprint(other), TierTableFingerprint(t)) << t.name;
    // The first row is put back so that the next check differs from the compiled table only in its
    // row count.
    copy[0] = t.single[0];
    other.rows = t.rows - 1;
    EXPECT_NE(TierTableFingerprint(other), TierTableFingerprint(t)) << t.name;
  }
  // Tables of equal rows (281c and 290c) share it; the text differs by table.
  EXPECT_STREQ(TierTableInUse(kTable281c)->fingerprint, TierTableInUse(kTable290c)->fingerprint);
  EXPECT_STRNE(TierTableInUse(kTable290c)->fingerprint, TierTableInUse(kTable300c)->fingerprint);
}

// Each test starts and ends by reloading with an empty directory. The last data test shows that
// this puts the compiled tables back, so a table loaded by one test cannot leak into the next.
class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::ReloadTierTablesForTest("");
    // The directory name carries the process id and the test name, so concurrent test processes
    // and different tests never share files. remove_all first clears anything left by an earlier
    // run with the same name.
    dir_ = fs::temp_directory_path() / ("tier_load_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    internal::ReloadTierTablesForTest("");
    fs::remove_all(dir_);
  }
  // Writes the file the loader looks for, named after the table with a .csv suffix. Binary mode
  // writes the bytes as given, with no newline translation. The path is returned because each
  // refusal message begins with it.
  std::string Write(int id, const std::string& text) {
    const fs::path p = dir_ / (std::string(kTierTables[id].name) + ".csv");
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  void Load() { internal::ReloadTierTablesForTest(dir_.string()); }

  fs::path dir_;
};

// A refused file names its line; the compiled table goes on serving.
TEST_F(LoadTest, RefusedFilesLeaveTheCompiledTableWithTheReason) {
  // Table 400s1 is used throughout. Its full text (FullTableText) is accepted elsewhere in this
  // file, so each case below breaks exactly one thing in a table that is otherwise valid.
  const int id = kTable400s1;
  const TierTable& t = kTierTables[id];
  const std::string full = FullTableText(id);
  // Gives the 1-based line of the first occurrence of the needle by counting the newlines before
  // it. For example, a needle on the third line has two newlines before it and yields 3.
  const auto lineOf = [&](const std::string& text, const std::string& needle) {
    const size_t at = text.find(needle);
    return 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
  };
  // Only the first occurrence of `from` is replaced, so a row that appears once is changed and the
  // rest of the file stays as it was.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = full;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // This is the first synthetic code as a quoted cell, the form it takes in the file. Several
  // cases corrupt this one cell and expect its line in the message.
  const std::string firstSynthetic = "\"" + SyntheticCode(t, 0) + "\"";
  const long syntheticLine = lineOf(full, firstSynthetic);
  // The synthetic codes run from 0 to expectedRows - rows - 1, so this is the stored line of the
  // last one. Erasing it leaves one row fewer than published, 1166 against 1167.
  const std::string lastSynthetic = StoredLine(SyntheticCode(t, t.expectedRows - t.rows - 1), " ", 'D');
  std::string shortOne = full;
  shortOne.erase(shortOne.find(lastSynthetic), lastSynthetic.size());
  // This is a code of the pair table 300c. Putting it into the single-code table must be refused
  // as a code that the two tables share.
  const std::string aPairCode = std::string(kTierTables[kTable300c].pairs[0].code1);
  struct Case {
    const char* what;
    std::string text;
    std::string problem;
  };
  // Each expected problem is a substring to look for, not the whole message. Several cases only
  // need a prefix or a fragment, such as "is also in 300c".
  const Case cases[] = {
      {"empty", "", "empty file"},
      {"header", "\"code\",\"tier\"\n", "line 1: the header must begin code,ric,tier"},
      {"one row", "\"code\",\"ric\",\"tier\",\"note\"\n" + StoredLine(t.single[0].code, t.single[0].ric, t.single[0].tier),
       "1 rows; the published table 400s1 (read by 4.00) has 1167"},
      {"one row short", shortOne, "1166 rows; the published table 400s1"},
      {"one row too many", full + StoredLine("ZZ9.9999", " ", 'D'), "more rows than the 1167"},
      {"lower-case code", replaced(firstSynthetic, "\"zz0.0000\""),
       "line " + std::to_string(syntheticLine) + ": ICD-10 category is not three letters or digits"},
      {"code too long", replaced(firstSynthetic, "\"ZZ0.00000\""),
       "line " + std::to_string(syntheticLine) + ": code 'ZZ0.00000' is not 1 to 8 characters"},
      {"code twice", replaced(firstSynthetic, "\"" + std::string(t.single[t.rows - 1].code) + "\""),
       "line " + std::to_string(syntheticLine) + ": code \"" + t.single[t.rows - 1].code + "\" stands twice"},
      {"tier out of order", replaced(StoredLine(SyntheticCode(t, 0), " ", 'D'), StoredLine(SyntheticCode(t, 0), " ", 'B')),
       "line " + std::to_string(syntheticLine) + ": "},
      {"RIC above 63", replaced(StoredLine(SyntheticCode(t, 0), " ", 'D'), StoredLine(SyntheticCode(t, 0), "64", 'D')),
       "line " + std::to_string(syntheticLine) + ": RIC list names a RIC above 63"},
      {"a code of the pair table", replaced(firstSynthetic, "\"" + aPairCode + "\""),
       "is also in 300c"},
      {"a held B row as C", replaced(StoredLine(t.single[0].code, t.single[0].ric, 'B'), StoredLine(t.single[0].code, t.single[0].ric, 'C')),
       "line 2: J38.01^^ has tier C; table 400s1 gives it B"},
      {"unclosed quote", full + "\"ZZ", "quoted cell not closed"},
      {"tier not a letter", replaced(StoredLine(SyntheticCode(t, 0), " ", 'D'), "\"" + SyntheticCode(t, 0) + "\",\" \",\"DD\",\"\"\n"),
       "line " + std::to_string(syntheticLine) + ": tier 'DD' is not B, C or D"},
      {"larger than the limit", std::string(kMaxTierFileBytes + 1, ' '), "larger than 4 MiB"},
  };
  // The "a held B row as C" case rewrites the first row's B line. If that row were not B, the
  // replacement would find nothing to change.
  ASSERT_EQ(t.single[0].tier, 'B');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(id, c.text);
    Load();
    // A refused file leaves the compiled table in use, with source "compiled" and a problem that
    // starts with the file's path.
    const TierTableOrigin& o = *TierTableInUse(id);
    EXPECT_EQ(o.table, &kTierTables[id]);
    EXPECT_STREQ(o.source, "compiled");
    ASSERT_NE(o.problem, nullptr);
    EXPECT_EQ(std::string(o.problem).rfind(path + ": ", 0), 0u) << o.problem;
    // The problem shown is the first; the one looked for may come later.
    std::vector<TierRow> rows;
    std::vector<long> lines;
    std::string all = o.problem;
    // The over-limit case skips ReadStoredTable and relies on o.problem alone. For every other
    // case, the parser's full list of problems is appended, and its first problem must follow the
    // path in o.problem.
    if (c.text.size() <= kMaxTierFileBytes) {
      const std::vector<std::string> problems = ReadStoredTable(id, c.text, rows, lines);
      ASSERT_FALSE(problems.empty());
      EXPECT_EQ(std::string(o.problem).rfind(path + ": " + problems.front(), 0), 0u) << o.problem;
      for (const std::string& p : problems) all += "\n" + p;
    }
    EXPECT_NE(all.find(c.problem), std::string::npos) << all.substr(0, 3000);
    // The problem is reported only for 4.00, which reads 400s1, and not for 3.10. Lookups keep
    // using the compiled table, and 4.00 counts as incomplete.
    EXPECT_STREQ(TierTableProblem(kV400), o.problem);
    EXPECT_EQ(TierTableProblem(kV310), nullptr);
    EXPECT_EQ(TierTablesFor(kV400)->single, &kTierTables[id]);
    EXPECT_EQ(TierIndexFor(kV400)->single, &kTierTables[id]);
    EXPECT_FALSE(TierTablesComplete(kV400));
    const std::vector<TierTableReport> report = TierTablesReport();
    // The report is indexed by table id, and its problem text must match the table in use.
    ASSERT_TRUE(report[id].problem.has_value());
    EXPECT_EQ(*report[id].problem, o.problem);
  }
  EXPECT_EQ(TierTableProblem(kNoVersion), nullptr);
}

// A result grouped while its version's data file stands refused says so.
TEST_F(LoadTest, ResultsWarnWhileTheirTableIsRefused) {
  // This groups a 4.00 record, which must still succeed (status 0), and reports whether any
  // warning has the code tier_table_invalid.
  const auto warned = [] {
    Result r;
    GroupRecord(ValidGgRecord().c_str(), r);  // a 4.00 record
    EXPECT_EQ(r.status, 0);
    for (const Warning& w : AllWarnings(r)) {
      if (w.code == "tier_table_invalid") return true;
    }
    return false;
  };
  EXPECT_FALSE(warned());
  // A header with no rows is refused, so the warning appears. Writing the full text and reloading
  // clears it, which shows that each Load judges the files afresh.
  Write(kTable400s1, "\"code\",\"ric\",\"tier\"\n");  // no rows
  Load();
  EXPECT_TRUE(warned());
  Write(kTable400s1, FullTableText(kTable400s1));
  Load();
  EXPECT_FALSE(warned());
}

// Every single-code table loaded at full size: the lookups answer from the
// loaded tables, and records group as with the compiled tables, since the
// rows added hold codes no record has.
TEST_F(LoadTest, LoadedTablesServeAndGroupAsTheCompiledOnes) {
  std::vector<int> singles;
  for (int id = 0; id < kTierTableCount; ++id) {
    if (kTierTables[id].kind == TableKind::kSingle) singles.push_back(id);
  }
  // Code lists drawn from every table's codes, with codes of no table.
  std::mt19937 rng(20261213);
  std::vector<std::string> pool = {"A00.0^^^", "", "^", "999.9", "Q99.9^^^"};
  for (const TierTable& t : kTierTables) {
    for (const char* code : test::TableCodes(&t)) pool.push_back(code);
  }
  const char* const rics[] = {"01", "03", "05", "09", "14", "15", "17", "20", "99", ""};
  struct Draw {
    Codes codes;
    const char* ric;
  };
  std::vector<Draw> draws;
  for (int i = 0; i < 4000; ++i) {
    Draw d{Codes(), rics[rng() % std::size(rics)]};
    // Each draw fills positions 0 to n-1 with n between 1 and kCodeCount, drawing from table codes
    // and from texts that match no table.
    const int n = static_cast<int>(rng() % kCodeCount) + 1;
    for (int p = 0; p < n; ++p) d.codes.Set(p, pool[rng() % pool.size()]);
    draws.push_back(d);
  }
  // The compiled letters are recorded before any file is loaded, one per draw and version. Later
  // they are read back in the same order through `at`.
  std::vector<char> compiled;
  for (const Draw& d : draws) {
    for (int v = 0; v < kVersionCount; ++v) compiled.push_back(TierStep(static_cast<Version>(v), d.ric, d.codes.list));
  }
  std::vector<std::string> paths;
  for (int id : singles) paths.push_back(Write(id, FullTableText(id)));
  Load();

  for (size_t k = 0; k < singles.size(); ++k) {
    const int id = singles[k];
    const TierTableOrigin& o = *TierTableInUse(id);
    SCOPED_TRACE(kTierTables[id].name);
    EXPECT_EQ(o.problem, nullptr) << o.problem;
    EXPECT_EQ(o.source, paths[k]);
    // The loaded table is a new table with the published row count, not the compiled array.
    EXPECT_NE(o.table, &kTierTables[id]);
    EXPECT_EQ(o.table->rows, kTierTables[id].expectedRows);
    // The fingerprint must be the SHA-256 of each row written as code, tab, RIC list, tab, tier
    // and newline, in row order.
    EXPECT_EQ(o.fingerprint, Sha256Hex([&] {
                std::string text;
                for (int r = 0; r < o.table->rows; ++r) {
                  text += std::string(o.table->single[r].code) + '\t' + o.table->single[r].ric + '\t' +
                          o.table->single[r].tier + '\n';
                }
                return text;
              }()));
    EXPECT_TRUE(CheckTierTable(*o.table).empty());
  }
  size_t at = 0;
  // Each letter must match both the compiled letter and the scan over the loaded tables. The
  // second check ties the index built from the loaded rows to those same rows.
  for (const Draw& d : draws) {
    for (int v = 0; v < kVersionCount; ++v) {
      const Version version = static_cast<Version>(v);
      const char got = TierStep(version, d.ric, d.codes.list);
      ASSERT_EQ(got, compiled[at++]) << kVersionNames[v];
      ASSERT_EQ(got, TierStepScan(version, d.ric, d.codes.list)) << kVersionNames[v];
    }
  }
  for (int v = 0; v < kVersionCount; ++v) {
    const Version version = static_cast<Version>(v);
    EXPECT_EQ(TierIndexFor(version)->single, TierTablesFor(version)->single);
    EXPECT_EQ(TierTablesFor(version)->single->rows, TierTablesFor(version)->single->expectedRows);
    EXPECT_EQ(TierTableProblem(version), nullptr);
    // Complete where the pair and secondary tables are too (they all are).
    EXPECT_TRUE(TierTablesComplete(version)) << kVersionNames[v];
  }
  // A row only the loaded table has decides: the synthetic code gives "D".
  const TierTable& t400 = *TierTablesFor(kV400)->single;
  // Synthetic code 3 exists only in the loaded 400s1, so it decides 'D' at code index 1. After
  // reloading the compiled tables, the same list yields 'A'.
  const Codes synthetic = Codes::InOrder({"A00.0^^^", SyntheticCode(kTierTables[kTable400s1], 3)});
  EXPECT_EQ(TierStep(kV400, "01", synthetic.list), 'D');
  TierDetail detail;
  TierStep(kV400, "01", synthetic.list, &detail);
  EXPECT_EQ(detail.table, &t400);
  EXPECT_EQ(detail.codeIndex, 1);
  internal::ReloadTierTablesForTest("");
  EXPECT_EQ(TierStep(kV400, "01", synthetic.list), 'A');
}

// What the import writes is what the loader takes, and `tables` shows it;
// `tables remove` goes back to the compiled table.
TEST_F(LoadTest, ImportedTableIsLoadedAndRemoved) {
  const fs::path list = dir_ / "list.csv";
  std::ofstream(list, std::ios::binary) << FullTableText(kTable310s1);
  const fs::path data = dir_ / "data";
  std::ostringstream out, err;
  // The import writes 310s1.csv into the data directory, and the reload then reads it from there
  // without a problem.
  ASSERT_EQ(cli::RunTablesCommand({"import", "--version", "3.10", "--data-dir", data.string(), list.string()}, out, err),
            0)
      << err.str();
  internal::ReloadTierTablesForTest(data.string());
  const TierTableOrigin& o = *TierTableInUse(kTable310s1);
  EXPECT_EQ(o.problem, nullptr);
  EXPECT_EQ(std::string(o.source), (data / "310s1.csv").string());
  std::ostringstream json, jsonErr;
  ASSERT_EQ(cli::RunTablesCommand({"--format", "json"}, json, jsonErr), 0);
  // The JSON output must be exactly TierTablesReportJson plus a newline, and its 310s1 entry must
  // show the file as source, full and published rows of 1165, and no problem.
  EXPECT_EQ(json.str(), TierTablesReportJson() + "\n");
  EXPECT_NE(json.str().find("{\"table\":\"310s1\",\"kind\":\"single-code\",\"versions\":[\"3.10\"],\"source\":\"" +
                            (data / "310s1.csv").string() + "\",\"rows\":1165,\"published_rows\":1165,"
                            "\"complete\":true,\"fingerprint\":\"" + o.fingerprint + "\",\"problem\":null}"),
            std::string::npos)
      << json.str();

  std::ostringstream removed, removeErr;
  // Remove deletes the file. A second remove still exits with 0 and reports that the compiled
  // table was already in use.
  EXPECT_EQ(cli::RunTablesCommand({"remove", "--version", "3.10", "--data-dir", data.string()}, removed, removeErr), 0);
  EXPECT_FALSE(fs::exists(data / "310s1.csv"));
  EXPECT_NE(removed.str().find("read the compiled table again"), std::string::npos) << removed.str();
  std::ostringstream again, againErr;
  EXPECT_EQ(cli::RunTablesCommand({"remove", "--version", "3.10", "--data-dir", data.string()}, again, againErr), 0);
  EXPECT_NE(again.str().find("read the compiled table already"), std::string::npos) << again.str();
  internal::ReloadTierTablesForTest(data.string());
  EXPECT_STREQ(TierTableInUse(kTable310s1)->source, "compiled");
  EXPECT_EQ(TierTableInUse(kTable310s1)->problem, nullptr);
}

// The code map built at run time is the one the tier step relies on: every
// code of the tables is found with exactly its rows, and a code of no table
// is not.
TEST(TierIndexBuild, EveryTableCodeFoundWithItsRows) {
  for (int v = 0; v < kVersionCount; ++v) {
    const TierIndex& index = *TierIndexFor(static_cast<Version>(v));
    const auto find = [&](TierKey key) -> const TierCodeEntry* {
      // Mirrors a multiplicative hash lookup. The home slot is the high bits of key times
      // multiplier, taken by shifting right by `shift`. Up to probeSpan following slots are tried,
      // wrapping through slotMask. A key not met within that span counts as absent.
      const unsigned home = static_cast<unsigned>((key * index.multiplier) >> index.shift);
      for (int j = 0; j < index.probeSpan; ++j) {
        const unsigned slot = (home + j) & index.slotMask;
        if (index.slotKeys[slot] == key) return &index.entries[index.slotEntries[slot]];
      }
      return nullptr;
    };
    // A one-bit filter: the same product, shifted right by filterShift, picks one bit in an array
    // of 64-bit words. The word is bit >> 6 and the bit within it is bit & 63. Every table code
    // must have its bit set.
    const auto filtered = [&](TierKey key) {
      const std::uint64_t bit = (key * index.multiplier) >> index.filterShift;
      return (index.filter[bit >> 6] >> (bit & 63)) & 1;
    };
    const TierTable& single = *index.single;
    for (int r = 0; r < single.rows; ++r) {
      const TierKey key = CodeKey(single.single[r].code);
      const TierCodeEntry* e = find(key);
      ASSERT_NE(e, nullptr) << single.single[r].code;
      EXPECT_TRUE(filtered(key));
      bool listed = false;
      // The entry's single-code refs, from singleBegin up to but not including singleEnd, must
      // include row r. Each ref's RIC mask must equal the mask read from its row's RIC cell.
      for (int i = e->singleBegin; i < e->singleEnd; ++i) {
        listed |= index.singleRefs[i].row == r;
        EXPECT_EQ(index.singleRefs[i].rics, RicListMask(single.single[index.singleRefs[i].row].ric, single.icd10));
      }
      EXPECT_TRUE(listed);
    }
    for (int s = 0; index.secondary != nullptr && s < index.secondary->rows; ++s) {
      const TierCodeEntry* e = find(CodeKey(index.secondary->single[s].code));
      ASSERT_NE(e, nullptr);
      // secondaryRows holds one bit per secondary row, so bit s must be set for the code of row s.
      EXPECT_TRUE((e->secondaryRows >> s) & 1);
    }
    // A code that is in no table must not be found.
    EXPECT_EQ(find(CodeKey("ZZ9.9999")), nullptr);
  }
}

// For every RIC from 0 to 63 and both icd10 settings, bit ric of the mask must agree with
// RicInList. The cells cover the blank cell, lists with and without a space after the comma, a
// trailing blank, and 63, the highest RIC a mask bit can hold.
TEST(RicListMask, ReadsListsAsRicInListDoes) {
  const char* const cells[] = {" ", "15", "03, 05", "01, 02, 03 ", "03,05", "01,02,03", "63"};
  for (bool icd10 : {false, true}) {
    for (const char* cell : cells) {
      const RicMask mask = RicListMask(cell, icd10);
      for (int ric = 0; ric < 64; ++ric) {
        // The RIC is written as two digits, so RIC 7 becomes "07", the form RicInList is given.
        char two[3] = {static_cast<char>('0' + ric / 10), static_cast<char>('0' + ric % 10), '\0'};
        EXPECT_EQ(((mask >> ric) & 1) != 0, RicInList(cell, two, icd10)) << cell << " " << two;
      }
    }
  }
}

}  // namespace
}  // namespace tovrel::test
