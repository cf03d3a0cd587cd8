/*
 * Splits input from a descriptor into lines using a fixed chunk buffer. A returned view points
 * into the buffer when the line fits in one chunk, and into partial_ when it spans chunks. Next
 * keeps at most keep_ + 1 bytes of a line. A longer line is handed over cut, and SkipRest consumes
 * its rest on the following call. The free functions turn a line's flags and a reader's state into
 * warning text.
 */
#include "line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "warnings.h"

namespace tovrel::cli {

LineReader::LineReader(int fd, size_t keep, size_t chunkSize)
    : fd_(fd), keep_(keep < 1 ? 1 : keep), buffer_(chunkSize < 1 ? 1 : chunkSize) {
  partial_.reserve(keep_ + 1);
  struct stat info;
  // Only a regular file has a size to compare against. For pipes and terminals expected_ stays 0,
  // and Shrank is false.
  if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at >= 0 && at < info.st_size) expected_ = static_cast<unsigned long long>(info.st_size - at);
  }
}

bool LineReader::Fill() {
  // Fill is called only when the buffer's unread bytes are used up, so the old contents are
  // dropped.
  begin_ = end_ = 0;
  if (eof_ || error_ != 0) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      end_ = static_cast<size_t>(got);
      readTotal_ += end_;
      // readTotal_ counts bytes read from the descriptor. total_ counts bytes consumed as lines,
      // so it lags behind within a chunk.
      if (onRead_) onRead_(readTotal_);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
}

bool LineReader::SkipRest() {
  for (;;) {
    if (begin_ == end_ && !Fill()) return false;
    const char* start = buffer_.data() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1
                           : end_ - begin_;
    begin_ += take;
    total_ += take;
    if (lf != nullptr) return true;
  }
}

bool LineReader::Next(Line& line) {
  if (skipping_) {
    skipping_ = false;
    if (!SkipRest()) return false;
  }
  // Bytes of the line seen so far, and its last byte (to drop a CR before LF).
  unsigned long long length = 0;
  char last = '\0';
  bool spans = false;  // the head is in partial_, not in buffer_
  const char* head = nullptr;
  partial_.clear();
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      if (length == 0 && !spans) return false;  // nothing after the last LF
      break;
    }
    const char* start = buffer_.data() + begin_;
    const size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : available;
    if (take > 0) last = start[take - 1];
    if (!spans && lf != nullptr) {
      // The whole line lies in the buffer: no copy.
      head = start;
    } else {
      spans = true;
      // partial_ stops growing at keep_ + 1 bytes. The extra byte lets a line of exactly keep_
      // bytes followed by CR escape being cut once the CR is dropped.
      const size_t room = keep_ + 1 - std::min(partial_.size(), keep_ + 1);
      partial_.append(start, std::min(room, take));
    }
    length += take;
    total_ += take;
    begin_ += take;
    if (lf != nullptr) {
      ++begin_;  // the LF
      ++total_;
      break;
    }
    // Without an LF in sight, more than keep_ + 1 bytes already settle the cut, so the line is
    // returned without waiting for its end.
    if (length > keep_ + 1) {
      // Cut whatever its end (a CR before the LF included): hand it over
      // now and skip the rest on the next call.
      skipping_ = true;
      line.number = ++number_;
      line.cut = true;
      line.endUnread = true;
      line.text = std::string_view(partial_.data(), keep_);
      line.hasNul = std::memchr(line.text.data(), '\0', keep_) != nullptr;
      return true;
    }
  }
  // With keep 4, "abcd\r\n" gives length 5 and last CR. The CR is dropped, length becomes 4, and
  // the line is not cut.
  if (length > 0 && last == '\r') --length;
  line.number = ++number_;
  line.endUnread = false;
  line.cut = length > keep_;
  const size_t kept = static_cast<size_t>(std::min<unsigned long long>(length, keep_));
  // A view into buffer_ stays valid until the next Fill, which can only happen in a later call of
  // Next.
  line.text = std::string_view(spans ? partial_.data() : head, kept);
  line.hasNul = std::memchr(line.text.data(), '\0', kept) != nullptr;
  return true;
}

std::uint32_t LineWarningBits(const LineReader::Line& line) {
  // AppendLineWarnings prints these bits in the order of kWarningInfo.
  return (line.cut ? std::uint32_t{kWarnLongRecord} : 0u) |
         (line.hasNul ? std::uint32_t{kWarnNul} : 0u);
}

void AppendLineWarnings(std::string& out, std::string_view file, const LineReader::Line& line) {
  const std::uint32_t bits = LineWarningBits(line);
  for (const WarningInfo& w : kWarningInfo) {
    if ((bits & w.bit) != 0) AppendWarningLine(out, file, line.number, w.text);
  }
}

void AppendWarningLine(std::string& out, std::string_view file, std::optional<long> line,
                       std::string_view text) {
  out += "tovrel: warning: ";
  out += file;
  if (line) {
    out += ':';
    out += std::to_string(*line);
  }
  out += ": ";
  out += text;
  out += '\n';
}

void AppendByteOrderMarkWarning(std::string& out, std::string_view file) {
  AppendWarningLine(out, file, 1, "a UTF-8 byte-order mark was skipped");
}

std::string ReadProblem(const LineReader& reader) {
  if (reader.Error() != 0) return std::strerror(reader.Error());
  // A read error is reported in place of a shrink, so only one cause is given.
  if (reader.Shrank()) {
    return "the file shrank while it was read (" + std::to_string(reader.BytesRead()) + " of " +
           std::to_string(reader.Expected()) + " bytes); the records after that are missing";
  }
  return "";
}

}  // namespace tovrel::cli
