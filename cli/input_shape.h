// What the first line of a file of records says about its shape: records,
// records behind a byte-order mark, or something else that must not be
// grouped as records (a document, a compressed file, UTF-16, CSV).
#ifndef TOVREL_CLI_INPUT_SHAPE_H
#define TOVREL_CLI_INPUT_SHAPE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "line_reader.h"
#include "record.h"

namespace tovrel::cli {

struct RecordShape {
  size_t skip = 0;      // bytes of a UTF-8 byte-order mark before the first record
  std::string problem;  // why the file is not records, and what to do; empty when it is
};

// `firstLine` is the first line of the file `name` (or its first bytes).
RecordShape RecordFileShape(std::string_view firstLine, const std::string& name);

// Whether a file's first bytes are UTF-16: a UTF-16 byte-order mark, or
// ASCII with a NUL beside each of the first eight bytes. Inline, for the
// items reader's fuzz target, which has no other part of this file.
inline bool IsUtf16Start(std::string_view text) {
  if (text.substr(0, 2) == "\xff\xfe" || text.substr(0, 2) == "\xfe\xff") return true;
  if (text.size() < 8) return false;
  int evenNul = 0, oddNul = 0;
  for (size_t i = 0; i < 8; ++i) (i % 2 == 0 ? evenNul : oddNul) += text[i] == '\0';
  return (evenNul == 4 && oddNul == 0) || (oddNul == 4 && evenNul == 0);
}
// Why a UTF-16 file `name` is refused, and the command that converts it.
inline std::string Utf16Problem(const std::string& name) {
  return "it is UTF-16 text; convert it first (iconv -f UTF-16 -t UTF-8 " + name + ")";
}

// Bytes a line is read with: a record and a byte-order mark before it.
constexpr size_t kRecordLineKeep = kRecordLength + 3;

// A line read with kRecordLineKeep made the record it holds: a byte-order
// mark dropped from the first, then cut to the record's length (marked cut)
// and its NUL looked for in what is kept.
void ShapeRecordLine(LineReader::Line& line, size_t skip);

}  // namespace tovrel::cli

#endif
