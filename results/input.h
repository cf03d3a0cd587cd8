// Any form of assessment, grouped or explained through one call, and the
// shaping every front end applies to a record it is given: cut at its first
// NUL and at the record's length, and, for a line or a pasted record, its
// line end dropped.
#ifndef TOVREL_RESULTS_INPUT_H
#define TOVREL_RESULTS_INPUT_H

#include <optional>
#include <string>
#include <string_view>

#include "explain.h"
#include "record.h"
#include "result.h"

namespace tovrel {

// "record", "xml" or "items".
const char* InputFormName(InputForm form);
std::optional<InputForm> InputFormNamed(std::string_view name);

// A record as the grouper takes it: the text up to its first NUL and at most
// kRecordLength characters, terminated. Never allocates.
class RecordText {
 public:
  explicit RecordText(std::string_view text);
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[kRecordLength + 1];
  size_t length_;
};

// A line or a pasted record without its line end: one LF, CR LF or CR.
std::string_view WithoutLineEnd(std::string_view text);

// Groups or explains `text` as the form says: a record (as RecordText cuts
// it), an XML document (every byte), or items as a JSON object.
void Group(InputForm form, std::string_view text, Result& result);
void Explain(InputForm form, std::string_view text, Explanation& explanation);
// One JSON object (or the text account) of the explanation, no newline.
void AppendExplainJson(std::string& out, const Location* where, InputForm form,
                       std::string_view text);
void AppendExplainText(std::string& out, const Location* where, InputForm form,
                       std::string_view text);

}  // namespace tovrel

#endif
