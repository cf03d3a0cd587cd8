/*
 * Decides from a file's first line whether it holds records or something to refuse, and trims each
 * later line to a record. RecordFileShape checks for a gzip or zip signature, then UTF-16, then an
 * XML start or a CSV header, and fills `problem` for the first match. It also returns the
 * byte-order mark length that the caller passes to ShapeRecordLine as `skip`, for the first line
 * only.
 */
#include "input_shape.h"

#include <algorithm>

#include "record.h"

namespace tovrel::cli {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A short line of comma-separated names, one of them an item or a column of
// the results: a CSV header, not a record.
bool LooksLikeCsvHeader(std::string_view line) {
  // A line as long as a record is taken for a record. A line without a comma holds a single name,
  // so neither can be a header.
  if (line.size() >= static_cast<size_t>(kRecordReadLength) ||
      line.find(',') == std::string_view::npos)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(',', start);
    // With no further comma, `end` is npos and substr takes the rest of the line.
    std::string_view field = line.substr(start, end == std::string_view::npos ? end : end - start);
    while (!field.empty() && (field.front() == ' ' || field.front() == '"')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '"' || field.back() == '\r'))
      field.remove_suffix(1);
    // One recognized name is enough: "a,b,file" is a header, "a,b,c" is not.
    if (FindItemIgnoringCase(field) != nullptr || field == "file" || field == "status") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

RecordShape RecordFileShape(std::string_view line, const std::string& name) {
  RecordShape shape;
  if (StartsWith(line, "\x1f\x8b")) {
    shape.problem = "it is a gzip file; decompress it first (zcat " + name + " | tovrel group -)";
  } else if (StartsWith(line, "PK\x03\x04")) {
    shape.problem = "it is a zip file; extract the records from it first";
  } else if (IsUtf16Start(line)) {
    shape.problem = Utf16Problem(name);
  } else {
    // The mark is remembered in `skip` and dropped before the XML and header checks. Leading
    // blanks are dropped only for the XML check.
    if (StartsWith(line, "\xef\xbb\xbf")) shape.skip = 3;
    std::string_view text = line.substr(shape.skip);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (StartsWith(text, "<")) {
      shape.problem = "it is an XML document; group it with --xml";
    } else if (LooksLikeCsvHeader(line.substr(shape.skip))) {
      shape.problem = "its first line is a CSV header; items in CSV are grouped with --items";
    }
  }
  return shape;
}

void ShapeRecordLine(LineReader::Line& line, size_t skip) {
  // The min keeps a skip of 3 from running past a line shorter than the mark.
  line.text.remove_prefix(std::min(skip, line.text.size()));
  if (line.text.size() > static_cast<size_t>(kRecordLength)) {
    line.text = line.text.substr(0, kRecordLength);
    line.cut = true;
  }
  line.hasNul = line.text.find('\0') != std::string_view::npos;
}

}  // namespace tovrel::cli
