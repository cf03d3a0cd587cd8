#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "record_builder.h"
#include "run_tovrel.h"
#include "tier.h"

namespace {

using tovrel::test::Lines;
using tovrel::test::Record;
using tovrel::test::CliRun;
using tovrel::test::RunTovrel;
using tovrel::test::WriteFile;

const char kHeader[] =
    "file,line,status,cmg,motor_score,cog_score,age,grouper_version,program_version,"
    "tier_certain,warnings";

// Valid FIM record (A0102, 48.0, cognition 25, age 69, 2.60), then one that
// fails the system code check.
std::string TwoRecords(const std::string& eol = "\n") {
  Record bad = tovrel::test::ValidFimRecord();
  bad.Set("ASMT_SYS_CD", "MDS");
  return tovrel::test::ValidFimRecord().text() + eol + bad.text() + eol;
}

TEST(GroupCli, CsvFromStandardInputKeepsBlanks) {
  const CliRun run = RunTovrel({"group"}, TwoRecords());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string(kHeader) + "\n" +
                         "-,1,0,A0102,48.0,25,69,2.60,4.00,true,\n"
                         "-,2,1,     , 0.0,0,0,2.60,4.00,,\n");
}

TEST(GroupCli, JsonLinesWithNumbersAsNumbers) {
  const CliRun run = RunTovrel({"group", "--format", "jsonl", "-"}, TwoRecords());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "{\"file\":\"-\",\"line\":1,\"status\":0,\"cmg\":\"A0102\",\"motor_score\":\"48.0\","
            "\"cog_score\":25,\"age\":69,\"grouper_version\":\"2.60\",\"program_version\":"
            "\"4.00\",\"tier_certain\":true,\"warnings\":[]}\n"
            "{\"file\":\"-\",\"line\":2,\"status\":1,\"cmg\":\"     \",\"motor_score\":\" 0.0\","
            "\"cog_score\":0,\"age\":0,\"grouper_version\":\"2.60\",\"program_version\":"
            "\"4.00\",\"tier_certain\":null,\"warnings\":[]}\n");
}

TEST(GroupCli, CrlfAndLfGiveTheSameResults) {
  const CliRun lf = RunTovrel({"group"}, TwoRecords("\n"));
  const CliRun crlf = RunTovrel({"group"}, TwoRecords("\r\n"));
  EXPECT_EQ(lf.out, crlf.out);
}

TEST(GroupCli, EmptyLineIsGroupedAndLastLineNeedsNoLineEnd) {
  const std::string valid = tovrel::test::ValidFimRecord().text();
  const CliRun run = RunTovrel({"group"}, valid + "\n\n" + valid);
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "-,2,1,     , 0.0,0,0,    ,4.00,,short_record");
  EXPECT_EQ(lines[3], "-,3,0,A0102,48.0,25,69,2.60,4.00,true,");
}

TEST(GroupCli, OverlongLineIsGroupedOnItsRecordLengthWithAWarning) {
  const CliRun run = RunTovrel({"group"}, tovrel::test::ValidFimRecord().text() + "EXTRA\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.out).at(1), "-,1,0,A0102,48.0,25,69,2.60,4.00,true,long_record");
  EXPECT_NE(run.err.find("-:1: the record is longer than 2785 characters"), std::string::npos)
      << run.err;
}

TEST(GroupCli, WarningKeepsALongFileNameWhole) {
  std::string name = tovrel::test::ScratchDir();
  for (int i = 0; i < 300; ++i) name += "/.";
  name += "/long.txt";
  WriteFile(name, tovrel::test::ValidFimRecord().text() + "EXTRA\n");
  const CliRun run = RunTovrel({"group", name});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.err).at(0), "tovrel: warning: " + name +
                                      ":1: the record is longer than 2785 characters; only its "
                                      "first 2785 were read");
}

// A NUL ends the record for the grouper; the user is told where.
TEST(GroupCli, NulInARecordIsGroupedUpToItWithAWarning) {
  const std::string valid = tovrel::test::ValidFimRecord().text();
  const std::string withNul = valid.substr(0, 40) + std::string(1, '\0') + valid.substr(41);
  const CliRun run = RunTovrel({"group"}, valid + "\n" + withNul + "\n");
  EXPECT_EQ(run.exitCode, 0);
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "-,1,0,A0102,48.0,25,69,2.60,4.00,true,");
  EXPECT_EQ(lines[2].substr(0, 4), "-,2,");
  EXPECT_NE(lines[2].substr(0, 5), "-,2,0") << "grouped past the NUL";
  EXPECT_EQ(lines[2].substr(lines[2].rfind(',')), ",short_record;nul_in_record");
  EXPECT_EQ(Lines(run.err).at(1),
            "tovrel: warning: -:2: the record holds a NUL byte; what follows it was not read")
      << run.err;
}

// A file name that is not UTF-8 still gives valid JSON lines.
TEST(GroupCli, NonUtf8FileNameGivesValidJson) {
  const std::string dir = tovrel::test::ScratchDir();
  const std::string name = dir + "/caf\xe9.txt";
  WriteFile(name, tovrel::test::ValidFimRecord().text() + "\n");
  const CliRun run = RunTovrel({"group", "--format", "jsonl", name});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find('\xe9'), std::string::npos);
  EXPECT_EQ(run.out.rfind("{\"file\":\"" + dir + "/caf\\ufffd.txt\",\"line\":1,\"status\":0,", 0),
            0u)
      << run.out;
}

// A line without end is not stored: memory stays flat.
TEST(GroupCli, EndlessLineKeepsMemoryFlat) {
  const std::string dir = tovrel::test::ScratchDir();
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string command = "head -c 200000000 /dev/zero | tr '\\0' x | " +
                              tovrel::test::ShellQuote(TOVREL_BINARY) + " group >" + out +
                              " 2>" + err;
  ASSERT_EQ(std::system(command.c_str()), 0);
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  // ru_maxrss is in KiB: the largest of the children, the command included.
  EXPECT_LT(usage.ru_maxrss, 64 * 1024);
  EXPECT_EQ(Lines(tovrel::test::ReadFile(out)).size(), 2u);
  EXPECT_NE(tovrel::test::ReadFile(err).find("-:1: the record is longer than 2785"),
            std::string::npos);
}

TEST(GroupCli, UnreadableFileIsReportedAndTheOthersAreStillGrouped) {
  const std::string dir = tovrel::test::ScratchDir();
  const std::string good = dir + "/a,b.txt";  // a comma makes CSV quote the name
  WriteFile(good, TwoRecords());
  const CliRun run = RunTovrel({"group", dir + "/missing.txt", good, dir});
  EXPECT_EQ(run.exitCode, 1);
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "\"" + good + "\",1,0,A0102,48.0,25,69,2.60,4.00,true,");
  EXPECT_NE(run.err.find("cannot read " + dir + "/missing.txt: No such file or directory"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cannot read " + dir + ": Is a directory"), std::string::npos) << run.err;
}

TEST(GroupCli, UsageErrorsExitTwoWithAHint) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"frobnicate"}, {"group", "--format", "xml"}, {"group", "--format"}, {"group", "--bogus"},
  };
  for (const auto& args : cases) {
    const CliRun run = RunTovrel(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("tovrel --help"), std::string::npos) << run.err;
  }
}

// Each row says whether its tier is certain; the run ends with one line
// counting the tiers that are not, instead of a line per record.
TEST(GroupCli, EachRowCarriesTheTierFlagAndTheRunCountsTheUncertainOnes) {
  Record none = tovrel::test::ValidFimRecord();
  Record unheld = tovrel::test::ValidFimRecord();
  unheld.Set("R24A", "999.99");  // a code no row holds: an added "D" row would give "D"
  Record bWithUnheld = tovrel::test::ValidFimRecord();
  bWithUnheld.Set("R24A", "478.31").Set("R24B", "999.99");  // a "B" row stands whatever is added
  Record failing = tovrel::test::ValidFimRecord();
  failing.Set("ASMT_SYS_CD", "MDS");  // no tier: not counted among the tiers
  const CliRun run = RunTovrel({"group", "--summary"}, none.text() + "\n" + unheld.text() +
                                                           "\n" + bWithUnheld.text() + "\n" +
                                                           failing.text() + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "-,1,0,A0102,48.0,25,69,2.60,4.00,true,");
  if (tovrel::TierTablesComplete(tovrel::kV260)) {
    EXPECT_EQ(lines[2], "-,2,0,A0102,48.0,25,69,2.60,4.00,true,");
    EXPECT_EQ(run.err.find("may be D"), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(lines[2], "-,2,0,A0102,48.0,25,69,2.60,4.00,false,tier_uncertain");
    // The flag is a column: no line per record on standard error, one count at the end.
    EXPECT_EQ(run.err.find("-:2:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tovrel:   warning tier_uncertain: 1\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tovrel: warning: 1 of 3 tier(s) may be D once the published "
                           "comorbidity tier list is loaded (tier_certain false)"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(lines[3], "-,3,0,B0102,48.0,25,69,2.60,4.00,true,");
  // A record that fails a check has no tier and no flag.
  Record bad = tovrel::test::ValidFimRecord();
  bad.Set("ASMT_SYS_CD", "MDS");
  const CliRun failed = RunTovrel({"group"}, bad.text());
  EXPECT_EQ(failed.err, "");
  EXPECT_EQ(Lines(failed.out).at(1), "-,1,1,     , 0.0,0,0,2.60,4.00,,");
}

// The warnings of a record, on standard error with where it came from, and
// in the row's last column.
TEST(GroupCli, WarningsGoToTheRowAndToStandardErrorWithTheLine) {
  Record shifted = tovrel::test::ValidFimRecord();
  shifted.Set("R21A", "01.2    ");  // written two characters early
  const std::string shortRecord = tovrel::test::ValidFimRecord().text().substr(0, 1000);
  const CliRun run = RunTovrel({"group", "--summary"}, shifted.text() + "\n" + shortRecord + "\n");
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[1], "-,1,9,     , 0.0,0,69,2.60,4.00,,impairment_group_shifted");
  EXPECT_EQ(lines[2].substr(lines[2].rfind(',')), ",short_record");
  EXPECT_NE(run.err.find("tovrel: warning: -:1: the impairment group seems to start at the first "
                         "character of R21A; it is read from the third, so write two blanks "
                         "before it ('  01.1', not '01.1')\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("tovrel: warning: -:2: the record is shorter than the 1615 characters"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("tovrel:   warning impairment_group_shifted: 1\n"), std::string::npos);
  EXPECT_NE(run.err.find("tovrel:   warning short_record: 1\n"), std::string::npos);
}

TEST(GroupCli, HelpAndVersion) {
  const CliRun help = RunTovrel({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("tovrel group"), std::string::npos);
  const CliRun version = RunTovrel({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("4.00"), std::string::npos);
}

TEST(GroupCli, BundledExampleGroups) {
  const CliRun run = RunTovrel({"group", EXAMPLES_DIR "/records.txt"});
  EXPECT_EQ(run.exitCode, 0);
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], kHeader);
}

}  // namespace

namespace {

// A file cut short while it is read: the run says so and fails, instead of
// ending early as if all was read. The command blocks writing its results
// to a pipe nobody reads yet, so the file is cut while it is open.
TEST(GroupCli, FileThatShrinksWhileReadIsReported) {
  const std::string dir = tovrel::test::ScratchDir();
  const std::string input = dir + "/blank-lines.txt", err = dir + "/err";
  // Four MiB of empty lines: each one a row, far more rows than a pipe and
  // the output buffer hold, so the first read chunk is never done quickly.
  WriteFile(input, std::string(4 << 20, '\n'));
  const std::string command = tovrel::test::ShellQuote(TOVREL_BINARY) + " group --jobs 1 " +
                              tovrel::test::ShellQuote(input) + " 2>" +
                              tovrel::test::ShellQuote(err) + "; echo \"exit $?\" >" +
                              tovrel::test::ShellQuote(err + ".rc");
  std::FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  // The first output means the first chunk was read (and the size taken).
  ASSERT_NE(std::fgetc(out), EOF);
  ASSERT_EQ(truncate(input.c_str(), 0), 0);
  long rows = 0;
  for (int c; (c = std::fgetc(out)) != EOF;) rows += c == '\n';
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the shell's; the command's own is in the .rc file
  EXPECT_LT(rows, 4 << 20);
  const std::string warnings = tovrel::test::ReadFile(err);
  EXPECT_NE(warnings.find("tovrel: cannot read " + input + ": the file shrank while it was read"),
            std::string::npos)
      << warnings;
  EXPECT_EQ(tovrel::test::ReadFile(err + ".rc"), "exit 1\n");
}

// An endless stream of NULs: the first record's warnings come when its first
// 2785 bytes are read, and progress moves with the bytes read.
TEST(GroupCli, StreamOfNulsIsWarnedAboutAtOnce) {
  const std::string dir = tovrel::test::ScratchDir();
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string binary = tovrel::test::ShellQuote(TOVREL_BINARY);
  ASSERT_EQ(std::system(("head -c 20000000 /dev/zero | " + binary + " group --progress >" + out +
                         " 2>" + err)
                            .c_str()),
            0);
  EXPECT_EQ(Lines(tovrel::test::ReadFile(out)).size(), 2u);
  const std::string bounded = tovrel::test::ReadFile(err);
  EXPECT_NE(bounded.find("tovrel: warning: -:1: the record is longer than 2785 characters"),
            std::string::npos)
      << bounded;
  EXPECT_NE(bounded.find("tovrel: warning: -:1: the record holds a NUL byte"), std::string::npos);
  EXPECT_NE(bounded.find("19.1 MiB read\n"), std::string::npos) << bounded;

  // The device itself never ends: stopped after a while, the warning and
  // progress lines with growing byte counts are there already.
  const std::string command = "timeout -s KILL 3 " + binary + " group --progress /dev/zero >" +
                              out + " 2>" + err;
  (void)std::system(command.c_str());
  const std::string endless = tovrel::test::ReadFile(err);
  EXPECT_NE(endless.find("tovrel: warning: /dev/zero:1: the record holds a NUL byte"),
            std::string::npos)
      << endless;
  std::vector<double> read;
  for (size_t at = 0; (at = endless.find("records/s, ", at)) != std::string::npos; ++at)
    read.push_back(std::atof(endless.c_str() + at + 11));
  ASSERT_GE(read.size(), 2u) << endless;
  EXPECT_GT(read.back(), read.front());
}

}  // namespace
