/*
 * Runs the grouper into a Result and writes Results as CSV or JSON rows. Records arrive as
 * terminated text or as views. GroupWithWarnings resets the result, seeds its warning bits with
 * those found in the record text, runs GroupChecked, and then records code-form fixes when that
 * bit is set. XML documents are first built into a working record; a failed build gives status
 * kXmlFailure with a readable message. Both row writers emit every output column, empty or null
 * when the grouper did not run, and list warnings through ForEachWarning.
 */
#include "result.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "item_form.h"
#include "record.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "xml_record.h"

namespace tovrel {
namespace {

// grouped is derived from the status: only kXmlFailure means the grouper never produced outputs.
void Run(Result& result, int status) {
  result.status = status;
  result.grouped = status != kXmlFailure;
}

// The failure line as a message for people (ReadableXmlMessage).
void TakeMessage(std::string& message, Result& result) {
  result.message = ReadableXmlMessage(message);
}

template <typename T>
void AppendNumber(std::string& out, T value) {
  // 24 bytes hold the decimal text of any 64-bit integer with its sign. to_chars writes no
  // terminator, so only the bytes up to done.ptr are appended.
  char buffer[24];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<size_t>(done.ptr - buffer));
}

// A byte as PrintableName shows it between single quotes.
char ShownInQuotes(char c) { return (c >= 0x20 && c < 0x7f && c != '\'') ? c : '?'; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s) {
  // Accepts only well-formed UTF-8. C0, C1 and F5 and above are refused as lead bytes. E0 needs a
  // second byte of A0 or more (no overlong forms), ED stops at 9F (no surrogates), F0 starts at
  // 90, and F4 stops at 8F (nothing above U+10FFFF). For example, "\xC3\xA9" gives 2 and
  // "\xED\xA0\x80" gives 0. `s` must not be empty.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid.
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

namespace {

// Seeds warningBits with the text warnings so GroupChecked adds its own to them. NoteCodeForms
// runs afterwards because it reads a bit that GroupChecked may set.
void GroupWithWarnings(const char* record, std::uint32_t textWarnings, Result& result) {
  result.message.clear();
  result.warnings.clear();
  result.warningBits = textWarnings;
  Outputs& o = result.out;
  Run(result, tovrel::GroupChecked(record, o.cmg, &o.errorCode, o.motorScore, &o.cogScore, &o.age,
                           o.grouperVersion, o.programVersion, &result.warningBits));
  NoteCodeForms(record, result);
}

}  // namespace

void GroupRecord(const char* record, Result& result) {
  // A terminated text: its length is known without reading past it.
  const size_t length = record == nullptr ? 0 : strnlen(record, kRecordLength + 1);
  GroupWithWarnings(record, RecordTextWarnings(record, length), result);
}

void GroupRecord(std::string_view record, Result& result) {
  // An empty view may hold a null pointer, which no byte function may get.
  if (record.empty()) record = std::string_view("", 0);
  const std::uint32_t textWarnings = RecordTextWarnings(record.data(), record.size());
  // A view longer than the grouper reads, or one holding a NUL, needs no copy: the grouper's read
  // stays inside the view either way.
  if (record.size() > static_cast<size_t>(kRecordReadLength) ||
      std::memchr(record.data(), '\0', record.size()) != nullptr) {
    GroupWithWarnings(record.data(), textWarnings, result);  // read no further than the text
    return;
  }
  // Shorter than the grouper reads and not terminated: copy it first.
  char copy[kRecordReadLength + 1];
  // Here size is at most kRecordReadLength, so the copy and its terminator fit in the buffer.
  std::memcpy(copy, record.data(), record.size());
  copy[record.size()] = '\0';
  GroupWithWarnings(copy, textWarnings, result);
}

void NoteCodeForms(const char* record, Result& result) {
  // The count stays 0 unless the code-form bit is set. Only then does CodeFormFixes fill codeForms
  // and give their number.
  result.codeFormCount =
      (result.warningBits & kWarnCodeForm) ? CodeFormFixes(record, result.codeForms) : 0;
}

// Writes into the caller's fixed buffer and silently cuts at kCodeFormTextSize, without a
// terminator. The returned view points into `buffer`, so the buffer must outlive it. With three
// fixes, joint gives "", ", " and " and ", which reads as "A 'x', B 'y' and C 'z' match ..., the
// tables write them 'x1', 'y1' and 'z1'".
std::string_view CodeFormText(const Result& result, char (&buffer)[kCodeFormTextSize]) {
  size_t length = 0;
  const auto add = [&](std::string_view text) {
    const size_t n = std::min(text.size(), kCodeFormTextSize - length);
    std::memcpy(buffer + length, text.data(), n);
    length += n;
  };
  const int n = result.codeFormCount;
  const auto joint = [&](int i) { return i == 0 ? "" : i + 1 == n ? " and " : ", "; };
  for (int i = 0; i < n; ++i) {
    add(joint(i));
    add(iTems[ComorbidityItem(result.codeForms[i].position)].name);
    add(" '");
    // Each written byte goes through ShownInQuotes, so quotes and non-printable bytes show as '?'.
    for (const char* c = result.codeForms[i].written; *c != '\0'; ++c) {
      const char shown = ShownInQuotes(*c);
      add(std::string_view(&shown, 1));
    }
    add("'");
  }
  // One fix takes the singular verb; more than one takes the plural.
  add(n == 1 ? " matches no tier table row as written; the tables write it "
             : " match no tier table row as written; the tables write them ");
  for (int i = 0; i < n; ++i) {
    add(joint(i));
    add("'");
    add(result.codeForms[i].table);
    add("'");
  }
  return std::string_view(buffer, length);
}

std::optional<bool> Result::TierCertain() const {
  // Empty when there is no tier. Otherwise the tier is certain unless the uncertain bit is set.
  if (!Tier()) return std::nullopt;
  return (warningBits & kWarnTierUncertain) == 0;
}

std::vector<Warning> AllWarnings(const Result& result) {
  std::vector<Warning> all;
  // Collects the warnings in the same order the rows list them.
  ForEachWarning(result, [&](std::string_view code, std::string_view text) {
    all.push_back(Warning{std::string(code), std::string(text)});
  });
  return all;
}

void AppendItemWarnings(const ItemNotes& notes, std::vector<Warning>& out) {
  // Warnings come grouped by kind, in this order: unknown, duplicate, NUL, then runs-on. Within
  // each kind they keep the order in which the notes were taken.
  for (const std::string& name : notes.unknown) out.push_back(UnknownItem(name));
  for (const std::string& name : notes.repeated) out.push_back(DuplicateItem(name));
  for (const std::string& name : notes.nul) out.push_back(NulInValue(name));
  for (const WideValue& w : notes.wide) out.push_back(ValueRunsOn(w.name, w.length, w.width));
}

Warning DuplicateItem(std::string_view name) {
  return Warning{"duplicate_item",
                 "'" + PrintableName(name) + "' is given more than once; the last value was used"};
}

Warning NulInValue(std::string_view name) {
  return Warning{"nul_in_value", "the value of '" + PrintableName(name) +
                                     "' holds a NUL byte; what follows it was not read"};
}

std::string FilledValueText(const FilledValue& filled) {
  // Covers two cases: an R21A value read after its two leading blanks, or a comorbidity code
  // rewritten in its tier-table form.
  const std::string head = PrintableName(filled.name) + " '" + PrintableName(filled.given) + "' was read ";
  if (filled.lead) return head + "after two blanks, where the impairment group stands";
  return head + "as '" + PrintableName(filled.written) + "', as the tier tables write it";
}

Warning ValueRunsOn(std::string_view name, size_t length, int width) {
  return Warning{"value_runs_on", "the value of '" + PrintableName(name) + "' has " +
                                      std::to_string(length) + " characters; its field has " +
                                      std::to_string(width) +
                                      ", so the rest was written over the fields after it"};
}

std::string PrintableName(std::string_view name) {
  std::string text;
  for (char c : name.substr(0, 64)) text += ShownInQuotes(c);
  return text;
}

Warning UnknownItem(std::string_view name) {
  return Warning{"unknown_item", "'" + PrintableName(name) + "' is not an item; its value was not used"};
}

namespace {

// Groups the record a document built, or reports why there is none; the
// elements that are no item and the texts that run on become warnings.
void GroupBuilt(int built, const WorkingRecord& record, std::string& message,
                const ItemNotes& notes, Result& result) {
  // Outputs and warnings are reset first, so a failed build leaves no stale outputs. On a failure
  // the item notes are dropped and only the message is kept.
  result.out = Outputs{};
  result.warnings.clear();
  result.warningBits = 0;
  if (built != 0) {
    result.status = kXmlFailure;
    result.grouped = false;
    TakeMessage(message, result);
    return;
  }
  // The item notes are added after the grouper's warnings, in the same order GroupItems uses.
  GroupRecord(record.data(), result);
  AppendItemWarnings(notes, result.warnings);
}

}  // namespace

void GroupXmlText(std::string_view document, Result& result) {
  WorkingRecord record;
  std::string message;
  ItemNotes notes;
  // A non-zero result means the document could not be built into a record.
  const int built = BuildRecordFromXmlBytes(document, record, message, &notes);
  GroupBuilt(built, record, message, notes, result);
}

void GroupXmlFile(const char* fileName, Result& result) {
  WorkingRecord record;
  std::string message;
  ItemNotes notes;
  const int built = BuildRecordFromXmlFile(fileName, record, message, &notes);
  GroupBuilt(built, record, message, notes, result);
}

void AppendCsvField(std::string& out, std::string_view text) {
  // The field is quoted only when it holds a comma, a quote, CR or LF. Inside the quotes each
  // quote is doubled, so a"b is written as "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else {
          const size_t n = Utf8Length(text);
          if (n == 0) {
            out += "\\ufffd";
          } else {
            out.append(text.substr(0, n));
            // Drops n - 1 bytes here because the loop's end drops the last one.
            text.remove_prefix(n - 1);
          }
        }
    }
    text.remove_prefix(1);
  }
  out += '"';
}

namespace {

// The names of the row's own columns. IsRowColumn checks a key column's name against them.
constexpr const char* kRowColumns[] = {"file",  "line", "status",          "cmg",
                                       "motor_score", "cog_score", "age", "grouper_version",
                                       "program_version", "tier_certain", "message", "warnings"};

// The codes, separated by ";" (codes need no quoting).
void AppendCsvWarnings(std::string& out, const Result& r) {
  // Only the codes are written; the warning texts appear only in JSON rows.
  bool first = true;
  ForEachWarning(r, [&](std::string_view code, std::string_view) {
    if (!first) out += ';';
    out.append(code);
    first = false;
  });
}

// The fields follow AppendCsvHeader's order: file, line, the key values, status, the outputs,
// tier_certain, then warnings. Only the key values are written, so RowKeys must come in the same
// order as the header's keyColumns. line is empty when absent.
void AppendCsvRow(std::string& out, const Location& where, const Result& r, const RowKeys* keys) {
  AppendCsvField(out, where.file);
  out += ',';
  if (where.line) AppendNumber(out, *where.line);
  out += ',';
  if (keys != nullptr) {
    for (const auto& [column, value] : *keys) {
      AppendCsvField(out, value);
      out += ',';
    }
  }
  AppendNumber(out, r.status);
  // Every column is written, empty where the grouper never ran, so that each
  // row has as many fields as the header.
  const Outputs& o = r.out;
  const auto field = [&](auto write) {
    out += ',';
    if (r.grouped) write();
  };
  field([&] { AppendCsvField(out, o.cmg); });
  field([&] { AppendCsvField(out, o.motorScore); });
  field([&] { AppendNumber(out, o.cogScore); });
  field([&] { AppendNumber(out, o.age); });
  field([&] { AppendCsvField(out, o.grouperVersion); });
  field([&] { AppendCsvField(out, o.programVersion); });
  out += ',';
  // tier_certain is left empty when there is no tier, whether or not the grouper ran.
  if (const std::optional<bool> certain = r.TierCertain()) out += *certain ? "true" : "false";
  out += ',';
  AppendCsvWarnings(out, r);
  out += '\n';
}

void AppendJsonRow(std::string& out, const Location& where, const Result& r, const RowKeys* keys) {
  // With keys, the result object is built without a location. Its leading '{' is then dropped and
  // the rest appended after the location and the key pairs, giving for example
  // {"file":"a","line":3,"site":"x","status":0,...}.
  if (keys == nullptr || keys->empty()) {
    AppendJson(out, &where, r);
    return;
  }
  // The location and the keys, then the result's own keys.
  std::string row;
  AppendJson(row, nullptr, r);
  out += '{';
  AppendJsonLocation(out, where);
  for (const auto& [column, value] : *keys) {
    AppendJsonString(out, column);
    out += ':';
    AppendJsonString(out, value);
    out += ',';
  }
  out.append(row, 1, std::string::npos);
}

}  // namespace

void AppendCsvRow(std::string& out, const Location& where, const Result& result) {
  AppendCsvRow(out, where, result, nullptr);
}

bool IsRowColumn(std::string_view name) {
  for (const char* column : kRowColumns) {
    if (name == column) return true;
  }
  return false;
}

void AppendCsvHeader(std::string& out) { AppendCsvHeader(out, {}); }

void AppendCsvHeader(std::string& out, const std::vector<std::string>& keyColumns) {
  out += "file,line,";
  for (const std::string& column : keyColumns) {
    AppendCsvField(out, column);
    out += ',';
  }
  out += "status,cmg,motor_score,cog_score,age,grouper_version,program_version,tier_certain,"
         "warnings\n";
}

// Ends with a comma, since "status" always follows.
void AppendJsonLocation(std::string& out, const Location& where) {
  out += "\"file\":";
  AppendJsonString(out, where.file);
  out += ",\"line\":";
  if (where.line) AppendNumber(out, *where.line);
  else out += "null";
  out += ',';
}

// Outputs are null when the grouper did not run. message appears only when it is non-empty.
// warnings is always an array, which may be empty.
void AppendJson(std::string& out, const Location* where, const Result& r) {
  out += '{';
  if (where != nullptr) AppendJsonLocation(out, *where);
  out += "\"status\":";
  AppendNumber(out, r.status);
  const Outputs& o = r.out;
  const auto text = [&](const char* key, const char* value) {
    out += key;
    if (r.grouped) AppendJsonString(out, value);
    else out += "null";
  };
  const auto number = [&](const char* key, int32_t value) {
    out += key;
    if (r.grouped) AppendNumber(out, value);
    else out += "null";
  };
  text(",\"cmg\":", o.cmg);
  text(",\"motor_score\":", o.motorScore);
  number(",\"cog_score\":", o.cogScore);
  number(",\"age\":", o.age);
  text(",\"grouper_version\":", o.grouperVersion);
  text(",\"program_version\":", o.programVersion);
  out += ",\"tier_certain\":";
  const std::optional<bool> certain = r.TierCertain();
  // null when there is no tier, otherwise true or false.
  out += !certain ? "null" : *certain ? "true" : "false";
  if (!r.message.empty()) {
    out += ",\"message\":";
    AppendJsonString(out, r.message);
  }
  out += ",\"warnings\":[";
  bool first = true;
  ForEachWarning(r, [&](std::string_view code, std::string_view text) {
    if (!first) out += ',';
    first = false;
    out += "{\"code\":";
    AppendJsonString(out, code);
    out += ",\"text\":";
    AppendJsonString(out, text);
    out += '}';
  });
  out += "]}";
}

void AppendRow(std::string& out, Format format, const Location& where, const Result& result,
               const RowKeys* keys) {
  // AppendJsonRow adds no line end of its own, so one is added here; a CSV row ends its own line.
  if (format == Format::kCsv) {
    AppendCsvRow(out, where, result, keys);
  } else {
    AppendJsonRow(out, where, result, keys);
    out += '\n';
  }
}

}  // namespace tovrel
