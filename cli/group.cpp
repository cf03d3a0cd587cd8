#include "group.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "line_reader.h"
#include "result.h"
#include "tier.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "xml_guard.h"
#include "versions.h"

namespace tovrel::cli {
namespace {

struct Options {
  Format format = Format::kCsv;
  bool xml = false;  // each file is one XML assessment document
  std::vector<std::string> files;
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrel: %s (try 'tovrel --help')\n", problem.c_str());
  return 2;
}

// Versions seen in this run whose single-code tier table is incomplete.
class TierWarning {
 public:
  void Note(const char* grouperVersion) {
    for (int v = 0; v < kVersionCount; ++v) {
      if (std::strcmp(kVersions[v].text, grouperVersion) == 0) {
        if (!TierTablesComplete(static_cast<Version>(v))) seen_.insert(v);
        return;
      }
    }
  }
  void Print() const {
    if (seen_.empty()) return;
    std::string names;
    for (int v : seen_) {
      if (!names.empty()) names += ", ";
      names += kVersions[v].text;
    }
    std::fprintf(stderr,
                 "tovrel: warning: incomplete comorbidity tier tables for grouper version(s) "
                 "%s: tier \"A\" may stand where the published list gives a tier (see "
                 "'tovrel tables')\n",
                 names.c_str());
  }

 private:
  std::set<int> seen_;
};

// Collects rows and writes them out in large pieces.
class RowWriter {
 public:
  RowWriter(std::FILE* out, Format format) : out_(out), format_(format) {}
  ~RowWriter() { Flush(); }
  void Header() {
    if (format_ == Format::kCsv) AppendCsvHeader(buffer_);
  }
  void Write(const Location& where, const Result& result) {
    if (format_ == Format::kCsv) {
      AppendCsvRow(buffer_, where, result);
    } else {
      AppendJson(buffer_, &where, result);
      buffer_ += '\n';
    }
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  std::FILE* out_;
  Format format_;
  std::string buffer_;
};

// Groups every line of one file; false when the file could not be read.
// Memory stays flat however long a line is: only its first kRecordLength
// bytes are kept.
bool GroupRecordFile(const std::string& name, RowWriter& writer, TierWarning& warning) {
  const bool isStdin = name == "-";
  const int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  const std::string& shown = name;
  std::array<char, kRecordLength + 1> record;
  Result result;
  LineReader reader(fd, kRecordLength);
  LineReader::Line line;
  while (reader.Next(line)) {
    if (line.cut) {
      std::fprintf(stderr,
                   "tovrel: warning: %s:%ld: record longer than %d characters; grouped on its "
                   "first %d\n",
                   shown.c_str(), line.number, kRecordLength, kRecordLength);
    }
    if (line.hasNul) {
      std::fprintf(stderr,
                   "tovrel: warning: %s:%ld: NUL byte in the record; grouped up to it\n",
                   shown.c_str(), line.number);
    }
    std::memcpy(record.data(), line.text.data(), line.text.size());
    record[line.text.size()] = '\0';
    GroupRecord(record.data(), result);
    if (result.status == 0) warning.Note(result.out.grouperVersion);
    writer.Write(Location{shown, line.number}, result);
  }
  if (!isStdin) ::close(fd);
  if (reader.Error() != 0) {
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", shown.c_str(),
                 std::strerror(reader.Error()));
    return false;
  }
  return true;
}

// Groups one XML document; false when it could not be read or parsed. Its
// failure line goes to standard error so the results stay clean.
bool GroupXmlDocument(const std::string& name, RowWriter& writer, TierWarning& warning) {
  Result result;
  std::string prefix;
  if (name == "-") {
    std::string text;
    char buffer[65536];
    size_t got;
    // One byte over the limit is enough to refuse the document.
    while (text.size() <= kXmlMaxDocumentBytes &&
           (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
      text.append(buffer, got);
    if (std::ferror(stdin)) {
      result.status = kXmlFailure;
      result.message = std::string("cannot read -: ") + std::strerror(errno);
    } else {
      GroupXmlText(text, result);
      prefix = "-: ";
    }
  } else {
    GroupXmlFile(name.c_str(), result);
  }
  if (result.status == kXmlFailure) {
    // The reason goes to standard error; the row keeps only the file and the status.
    writer.Flush();
    std::fprintf(stderr, "tovrel: %s%s\n", prefix.c_str(), result.message.c_str());
    result.message.clear();
    writer.Write(Location{name, std::nullopt}, result);
    return false;
  }
  if (result.status == 0) warning.Note(result.out.grouperVersion);
  writer.Write(Location{name, std::nullopt}, result);
  return true;
}

}  // namespace
}  // namespace tovrel::cli

int GroupCommand(int argc, char** argv) {
  using namespace tovrel;
  using namespace tovrel::cli;
  Options options;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
      options.files.push_back(arg);
    } else if (arg == "--xml") {
      options.xml = true;
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
      std::string value;
      if (arg == "--format") {
        if (i + 1 >= argc) return Usage("--format needs a value: csv or jsonl");
        value = argv[++i];
      } else {
        value = arg.substr(9);
      }
      if (value == "csv") {
        options.format = Format::kCsv;
      } else if (value == "jsonl") {
        options.format = Format::kJsonl;
      } else {
        return Usage("unknown format '" + value + "': use csv or jsonl");
      }
    } else {
      return Usage("group: unknown option '" + arg + "'");
    }
  }
  if (options.files.empty()) options.files.push_back("-");

  RowWriter writer(stdout, options.format);
  writer.Header();
  TierWarning warning;
  bool allRead = true;
  for (const std::string& file : options.files) {
    const bool read = options.xml ? GroupXmlDocument(file, writer, warning)
                                  : GroupRecordFile(file, writer, warning);
    if (!read) allRead = false;
  }
  writer.Flush();
  std::fflush(stdout);
  warning.Print();
  if (std::ferror(stdout)) {
    std::fputs("tovrel: error writing results\n", stderr);
    return 1;
  }
  return allRead ? 0 : 1;
}
