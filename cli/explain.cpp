#include "explain_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "explain.h"
#include "tovrel.h"
#include "tovrel_xml.h"

namespace tovrel::cli {
namespace {

struct Options {
  bool json = false;
  bool xml = false;
  std::vector<std::string> files;
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrel: %s (try 'tovrel --help')\n", problem.c_str());
  return 2;
}

class Writer {
 public:
  Writer(std::FILE* out, bool json) : out_(out), json_(json) {}
  ~Writer() { Flush(); }
  void Write(const Location& where, const Explanation& e) {
    if (json_) {
      AppendExplanationJson(buffer_, &where, e);
      buffer_ += '\n';
    } else {
      if (written_++ > 0) buffer_ += '\n';
      AppendExplanationText(buffer_, &where, e);
    }
    if (buffer_.size() >= (1u << 16)) Flush();
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

 private:
  std::FILE* out_;
  bool json_;
  long written_ = 0;
  std::string buffer_;
};

// Reads one line into `line` without its LF or CRLF, keeping at most `keep`
// characters (the rest of a longer line is read and dropped, so memory stays
// bounded). Returns false at the end of the input; `tooLong` tells whether
// characters were dropped.
bool ReadLine(std::FILE* in, std::string& line, size_t keep, bool& tooLong) {
  line.clear();
  tooLong = false;
  int c;
  bool any = false;
  while ((c = std::getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() <= keep) line += static_cast<char>(c);
    else tooLong = true;
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r' && c == '\n') line.pop_back();
  if (line.size() > keep) {
    line.resize(keep);
    tooLong = true;
  }
  return true;
}

bool ExplainRecordFile(const std::string& name, Writer& writer) {
  const bool isStdin = name == "-";
  std::FILE* in = isStdin ? stdin : std::fopen(name.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  std::string line;
  line.reserve(kRecordLength + 2);
  Explanation explanation;
  long lineNo = 0;
  bool tooLong;
  errno = 0;
  while (ReadLine(in, line, kRecordLength, tooLong)) {
    ++lineNo;
    if (tooLong) {
      std::fprintf(stderr,
                   "tovrel: warning: %s:%ld: record longer than %d characters; grouped on its "
                   "first %d\n",
                   name.c_str(), lineNo, kRecordLength, kRecordLength);
    }
    ExplainRecord(line.c_str(), explanation);
    writer.Write(Location{name, lineNo}, explanation);
  }
  const bool failed = std::ferror(in) != 0;
  const int readErrno = errno;
  if (!isStdin) std::fclose(in);
  if (failed) {
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(),
                 std::strerror(readErrno ? readErrno : EIO));
    return false;
  }
  return true;
}

bool ExplainXmlDocument(const std::string& name, Writer& writer) {
  Explanation explanation;
  if (name == "-") {
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
    if (std::ferror(stdin)) {
      std::fprintf(stderr, "tovrel: cannot read -: %s\n", std::strerror(errno));
      return false;
    }
    ExplainXmlText(text, explanation);
  } else {
    ExplainXmlFile(name.c_str(), explanation);
  }
  writer.Write(Location{name, std::nullopt}, explanation);
  return explanation.traced;
}

}  // namespace
}  // namespace tovrel::cli

int ExplainCommand(int argc, char** argv) {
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
        if (i + 1 >= argc) return Usage("--format needs a value: text or json");
        value = argv[++i];
      } else {
        value = arg.substr(9);
      }
      if (value == "text") {
        options.json = false;
      } else if (value == "json") {
        options.json = true;
      } else {
        return Usage("unknown format '" + value + "': use text or json");
      }
    } else {
      return Usage("explain: unknown option '" + arg + "'");
    }
  }
  if (options.files.empty()) options.files.push_back("-");

  Writer writer(stdout, options.json);
  bool allRead = true;
  for (const std::string& file : options.files) {
    writer.Flush();  // keep warnings next to the records they concern
    const bool read =
        options.xml ? ExplainXmlDocument(file, writer) : ExplainRecordFile(file, writer);
    if (!read) allRead = false;
  }
  writer.Flush();
  std::fflush(stdout);
  if (std::ferror(stdout)) {
    std::fputs("tovrel: error writing results\n", stderr);
    return 1;
  }
  return allRead ? 0 : 1;
}
