// What the command says about itself: help on every command, one set of
// format names, statuses named in the summary, and the hint at a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "grouping_trace.h"
#include "record_builder.h"
#include "run_tovrel.h"
#include "tovrel.h"

namespace {

using tovrel::test::CliRun;
using tovrel::test::Lines;
using tovrel::test::ReadFile;
using tovrel::test::RunTovrel;
using tovrel::test::WriteFile;

std::string Scratch(const std::string& name) {
  static const std::string dir = tovrel::test::ScratchDir();
  return dir + "/" + name;
}

TEST(HelpCli, EveryCommandHelpsOnStandardOutputAndSucceeds) {
  struct Case {
    std::vector<std::string> args;
    std::string starts;  // the help's first words
  };
  const std::string records = EXAMPLES_DIR "/records.txt";
  const std::vector<Case> cases = {
      {{"--help"}, "usage: tovrel group "},
      {{"-h"}, "usage: tovrel group "},
      {{"help"}, "usage: tovrel group "},
      {{"help", "--help"}, "usage: tovrel group "},
      {{"group", "--help"}, "usage: tovrel group [OPTION ...] [FILE ...]\n"},
      {{"group", "-h"}, "usage: tovrel group [OPTION ...] [FILE ...]\n"},
      // Asked for among other options and files, help wins and nothing is grouped.
      {{"group", "--summary", records, "--help"}, "usage: tovrel group [OPTION ...]"},
      {{"group", "--jobs", "2", "-h", "--no-such-option"}, "usage: tovrel group [OPTION ...]"},
      {{"help", "group"}, "usage: tovrel group [OPTION ...]"},
      {{"explain", "--help"}, "usage: tovrel explain [OPTION ...] [FILE ...]\n"},
      {{"explain", "--format", "json", "-h", records}, "usage: tovrel explain [OPTION ...]"},
      {{"help", "explain"}, "usage: tovrel explain [OPTION ...]"},
      {{"tables", "--help"}, "usage: tovrel tables"},
      {{"tables", "-h"}, "usage: tovrel tables"},
      {{"tables", "import", "--help"}, "usage: tovrel tables"},
      {{"help", "tables"}, "usage: tovrel tables"},
      {{"serve", "--help"}, "usage: tovrel serve"},
      {{"serve", "-h"}, "usage: tovrel serve"},
      // A bad value before it would otherwise stop the command first.
      {{"serve", "--listen", "nowhere", "--help"}, "usage: tovrel serve"},
      {{"help", "serve"}, "usage: tovrel serve"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunTovrel(c.args, tovrel::test::ValidFimRecord().text() + "\n");
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    EXPECT_EQ(run.exitCode, 0) << shown << "\n" << run.err;
    EXPECT_EQ(run.out.compare(0, c.starts.size(), c.starts), 0) << shown << "\n" << run.out;
    EXPECT_EQ(run.err, "") << shown;
  }
}

TEST(HelpCli, HelpFlagThatIsAValueOrAFileIsNoRequestForHelp) {
  // After "--" it names a file.
  const CliRun file = RunTovrel({"group", "--", "-h"});
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_NE(file.err.find("-h"), std::string::npos) << file.err;
  EXPECT_EQ(file.out.find("usage:"), std::string::npos);
  // As an option's value it is that value.
  const CliRun format = RunTovrel({"group", "--format", "-h"});
  EXPECT_EQ(format.exitCode, 2);
  EXPECT_NE(format.err.find("unknown format '-h'"), std::string::npos) << format.err;
  const std::string items = Scratch("keyed.csv");
  WriteFile(items, "-h,R40\nK1,20130420\n");
  const CliRun key = RunTovrel({"group", "--items", "--key", "-h", items});
  EXPECT_EQ(key.exitCode, 0) << key.err;
  const auto rows = Lines(key.out);
  ASSERT_EQ(rows.size(), 2u) << key.out;
  EXPECT_EQ(rows[0].rfind("file,line,-h,status,", 0), 0u) << rows[0];
  EXPECT_NE(rows[1].find(",K1,"), std::string::npos) << rows[1];
}

TEST(HelpCli, HelpOfNoSuchCommandIsAUsageError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help", "frobnicate"}, {"help", "group", "explain"}}) {
    const CliRun run = RunTovrel(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("tovrel --help"), std::string::npos) << run.err;
  }
}

// JSON Lines is "jsonl" or "json" wherever a format is named, and each
// command's old spelling keeps its output byte for byte.
TEST(HelpCli, FormatNamesAreOneSetAcrossCommands) {
  const std::string records = EXAMPLES_DIR "/records.txt";
  const std::string items = EXAMPLES_DIR "/items.csv";
  const std::string itemsJsonl = Scratch("items.jsonl");
  WriteFile(itemsJsonl, "{\"R40\":\"20130420\",\"ASMT_SYS_CD\":\"IRF-PAI\"}\n");
  struct Case {
    std::vector<std::string> canonical, alias;
  };
  const std::vector<Case> cases = {
      {{"group", "--format", "jsonl", records}, {"group", "--format", "json", records}},
      {{"group", "--format=jsonl", records}, {"group", "--format=json", records}},
      {{"explain", "--format", "json", records}, {"explain", "--format", "jsonl", records}},
      {{"group", "--items", "--input-format", "jsonl", itemsJsonl},
       {"group", "--items", "--input-format", "json", itemsJsonl}},
      {{"explain", "--items", "--input-format", "jsonl", itemsJsonl},
       {"explain", "--items", "--input-format", "json", itemsJsonl}},
      {{"group", "--items", "--input-format", "csv", items},
       {"group", "--items", "--input-format=csv", items}},
  };
  for (const Case& c : cases) {
    const CliRun canonical = RunTovrel(c.canonical);
    const CliRun alias = RunTovrel(c.alias);
    std::string shown;
    for (const std::string& a : c.alias) shown += " " + a;
    EXPECT_EQ(canonical.exitCode, 0) << shown << canonical.err;
    EXPECT_FALSE(canonical.out.empty()) << shown;
    EXPECT_EQ(alias.exitCode, canonical.exitCode) << shown << alias.err;
    EXPECT_EQ(alias.out, canonical.out) << shown;
  }
  // A JSON row starts with "{", a CSV one does not.
  EXPECT_EQ(RunTovrel({"group", "--format", "json", records}).out.rfind("{\"file\":", 0), 0u);
  // Names a command has no use for stay usage errors, naming the right ones.
  const CliRun csvExplain = RunTovrel({"explain", "--format", "csv", records});
  EXPECT_EQ(csvExplain.exitCode, 2);
  EXPECT_NE(csvExplain.err.find("text or json"), std::string::npos) << csvExplain.err;
  const CliRun textGroup = RunTovrel({"group", "--format", "text", records});
  EXPECT_EQ(textGroup.exitCode, 2);
  EXPECT_NE(textGroup.err.find("csv or jsonl"), std::string::npos) << textGroup.err;
}

// Every status a grouping gives has a name, each its own, and the help lists
// them; a number no grouping gives has none.
TEST(HelpCli, EveryStatusHasItsOwnNameInTheHelp) {
  std::vector<int> statuses = {0, kNothingWritten};
  for (int c = 0; c < tovrel::kCheckCount; ++c)
    statuses.push_back(tovrel::CheckStatus(static_cast<tovrel::Check>(c)));
  const std::string help = RunTovrel({"group", "--help"}).out;
  std::set<std::string> names;
  for (int status : statuses) {
    const char* name = tovrel::StatusName(status);
    ASSERT_NE(name, nullptr) << status;
    EXPECT_TRUE(names.insert(name).second) << name;
    char line[128];
    std::snprintf(line, sizeof line, "\n  %2d  %s\n", status, name);
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  for (int status : {-1, 4, 8, 10, 98, 100}) EXPECT_EQ(tovrel::StatusName(status), nullptr);
}

// Runs tovrel with standard input on a terminal, types `typed` and then the
// end-of-file key; standard output and error go to files.
CliRun RunAtTerminal(const std::vector<std::string>& args, const std::string& typed) {
  const std::string out = Scratch("tty.out"), err = Scratch("tty.err");
  std::vector<std::string> argv = {TOVREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(120);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(121);
  }
  CliRun run;
  if (pid < 0) return run;
  // Typed all at once; the echo is read and dropped. A run that never ends
  // is killed, so that the test fails instead of hanging.
  const std::string keys = typed + "\x04";
  size_t sent = 0;
  int status = 0;
  for (int waited = 0;; ++waited) {
    if (sent < keys.size()) {
      const ssize_t n = write(master, keys.data() + sent, keys.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char echo[4096];
      (void)!read(master, echo, sizeof echo);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited == 6000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

TEST(HelpCli, ReadingATerminalSaysWhatItWantsAndHowToEnd) {
  const std::string record = tovrel::test::ValidFimRecord().text();
  struct Case {
    std::vector<std::string> args;
    std::string typed, hint;
    size_t rows;  // result lines, header included
  };
  const std::vector<Case> cases = {
      {{"group"}, record + "\n", "tovrel group: reading fixed-width assessment records", 2},
      {{"group", "-"}, record + "\n" + record + "\n", "tovrel group: reading fixed-width", 3},
      {{"explain"}, record + "\n", "tovrel explain: reading fixed-width assessment records", 0},
      {{"group", "--xml"}, "<ASSESSMENT><R40>20130420</R40></ASSESSMENT>\n",
       "tovrel group: reading one XML assessment document", 2},
      {{"group", "--items"}, "R40\n20130420\n", "tovrel group: reading assessments as items", 2},
  };
  for (const Case& c : cases) {
    const CliRun run = RunAtTerminal(c.args, c.typed);
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    EXPECT_EQ(run.exitCode, 0) << shown << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(c.hint, 0), 0u) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find("end with Ctrl-D at the start of a line"), std::string::npos)
        << shown << "\n" << run.err;
    if (c.rows > 0) EXPECT_EQ(Lines(run.out).size(), c.rows) << shown << "\n" << run.out;
    else EXPECT_NE(run.out.find("status 0, CMG"), std::string::npos) << shown << "\n" << run.out;
  }
  // A terminal that is not read, and input that is no terminal, get no hint.
  const CliRun file = RunAtTerminal({"group", EXAMPLES_DIR "/records.txt"}, "");
  EXPECT_EQ(file.err.find("from the terminal"), std::string::npos) << file.err;
  const CliRun piped = RunTovrel({"group", "-"}, record + "\n");
  EXPECT_EQ(piped.err.find("from the terminal"), std::string::npos) << piped.err;
}

}  // namespace

namespace {

// The manual keeps up with the command: every option a command's help
// names, and every status with its name, are in it.
TEST(HelpCli, ManualHasEveryOptionAndStatusOfTheHelp) {
  const std::string man = ReadFile(MAN_PAGE);
  ASSERT_FALSE(man.empty());
  for (const char* command : {"group", "explain", "tables", "serve"}) {
    const std::string help = RunTovrel({command, "--help"}).out;
    size_t options = 0;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
      size_t end = at + 2;
      while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-'))
        ++end;
      const std::string name = help.substr(at + 2, end - at - 2);
      if (name.empty() || name == "help") continue;
      ++options;
      EXPECT_NE(man.find("Fl -" + name), std::string::npos) << command << " --" << name;
    }
    EXPECT_GT(options, 0u) << command;
  }
  for (int status = 0; status <= kNothingWritten; ++status) {
    if (const char* name = tovrel::StatusName(status)) {
      EXPECT_NE(man.find(".It " + std::to_string(status) + "\n" + name), std::string::npos)
          << status << " " << name;
    }
  }
}

}  // namespace
