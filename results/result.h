// One grouping result, as every front end reports it, and its CSV and JSON
// forms. The batch command, the database extensions and the web service all
// go through here so that a result reads the same wherever it comes from.
#ifndef TOVREL_RESULTS_RESULT_H
#define TOVREL_RESULTS_RESULT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record.h"
#include "warnings.h"

namespace tovrel {

// The forms an assessment comes in: a fixed-width record, an XML document,
// or items (a JSON object of item name -> value).
enum class InputForm { kRecord, kXml, kItems };

// The seven grouper outputs, sized as the grouper needs them.
struct Outputs {
  char cmg[6] = "";
  int32_t errorCode = 0;
  char motorScore[7] = "";
  int32_t cogScore = 0;
  int32_t age = 0;
  char grouperVersion[5] = "";
  char programVersion[5] = "";
};

// Something about the input that may make its result not what was meant. A
// warning never changes the result.
struct Warning {
  std::string code;  // stable, for programs: "unknown_item", ...
  std::string text;  // short, for people
};

// A name as a message may quote it between single quotes: its first 64
// bytes, each one that is not printable ASCII (or is a quote) as '?'.
std::string PrintableName(std::string_view name);

// The warning for a name (an items key or a document's element) that is no
// item: "unknown_item".
Warning UnknownItem(std::string_view name);

struct Result {
  int status = 0;
  // The warnings the grouper told (WarningBit values of warnings.h), listed
  // before `warnings`; kept as bits so grouping a record allocates nothing.
  std::uint32_t warningBits = 0;
  // False when the grouper never ran (an XML document that could not be read):
  // the outputs then hold nothing and are reported as null.
  bool grouped = false;
  Outputs out;
  // Why an XML document could not be read, without a trailing newline.
  std::string message;
  std::vector<Warning> warnings;
  // The codes the code_form warning names (kWarnCodeForm), its text made
  // from them when it is listed, so that grouping a record allocates
  // nothing. Read up to codeFormCount only.
  CodeFormFix codeForms[kCodeCount] = {};
  int codeFormCount = 0;

  // The tier letter, for a grouped assessment only.
  std::optional<char> Tier() const {
    if (!grouped || status != 0 || out.cmg[0] == '\0') return std::nullopt;
    return out.cmg[0];
  }
  // Whether rows missing from an incomplete tier table could not change the
  // tier; none when there is no tier.
  std::optional<bool> TierCertain() const;
  bool HasWarnings() const { return warningBits != 0 || !warnings.empty(); }
};

// Calls `visit(code, text)` for each warning of `result`: the bits in bit
// order, then the others in the order they were found.
template <class Visit>
void ForEachWarning(const Result& result, Visit&& visit);

// The warnings of a result as a list, in ForEachWarning's order.
std::vector<Warning> AllWarnings(const Result& result);

// The warning for an item value longer than its field, which runs on into
// the fields after it: "value_runs_on".
Warning ValueRunsOn(std::string_view name, size_t length, int width);

// The warning for an item given more than once, of which the last value
// was used: "duplicate_item".
Warning DuplicateItem(std::string_view name);

// The warning for an item value cut at a NUL byte with more after it:
// "nul_in_value".
Warning NulInValue(std::string_view name);

// The warnings of an items assessment or a document: the names that are no
// item, the items given more than once, the values cut at a NUL, then the
// values that run on.
void AppendItemWarnings(const ItemNotes& notes, std::vector<Warning>& out);

// What a filled value was read as, for a person: "R24A 'J3801' was read as
// 'J38.01^^', as the tier tables write it". A note, not a warning.
std::string FilledValueText(const FilledValue& filled);

// Keeps the codes the code_form warning names for `record`, the text
// grouped into `result`, when its bits hold that warning.
void NoteCodeForms(const char* record, Result& result);

// The code_form warning's text for a result that names codes, made in
// `buffer`: "R24A 'I10' and R24C 'J38.01' match no tier table row as
// written; the tables write them 'I10.^^^^' and 'J38.01^^'".
constexpr size_t kCodeFormTextSize = 1024;
std::string_view CodeFormText(const Result& result, char (&buffer)[kCodeFormTextSize]);

// Groups one fixed-width record; the text may be of any length (the grouper
// reads its first 1615 characters). Does not allocate.
void GroupRecord(const char* record, Result& result);
// The same for a text of `length` bytes, which may hold NULs: it ends at its
// first NUL, and NULs with text after them earn a warning.
void GroupRecord(std::string_view record, Result& result);
// Groups one XML document given as text of `length` bytes (NULs included:
// a NUL inside a document makes it unusable).
void GroupXmlText(std::string_view document, Result& result);
// Groups the XML document held in the named file.
void GroupXmlFile(const char* fileName, Result& result);

enum class Format { kCsv, kJsonl };

// Where a result came from; written first in batch rows.
struct Location {
  std::string_view file;
  std::optional<long> line;  // none for a whole document
};

// Identifying values copied into a row, such as a claim number: (column,
// value) pairs, written after "file" and "line".
using RowKeys = std::vector<std::pair<std::string, std::string>>;

// The names a key column may not take: the row's own columns.
bool IsRowColumn(std::string_view name);

// "file,line,status,cmg,...,tier_certain,warnings": the CSV header line,
// newline included; with key columns, their names after "line". The
// warnings column holds the codes, separated by ";".
void AppendCsvHeader(std::string& out);
void AppendCsvHeader(std::string& out, const std::vector<std::string>& keyColumns);
// One CSV row (RFC 4180 quoting where needed), newline included.
void AppendCsvRow(std::string& out, const Location& where, const Result& result);
// One JSON object: "file" and "line" first when `where` is given, then
// status, cmg, motor_score, cog_score, age, grouper_version, program_version,
// "tier_certain" (true, false, or null when there is no tier), "message"
// when the result has one, and "warnings" (an array of objects with "code"
// and "text", maybe empty). No newline.
void AppendJson(std::string& out, const Location* where, const Result& result);
// One row in `format`: a CSV row, or a JSON object and a newline; `keys`
// (when given) after "file" and "line".
void AppendRow(std::string& out, Format format, const Location& where, const Result& result,
               const RowKeys* keys = nullptr);

// "file":...,"line":..., with the trailing comma: the start of an object
// that says where its record came from.
void AppendJsonLocation(std::string& out, const Location& where);

// A field quoted for CSV only when it holds a comma, quote, CR or LF.
void AppendCsvField(std::string& out, std::string_view text);
// A JSON string literal, quotes included. Bytes that are not valid UTF-8
// are written as U+FFFD so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

template <class Visit>
void ForEachWarning(const Result& result, Visit&& visit) {
  for (const WarningInfo& w : kWarningInfo) {
    if (!(result.warningBits & w.bit)) continue;
    if (w.bit == kWarnCodeForm && result.codeFormCount > 0) {
      char buffer[kCodeFormTextSize];
      visit(std::string_view(w.code), CodeFormText(result, buffer));
    } else {
      visit(std::string_view(w.code), std::string_view(w.text));
    }
  }
  for (const Warning& w : result.warnings) visit(std::string_view(w.code), std::string_view(w.text));
}

}  // namespace tovrel

#endif
