// tovrel group with several workers, progress and summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_builder.h"
#include "run_tovrel.h"

namespace {

using tovrel::test::CliRun;
using tovrel::test::Lines;
using tovrel::test::Record;
using tovrel::test::RunTovrel;
using tovrel::test::WriteFile;

// Many batches' worth of records of every kind: grouped FIM and GG records
// with varying ratings and comorbidity codes, failed checks, over-long
// lines, NULs, CRLF and blank lines.
std::string GeneratedRecords(int count) {
  // Six codes, one of them empty; R24A takes i % 6 and R24B takes (i / 6) % 6, so the pair of
  // codes repeats only every 36 records.
  const char* codes[] = {"I69.351", "J38.01", "E11.9", "Z99.11", "", "A00.0"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Odd i gives a GG record and even i a FIM record.
    Record r = i % 2 ? tovrel::test::ValidGgRecord() : tovrel::test::ValidFimRecord();
    // R39AA is "01" when i is a multiple of 3 and "04" otherwise, so i = 3 gives "01" and i = 4
    // gives "04".
    r.Set("R39AA", i % 3 ? "04" : "01");
    r.Set("R24A", codes[i % 6]).Set("R24B", codes[(i / 6) % 6]);
    // A system code other than IRF-PAI makes the record fail a check rather than group.
    if (i % 17 == 0) r.Set("ASMT_SYS_CD", "MDS");
    if (i % 23 == 0) r.Set("R40", "2013042");
    std::string line = r.text();
    // The extra characters make the line longer than a record.
    if (i % 101 == 0) line += "TAIL";
    // A NUL at byte 30 needs a line of at least 31 characters, which the record's text is taken to
    // be.
    if (i % 211 == 0) line[30] = '\0';
    // Clearing comes after every other change, so i = 0, a multiple of 17, 23, 101, 211 and 307,
    // ends up as a blank line.
    if (i % 307 == 0) line.clear();
    // Every fifth line, i = 0 included, ends in CR LF; the rest end in LF.
    text += line + (i % 5 ? "\n" : "\r\n");
  }
  return text;
}

TEST(GroupJobs, EveryJobCountGivesTheSameBytes) {
  const std::string dir = tovrel::test::ScratchDir();
  const std::string generated = dir + "/generated.txt";
  // 6000 records fill more than one batch, so batches are split among the workers.
  WriteFile(generated, GeneratedRecords(6000));  // more than one batch
  const std::vector<std::vector<std::string>> inputs = {
      {EXAMPLES_DIR "/records.txt"},
      {generated, EXAMPLES_DIR "/records.txt"},
  };
  for (const auto& files : inputs) {
    for (const char* format : {"csv", "jsonl"}) {
      SCOPED_TRACE(std::string(format) + " " + files[0]);
      // args[4] holds the job count, which the inner loop replaces.
      std::vector<std::string> args = {"group", "--format", format, "--jobs", "1"};
      args.insert(args.end(), files.begin(), files.end());
      const CliRun one = RunTovrel(args);
      EXPECT_EQ(one.exitCode, 0) << one.err;
      // With the generated file there is at least one row per generated record; the bundled file
      // alone gives at least 8 rows.
      EXPECT_GE(Lines(one.out).size(), files.size() > 1 ? 6000u : 8u);
      for (const char* jobs : {"2", "4"}) {
        args[4] = jobs;
        const CliRun many = RunTovrel(args);
        EXPECT_EQ(many.exitCode, 0);
        // Compared with == so that a mismatch reports the job count, not both whole outputs.
        EXPECT_TRUE(many.out == one.out) << "--jobs " << jobs << " differs";
        // Standard error must match too, so warnings come out in the same order whatever the job
        // count.
        EXPECT_EQ(many.err, one.err) << "--jobs " << jobs;
      }
    }
  }
}

TEST(GroupJobs, SummaryCountsByStatusVersionAndTier) {
  const CliRun run = RunTovrel({"group", "--summary", EXAMPLES_DIR "/records.txt"});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> summary;
  bool in = false;
  for (const std::string& line : Lines(run.err)) {
    // A prefix test: everything from the first summary line to the end of standard error is
    // collected.
    if (line.rfind("tovrel: summary:", 0) == 0) in = true;
    if (in) summary.push_back(line);
  }
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "tovrel: summary: 8 record(s)",
                         "tovrel:   status 0 (grouped): 6",
                         "tovrel:   status 1 (system code not IRF-PAI): 1",
                         "tovrel:   status 9 (impairment group not recognised): 1",
                         "tovrel:   grouper version 2.40: 1",
                         "tovrel:   grouper version 2.60: 3",
                         "tovrel:   grouper version 2.90: 1",
                         "tovrel:   grouper version 3.10: 1",
                         "tovrel:   grouper version 4.00: 2",
                         "tovrel:   tier A: 1",
                         "tovrel:   tier B: 2",
                         "tovrel:   tier C: 1",
                         "tovrel:   tier D: 2",
                         // Those whose codes an incomplete tier table lacks.
                         "tovrel:   warning tier_uncertain: 1",
                     }))
      << run.err;
  // An XML document that cannot be read counts under its status, with no version.
  const CliRun xml = RunTovrel({"group", "--xml", "--summary", "-"}, "<broken");
  // The status 99 line follows the count directly, with no grouper version line.
  EXPECT_NE(xml.err.find("tovrel: summary: 1 record(s)\ntovrel:   status 99 (input not read): 1\n"),
            std::string::npos)
      << xml.err;
}

TEST(GroupJobs, ProgressWhenForcedAndNeverWithQuiet) {
  const CliRun run = RunTovrel({"group", "--progress", EXAMPLES_DIR "/records.txt"});
  EXPECT_EQ(run.exitCode, 0);
  // rfind finds the last carriage-return update, which is the final one.
  const size_t at = run.err.rfind("\rtovrel: 8 records, ");
  ASSERT_NE(at, std::string::npos) << run.err;
  // Searching from that update ensures the final update, not an earlier one, reads 100%.
  EXPECT_NE(run.err.find("records/s, 100%\n", at), std::string::npos) << run.err;
  // Standard input from a pipe has no size: no percentage.
  const CliRun piped = RunTovrel({"group", "--progress"}, tovrel::test::ValidFimRecord().text());
  EXPECT_NE(piped.err.find("\rtovrel: 1 records, "), std::string::npos) << piped.err;

  const CliRun quiet = RunTovrel({"group", "--progress", "--quiet", EXAMPLES_DIR "/records.txt"});
  EXPECT_EQ(quiet.err.find("records/s"), std::string::npos) << quiet.err;
  // Quiet hides the progress but leaves standard output unchanged.
  EXPECT_EQ(quiet.out, run.out);
}

TEST(GroupJobs, ProgressCountsXmlDocuments) {
  const std::string xml = EXAMPLES_DIR "/xml/fim_2_60.xml";
  // Each XML file is one document, so two files must count as 2 records.
  const CliRun run = RunTovrel({"group", "--xml", "--progress", "--jobs", "4", xml, xml});
  EXPECT_EQ(run.exitCode, 0);
  const size_t at = run.err.rfind("\rtovrel: 2 records, ");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("records/s, 100%\n", at), std::string::npos) << run.err;
}

TEST(GroupJobs, BadJobCountIsAUsageError) {
  // Zero, a negative number, text, 1025 and an empty value all fall outside 1 to 1024.
  for (const char* value : {"0", "x", "-1", "1025", ""}) {
    const CliRun run = RunTovrel({"group", "--jobs", value});
    EXPECT_EQ(run.exitCode, 2) << value;
    EXPECT_NE(run.err.find("--jobs needs a number from 1 to 1024"), std::string::npos) << run.err;
  }
  // A --jobs with no value after it is a usage error too.
  EXPECT_EQ(RunTovrel({"group", "--jobs"}).exitCode, 2);
  // The --jobs=N form is accepted.
  EXPECT_EQ(RunTovrel({"group", "--jobs=3", EXAMPLES_DIR "/records.txt"}).exitCode, 0);
}

}  // namespace
