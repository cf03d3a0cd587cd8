/*
 * Turns a grouping trace into the sectioned, readable JSON that AppendExplanationReadableJson
 * writes. The result row comes first. A Writer then collects sections in the order they are added:
 * input, version, checks, motor and cognitive items, partition, tier, result. Each section is a
 * list of lines, and each line holds its text, a state and, when it concerns one field, that
 * field's name. Small helpers turn trace values into words: tenths as points, eight-digit dates as
 * YYYY-MM-DD, and input bytes quoted and escaped. The result's warnings are placed last, each into
 * the section its code names, or into input when that section is absent.
 */
#include "explain_readable.h"

#include <cstring>
#include <deque>
#include <vector>

#include "answers.h"
#include "partition_tables.h"
#include "record.h"
#include "rules.h"
#include "tier_tables.h"
#include "tovrel_xml.h"

namespace tovrel {
namespace {

// Any letter other than A to D, such as a blank, gives "unknown tier" rather than failing.
const char* TierName(char letter) {
  switch (letter) {
    case 'A': return "no comorbidity tier";
    case 'B': return "tier 1";
    case 'C': return "tier 2";
    case 'D': return "tier 3";
  }
  return "unknown tier";
}

// Decimal text of a number, used wherever the account shows a plain integer.
std::string Num(long value) { return std::to_string(value); }

// Tenths of a point as points: 348 -> "34.8".
std::string Points(long tenths) {
  // The sign is taken off before dividing, because C++ division truncates toward zero. -5 would
  // otherwise print as "0.-5"; this way it gives "-", then 5 gives "0.5", so "-0.5".
  std::string out = tenths < 0 ? "-" : "";
  if (tenths < 0) tenths = -tenths;
  return out + Num(tenths / 10) + "." + Num(tenths % 10);
}

// Input bytes in double quotes, escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  AppendEscapedBytes(out, text);
  out += '"';
  return out;
}

// A date read as a number: YYYY-MM-DD when it has eight digits.
std::string Date(long value) {
  // Only numbers with exactly eight digits are split into year, month and day; 12345678 gives
  // "1234-56-78". Anything shorter or longer, such as 0, stays a plain number.
  if (value < 10000000 || value > 99999999) return Num(value);
  const std::string d = Num(value);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// A date as it stands in its field.
std::string DateText(std::string_view text) {
  // The text is reformatted only when it is exactly eight ASCII digits. A field with a blank or
  // any other byte is shown quoted and escaped, so nothing unreadable reaches the output.
  bool digits = text.size() == 8;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) return Quoted(text);
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" +
         std::string(text.substr(6, 2));
}

// "eating" for "FIM motor: eating": the item's own name.
std::string ItemTitle(int row) {
  // The rfind(prefix, 0) == 0 test checks whether the meaning starts with the prefix. A meaning
  // with none of the three prefixes is returned whole.
  std::string meaning = kItemDocs[row].meaning;
  for (const char* prefix : {"FIM motor: ", "FIM cognitive: ", "GG admission performance: "}) {
    if (meaning.rfind(prefix, 0) == 0) return meaning.substr(std::strlen(prefix));
  }
  return meaning;
}

// Names the kind of comorbidity table for the skip and tier lines; any other kind falls back to
// "table".
const char* KindText(const TierTable& table) {
  switch (table.kind) {
    case TableKind::kSingle: return "single-code table";
    case TableKind::kPair: return "code-pair table";
    case TableKind::kSecondary: return "secondary-code table";
  }
  return "table";
}

// One sentence of the account. The state is one of "passed", "failed", "info" or "warning". The
// item pointer is not owned: it points into the item table or into the Explanation, and must stay
// valid until Writer::Json runs.
struct Line {
  std::string text;
  const char* state;
  const char* item;  // null: about no single item
};

struct Section {
  const char* id;
  std::string title;
  std::vector<Line> lines;
};

// Collects sections in the order they are added and writes them as the "sections" array.
class Writer {
 public:
  Section& Add(const char* id, std::string title) {
    sections_.push_back(Section{id, std::move(title), {}});
    return sections_.back();
  }
  // Finds the first section whose id matches by string content, or returns null when no such
  // section has been added yet. Warnings then fall back to the input section.
  Section* Find(const char* id) {
    for (Section& s : sections_) {
      if (std::strcmp(s.id, id) == 0) return &s;
    }
    return nullptr;
  }
  // A section that was added but got no lines is left out of the output entirely, so its id never
  // appears. Commas go only between written entries.
  void Json(std::string& out) const {
    out += "\"sections\":[";
    bool firstSection = true;
    for (const Section& s : sections_) {
      if (s.lines.empty()) continue;
      if (!firstSection) out += ',';
      firstSection = false;
      out += "{\"id\":";
      AppendJsonString(out, s.id);
      out += ",\"title\":";
      AppendJsonString(out, s.title);
      out += ",\"lines\":[";
      bool first = true;
      for (const Line& l : s.lines) {
        if (!first) out += ',';
        first = false;
        out += "{\"text\":";
        AppendJsonString(out, l.text);
        out += ",\"state\":";
        AppendJsonString(out, l.state);
        out += ",\"item\":";
        if (l.item == nullptr) out += "null";
        else AppendJsonString(out, l.item);
        out += '}';
      }
      out += "]}";
    }
    out += ']';
  }

 private:
  std::deque<Section> sections_;  // references stay valid as sections are added
};

// The field name of an item row, as the "item" of a line and as the lead word of an item sentence.
const char* Name(int row) { return iTems[row].name; }

// Ends a failing check's sentence with the status that CheckStatus assigns to that check.
std::string Failed(Check check) { return ": not grouped (status " + Num(CheckStatus(check)) + ")."; }

// Writes one sentence for a check, and `passed` picks both the wording and the state. Each check
// names the field it reads, except the age limit, which rests on two dates and names no single
// item.
void CheckLines(Section& s, const GroupingTrace& t, Check check, bool passed) {
  const char* state = passed ? "passed" : "failed";
  std::string text;
  const char* item = nullptr;
  switch (check) {
    case Check::kSystemCode: {
      item = Name(kAsmtSysCd);
      text = "System code " + Quoted(t.systemCodeSqueezed);
      // The raw code is also shown when it does not begin with the squeezed code. For example, "A
      // B" squeezed to "AB" differs in its first two bytes, so the note is added. "AB" followed by
      // trailing blanks matches and gets no note.
      if (std::strncmp(t.systemCode, t.systemCodeSqueezed, std::strlen(t.systemCodeSqueezed)) != 0) {
        text += " (" + Quoted(t.systemCode) + " without its blanks)";
      }
      text += passed ? std::string(" is ") + kSystemCode + "." : std::string(" is not ") + kSystemCode + Failed(check);
      break;
    }
    case Check::kTransactionType:
      item = Name(kTransTypeCd);
      text = "Transaction type " + Quoted(std::string_view(&t.transactionType, 1)) +
             (passed ? " is not 3, a deletion." : " is 3, a deletion" + Failed(check));
      break;
    case Check::kDischargeDate:
      item = Name(kR40);
      text = "Discharge date " + Date(t.dischargeDate) + (passed ? " is on or after " : " is before ") +
             Date(kFirstDischargeDate) + (passed ? "." : Failed(check));
      break;
    case Check::kBirthYear: {
      item = Name(kR6);
      // The admission year is taken as the first four bytes of the admission text.
      const std::string year = Quoted(std::string_view(t.admission, 4));
      // The birth date counts as blank when it holds a space or has fewer than eight characters.
      // On a pass, this decides whether the sentence says the blank was let through.
      const bool blank = std::strchr(t.birthRead, ' ') != nullptr || std::strlen(t.birthRead) < 8;
      text = "Birth date " + Quoted(t.birthRead) +
             (!passed  ? " has a blank and is in the admission year " + year + Failed(check)
              : blank ? " has a blank, but is not in the admission year " + year + "."
                      : " has no blank.");
      break;
    }
    case Check::kDateOrder:
      item = Name(kR12);
      text = "Admission date " + Date(t.admissionValue) + (passed ? " is not before" : " is before") +
             " the birth date " + Date(t.birthValue) + (passed ? "." : Failed(check));
      break;
    case Check::kAgeLimit:
      text = "Age " + Num(t.age) + (passed ? " is at most " : " is over ") + Num(kMaxAge) +
             (passed ? "." : Failed(check));
      break;
    case Check::kImpairmentGroup: {
      item = Name(kR21A);
      text = "Impairment group " + Quoted(t.impairmentCode);
      // Trailing blanks are trimmed from the raw read before comparing. The raw read is shown only
      // when it is not two blanks followed by exactly the code, so the reader sees where the code
      // was taken from.
      std::string read = t.impairmentRead;
      while (!read.empty() && read.back() == ' ') read.pop_back();
      if (read.size() < 2 || read.compare(0, 2, "  ") != 0 || read.substr(2) != t.impairmentCode) {
        text += " (read from characters 3 to 9 of " + Quoted(t.impairmentRead) + ")";
      }
      text += passed ? " is row " + Num(t.impairmentRow) + " of the impairment table: RIC " + t.ric + "."
                     : " is in no row of the impairment table" + Failed(check);
      break;
    }
  }
  s.lines.push_back(Line{text, state, item});
}

// Builds one item sentence: the field name and title, the rating as given with its meaning, and
// what it counts. For FIM motor items, the weight and the weighted count are added. The meaning
// comes from the answer table that matches the form and the row.
void ItemLine(Section& s, const GroupingTrace& t, const ItemTrace& it) {
  const int row = it.item;
  std::string text = std::string(Name(row)) + " " + ItemTitle(row) + ": ";
  std::string raw = it.raw;
  bool blank = true;
  // An empty raw value also counts as blank, because the loop never clears the flag.
  for (char c : raw) blank = blank && c == ' ';
  const char* meaning = nullptr;
  // A FIM "00" reads as 0, which the trace tells as not rated.
  if (t.form == Form::kFim) meaning = it.read == 0 ? nullptr : MeaningOfRead(kFimAnswers, it.read);
  else if (row == kH0350) meaning = MeaningOfRead(kBladderAnswers, it.read);
  else if (row == kH0400) meaning = MeaningOfRead(kBowelAnswers, it.read);
  else meaning = MeaningOfRead(kGgAnswers, it.read);
  if (blank) {
    text += "blank";
  } else {
    text += Quoted(raw);
    if (meaning != nullptr) text += std::string(" ") + meaning;
    else if (t.form == Form::kFim && it.read == 0) text += " not rated";
  }
  text += ", counts " + Num(it.counted);
  if (t.form == Form::kFim && !it.cognitive) {
    // Weight and product are both in tenths. For example, counted 5 with weight 12 shows the
    // weight as 1.2 and the product 60 as 6.0.
    text += ", weighted \xC3\x97" + Points(it.weight) + " = " + Points(static_cast<long>(it.counted) * it.weight);
  }
  text += '.';
  // A non-blank rating with no meaning in its answer table, apart from the FIM rating read as 0,
  // is flagged with the "warning" state.
  const bool odd = !blank && meaning == nullptr && !(t.form == Form::kFim && it.read == 0);
  if (odd) text += " That is no answer the instrument has; it is read as " + Num(it.read) + ".";
  s.lines.push_back(Line{text, odd ? "warning" : "info", Name(row)});
}

// Writes the case-mix group line. Partition row 0 means no row matched: the line then fails and
// lists only the looked-up values, while still naming the CMG code from the trace.
void PartitionLine(Section& s, const GroupingTrace& t) {
  const bool fim = t.form == Form::kFim;
  const char* table = fim ? "FIM" : "GG";
  const PartitionBounds* b = nullptr;
  // Bounds are indexed by the partition row itself, so row 0 is never used as a real row.
  if (t.partitionRow != 0) b = fim ? &kFimIndex.bounds[t.partitionRow] : &kGgIndex.bounds[t.partitionRow];
  // The lookup motor score is formatted as tenths of a point. The cognitive score appears only for
  // the FIM form.
  std::string values = "RIC " + std::string(t.ric) + ", motor score " + Points(t.lookupMotor);
  if (fim) values += ", cognitive score " + Num(t.cogTotal);
  values += ", age " + Num(t.age);
  if (b == nullptr) {
    s.lines.push_back(Line{"No row of the " + std::string(table) + " partition table for " + values +
                               ": CMG " + t.cmgCode + ".",
                           "failed", nullptr});
    return;
  }
  std::string bands = "motor score " + Points(b->motorLow) + " to " + Points(b->motorHigh);
  // Cognitive and age bands are shown only when the row actually constrains them.
  if (b->hasCog) bands += ", cognitive score " + Num(b->cogLow) + " to " + Num(b->cogHigh);
  if (b->hasAge) bands += ", age " + Num(b->ageLow) + " to " + Num(b->ageHigh);
  s.lines.push_back(Line{values + " fall in row " + Num(t.partitionRow) + " of the " + table +
                             " partition table (" + bands + "): CMG " + t.cmgCode + ".",
                         "passed", nullptr});
}

// The nth comorbidity field's name, followed by its code quoted and escaped.
std::string CodeText(const GroupingTrace& t, int index) {
  return std::string(Name(ComorbidityItem(index))) + " " + Quoted(t.codes[index]);
}

// When the tier step did not run, a fixed tier-A line is written. Otherwise the lines are, in
// order: the codes read, the skipped rows, and the tier with the code (or code pair) and table row
// that decided it.
void TierLines(Section& s, const GroupingTrace& t) {
  const TierDetail& d = t.tierDetail;
  if (!t.tierRun) {
    s.lines.push_back(Line{"The discharge date selects no grouper version, so no code is looked up: tier A.",
                           "info", nullptr});
    return;
  }
  std::string present;
  int count = 0;
  for (int i = 0; i < d.codesRead; ++i) {
    // Empty code cells are left out of the list, but they still count in the range of fields read.
    if (t.codes[i][0] == '\0') continue;
    present += (count++ == 0 ? "" : ", ") + CodeText(t, i);
  }
  std::string read = "The tier step reads " + Num(d.codesRead) + " code" + (d.codesRead == 1 ? "" : "s");
  if (d.codesRead > 0) {
    read += " (" + std::string(Name(ComorbidityItem(0))) +
            (d.codesRead > 1 ? std::string(" to ") + Name(ComorbidityItem(d.codesRead - 1)) : std::string()) + ")";
  }
  read += count == 0 ? "; none is filled in." : ": " + present + ".";
  s.lines.push_back(Line{read, "info", nullptr});
  // The trace stores at most kMaxTierSkips skips while still counting all of them. The rest are
  // summed up in one line; for example, 7 skips with 5 kept adds "2 more rows were skipped."
  const int kept = d.skipCount < kMaxTierSkips ? d.skipCount : kMaxTierSkips;
  for (int i = 0; i < kept; ++i) {
    const TierSkip& k = d.skips[i];
    std::string text = "Skipped: " + CodeText(t, k.codeIndex) + " is in row " + Num(k.row) + " of " +
                       KindText(*k.table) + " " + k.table->name + ", but " +
                       (k.reason == TierSkipReason::kRicExcluded ? "its RIC list leaves out RIC "
                                                                 : "a code pair blocks it for RIC ") +
                       t.ric + ".";
    s.lines.push_back(Line{text, "info", Name(ComorbidityItem(k.codeIndex))});
  }
  if (d.skipCount > kept) {
    s.lines.push_back(Line{Num(d.skipCount - kept) + " more rows were skipped.", "info", nullptr});
  }
  std::string text = std::string("Tier ") + t.tier + " (" + TierName(t.tier) + ")";
  // With no deciding table, no code qualified, and the tier letter stands without a code.
  if (d.table == nullptr) {
    s.lines.push_back(Line{text + ": no code qualifies.", "info", nullptr});
    return;
  }
  text += ": " + CodeText(t, d.codeIndex);
  // Table rows are numbered from 1, so the pair that decided is pairs[row - 1]. Its second code
  // joins the sentence, and the verb changes to the plural.
  if (d.stage == TierStage::kPair) text += " with " + Quoted(d.table->pairs[d.row - 1].code2);
  text += (d.stage == TierStage::kPair ? " qualify" : " qualifies") + std::string(" in row ") + Num(d.row) +
          " of " + KindText(*d.table) + " " + d.table->name + ".";
  s.lines.push_back(Line{text, "passed", Name(ComorbidityItem(d.codeIndex))});
}

// The section a warning concerns, by its code.
const char* WarningSection(const std::string& code) {
  if (code == "tier_uncertain" || code == "tier_table_invalid" || code == "tier_row_inferred" ||
      code == "code_form")
    return "tier";
  if (code == "impairment_group_shifted") return "checks";
  return "input";
}

// Title of the input section, and the subject of the could-not-be-read line; any other form reads
// as "The input".
const char* InputTitle(InputForm form) {
  switch (form) {
    case InputForm::kRecord: return "The record";
    case InputForm::kXml: return "The XML document";
    case InputForm::kItems: return "The items";
  }
  return "The input";
}

}  // namespace

// The result row is written first, without a location, and the sections follow in one object.
// Sections are added in a fixed order and only when their step applies, and Writer::Json then
// drops any that stayed empty.
void AppendExplanationReadableJson(std::string& out, const Explanation& e) {
  out += "{\"result\":";
  AppendJson(out, nullptr, e.result);
  out += ',';
  Writer w;
  // The input section is added first so that it leads, and it stays as the fallback for warnings
  // with no other home.
  Section& input = w.Add("input", InputTitle(e.form));
  // An untraced explanation gets only the failure line, any filled values, the warnings and the
  // result.
  if (!e.traced) {
    input.lines.push_back(Line{std::string(InputTitle(e.form)) + " could not be read: " + e.result.message,
                               "failed", nullptr});
  }
  for (const FilledValue& f : e.filled) {
    input.lines.push_back(Line{FilledValueText(f) + ".", "info", f.name.c_str()});
  }
  const GroupingTrace& t = e.trace;
  if (e.traced) {
    Section& version = w.Add("version", "Grouper version");
    if (t.version == kNoVersion) {
      version.lines.push_back(Line{"Discharge date " + DateText(t.dischargeText) + " selects no grouper version.",
                                   "info", Name(kR40)});
    } else {
      // A version whose start date falls after kLastFimDate scores Section GG items, and any
      // earlier one scores FIM items.
      const bool gg = kVersions[t.version].from > kLastFimDate;
      version.lines.push_back(Line{"Discharge date " + DateText(t.dischargeText) + " selects grouper version " +
                                       kVersions[t.version].text + ": " +
                                       (gg ? "the Section GG items score." : "the FIM items score."),
                                   "info", Name(kR40)});
    }
    Section& checks = w.Add("checks", "Checks");
    for (int i = 0; i < t.checkCount; ++i) {
      const Check check = t.checks[i];
      // The trace stops at the first failed check, so only the last recorded check can fail. With
      // 3 checks and lastCheckFailed set, checks 0 and 1 pass and check 2 fails.
      const bool passed = i + 1 < t.checkCount || !t.lastCheckFailed;
      // Before the date-order sentence, a note says which parts of the birth date were left blank
      // and defaulted, so that the date used can be traced.
      if (check == Check::kDateOrder && (t.monthDefaulted || t.dayDefaulted)) {
        checks.lines.push_back(Line{"Birth date " + Quoted(t.birthRead) + " is read as " + DateText(t.birthUsed) +
                                        (t.monthDefaulted && t.dayDefaulted ? ": month and day left blank."
                                         : t.monthDefaulted                 ? ": month left blank."
                                                                            : ": day left blank."),
                                    "info", Name(kR6)});
      }
      // The computed age, with the dates it came from, is placed just before the age-limit
      // sentence.
      if (check == Check::kAgeLimit) {
        checks.lines.push_back(Line{"Age at admission: " + Num(t.age) + " years (admission " +
                                        DateText(t.admission) + ", birth " + DateText(t.birthUsed) + ").",
                                    "info", nullptr});
      }
      CheckLines(checks, t, check, passed);
    }
    // Item sections appear only when a form was chosen, that is, when the checks reached scoring.
    if (t.form != Form::kNone) {
      const bool fim = t.form == Form::kFim;
      Section& motor = w.Add("motor", fim ? "FIM motor items" : "Section GG motor items");
      // Only the FIM form has a cognitive section, and it is added right after motor. For Section
      // GG, every item goes to the motor section.
      Section* cognitive = fim ? &w.Add("cognitive", "FIM cognitive items") : nullptr;
      for (int i = 0; i < t.itemCount; ++i) {
        ItemLine(t.items[i].cognitive && cognitive != nullptr ? *cognitive : motor, t, t.items[i]);
      }
      if (fim) {
        motor.lines.push_back(Line{"Motor score " + Points(t.motorTotal) + ": the weighted counts added up.",
                                   "info", nullptr});
        cognitive->lines.push_back(Line{"Cognitive score " + Num(t.cogTotal) + ": the counts added up.",
                                        "info", nullptr});
      } else {
        motor.lines.push_back(Line{"Motor score " + Num(t.motorTotal) + ": the counts added up.", "info", nullptr});
      }
    }
    // The partition and tier sections are added only when their steps ran or read codes, so a
    // missing section means that step never took place.
    if (t.partitionRun) PartitionLine(w.Add("partition", "Case-mix group"), t);
    if (t.codesRead) TierLines(w.Add("tier", "Comorbidity tier"), t);
  }
  // Warnings are placed after every section exists, so Find can reach the right one; each goes at
  // the end of its section's lines.
  for (const Warning& warning : AllWarnings(e.result)) {
    Section* s = w.Find(WarningSection(warning.code));
    if (s == nullptr) s = &input;
    // The one warning about a single item stands by it.
    s->lines.push_back(Line{warning.text, "warning", warning.code == "impairment_group_shifted" ? Name(kR21A) : nullptr});
  }
  Section& result = w.Add("result", "Result");
  // Both ungrouped results and grouped results with a nonzero status are reported as failed. Only
  // status 0 gets the CMG line, whose first character is read as the tier letter and the rest as
  // the case-mix group.
  if (!e.result.grouped) {
    result.lines.push_back(Line{"Not grouped: status " + Num(e.result.status) + ".", "failed", nullptr});
  } else if (e.result.status == 0) {
    result.lines.push_back(Line{std::string("CMG ") + e.result.out.cmg + ": tier " + e.result.out.cmg[0] + " (" +
                                    TierName(e.result.out.cmg[0]) + ") and case-mix group " +
                                    (e.result.out.cmg + 1) + ".",
                                "passed", nullptr});
  } else {
    result.lines.push_back(Line{"Not grouped: status " + Num(e.result.status) + ".", "failed", nullptr});
  }
  w.Json(out);
  out += '}';
}

}  // namespace tovrel
