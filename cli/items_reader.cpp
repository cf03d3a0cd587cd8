/*
 * Reads rows of items from a descriptor through a growing buffer. Fill appends chunks, Peek shows
 * the byte at `at_`, and the CSV and line readers consume bytes by advancing `at_` and counting
 * lines in `line_`. The first call of Next settles the format and skips a byte-order mark. For CSV
 * it also reads the header, maps key columns to header positions and notes unknown names. Each
 * later call returns one row. Once `fatal_` is set, every call of Next returns false.
 */
#include "items_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input_shape.h"
#include "record.h"

namespace tovrel::cli {
namespace {

constexpr size_t kChunk = 1 << 16;

// Also true for the empty string, so a line holding nothing counts as blank.
bool Blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ItemsReader::ItemsReader(int fd, ItemsFormat format, std::vector<std::string> keyColumns,
                         std::string name)
    : fd_(fd), name_(std::move(name)), format_(format), keyColumns_(std::move(keyColumns)) {}

void ItemsReader::CountCr() {
  // Called after the CR was consumed. If an LF follows, the line is counted when that LF is read,
  // so CR LF counts once.
  if (Peek() != '\n') ++line_;
}

bool ItemsReader::Fill() {
  if (eof_) return false;
  if (at_ > 0) {
    // Consumed bytes are dropped before reading more, so the buffer holds only unread bytes plus
    // the new chunk.
    buffer_.erase(0, at_);
    at_ = 0;
  }
  const size_t have = buffer_.size();
  buffer_.resize(have + kChunk);
  ssize_t got;
  do {
    got = ::read(fd_, &buffer_[have], kChunk);
  } while (got < 0 && errno == EINTR);
  // End of input and a read error both set eof_, so no later Fill reads again. Only an error fills
  // fatal_.
  if (got <= 0) {
    buffer_.resize(have);
    eof_ = true;
    if (got < 0) fatal_ = std::strerror(errno);
    return false;
  }
  buffer_.resize(have + static_cast<size_t>(got));
  bytes_ += static_cast<unsigned long long>(got);
  return true;
}

int ItemsReader::Peek() {
  if (at_ >= buffer_.size() && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[at_]);
}

// One CSV record into `fields`; false at the end of the input. A record
// over the size limit sets `tooLong`.
bool ItemsReader::ReadCsvRecord(std::vector<std::string>& fields, bool& tooLong) {
  fields.clear();
  tooLong = false;
  if (Peek() < 0) return false;
  size_t size = 0;
  // Kept for the message about an unclosed quote, since a quoted field may span lines and move
  // line_.
  const long startLine = line_;
  std::string field;
  bool quoted = false, inQuotes = false;
  for (;;) {
    const int c = Peek();
    if (c < 0) {
      // The row is still returned with the field read so far. Next then sees fatal_ and stops.
      if (inQuotes) fatal_ = "a quoted field in the row at line " + std::to_string(startLine) + " is not closed";
      fields.push_back(std::move(field));
      return true;
    }
    ++at_;
    // Every byte of the record counts against kItemsMaxBytes, quotes and line ends included.
    if (++size > kItemsMaxBytes) {
      tooLong = true;
      return true;
    }
    const char ch = static_cast<char>(c);
    if (inQuotes) {
      if (ch == '"') {
        // Inside quotes, a doubled quote is one literal quote. A single quote ends the quoting,
        // and the bytes after it join the same field.
        if (Peek() == '"') {
          ++at_;
          field += '"';
        } else {
          inQuotes = false;
        }
      } else {
        if (ch == '\n') ++line_;
        if (ch == '\r') CountCr();
        field += ch;
      }
      continue;
    }
    if (ch == ',') {
      fields.push_back(std::move(field));
      field.clear();
      quoted = false;
    } else if (ch == '\n' || (ch == '\r' && Peek() != '\n')) {
      // A lone CR ends the record as LF does; CR LF ends it at its LF.
      ++line_;
      fields.push_back(std::move(field));
      return true;
    } else if (ch == '\r') {
      // The LF of a CR LF comes next.
    } else if (ch == '"' && field.empty() && !quoted) {
      // A quote opens quoting only at the start of a field. `quoted` keeps a field like "" from
      // reopening quoting at a following quote, since its content is still empty.
      quoted = inQuotes = true;
    } else {
      field += ch;
    }
  }
}

// One line without its line end; false at the end of the input. Past the
// size limit the rest of the line is skipped and `tooLong` set.
bool ItemsReader::ReadLine(std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  if (Peek() < 0) return false;
  for (;;) {
    const int c = Peek();
    if (c < 0) break;
    ++at_;
    if (c == '\n') break;
    if (c == '\r') {
      if (Peek() == '\n') ++at_;
      break;
    }
    // Bytes past the limit are dropped, but the line is read to its end so the next line starts in
    // the right place.
    if (line.size() <= kItemsMaxBytes) line += static_cast<char>(c);
    else tooLong = true;
  }
  ++line_;
  return true;
}

void ItemsReader::Note(const std::string& name) {
  // Each name is reported once for the whole input, even when later JSON lines repeat it.
  if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) return;
  seen_.push_back(name);
  unknown_.push_back(name);
}

std::vector<std::string> ItemsReader::TakeUnknownColumns() {
  std::vector<std::string> out;
  // Swapping hands out the names gathered and leaves unknown_ empty for the next batch. seen_
  // keeps them all.
  out.swap(unknown_);
  return out;
}

bool ItemsReader::Next(ItemsRow& row) {
  row = ItemsRow{};
  if (!fatal_.empty()) return false;
  if (!started_) {
    started_ = true;
    // Enough bytes to tell UTF-16, unless the file is shorter.
    while (buffer_.size() - at_ < 8 && Fill()) {
    }
    if (!fatal_.empty()) return false;
    if (IsUtf16Start(std::string_view(buffer_).substr(at_))) {
      fatal_ = Utf16Problem(name_);
      return false;
    }
    // A UTF-8 byte-order mark, as spreadsheets write, is no part of a name.
    if (Peek() == 0xEF && buffer_.compare(at_, 3, "\xEF\xBB\xBF") == 0) at_ += 3;
    if (format_ == ItemsFormat::kAuto) {
      // In auto mode, leading blank lines are skipped so the first real byte decides: an opening
      // brace means JSON Lines, anything else CSV.
      while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n') {
        const int c = Peek();
        ++at_;
        if (c == '\n') ++line_;
        if (c == '\r') CountCr();
      }
      format_ = Peek() == '{' ? ItemsFormat::kJsonl : ItemsFormat::kCsv;
    }
    if (format_ == ItemsFormat::kCsv) {
      bool tooLong = false;
      if (!ReadCsvRecord(header_, tooLong) || tooLong) {
        if (fatal_.empty()) fatal_ = tooLong ? "the header row is too long" : "no header row";
        return false;
      }
      // Names are trimmed so that " id " matches --key id. Values are never trimmed.
      for (std::string& name : header_) name = Trimmed(name);
      for (const std::string& key : keyColumns_) {
        const auto at = std::find(header_.begin(), header_.end(), key);
        if (at == header_.end()) {
          fatal_ = "no column '" + key + "' for --key";
          return false;
        }
        // A key is a header position. If a name repeats in the header, its first column is used.
        keyIndex_.push_back(static_cast<int>(at - header_.begin()));
      }
      for (size_t i = 0; i < header_.size(); ++i) {
        const bool key =
            std::find(keyIndex_.begin(), keyIndex_.end(), static_cast<int>(i)) != keyIndex_.end();
        if (!key && FindItemIgnoringCase(header_[i]) == nullptr) Note(header_[i]);
      }
    }
  }
  if (format_ == ItemsFormat::kCsv) {
    std::vector<std::string> fields;
    for (;;) {
      // Taken before reading, so it is the line where the row starts, even when quoted fields span
      // lines.
      row.line = line_;
      bool tooLong = false;
      if (!ReadCsvRecord(fields, tooLong)) return false;
      if (tooLong) {
        fatal_ = "the row at line " + std::to_string(row.line) + " is larger than " +
                 std::to_string(kItemsMaxBytes) + " bytes (a quote not closed?)";
        return false;
      }
      if (!fatal_.empty()) return false;
      // A line holding only blanks reads as one blank field and is skipped rather than returned.
      if (fields.size() == 1 && Blank(fields[0])) continue;  // an empty line
      break;
    }
    for (size_t k = 0; k < keyIndex_.size(); ++k) {
      const size_t i = static_cast<size_t>(keyIndex_[k]);
      // A row too short to reach a key column gets an empty value for that key, not an error.
      row.keys.emplace_back(keyColumns_[k], i < fields.size() ? fields[i] : "");
    }
    for (size_t i = 0; i < fields.size() && i < header_.size(); ++i) {
      if (std::find(keyIndex_.begin(), keyIndex_.end(), static_cast<int>(i)) != keyIndex_.end())
        continue;
      row.items.emplace_back(header_[i], std::move(fields[i]));
    }
    // Fields past the header were not paired above, and the row is flagged. A short row only lacks
    // items.
    if (fields.size() > header_.size()) {
      row.error = std::to_string(fields.size()) + " fields where the header has " +
                  std::to_string(header_.size());
    }
    return true;
  }
  std::string line;
  for (;;) {
    row.line = line_;
    bool tooLong = false;
    if (!ReadLine(line, tooLong)) return false;
    if (tooLong) {
      // Unlike an over-long CSV row, an over-long JSON line is only an error on that row, and
      // reading goes on.
      row.error = ItemsTooLarge();
      return true;
    }
    if (!Blank(line)) break;
  }
  ItemList all;
  // A line that fails to read as item JSON comes back with row.error set.
  if (!ReadItemsJson(line, all, row.error)) return true;
  row.keys.reserve(keyColumns_.size());
  for (const std::string& key : keyColumns_) row.keys.emplace_back(key, "");
  for (auto& pair : all) {
    const auto key = std::find(keyColumns_.begin(), keyColumns_.end(), pair.first);
    if (key != keyColumns_.end()) {
      // Every key gets its slot before the pairs are read, so keys keep the --key order and a
      // missing key stays empty. A repeated name on a line overwrites the earlier value.
      row.keys[static_cast<size_t>(key - keyColumns_.begin())].second = std::move(pair.second);
      continue;
    }
    if (FindItemIgnoringCase(pair.first) == nullptr) Note(pair.first);
    row.items.push_back(std::move(pair));
  }
  return true;
}

}  // namespace tovrel::cli
