// Why a record got its result: the grouper's own trace of one grouping, and
// its JSON and text forms, shared by every front end.
#ifndef TOVREL_RESULTS_EXPLAIN_H
#define TOVREL_RESULTS_EXPLAIN_H

#include <string>
#include <string_view>
#include <vector>

#include "grouping_trace.h"
#include "result.h"

namespace tovrel {

struct Explanation {
  Result result;
  // What was explained; names the step of a document or items that could
  // not be read.
  InputForm form = InputForm::kRecord;
  // False when an XML document could not be used: the grouper never ran and
  // result.message holds the failure line.
  bool traced = false;
  GroupingTrace trace;
  // Items only: the values the items rule wrote otherwise than given.
  std::vector<FilledValue> filled;
};

// Groups as GroupRecord, GroupXmlText and GroupXmlFile do (the same result),
// recording every decision. An XML document is explained as the record it
// maps to.
void ExplainRecord(const char* record, Explanation& explanation);
void ExplainXmlText(std::string_view document, Explanation& explanation);
void ExplainXmlFile(const char* fileName, Explanation& explanation);

// Bytes that came from the input (field values, codes, ratings, failure
// lines, file names) as every explain output shows them, so that the output
// is printable ASCII, valid in any character set, and each byte can be read
// back: printable ASCII (0x20 to 0x7E) as it is, except "\\" for a backslash
// and "\x22" for a double quote (so a quoted value ends at the first quote);
// every other byte as "\xHH", two uppercase hex digits. In JSON the escaped
// text is then a JSON string: a backslash in it appears doubled.
void AppendEscapedBytes(std::string& out, std::string_view bytes);

// An explanation of input that could not be read: status 99, not grouped,
// `message` (its trailing newline dropped) as the one step.
void ExplainUnreadable(InputForm form, std::string message, Explanation& explanation);

// One JSON object, no newline: "file" and "line" when `where` is given, then
// "result" (the keys and values of AppendJson's row, without "file" and
// "line"), "steps" (one object per decision, in order, each with a "step"
// name; the result's warnings come first, as "warning" steps, then the
// values items had filled, as "filled" steps), "cmg_row" (null unless the partition was reached) and "tier" (null
// unless the record was grouped).
void AppendExplanationJson(std::string& out, const Location* where,
                           const Explanation& explanation);
// A compact account for a person, one decision a line, newline included;
// input bytes appear escaped as AppendEscapedBytes writes them, values in
// double quotes.
void AppendExplanationText(std::string& out, const Location* where,
                           const Explanation& explanation);

// One call for front ends that hold a record or a document.
void AppendExplainRecordJson(std::string& out, const Location* where, const char* record);
void AppendExplainXmlJson(std::string& out, const Location* where, std::string_view document);
void AppendExplainRecordText(std::string& out, const Location* where, const char* record);
void AppendExplainXmlText(std::string& out, const Location* where, std::string_view document);

}  // namespace tovrel

#endif
