// Reads text lines from a file descriptor in large chunks, keeping at most a
// fixed number of bytes of each line, so memory stays flat whatever the
// input (one endless line, /dev/zero, a binary file).
#ifndef TOVREL_CLI_LINE_READER_H
#define TOVREL_CLI_LINE_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::cli {

class LineReader {
 public:
  struct Line {
    // The line without its end (LF or CRLF), cut to the first `keep` bytes.
    // Valid until the next call of Next.
    std::string_view text;
    long number = 0;         // 1-based
    bool cut = false;        // longer than `keep`; the rest was skipped unread
    bool hasNul = false;     // `text` holds a NUL byte
    // Cut before its end was read (the rest is skipped by the next call):
    // a caller shows its warnings now, as that rest may never end.
    bool endUnread = false;
  };

  static constexpr size_t kDefaultChunk = size_t{1} << 20;

  // Does not take ownership of `fd`. `keep` must be at least 1.
  LineReader(int fd, size_t keep, size_t chunkSize = kDefaultChunk);

  // The next line; false at the end of the input or when a read fails.
  bool Next(Line& line);
  // errno of the failed read, or 0.
  int Error() const { return error_; }
  // Bytes consumed so far, line ends included (for progress reports).
  unsigned long long BytesRead() const { return total_; }
  // Called after each read with the bytes read so far, also while the rest
  // of a cut line is skipped (for progress reports).
  void OnRead(std::function<void(unsigned long long)> hook) { onRead_ = std::move(hook); }
  // A regular file that ended before the size it had when reading began
  // (it shrank while it was read): the bytes it was expected to hold.
  bool Shrank() const { return eof_ && expected_ > readTotal_; }
  unsigned long long Expected() const { return expected_; }

 private:
  bool Fill();
  // Consumes the rest of a cut line up to its LF; false at the end or error.
  bool SkipRest();

  int fd_;
  size_t keep_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
  bool eof_ = false;
  int error_ = 0;
  long number_ = 0;
  unsigned long long total_ = 0;
  unsigned long long readTotal_ = 0;  // bytes read from fd_
  unsigned long long expected_ = 0;   // a regular file's bytes from where reading began
  bool skipping_ = false;             // the rest of a cut line is still to be skipped
  std::function<void(unsigned long long)> onRead_;
  std::string partial_;  // head of a line that spans chunks: at most keep_ + 1 bytes
};

// Why the reading of a file stopped before its end (a read error, or a
// regular file that shrank while it was read), or "" when it was read whole.
std::string ReadProblem(const LineReader& reader);

// The warnings a line's text cannot show once kept: cut short
// ("long_record"), holding a NUL ("nul_in_record"; in a line of text a NUL
// is never padding).
std::uint32_t LineWarningBits(const LineReader::Line& line);

// "tovrel: warning: FILE:LINE: TEXT" and a newline (no ":LINE" without a
// line), as every warning on standard error reads.
void AppendWarningLine(std::string& out, std::string_view file, std::optional<long> line,
                       std::string_view text);

// The warning that a UTF-8 byte-order mark on a file's first line was skipped.
void AppendByteOrderMarkWarning(std::string& out, std::string_view file);

// Those warnings, one full line each, appended to `out`; nothing for a
// clean line.
void AppendLineWarnings(std::string& out, std::string_view file, const LineReader::Line& line);

}  // namespace tovrel::cli

#endif
