#include "group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "help.h"
#include "input_shape.h"
#include "items_reader.h"
#include "line_reader.h"
#include "stdin_document.h"
#include "usage.h"
#include "result.h"
#include "tier.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "xml_guard.h"
#include "versions.h"
#include "warnings.h"

namespace tovrel::cli {
namespace {

struct Options {
  Format format = Format::kCsv;
  // Records one per line; one XML document per file; or items, one
  // assessment per row.
  InputForm form = InputForm::kRecord;
  ItemsFormat itemsFormat = ItemsFormat::kAuto;
  std::vector<std::string> keys;  // columns copied into every row
  unsigned jobs = 0;  // 0: one per core
  bool quiet = false;
  bool progress = false;  // shown even when standard error is no terminal
  bool summary = false;
  std::vector<std::string> files;
};

// The warnings of a result on standard error, one line each, after where
// its assessment came from. The tier flag has a column of its own and is
// counted at the end instead: it may concern most records.
// `columnsNamed`: the names that are no item were named once for the file.
void AppendWarningLines(std::string& err, const std::string& file, std::optional<long> line,
                        const Result& result, bool columnsNamed = false) {
  if (!result.HasWarnings()) return;
  ForEachWarning(result, [&](std::string_view code, std::string_view text) {
    if (code == "tier_uncertain" || (columnsNamed && code == "unknown_item")) return;
    AppendWarningLine(err, file, line, text);
  });
}

// Results counted for --summary and for the closing note on the tier flag.
struct Tally {
  static constexpr int kStatuses = 100;
  long records = 0;
  std::array<long, kStatuses + 1> byStatus{};   // the last: any other status
  std::array<long, kVersionCount + 1> byVersion{};  // the last: none
  std::array<long, 5> byTier{};  // A to D, then any other letter
  std::array<long, kWarningBitCount> byWarningBit{};
  std::map<std::string, long> byWarningCode;  // the warnings that are no bit
  long uncertain = 0;                         // tiers not certain

  void Add(const Result& r) {
    ++records;
    for (int b = 0; b < kWarningBitCount; ++b) byWarningBit[b] += (r.warningBits >> b) & 1;
    for (const Warning& w : r.warnings) ++byWarningCode[w.code];
    if (r.TierCertain() == false) ++uncertain;
    ++byStatus[r.status >= 0 && r.status < kStatuses ? r.status : kStatuses];
    if (!r.grouped) return;
    int version = kVersionCount;
    for (int v = 0; v < kVersionCount; ++v) {
      if (std::strcmp(kVersions[v].text, r.out.grouperVersion) == 0) {
        version = v;
        break;
      }
    }
    ++byVersion[version];
    if (r.status != 0) return;
    const std::optional<char> tier = r.Tier();
    if (tier) ++byTier[*tier >= 'A' && *tier <= 'D' ? *tier - 'A' : 4];
  }
  void Merge(const Tally& o) {
    records += o.records;
    for (size_t i = 0; i < byStatus.size(); ++i) byStatus[i] += o.byStatus[i];
    for (size_t i = 0; i < byVersion.size(); ++i) byVersion[i] += o.byVersion[i];
    for (size_t i = 0; i < byTier.size(); ++i) byTier[i] += o.byTier[i];
    for (size_t i = 0; i < byWarningBit.size(); ++i) byWarningBit[i] += o.byWarningBit[i];
    for (const auto& [code, count] : o.byWarningCode) byWarningCode[code] += count;
    uncertain += o.uncertain;
  }

  // How many tiers may be D once the published tier lists are loaded.
  void PrintTierNote() const {
    if (uncertain == 0) return;
    long tiers = 0;
    for (long n : byTier) tiers += n;
    std::fprintf(stderr,
                 "tovrel: warning: %ld of %ld tier(s) may be D once the published comorbidity "
                 "tier list is loaded (tier_certain false): an incomplete table holds no row for "
                 "one of their codes (see 'tovrel tables')\n",
                 uncertain, tiers);
  }

  void PrintSummary() const {
    std::fprintf(stderr, "tovrel: summary: %ld record(s)\n", records);
    for (int s = 0; s < kStatuses; ++s) {
      if (byStatus[s] == 0) continue;
      const char* name = StatusName(s);
      if (name) std::fprintf(stderr, "tovrel:   status %d (%s): %ld\n", s, name, byStatus[s]);
      else std::fprintf(stderr, "tovrel:   status %d: %ld\n", s, byStatus[s]);
    }
    if (byStatus[kStatuses] > 0)
      std::fprintf(stderr, "tovrel:   status other: %ld\n", byStatus[kStatuses]);
    for (int v = 0; v <= kVersionCount; ++v) {
      if (byVersion[v] == 0) continue;
      std::fprintf(stderr, "tovrel:   grouper version %s: %ld\n",
                   v < kVersionCount ? kVersions[v].text : "none", byVersion[v]);
    }
    for (int t = 0; t < 5; ++t) {
      if (byTier[t] == 0) continue;
      if (t < 4) std::fprintf(stderr, "tovrel:   tier %c: %ld\n", 'A' + t, byTier[t]);
      else std::fprintf(stderr, "tovrel:   tier other: %ld\n", byTier[t]);
    }
    for (int b = 0; b < kWarningBitCount; ++b) {
      if (byWarningBit[b] == 0) continue;
      std::fprintf(stderr, "tovrel:   warning %s: %ld\n", kWarningInfo[b].code, byWarningBit[b]);
    }
    for (const auto& [code, count] : byWarningCode)
      std::fprintf(stderr, "tovrel:   warning %s: %ld\n", code.c_str(), count);
  }
};

// Consecutive records of one file, grouped together by one worker. Batches
// are reused, so their buffers stop growing once warm: no allocation per row.
struct Batch {
  // About 2.8 MB of records: two batches per job are in flight at most.
  static constexpr size_t kLines = 1024;
  std::string file;
  long firstLine = 1;
  std::string text;          // the records back to back, each ended by a NUL
  std::vector<size_t> ends;  // where each record's successor starts in `text`
  std::vector<std::uint32_t> lineWarnings;  // what each line's shape told
  std::string out;           // the rows
  std::string err;           // the warnings, in line order
  std::vector<ItemsRow> rows;  // items assessments, when the file holds items
  Tally tally;
  bool done = false;

  size_t Size() const { return ends.size() + rows.size(); }

  void Reset(const std::string& name, long first) {
    file = name;
    firstLine = first;
    text.clear();
    ends.clear();
    lineWarnings.clear();
    rows.clear();
    out.clear();
    err.clear();
    tally = Tally{};
    done = false;
  }

  // Each record is stored with its terminating NUL, so it is grouped in place.
  void Add(std::string_view record, std::uint32_t warnings) {
    text.append(record);
    text += '\0';
    ends.push_back(text.size());
    lineWarnings.push_back(warnings);
  }

  void Group(Format format) {
    Result result;
    for (ItemsRow& row : rows) {
      if (row.error.empty()) {
        GroupItems(row.items, result);
      } else {
        result = Result{};
        result.status = kXmlFailure;
        result.message = row.error;
      }
      tally.Add(result);
      if (!result.grouped) {
        // The reason goes to standard error, as for a document.
        err += "tovrel: " + file + ":" + std::to_string(row.line) + ": " + result.message + "\n";
        result.message.clear();
      }
      AppendWarningLines(err, file, row.line, result, true);
      AppendRow(out, format, Location{file, row.line}, result, &row.keys);
    }
    size_t start = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      const char* record = text.data() + start;
      start = ends[i];
      GroupRecord(record, result);
      result.warningBits |= lineWarnings[i];
      tally.Add(result);
      const long line = firstLine + static_cast<long>(i);
      AppendWarningLines(err, file, line, result);
      AppendRow(out, format, Location{file, line}, result);
    }
  }
};

// Worker threads that group batches; with one job, batches are grouped on
// the calling thread.
class Pool {
 public:
  Pool(unsigned workers, Format format) : format_(format) {
    if (workers <= 1) return;
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Submit(Batch* batch) {
    if (threads_.empty()) {
      batch->Group(format_);
      batch->done = true;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(batch);
    }
    work_.notify_one();
  }
  void Wait(Batch* batch) {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [batch] { return batch->done; });
  }

 private:
  void Work() {
    for (;;) {
      Batch* batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch = queue_.front();
        queue_.pop_front();
      }
      batch->Group(format_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        batch->done = true;
      }
      finished_.notify_all();
    }
  }

  Format format_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<Batch*> queue_;
  bool stop_ = false;
};

// "tovrel: N records, R records/s, P%" on standard error, rewritten in place.
class Progress {
 public:
  Progress(bool enabled, bool forced, unsigned long long totalBytes)
      : enabled_(enabled), forced_(forced), total_(totalBytes), start_(Clock::now()),
        last_(start_) {}
  // `bytes`: input read so far.
  void Update(long records, unsigned long long bytes) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // Small inputs are done before anyone would read a progress line.
    if (!forced_ && now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(500)) return;
    Show(records, bytes, now, false);
  }
  void Finish(long records, unsigned long long bytes) {
    if (enabled_ && (shown_ || forced_)) Show(records, bytes, Clock::now(), true);
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Show(long records, unsigned long long bytes, Clock::time_point now, bool final) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[128];
    int n = std::snprintf(line, sizeof line, "\rtovrel: %ld records, %.0f records/s", records,
                          seconds > 0 ? records / seconds : 0.0);
    if (total_ > 0 && n > 0 && static_cast<size_t>(n) < sizeof line) {
      const unsigned long long done = std::min(bytes, total_);
      std::snprintf(line + n, sizeof line - n, ", %llu%%", done * 100 / total_);
    } else if (n > 0 && static_cast<size_t>(n) < sizeof line) {
      // No size to compare with (a pipe, a device): the bytes read so far.
      std::snprintf(line + n, sizeof line - n, ", %.1f MiB read",
                    static_cast<double>(bytes) / (1 << 20));
    }
    std::fputs(line, stderr);
    if (final) std::fputc('\n', stderr);
    std::fflush(stderr);
    shown_ = true;
    last_ = now;
  }

  bool enabled_, forced_;
  unsigned long long total_;
  Clock::time_point start_, last_;
  bool shown_ = false;
};

// Reads, groups and writes in input order, with up to two batches per job
// in flight.
class Pipeline {
 public:
  Pipeline(const Options& options, unsigned jobs, Progress& progress)
      : options_(options), pool_(jobs, options.format), maxInFlight_(2 * jobs),
        progress_(progress) {}
  ~Pipeline() { Drain(); }

  void Header() {
    if (options_.format == Format::kCsv) {
      std::string header;
      AppendCsvHeader(header, options_.keys);
      Write(header);
    }
  }

  // The file to read (standard input for "-"), or -1 after saying why it
  // cannot be read, after the rows before it.
  int Open(const std::string& name) {
    if (name == "-") return STDIN_FILENO;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      Drain();
      std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), std::strerror(error));
    }
    return fd;
  }

  // Groups every row of a file of items; false when the file could not be
  // read to its end.
  bool ItemsFile(const std::string& name) {
    const bool isStdin = name == "-";
    const int fd = Open(name);
    if (fd < 0) return false;
    ItemsReader reader(fd, options_.itemsFormat, options_.keys, name);
    Batch* batch = NewBatch(name, 1);
    ItemsRow row;
    while (reader.Next(row)) {
      for (const std::string& column : reader.TakeUnknownColumns()) {
        batch->err += "tovrel: " + name + ": '" + column +
                      "' is not an item; its values are not used (--key copies a column)\n";
      }
      batch->rows.push_back(std::move(row));
      if (batch->Size() == Batch::kLines) {
        Submit(batch, bytesBefore_ + reader.BytesRead());
        batch = NewBatch(name, 1);
      }
    }
    for (const std::string& column : reader.TakeUnknownColumns()) {
      batch->err += "tovrel: " + name + ": '" + column +
                    "' is not an item; its values are not used (--key copies a column)\n";
    }
    bytesBefore_ += reader.BytesRead();
    if (batch->Size() == 0 && batch->err.empty()) {
      free_.push_back(batch);
      bytesRead_ = bytesBefore_;
    } else {
      Submit(batch, bytesBefore_);
    }
    if (!isStdin) ::close(fd);
    if (!reader.Fatal().empty()) {
      Drain();
      std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), reader.Fatal().c_str());
      return false;
    }
    return true;
  }

  // Groups every line of one file; false when the file could not be read.
  bool RecordFile(const std::string& name) {
    const bool isStdin = name == "-";
    const int fd = Open(name);
    if (fd < 0) return false;
    LineReader reader(fd, kRecordLineKeep);
    // Progress moves with the bytes read, even through one endless line.
    reader.OnRead([this](unsigned long long read) {
      progress_.Update(tally_.records, bytesBefore_ + read);
    });
    LineReader::Line line;
    Batch* batch = NewBatch(name, 1);
    while (reader.Next(line)) {
      size_t skip = 0;
      if (line.number == 1) {
        // A file that is plainly no file of records is not grouped as one.
        const RecordShape shape = RecordFileShape(line.text, name);
        if (!shape.problem.empty()) {
          free_.push_back(batch);
          if (!isStdin) ::close(fd);
          Drain();
          std::fprintf(stderr, "tovrel: cannot group %s: %s\n", name.c_str(), shape.problem.c_str());
          return false;
        }
        skip = shape.skip;
        if (skip > 0) AppendByteOrderMarkWarning(batch->err, name);
      }
      ShapeRecordLine(line, skip);
      // What follows a NUL is not kept, so its warning is told here. In a
      // line of text a NUL is never padding, wherever it stands.
      batch->Add(line.text, LineWarningBits(line));
      if (line.endUnread) {
        // The rest of the line may never end (a device of NULs): its row and
        // warnings are written before it is skipped.
        Submit(batch, bytesBefore_ + reader.BytesRead());
        Drain();
        batch = NewBatch(name, line.number + 1);
      } else if (batch->ends.size() == Batch::kLines) {
        Submit(batch, bytesBefore_ + reader.BytesRead());
        batch = NewBatch(name, line.number + 1);
      }
    }
    bytesBefore_ += reader.BytesRead();
    if (batch->ends.empty()) {
      free_.push_back(batch);
      bytesRead_ = bytesBefore_;
    } else {
      Submit(batch, bytesBefore_);
    }
    if (!isStdin) ::close(fd);
    const std::string problem = ReadProblem(reader);
    if (!problem.empty()) {
      Drain();
      std::fprintf(stderr, "tovrel: cannot read %s: %s\n", name.c_str(), problem.c_str());
      return false;
    }
    return true;
  }

  // One row made outside the batches (an XML document of `bytes` bytes),
  // after every batch before it; `failure` goes to standard error after the
  // rows before it.
  void Row(const Location& where, const Result& result, const std::string& failure,
           unsigned long long bytes) {
    Drain();
    if (!failure.empty()) {
      std::fflush(stdout);
      std::fputs(failure.c_str(), stderr);
    }
    row_.clear();
    AppendRow(row_, options_.format, where, result);
    Write(row_);
    tally_.Add(result);
    bytesRead_ += bytes;
    progress_.Update(tally_.records, bytesRead_);
  }

  void Drain() {
    while (!inFlight_.empty()) WriteOldest();
  }

  const Tally& tally() const { return tally_; }
  long records() const { return tally_.records; }
  unsigned long long bytes() const { return bytesRead_; }

 private:
  Batch* NewBatch(const std::string& name, long firstLine) {
    Batch* batch;
    if (free_.empty()) {
      batches_.push_back(std::make_unique<Batch>());
      batch = batches_.back().get();
    } else {
      batch = free_.back();
      free_.pop_back();
    }
    batch->Reset(name, firstLine);
    return batch;
  }

  void Submit(Batch* batch, unsigned long long bytesRead) {
    bytesRead_ = bytesRead;
    inFlight_.push_back(batch);
    pool_.Submit(batch);
    while (inFlight_.size() >= maxInFlight_) WriteOldest();
  }

  void WriteOldest() {
    Batch* batch = inFlight_.front();
    inFlight_.pop_front();
    pool_.Wait(batch);
    Write(batch->out);
    if (!batch->err.empty()) std::fputs(batch->err.c_str(), stderr);
    tally_.Merge(batch->tally);
    free_.push_back(batch);
    progress_.Update(tally_.records, bytesRead_);
  }

  static void Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  const Options& options_;
  Pool pool_;
  size_t maxInFlight_;
  Progress& progress_;
  std::vector<std::unique_ptr<Batch>> batches_;
  std::vector<Batch*> free_;
  std::deque<Batch*> inFlight_;
  Tally tally_;
  std::string row_;
  unsigned long long bytesBefore_ = 0;  // input of the files already read
  unsigned long long bytesRead_ = 0;
};

// Groups one XML document; false when it could not be read or parsed. Its
// failure line goes to standard error so the results stay clean.
bool GroupXmlDocument(const std::string& name, Pipeline& pipeline) {
  Result result;
  std::string prefix;
  unsigned long long bytes = 0;  // for the progress line
  if (name == "-") {
    std::string text, error;
    if (!ReadStdinDocument(text, error)) {
      result.status = kXmlFailure;
      result.message = error;
    } else {
      GroupXmlText(text, result);
      prefix = "-: ";
    }
    bytes = text.size();
  } else {
    GroupXmlFile(name.c_str(), result);
    struct stat info;
    if (stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      bytes = static_cast<unsigned long long>(info.st_size);
  }
  std::string failure, notes;
  if (result.status == kXmlFailure) {
    // The reason goes to standard error; the row keeps only the file and the status.
    failure = "tovrel: " + prefix + result.message + "\n";
    result.message.clear();
  }
  AppendWarningLines(notes, name, std::nullopt, result);
  pipeline.Row(Location{name, std::nullopt}, result, failure + notes, bytes);
  return failure.empty();
}

// The input's size when every file is a regular one, else 0.
unsigned long long KnownSize(const std::vector<std::string>& files) {
  unsigned long long total = 0;
  for (const std::string& file : files) {
    struct stat info;
    const int rc = file == "-" ? fstat(STDIN_FILENO, &info) : stat(file.c_str(), &info);
    if (rc != 0 || !S_ISREG(info.st_mode)) return 0;
    total += static_cast<unsigned long long>(info.st_size);
  }
  return total;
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
    std::string value;
    bool missing = false;
    if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
      options.files.push_back(arg);
    } else if (arg == "--xml" || arg == "--items") {
      const InputForm form = arg == "--xml" ? InputForm::kXml : InputForm::kItems;
      if (options.form != InputForm::kRecord && options.form != form)
        return Usage("--xml and --items do not go together");
      options.form = form;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--progress") {
      options.progress = true;
    } else if (arg == "--summary") {
      options.summary = true;
    } else if (arg == "--") {
      optionsDone = true;
    } else if (OptionValue(argc, argv, i, "--format", value, missing)) {
      if (missing) return Usage("--format needs a value: csv or jsonl");
      if (value == "csv") {
        options.format = Format::kCsv;
      } else if (value == "jsonl" || value == "json") {
        options.format = Format::kJsonl;
      } else {
        return Usage("unknown format '" + value + "': use csv or jsonl");
      }
    } else if (OptionValue(argc, argv, i, "--input-format", value, missing)) {
      if (missing || !IsItemsFormatName(value))
        return Usage("--input-format needs a value: csv or jsonl");
      options.itemsFormat = value == "csv" ? ItemsFormat::kCsv : ItemsFormat::kJsonl;
    } else if (OptionValue(argc, argv, i, "--key", value, missing)) {
      if (missing || value.empty()) return Usage("--key needs a column name");
      if (IsRowColumn(value)) return Usage("--key '" + value + "': the rows have a column of that name");
      if (std::find(options.keys.begin(), options.keys.end(), value) != options.keys.end())
        return Usage("--key '" + value + "' is given twice");
      options.keys.push_back(value);
    } else if (OptionValue(argc, argv, i, "--jobs", value, missing)) {
      long count = 0;
      if (missing || !ParseCount(value, 1, 1024, count))
        return Usage("--jobs needs a number from 1 to 1024");
      options.jobs = static_cast<unsigned>(count);
    } else {
      return Usage("group: unknown option '" + arg + "'");
    }
  }
  if (options.files.empty()) options.files.push_back("-");
  if (options.form != InputForm::kItems &&
      (!options.keys.empty() || options.itemsFormat != ItemsFormat::kAuto))
    return Usage("--key and --input-format are for --items");
  HintWhenReadingTerminal("group", options.form, options.files);
  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  // XML documents are grouped one by one on this thread: workers would idle.
  if (options.form == InputForm::kXml) jobs = 1;

  // One large buffer for the rows; each batch arrives as one write.
  static char outBuffer[1 << 20];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  Progress progress(!options.quiet && (options.progress || isatty(STDERR_FILENO)),
                    options.progress, KnownSize(options.files));
  bool allRead = true;
  Tally tally;
  {
    Pipeline pipeline(options, jobs, progress);
    pipeline.Header();
    for (const std::string& file : options.files) {
      const bool read = options.form == InputForm::kXml     ? GroupXmlDocument(file, pipeline)
                        : options.form == InputForm::kItems ? pipeline.ItemsFile(file)
                                                            : pipeline.RecordFile(file);
      if (!read) allRead = false;
    }
    pipeline.Drain();
    std::fflush(stdout);
    progress.Finish(pipeline.records(), pipeline.bytes());
    tally = pipeline.tally();
  }
  tally.PrintTierNote();
  if (options.summary) tally.PrintSummary();
  if (std::ferror(stdout)) {
    std::fputs("tovrel: error writing results\n", stderr);
    return 1;
  }
  return allRead ? 0 : 1;
}
