// Files that are plainly no file of records are refused by name, with what
// to do instead, and the other files are still grouped.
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
using tovrel::test::WriteFile;

std::string Utf16(const std::string& ascii, bool bom) {
  std::string out = bom ? "\xff\xfe" : "";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(ShapeCli, FilesThatAreNoRecordsAreRefusedByNameAndTheRestGrouped) {
  const std::string records = ReadFile(EXAMPLES_DIR "/records.txt");
  const std::string dir = "/tmp/tovrel-shape-" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"document.xml", ReadFile(EXAMPLES_DIR "/xml/gg_4_00.xml"),
       "it is an XML document; group it with --xml"},
      {"indented.xml", "  <ASSESSMENT><R40>20130420</R40></ASSESSMENT>\n",
       "it is an XML document; group it with --xml"},
      {"records.gz", std::string("\x1f\x8b\x08\x00", 4) + "rest", "it is a gzip file; decompress it first (zcat "},
      {"records.zip", std::string("PK\x03\x04", 4) + "rest", "it is a zip file"},
      {"utf16.txt", Utf16(records.substr(0, 40), true), "it is UTF-16 text; convert it first"},
      {"utf16-nobom.txt", Utf16(records.substr(0, 40), false), "it is UTF-16 text"},
      {"items.csv", "id,R40,R6\n1,20130420,19440312\n", "its first line is a CSV header; items in CSV are grouped with --items"},
      {"results.csv", "file,line,status,cmg\nx,1,0,A0101\n", "its first line is a CSV header"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    WriteFile(path, c.bytes);
    for (const char* command : {"group", "explain"}) {
      const CliRun run = RunTovrel({command, path, EXAMPLES_DIR "/records.txt"});
      EXPECT_EQ(run.exitCode, 1) << c.name << " " << command;
      const std::string expected =
          std::string("tovrel: cannot ") + command + " " + path + ": " + c.message;
      EXPECT_EQ(run.err.find(expected), 0u) << c.name << ": " << run.err;
      // The bundled records after it are still there, every one.
      EXPECT_NE(run.out.find("records.txt" + std::string(command[0] == 'g' ? ",8," : ":8:")),
                std::string::npos)
          << c.name << " " << command;
    }
  }
  // The same through standard input.
  const CliRun piped = RunTovrel({"group"}, ReadFile(EXAMPLES_DIR "/xml/gg_4_00.xml"));
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_EQ(piped.err.find("tovrel: cannot group -: it is an XML document; group it with --xml"), 0u)
      << piped.err;
  std::system(("rm -rf " + dir).c_str());
}

// A UTF-8 byte-order mark is skipped with a warning: the first record groups
// as without it, with no "longer than a record" warning.
TEST(ShapeCli, AByteOrderMarkIsSkippedWithAWarning) {
  const std::string records = ReadFile(EXAMPLES_DIR "/records.txt");
  const CliRun plain = RunTovrel({"group"}, records);
  const CliRun marked = RunTovrel({"group"}, "\xEF\xBB\xBF" + records);
  EXPECT_EQ(marked.exitCode, 0);
  EXPECT_EQ(marked.out, plain.out);
  EXPECT_EQ(marked.err.find("tovrel: warning: -:1: a UTF-8 byte-order mark was skipped\n"), 0u)
      << marked.err;
  EXPECT_EQ(marked.err.find("longer than"), std::string::npos) << marked.err;
  const CliRun explained = RunTovrel({"explain"}, "\xEF\xBB\xBF" + records);
  EXPECT_EQ(explained.out, RunTovrel({"explain"}, records).out);
  // A record of the full length after the mark is not cut.
  const std::string full = tovrel::test::ValidFimRecord().text();
  ASSERT_EQ(full.size(), 2785u);
  const CliRun fullRun = RunTovrel({"group"}, "\xEF\xBB\xBF" + full + "\n");
  EXPECT_EQ(Lines(fullRun.out)[1], "-,1,0,A0102,48.0,25,69,2.60,4.00,true,");
  EXPECT_EQ(fullRun.err.find("longer than"), std::string::npos) << fullRun.err;
  // One character more is cut, with the usual warning.
  const CliRun longer = RunTovrel({"group"}, "\xEF\xBB\xBF" + full + "x\n");
  EXPECT_NE(longer.err.find("-:1: the record is longer than 2785 characters"), std::string::npos)
      << longer.err;
}

}  // namespace
