/*
 * Runs the explain command, which shows how each assessment got its result. It parses options into
 * one input form: fixed-width record lines, one XML document per file, or item rows in CSV or
 * JSONL. It then explains each named file, using standard input when no file or "-" is given.
 * Every assessment's explanation, with its file and line, goes through one buffering Writer as
 * text or as JSON lines. The writer is flushed before anything is printed to standard error, so
 * messages land after the results they follow. A file that cannot be opened, recognized or read
 * makes the exit status 1, but the remaining files are still explained.
 */
#include "explain_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "explain.h"
#include "help.h"
#include "input_shape.h"
#include "items.h"
#include "items_reader.h"
#include "line_reader.h"
#include "stdin_document.h"
#include "usage.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "warnings.h"
#include "xml_guard.h"

namespace tovrel::cli {
namespace {

struct Options {
  bool json = false;
  InputForm form = InputForm::kRecord;
  ItemsFormat itemsFormat = ItemsFormat::kAuto;
  std::vector<std::string> files;
};

// Collects explanations in one string and writes it to out_ when it reaches 65536 bytes, on Flush,
// and on destruction.
class Writer {
 public:
  Writer(std::FILE* out, bool json) : out_(out), json_(json) {}
  ~Writer() { Flush(); }
  void Write(const Location& where, const Explanation& e) {
    if (json_) {
      AppendExplanationJson(buffer_, &where, e);
      buffer_ += '\n';
    } else {
      // written_ counts explanations across flushes and files, so text output puts a newline
      // before every explanation but the first.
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

// Returns false when the file cannot be opened, its first line is not shaped as a record, or
// reading fails. Standard input is never closed.
bool ExplainRecordFile(const std::string& name, Writer& writer) {
  const bool isStdin = name == "-";
  const int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  LineReader reader(fd, kRecordLineKeep);
  LineReader::Line line;
  std::string record;
  record.reserve(kRecordLength + 1);
  Explanation explanation;
  std::string warnings;
  while (reader.Next(line)) {
    warnings.clear();
    size_t skip = 0;
    // Only the first line decides whether the file holds records at all and how many byte order
    // mark bytes to skip.
    if (line.number == 1) {
      const RecordShape shape = RecordFileShape(line.text, name);
      // Such a file stops before any of its lines is explained. Results already buffered from
      // earlier files are written first, so the message follows them.
      if (!shape.problem.empty()) {
        if (!isStdin) ::close(fd);
        writer.Flush();
        std::fflush(stdout);
        std::fprintf(stderr, "tovrel: cannot explain %s: %s\n", name.c_str(), shape.problem.c_str());
        return false;
      }
      skip = shape.skip;
      if (skip > 0) AppendByteOrderMarkWarning(warnings, name);
    }
    ShapeRecordLine(line, skip);
    AppendLineWarnings(warnings, name, line);
    if (!warnings.empty()) {  // warnings next to their records
      writer.Flush();
      std::fflush(stdout);
      std::fwrite(warnings.data(), 1, warnings.size(), stderr);
    }
    // Copied so the grouper gets a NUL-terminated string. The reserve above avoids reallocation
    // for lines up to kRecordLength.
    record.assign(line.text);
    ExplainRecord(record.c_str(), explanation);
    // What the kept text cannot show: the rest of a long line, a NUL.
    explanation.result.warningBits |= LineWarningBits(line);
    writer.Write(Location{name, line.number}, explanation);
  }
  if (!isStdin) ::close(fd);
  // A read problem found after the loop still leaves the lines already explained in the output.
  const std::string problem = ReadProblem(reader);
  if (!problem.empty()) {
    writer.Flush();
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), problem.c_str());
    return false;
  }
  return true;
}

// A row that cannot be read still gets an explanation of why, so every row keeps its line in the
// output.
bool ExplainItemsFile(const std::string& name, ItemsFormat format, Writer& writer) {
  const bool isStdin = name == "-";
  const int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  ItemsReader reader(fd, format, {}, name);
  ItemsRow row;
  Explanation explanation;
  while (reader.Next(row)) {
    if (row.error.empty()) {
      ExplainItems(row.items, explanation);
    } else {
      ExplainUnreadable(InputForm::kItems, row.error, explanation);
    }
    writer.Write(Location{name, row.line}, explanation);
  }
  if (!isStdin) ::close(fd);
  // A fatal reader problem makes the file count as unread, reported after the rows explained
  // before it.
  if (!reader.Fatal().empty()) {
    writer.Flush();
    std::fflush(stdout);
    std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), reader.Fatal().c_str());
    return false;
  }
  return true;
}

// One document per file. Its explanation is written whether or not it parsed, and the returned
// value is the explanation's traced flag.
bool ExplainXmlDocument(const std::string& name, Writer& writer) {
  Explanation explanation;
  if (name == "-") {
    std::string text, error;
    // When standard input cannot be read, nothing is written for the document.
    if (!ReadStdinDocument(text, error)) {
      std::fprintf(stderr, "tovrel: %s\n", error.c_str());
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
  using tovrel::InputForm;
  Options options;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    bool missing = false;
    // A lone "-", an empty argument, anything not starting with '-', and everything after "--" are
    // file names.
    if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
      options.files.push_back(arg);
    } else if (arg == "--xml" || arg == "--items") {
      const InputForm form = arg == "--xml" ? InputForm::kXml : InputForm::kItems;
      // Repeating the same form flag is accepted; only mixing --xml with --items is a usage error.
      if (options.form != InputForm::kRecord && options.form != form)
        return Usage("--xml and --items do not go together");
      options.form = form;
    } else if (OptionValue(argc, argv, i, "--input-format", value, missing)) {
      if (missing || !IsItemsFormatName(value))
        return Usage("--input-format needs a value: csv or jsonl");
      options.itemsFormat = value == "csv" ? ItemsFormat::kCsv : ItemsFormat::kJsonl;
    } else if (arg == "--") {
      optionsDone = true;
    } else if (OptionValue(argc, argv, i, "--format", value, missing)) {
      if (missing) return Usage("--format needs a value: text or json");
      if (value == "text") {
        options.json = false;
      } else if (value == "json" || value == "jsonl") {
        options.json = true;
      } else {
        return Usage("unknown format '" + value + "': use text or json");
      }
    } else {
      return Usage("explain: unknown option '" + arg + "'");
    }
  }
  if (options.files.empty()) options.files.push_back("-");
  // Checked after all arguments, so the order of the options does not matter.
  if (options.form != InputForm::kItems && options.itemsFormat != ItemsFormat::kAuto)
    return Usage("--input-format is for --items");
  HintWhenReadingTerminal("explain", options.form, options.files);

  Writer writer(stdout, options.json);
  bool allRead = true;
  for (const std::string& file : options.files) {
    writer.Flush();  // keep warnings next to the records they concern
    // The form chosen once applies to every file on the command line.
    const bool read =
        options.form == InputForm::kXml     ? ExplainXmlDocument(file, writer)
        : options.form == InputForm::kItems ? ExplainItemsFile(file, options.itemsFormat, writer)
                                            : ExplainRecordFile(file, writer);
    if (!read) allRead = false;
  }
  writer.Flush();
  std::fflush(stdout);
  // The error flag covers any buffered write of the results. It gives status 1 even when all input
  // was read.
  if (std::ferror(stdout)) {
    std::fputs("tovrel: error writing results\n", stderr);
    return 1;
  }
  return allRead ? 0 : 1;
}
