/*
 * Names the three input forms and parses those names back. It shapes a record into the bounded,
 * NUL-free text the grouper takes, and strips one line end. Group and Explain route text to the
 * grouper or explainer for its form, and two wrappers explain straight into JSON or into the text
 * account.
 */
#include "input.h"

#include <algorithm>
#include <cstring>

#include "items.h"

namespace tovrel {

// An out-of-range enum value also gets "record".
const char* InputFormName(InputForm form) {
  switch (form) {
    case InputForm::kRecord: return "record";
    case InputForm::kXml: return "xml";
    case InputForm::kItems: return "items";
  }
  return "record";
}

// Matching is exact and case-sensitive against the names InputFormName gives. Anything else yields
// nullopt.
std::optional<InputForm> InputFormNamed(std::string_view name) {
  for (InputForm form : {InputForm::kRecord, InputForm::kXml, InputForm::kItems}) {
    if (name == InputFormName(form)) return form;
  }
  return std::nullopt;
}

RecordText::RecordText(std::string_view text) {
  // The text is cut first to kRecordLength and then at its first NUL. The buffer holds
  // kRecordLength + 1 bytes, so the terminator fits even at full length.
  length_ = std::min(text.size(), static_cast<size_t>(kRecordLength));
  if (length_ > 0) {  // an empty view may hold null
    const void* nul = std::memchr(text.data(), '\0', length_);
    if (nul != nullptr) length_ = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    std::memcpy(text_, text.data(), length_);
  }
  text_[length_] = '\0';
}

// At most one LF is removed, and then at most one CR. "\r\n" loses both, but "\n\n" loses only its
// last byte.
std::string_view WithoutLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

void Group(InputForm form, std::string_view text, Result& result) {
  switch (form) {
    case InputForm::kRecord: GroupRecord(text, result); return;
    case InputForm::kXml: GroupXmlText(text, result); return;
    case InputForm::kItems: GroupItemsJson(text, result); return;
  }
}

void Explain(InputForm form, std::string_view text, Explanation& explanation) {
  switch (form) {
    case InputForm::kRecord: {
      const RecordText record(text);
      ExplainRecord(record.c_str(), explanation);
      // These warnings come from the text as given, before it was cut at a NUL or at the record
      // length.
      explanation.result.warningBits |= RecordTextWarnings(text.data(), text.size());
      return;
    }
    case InputForm::kXml: ExplainXmlText(text, explanation); return;
    case InputForm::kItems: ExplainItemsJson(text, explanation); return;
  }
}

void AppendExplainJson(std::string& out, const Location* where, InputForm form,
                       std::string_view text) {
  Explanation e;
  Explain(form, text, e);
  AppendExplanationJson(out, where, e);
}

void AppendExplainText(std::string& out, const Location* where, InputForm form,
                       std::string_view text) {
  Explanation e;
  Explain(form, text, e);
  AppendExplanationText(out, where, e);
}

}  // namespace tovrel
