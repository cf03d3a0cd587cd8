// The embeddable library's own calls; TOVREL, TOVREL_XML and TOVREL_XML_FILE
// come from the grouper and the XML input as they are. Including the public
// header beside the internal ones makes the compiler check that both
// declare the same functions.
#include "tovrel/tovrel.h"

#include <cstring>
#include <optional>
#include <string>

#include "explain.h"
#include "input.h"
#include "items.h"
#include "result.h"
#include "tables_report.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "warnings.h"

namespace {

// Trailing CR and LF are dropped before the cut to messageSize - 1; for example, "Bad\n" into 3
// bytes gives "Ba". A NULL message or a size of 0 writes nothing.
void CopyMessage(const std::string& line, char* message, size_t messageSize) {
  if (message == nullptr || messageSize == 0) return;
  size_t length = line.size();
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  if (length > messageSize - 1) length = messageSize - 1;
  std::memcpy(message, line.data(), length);
  message[length] = '\0';
}

// The whole text or nothing: a cut JSON text is of no use to anyone.
size_t CopyJson(const std::string& text, char* json, size_t jsonSize) {
  // The size is returned even when nothing fits, so the caller can allocate. Example: 10
  // characters into 10 bytes need 11, so json gets "" and 11 comes back.
  const size_t needed = text.size() + 1;
  if (json != nullptr && jsonSize > 0) {
    if (needed <= jsonSize) {
      std::memcpy(json, text.c_str(), needed);
    } else {
      json[0] = '\0';
    }
  }
  return needed;
}

// The JSON text `append` writes, copied out whole; 0 and an empty text when
// making it fails (out of memory): no exception may cross the C interface.
template <typename Append>
size_t ExplainJson(const Append& append, char* json, size_t jsonSize) {
  try {
    std::string text;
    append(text);
    return CopyJson(text, json, jsonSize);
  } catch (...) {
    // The buffer is cleared so that a caller who ignores the 0 finds no stale text.
    if (json != nullptr && jsonSize > 0) json[0] = '\0';
    return 0;
  }
}

// The pairs as an item list; false when they cannot be read at all.
bool ItemPairs(const char* const* names, const char* const* values, size_t count,
               tovrel::ItemList& items) {
  // A count of 0 accepts NULL arrays and gives an empty list.
  if (count > 0 && (names == nullptr || values == nullptr)) return false;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == nullptr) continue;  // left out, as JSON null
    // A NULL name matches no item; it stays in the list to be reported.
    items.emplace_back(names[i] != nullptr ? names[i] : "", values[i]);
  }
  return true;
}

// Groups one record of `length` bytes into entry `i` of `out`, reading
// nothing past `length`: a short record is copied and terminated first.
void GroupInto(const char* record, size_t length, const TovrelBatchOutputs& out, size_t i,
               const TovrelBatchChecks* checks = nullptr) {
  // A record of at least kRecordReadLength bytes is passed as it is, since the grouper reads no
  // further. A shorter or NULL record is copied with a terminator, so the grouper's read stops
  // inside `length`.
  char padded[kRecordReadLength + 1];
  const char* text = record;
  if (record == nullptr || length < static_cast<size_t>(kRecordReadLength)) {
    const size_t have = record == nullptr ? 0 : length;
    if (have > 0) std::memcpy(padded, record, have);
    padded[have] = '\0';
    text = padded;
  }
  tovrel::Outputs o;
  int status;
  if (checks == nullptr) {
    status = TOVREL(text, o.cmg, &o.errorCode, o.motorScore, &o.cogScore, &o.age,
                    o.grouperVersion, o.programVersion);
  } else {
    // Warnings are taken from the caller's bytes with their full length, not from the padded copy,
    // so a long record or text after a NUL is still seen. GroupChecked then ORs in what the
    // grouping finds.
    std::uint32_t warnings = tovrel::RecordTextWarnings(record, record == nullptr ? 0 : length);
    status = tovrel::GroupChecked(text, o.cmg, &o.errorCode, o.motorScore, &o.cogScore, &o.age,
                                  o.grouperVersion, o.programVersion, &warnings);
    if (checks->warnings != nullptr) checks->warnings[i] = warnings;
    if (checks->tierCertain != nullptr) {
      // Example: status 0 without kWarnTierUncertain gives 1; any failing status gives -1 whatever
      // the warnings.
      checks->tierCertain[i] =
          status != 0 ? -1 : (warnings & tovrel::kWarnTierUncertain) != 0 ? 0 : 1;
    }
  }
  // Each array is written at entry i only when it is given.
  if (out.status != nullptr) out.status[i] = status;
  if (out.cmg != nullptr) std::memcpy(out.cmg[i], o.cmg, sizeof o.cmg);
  if (out.motorScore != nullptr) std::memcpy(out.motorScore[i], o.motorScore, sizeof o.motorScore);
  if (out.cogScore != nullptr) out.cogScore[i] = o.cogScore;
  if (out.age != nullptr) out.age[i] = o.age;
  if (out.grouperVersion != nullptr)
    std::memcpy(out.grouperVersion[i], o.grouperVersion, sizeof o.grouperVersion);
  if (out.programVersion != nullptr)
    std::memcpy(out.programVersion[i], o.programVersion, sizeof o.programVersion);
}

// Both arrays are NULL, so the checked calls still group through GroupChecked but write no checks.
const TovrelBatchChecks kNoChecks = {nullptr, nullptr};

// The input form of a JSON call's text; none for a file name or a number
// that names no form.
std::optional<tovrel::InputForm> TextForm(int form) {
  // A file name has no text form; callers test for TOVREL_FORM_XML_FILE themselves.
  switch (form) {
    case TOVREL_FORM_RECORD: return tovrel::InputForm::kRecord;
    case TOVREL_FORM_XML: return tovrel::InputForm::kXml;
    case TOVREL_FORM_ITEMS: return tovrel::InputForm::kItems;
    default: return std::nullopt;
  }
}

// A NULL input reads as empty text.
std::string_view View(const char* input, size_t length) {
  // A NULL input never becomes a view that carries a length.
  return input != nullptr ? std::string_view(input, length) : std::string_view();
}

std::string UnknownForm(int form) { return "unknown input form " + std::to_string(form); }

// The explanation of an assessment in any form of the JSON calls.
void ExplainAny(int form, const char* input, size_t length, tovrel::Explanation& e) {
  const std::optional<tovrel::InputForm> textForm = TextForm(form);
  if (textForm) {
    tovrel::Explain(*textForm, View(input, length), e);
  } else if (form == TOVREL_FORM_XML_FILE) {
    tovrel::ExplainXmlFile(input, e);
  } else {
    // An unknown form is explained as an unreadable item input whose message carries the form's
    // number.
    tovrel::ExplainUnreadable(tovrel::InputForm::kItems, UnknownForm(form), e);
  }
}

}  // namespace

extern "C" {

TOVREL_API size_t TOVREL_BATCH(const char* records, size_t stride, size_t recordLength,
                               size_t count, const TovrelBatchOutputs* out) {
  if (out == nullptr || (records == nullptr && count > 0)) return 0;
  // Record i starts i * stride bytes in; a stride larger than recordLength leaves gaps between
  // records. The count is returned even when some records fail; status[i] tells each result.
  for (size_t i = 0; i < count; ++i) GroupInto(records + i * stride, recordLength, *out, i);
  return count;
}

TOVREL_API size_t TOVREL_BATCH_PTRS(const char* const* records, const size_t* lengths,
                                    size_t count, const TovrelBatchOutputs* out) {
  if (out == nullptr || ((records == nullptr || lengths == nullptr) && count > 0)) return 0;
  // A NULL records[i] becomes a blank record in GroupInto.
  for (size_t i = 0; i < count; ++i) GroupInto(records[i], lengths[i], *out, i);
  return count;
}

TOVREL_API size_t TOVREL_BATCH_CHECKED(const char* records, size_t stride, size_t recordLength,
                                       size_t count, const TovrelBatchOutputs* out,
                                       const TovrelBatchChecks* checks) {
  if (out == nullptr || (records == nullptr && count > 0)) return 0;
  for (size_t i = 0; i < count; ++i)
    GroupInto(records + i * stride, recordLength, *out, i, checks != nullptr ? checks : &kNoChecks);
  return count;
}

TOVREL_API size_t TOVREL_BATCH_PTRS_CHECKED(const char* const* records, const size_t* lengths,
                                            size_t count, const TovrelBatchOutputs* out,
                                            const TovrelBatchChecks* checks) {
  if (out == nullptr || ((records == nullptr || lengths == nullptr) && count > 0)) return 0;
  for (size_t i = 0; i < count; ++i)
    GroupInto(records[i], lengths[i], *out, i, checks != nullptr ? checks : &kNoChecks);
  return count;
}

TOVREL_API const char* TOVREL_WARNING_CODE(uint32_t bit) {
  // NULL for zero, for several bits or for an unknown bit.
  const tovrel::WarningInfo* w = tovrel::WarningFor(bit);
  return w != nullptr ? w->code : nullptr;
}

TOVREL_API const char* TOVREL_WARNING_TEXT(uint32_t bit) {
  const tovrel::WarningInfo* w = tovrel::WarningFor(bit);
  return w != nullptr ? w->text : nullptr;
}

TOVREL_API size_t TOVREL_GROUP_JSON(int form, const char* input, size_t length, char* json,
                                    size_t jsonSize) {
  // The grouping and its JSON are built inside ExplainJson, so a failed allocation returns 0
  // instead of throwing across the C interface.
  return ExplainJson(
      [&](std::string& text) {
        tovrel::Result result;
        const std::optional<tovrel::InputForm> textForm = TextForm(form);
        if (textForm) {
          tovrel::Group(*textForm, View(input, length), result);
        } else if (form == TOVREL_FORM_XML_FILE) {
          tovrel::GroupXmlFile(input, result);
        } else {
          // An unknown form gets the XML failure status and a message naming the number.
          result.status = kXmlFailure;
          result.message = UnknownForm(form);
        }
        tovrel::AppendJson(text, nullptr, result);
      },
      json, jsonSize);
}

TOVREL_API size_t TOVREL_EXPLAIN_JSON(int form, const char* input, size_t length, char* json,
                                      size_t jsonSize) {
  return ExplainJson(
      [&](std::string& text) {
        tovrel::Explanation e;
        ExplainAny(form, input, length, e);
        tovrel::AppendExplanationJson(text, nullptr, e);
      },
      json, jsonSize);
}

TOVREL_API size_t TOVREL_EXPLAIN_TEXT(int form, const char* input, size_t length, char* text,
                                      size_t textSize) {
  return ExplainJson(
      [&](std::string& out) {
        tovrel::Explanation e;
        ExplainAny(form, input, length, e);
        tovrel::AppendExplanationText(out, nullptr, e);
      },
      text, textSize);
}

TOVREL_API int TOVREL_ITEMS(const char* const* names, const char* const* values, size_t count,
                            char* cmg, int32_t* errorCode, char* motorScore, int32_t* cogScore,
                            int32_t* age, char* grouperVersion, char* programVersion) {
  // The output pointers are checked before anything is allocated or read.
  if (!tovrel::OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                            programVersion)) {
    return kNothingWritten;
  }
  try {
    tovrel::ItemList items;
    // NULL name or value arrays with a count give 99 before any output is written.
    if (!ItemPairs(names, values, count, items)) return kNothingWritten;
    tovrel::Result result;
    tovrel::GroupItems(items, result);
    const tovrel::Outputs& o = result.out;
    // Outputs are written only after the grouping is done, so an exception from the grouping
    // leaves the caller's buffers untouched.
    std::memcpy(cmg, o.cmg, sizeof o.cmg);
    *errorCode = o.errorCode;
    std::memcpy(motorScore, o.motorScore, sizeof o.motorScore);
    *cogScore = o.cogScore;
    *age = o.age;
    std::memcpy(grouperVersion, o.grouperVersion, sizeof o.grouperVersion);
    std::memcpy(programVersion, o.programVersion, sizeof o.programVersion);
    return result.status;
  } catch (...) {
    return kNothingWritten;  // out of memory
  }
}

TOVREL_API size_t TOVREL_EXPLAIN_ITEMS(const char* const* names, const char* const* values,
                                       size_t count, char* json, size_t jsonSize) {
  return ExplainJson(
      [&](std::string& text) {
        tovrel::ItemList items;
        tovrel::Explanation e;
        // Unreadable pairs still give an explanation rather than an empty text.
        if (ItemPairs(names, values, count, items)) {
          tovrel::ExplainItems(items, e);
        } else {
          tovrel::ExplainUnreadable(tovrel::InputForm::kItems, "No names or values given", e);
        }
        tovrel::AppendExplanationJson(text, nullptr, e);
      },
      json, jsonSize);
}

TOVREL_API size_t TOVREL_EXPLAIN(const char* record, char* json, size_t jsonSize) {
  return ExplainJson(
      [record](std::string& text) {
        // A NULL record is explained as an empty one, which reads as blank.
        tovrel::AppendExplainRecordJson(text, nullptr, record != nullptr ? record : "");
      },
      json, jsonSize);
}

TOVREL_API size_t TOVREL_TABLES_JSON(char* json, size_t jsonSize) {
  // The report text is appended whole, and the size protocol is the one ExplainJson gives.
  return ExplainJson([](std::string& text) { text += tovrel::TierTablesReportJson(); }, json, jsonSize);
}

TOVREL_API size_t TOVREL_EXPLAIN_XML(const char* xmlText, char* json, size_t jsonSize) {
  return ExplainJson(
      [xmlText](std::string& text) {
        // A NULL document reads as an empty one; a view of a null pointer
        // must never reach the byte functions.
        tovrel::AppendExplainXmlJson(text, nullptr,
                                     std::string_view(xmlText != nullptr ? xmlText : ""));
      },
      json, jsonSize);
}

TOVREL_API int TOVREL_XML_MSG(const char* xmlText, char* message, size_t messageSize,
                              char* cmg, int32_t* errorCode, char* motorScore,
                              int32_t* cogScore, int32_t* age, char* grouperVersion,
                              char* programVersion) {
  try {
    std::string line;
    const int status = tovrel::GroupXmlText(xmlText, line, cmg, errorCode, motorScore, cogScore,
                                            age, grouperVersion, programVersion);
    // The line is copied whatever the status; only running out of memory replaces it with a fixed
    // failure line and kXmlFailure.
    CopyMessage(line, message, messageSize);
    return status;
  } catch (...) {
    CopyMessage("Error in : Out of memory", message, messageSize);
    return kXmlFailure;
  }
}

TOVREL_API int TOVREL_XML_FILE_MSG(const char* fileName, char* message, size_t messageSize,
                                   char* cmg, int32_t* errorCode, char* motorScore,
                                   int32_t* cogScore, int32_t* age, char* grouperVersion,
                                   char* programVersion) {
  try {
    std::string line;
    const int status = tovrel::GroupXmlFile(fileName, line, cmg, errorCode, motorScore,
                                            cogScore, age, grouperVersion, programVersion);
    // As in TOVREL_XML_MSG, with the file-loading failure line when memory runs out.
    CopyMessage(line, message, messageSize);
    return status;
  } catch (...) {
    CopyMessage("Could not load xml file. Error=Out of memory. Exiting.", message, messageSize);
    return kXmlFailure;
  }
}

}  // extern "C"
