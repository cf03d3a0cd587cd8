// Reads assessments given as items from a file: CSV with a header row of
// column names (RFC 4180 quoting; values keep their blanks), or JSON Lines
// (one object of item name -> value per line). A line ends at LF, CR LF or
// a lone CR (as spreadsheets on old Macs save). Key columns are taken out
// of each row to be copied into its result. A UTF-16 file is refused.
#ifndef TOVREL_CLI_ITEMS_READER_H
#define TOVREL_CLI_ITEMS_READER_H

#include <string>
#include <vector>

#include "items.h"
#include "result.h"

namespace tovrel::cli {

enum class ItemsFormat { kAuto, kCsv, kJsonl };

struct ItemsRow {
  long line = 0;           // where the row starts in the file
  ItemList items;          // the row's item columns
  RowKeys keys;            // the key columns, in the order asked for
  std::string error;       // why the row could not be read; empty when it was
};

class ItemsReader {
 public:
  // Reads `fd` (not closed here); `keyColumns` are the columns to copy;
  // `name` names the file in what to do about it.
  ItemsReader(int fd, ItemsFormat format, std::vector<std::string> keyColumns,
              std::string name = "-");

  // The next row; false at the end of the input or on an error that stops
  // the reading (Fatal() then says why).
  bool Next(ItemsRow& row);
  const std::string& Fatal() const { return fatal_; }
  // Names that are neither items nor keys, in the order first seen; each is
  // new since the last call.
  std::vector<std::string> TakeUnknownColumns();
  ItemsFormat format() const { return format_; }
  unsigned long long BytesRead() const { return bytes_; }

 private:
  bool Fill();  // more bytes into the buffer; false at the end or on an error
  int Peek();   // the next byte, or -1 at the end
  bool ReadCsvRecord(std::vector<std::string>& fields, bool& tooLong);
  bool ReadLine(std::string& line, bool& tooLong);
  // After a CR was read: a CR LF is one line end, counted at its LF.
  void CountCr();
  void Note(const std::string& name);

  int fd_;
  std::string name_;
  ItemsFormat format_;
  std::vector<std::string> keyColumns_;
  std::vector<std::string> header_;
  std::vector<int> keyIndex_;  // for CSV: the header column of each key
  bool started_ = false;
  std::string buffer_;
  size_t at_ = 0;
  bool eof_ = false;
  long line_ = 1;  // the line the reader stands on
  unsigned long long bytes_ = 0;
  std::string fatal_;
  std::vector<std::string> seen_, unknown_;
};

}  // namespace tovrel::cli

#endif
