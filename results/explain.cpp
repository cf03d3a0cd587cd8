/*
 * Explains how a record was grouped by turning the trace kept during grouping into JSON or
 * readable text. The Explain functions fill an Explanation: ExplainRecord runs the traced grouping
 * on a fixed-layout record, and the XML entry points first build such a record from a document or
 * file, falling back to FailedToLoad when that fails. AppendExplanationJson and
 * AppendExplanationText then render the same Explanation in a fixed order: warnings, filled
 * values, version, each check, item scores, totals, partition row, tier codes and status. Every
 * string passes through one escaping rule, AppendEscapedBytes, whose JSON form EscapedJson writes
 * directly, so both outputs show the same bytes. The AppendExplain helpers do both steps with a
 * fresh Explanation.
 */
#include "explain.h"

#include <charconv>
#include <cstring>

#include "item_form.h"
#include "partition_tables.h"
#include "record.h"
#include "rules.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "xml_record.h"

namespace tovrel {
namespace {

// Writes a long in decimal; 24 characters hold any 64-bit long with its sign, and to_chars writes
// no terminator, so the text is appended up to the end pointer it returns.
void Number(std::string& out, long value) {
  char buffer[24];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<size_t>(done.ptr - buffer));
}

// Tenths as the motor score shows them: 480 -> "48.0", -5 -> "-0.5".
void Tenths(std::string& out, long tenths) {
  // The sign is taken off first because integer division truncates toward zero: for -5, -5 / 10 is
  // 0 and -5 % 10 is -5, which would lose the sign and print a bad digit.
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  Number(out, tenths / 10);
  out += '.';
  Number(out, tenths % 10);
}

// Uppercase hex digits shared by both escapers for the \xHH form.
constexpr char kHex[] = "0123456789ABCDEF";

// Visible ASCII except backslash and quote; both escapers handle those two separately, and a quote
// falls to the hex form, becoming \x22.
bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '\\' && c != '"'; }

// A JSON string literal holding the escaped form of `bytes`: the JSON text
// of AppendEscapedBytes' output, written in one pass.
void EscapedJson(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (Printable(c)) {
      out += ch;
    } else if (c == '\\') {
      // The JSON spelling of the two backslashes AppendEscapedBytes writes, so decoding the JSON
      // gives the same text the text output shows.
      out += "\\\\\\\\";
    } else {
      // For example byte 0x0A becomes JSON text \\x0A, which decodes to \x0A, exactly as
      // AppendEscapedBytes writes it.
      out += "\\\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
}

// Indexes iTems directly, so `item` has to be a valid index.
const char* ItemName(int item) { return iTems[item].name; }

// Item name of the code at `position` of the code list.
const char* CodeItem(int position) {
  // The position is mapped through ComorbidityItem to an item index before the name is looked up.
  return ItemName(ComorbidityItem(position));
}

const char* CheckName(Check check) {
  switch (check) {
    case Check::kSystemCode: return "system_code";
    case Check::kTransactionType: return "transaction_type";
    case Check::kDischargeDate: return "discharge_date";
    case Check::kBirthYear: return "birth_year";
    case Check::kDateOrder: return "date_order";
    case Check::kAgeLimit: return "age_limit";
    case Check::kImpairmentGroup: return "impairment_group";
  }
  // Reached only for a value outside the listed enumerators; the name is then empty.
  return "";
}

const char* StageName(TierStage stage) {
  switch (stage) {
    case TierStage::kNone: return "none";
    case TierStage::kSingle: return "single";
    case TierStage::kPair: return "pair";
    case TierStage::kSecondary: return "secondary";
  }
  return "";
}

const char* ReasonName(TierSkipReason reason) {
  // Any reason other than kRicExcluded is named blocked_by_pair.
  return reason == TierSkipReason::kRicExcluded ? "ric_excluded" : "blocked_by_pair";
}

// Any form other than kGg, kNone included, is labelled FIM.
const char* FormName(Form form) { return form == Form::kGg ? "GG" : "FIM"; }

const PartitionBounds* BoundsOf(const GroupingTrace& t) {
  // Row 0 stands for no partition row matched, so there are no bounds; otherwise the row indexes
  // the FIM or GG bounds chosen by the trace's form.
  if (!t.partitionRun || t.partitionRow == 0) return nullptr;
  return t.form == Form::kFim ? &kFimIndex.bounds[t.partitionRow]
                              : &kGgIndex.bounds[t.partitionRow];
}

// ---- JSON --------------------------------------------------------------

class JsonSteps {
 public:
  // Writes a comma-separated run of objects, each opening with a "step" member; the caller writes
  // the surrounding brackets. Each Begin needs a matching End, with the field calls between them.
  explicit JsonSteps(std::string& out) : out_(out) {}
  void Begin(const char* step) {
    // Only the first object goes without a leading comma.
    out_ += first_ ? "{\"step\":" : ",{\"step\":";
    first_ = false;
    EscapedJson(out_, step);
  }
  void End() { out_ += '}'; }
  void Text(const char* key, std::string_view value) {
    Key(key);
    EscapedJson(out_, value);
  }
  void Int(const char* key, long value) {
    Key(key);
    Number(out_, value);
  }
  void Bool(const char* key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
  }
  void Null(const char* key) {
    Key(key);
    out_ += "null";
  }

 private:
  // Always writes a leading comma, which is valid because Begin has already written the "step"
  // member of the object.
  void Key(const char* key) {
    out_ += ",\"";
    out_ += key;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

// Adds the values a check compared, with a different set of fields for each kind of check.
void CheckValuesJson(JsonSteps& s, const GroupingTrace& t, Check check, bool passed) {
  switch (check) {
    case Check::kSystemCode:
      s.Text("value", t.systemCode);
      s.Text("without_blanks", t.systemCodeSqueezed);
      break;
    case Check::kTransactionType:
      // The transaction type is one character, viewed as a one-character string.
      s.Text("value", std::string_view(&t.transactionType, 1));
      break;
    case Check::kDischargeDate:
      s.Int("value", t.dischargeDate);
      s.Int("first", kFirstDischargeDate);
      break;
    case Check::kBirthYear:
      s.Text("birth_date", t.birthRead);
      s.Text("admission_date", t.admission);
      break;
    case Check::kDateOrder:
      s.Int("admission", t.admissionValue);
      s.Int("birth", t.birthValue);
      break;
    case Check::kAgeLimit:
      s.Int("value", t.age);
      s.Int("limit", kMaxAge);
      break;
    case Check::kImpairmentGroup:
      s.Text("value", t.impairmentRead);
      s.Text("code", t.impairmentCode);
      // A row and RIC exist only when the impairment code matched a row; a failed check reports
      // just the read value and its code.
      if (passed) {
        s.Int("row", t.impairmentRow);
        s.Text("ric", t.ric);
      }
      break;
  }
}

const char* InputStep(const Explanation& e) {
  // Any form other than kItems is named "xml"; the step appears only for explanations without a
  // trace, as FailedToLoad leaves them.
  return e.form == InputForm::kItems ? "items" : "xml";
}

void StepsJson(std::string& out, const Explanation& e) {
  JsonSteps s(out);
  // Warnings and filled values come first, then either one failed-input step or the whole trace
  // from version through result.
  ForEachWarning(e.result, [&](std::string_view code, std::string_view text) {
    s.Begin("warning");
    s.Text("code", code);
    s.Text("text", text);
    s.End();
  });
  for (const FilledValue& f : e.filled) {
    s.Begin("filled");
    s.Text("item", f.name);
    s.Text("given", f.given);
    s.Text("written", f.written);
    s.Text("text", FilledValueText(f));
    s.End();
  }
  // An input that never reached grouping has no trace, so its message is the last step.
  if (!e.traced) {
    s.Begin(InputStep(e));
    s.Bool("loaded", false);
    s.Text("message", e.result.message);
    s.End();
    return;
  }
  const GroupingTrace& t = e.trace;
  s.Begin("version");
  s.Text("discharge_date", t.dischargeText);
  s.Int("read", t.dischargeDate);
  // kNoVersion, when the discharge date selects no version, is written as null.
  if (t.version == kNoVersion) s.Null("version");
  else s.Text("version", kVersions[t.version].text);
  s.End();

  for (int i = 0; i < t.checkCount; ++i) {
    const Check check = t.checks[i];
    // Only the last recorded check can have failed; every earlier one counts as passed. With
    // checkCount 3 and lastCheckFailed set, checks 0 and 1 passed and check 2 failed.
    const bool passed = i + 1 < t.checkCount || !t.lastCheckFailed;
    // Context steps go before the check they feed; the JSON always writes birth_defaults, while
    // the text shows a birth line only when a default applied.
    if (check == Check::kDateOrder) {
      // The defaults apply to the birth date this check compares.
      s.Begin("birth_defaults");
      s.Text("read", t.birthRead);
      s.Text("used", t.birthUsed);
      s.Bool("month", t.monthDefaulted);
      s.Bool("day", t.dayDefaulted);
      s.End();
    }
    if (check == Check::kAgeLimit) {
      s.Begin("age");
      s.Text("admission_date", t.admission);
      s.Text("birth_date", t.birthUsed);
      s.Int("age", t.age);
      s.End();
    }
    s.Begin("check");
    s.Text("check", CheckName(check));
    s.Int("status", CheckStatus(check));
    s.Bool("passed", passed);
    CheckValuesJson(s, t, check, passed);
    s.End();
  }

  // kNone means no item form was read, so there are no item or totals steps.
  if (t.form != Form::kNone) {
    for (int i = 0; i < t.itemCount; ++i) {
      const ItemTrace& it = t.items[i];
      s.Begin("item");
      s.Text("form", FormName(t.form));
      s.Text("group", it.cognitive ? "cognitive" : "motor");
      s.Int("order", it.order);
      s.Text("item", ItemName(it.item));
      s.Text("raw", it.raw);
      s.Int("read", it.read);
      s.Int("counted", it.counted);
      s.Int("weight", it.weight);
      s.End();
    }
    s.Begin("totals");
    s.Text("form", FormName(t.form));
    s.Int("motor", t.motorTotal);
    // FIM motor totals are kept in tenths and GG totals in points; lookup_motor is the value the
    // partition used.
    s.Text("motor_unit", t.form == Form::kFim ? "tenths" : "points");
    // Only FIM has a cognitive total; GG writes null.
    if (t.form == Form::kFim) s.Int("cognitive", t.cogTotal);
    else s.Null("cognitive");
    s.Int("lookup_motor", t.lookupMotor);
    s.End();
  }
  if (t.partitionRun) {
    s.Begin("partition");
    s.Text("table", FormName(t.form));
    s.Text("ric", t.ric);
    s.Int("motor", t.lookupMotor);
    if (t.form == Form::kFim) s.Int("cognitive", t.cogTotal);
    else s.Null("cognitive");
    s.Int("age", t.age);
    // Row 0 means no row held the values, written as null.
    if (t.partitionRow == 0) s.Null("row");
    else s.Int("row", t.partitionRow);
    s.Text("cmg", t.cmgCode);
    s.End();
  }
  if (t.codesRead) {
    const TierDetail& d = t.tierDetail;
    s.Begin("codes");
    // JsonSteps has no array field, so the code list is written straight into the same string
    // while the object opened by Begin is still open.
    out += ",\"codes\":[";
    for (int i = 0; i < kCodeCount; ++i) {
      if (i > 0) out += ',';
      EscapedJson(out, t.codes[i]);
    }
    out += ']';
    // Shows 0 codes read when the tier step did not run.
    s.Int("read", t.tierRun ? d.codesRead : 0);
    s.End();
    // At most kMaxTierSkips skips are listed; any beyond that are only counted in a
    // tier_skips_not_shown step.
    const int kept = d.skipCount < kMaxTierSkips ? d.skipCount : kMaxTierSkips;
    for (int i = 0; i < kept; ++i) {
      const TierSkip& k = d.skips[i];
      s.Begin("tier_skip");
      s.Text("stage", StageName(k.stage));
      s.Text("table", k.table->name);
      s.Int("row", k.row);
      s.Text("code", t.codes[k.codeIndex]);
      s.Text("item", CodeItem(k.codeIndex));
      s.Text("reason", ReasonName(k.reason));
      s.End();
    }
    if (d.skipCount > kept) {
      s.Begin("tier_skips_not_shown");
      s.Int("count", d.skipCount - kept);
      s.End();
    }
    s.Begin("tier");
    if (t.version == kNoVersion) s.Null("version");
    else s.Text("version", kVersions[t.version].text);
    s.Bool("ran", t.tierRun);
    s.Text("stage", StageName(d.stage));
    if (d.table == nullptr) {
      s.Null("table");
      s.Null("row");
      s.Null("code");
      s.Null("item");
    } else {
      s.Text("table", d.table->name);
      s.Int("row", d.row);
      s.Text("code", t.codes[d.codeIndex]);
      s.Text("item", CodeItem(d.codeIndex));
      // d.row counts from 1, so row 3 names pairs[2].
      if (d.stage == TierStage::kPair) s.Text("pair_code", d.table->pairs[d.row - 1].code2);
    }
    s.Text("letter", std::string_view(&t.tier, 1));
    s.End();
  }
  s.Begin("result");
  s.Int("status", t.status);
  s.End();
}

void CmgRowJson(std::string& out, const Explanation& e) {
  const GroupingTrace& t = e.trace;
  // null unless the partition step ran.
  if (!e.traced || !t.partitionRun) {
    out += "null";
    return;
  }
  out += "{\"table\":";
  EscapedJson(out, FormName(t.form));
  out += ",\"row\":";
  if (t.partitionRow == 0) out += "null";
  else Number(out, t.partitionRow);
  out += ",\"ric\":";
  EscapedJson(out, t.ric);
  out += ",\"cmg\":";
  EscapedJson(out, t.cmgCode);
  const PartitionBounds* b = BoundsOf(t);
  // Writes the key, then the value or null when that bound is absent; the b ? ... : 0 arguments
  // keep a null b from being read.
  const auto bound = [&](const char* key, bool present, long value) {
    out += key;
    if (present) Number(out, value);
    else out += "null";
  };
  bound(",\"motor_low\":", b != nullptr, b ? b->motorLow : 0);
  bound(",\"motor_high\":", b != nullptr, b ? b->motorHigh : 0);
  bound(",\"cog_low\":", b && b->hasCog, b ? b->cogLow : 0);
  bound(",\"cog_high\":", b && b->hasCog, b ? b->cogHigh : 0);
  bound(",\"age_low\":", b && b->hasAge, b ? b->ageLow : 0);
  bound(",\"age_high\":", b && b->hasAge, b ? b->ageHigh : 0);
  out += '}';
}

// ,"tables":[...]: the tier tables the version read, where each came from
// and its fingerprint, so a result can be traced to the data behind it.
void TablesUsedJson(std::string& out, Version version) {
  out += ",\"tables\":[";
  const TierTableSet* set = TierTablesFor(version);
  bool first = true;
  // Walks every tier table id and keeps those whose table in use is the version's single, pair or
  // secondary table; a version without a set gives an empty list.
  for (int id = 0; set != nullptr && id < kTierTableCount; ++id) {
    const TierTableOrigin& o = *TierTableInUse(id);
    if (o.table != set->single && o.table != set->pairs && o.table != set->secondary) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"table\":";
    EscapedJson(out, o.table->name);
    out += ",\"source\":";
    EscapedJson(out, o.source);
    out += ",\"fingerprint\":";
    EscapedJson(out, o.fingerprint);
    out += '}';
  }
  out += ']';
}

void TierJson(std::string& out, const Explanation& e) {
  const GroupingTrace& t = e.trace;
  // The tier object is written only for a result with status 0.
  if (!e.traced || t.status != 0) {
    out += "null";
    return;
  }
  const TierDetail& d = t.tierDetail;
  out += "{\"letter\":";
  EscapedJson(out, std::string_view(&t.tier, 1));
  out += ",\"stage\":";
  EscapedJson(out, StageName(d.stage));
  if (d.table == nullptr) {
    out += ",\"code\":null,\"row\":null,\"table\":null,\"item\":null";
  } else {
    out += ",\"code\":";
    EscapedJson(out, t.codes[d.codeIndex]);
    out += ",\"row\":";
    Number(out, d.row);
    out += ",\"table\":";
    EscapedJson(out, d.table->name);
    out += ",\"item\":";
    EscapedJson(out, CodeItem(d.codeIndex));
  }
  TablesUsedJson(out, t.version);
  out += '}';
}

// ---- text --------------------------------------------------------------

void Quoted(std::string& out, std::string_view text) {
  // Uses the text escaping, where a quote inside becomes \x22, so the outer quotes always mark
  // where the value ends.
  out += '"';
  AppendEscapedBytes(out, text);
  out += '"';
}

// "single 260 row 6<sep>"V44.0" (R24C": a tier table row and the record's
// code that matched it; the caller closes the parenthesis.
void RowAndCode(std::string& out, const GroupingTrace& t, TierStage stage,
                const TierTable& table, int row, const char* separator, int codeIndex) {
  out += StageName(stage);
  out += ' ';
  out += table.name;
  out += " row ";
  Number(out, row);
  out += separator;
  Quoted(out, t.codes[codeIndex]);
  out += " (";
  out += CodeItem(codeIndex);
}

void CheckText(std::string& out, const GroupingTrace& t, Check check, bool passed) {
  out += "  check ";
  switch (check) {
    case Check::kSystemCode:
      out += "system code ";
      Quoted(out, t.systemCode);
      out += " -> ";
      Quoted(out, t.systemCodeSqueezed);
      // Only a failed system-code check adds kSystemCode, the value the squeezed code did not
      // match.
      if (!passed) (out += " is not ") += kSystemCode;
      break;
    case Check::kTransactionType:
      out += "transaction type ";
      // The shared suffix after the switch says whether this check passed.
      Quoted(out, std::string_view(&t.transactionType, 1));
      break;
    case Check::kDischargeDate:
      out += "discharge date ";
      Number(out, t.dischargeDate);
      out += passed ? " >= " : " < ";
      Number(out, kFirstDischargeDate);
      break;
    case Check::kBirthYear:
      out += "birth date ";
      Quoted(out, t.birthRead);
      out += passed ? " against admission year " : " has a blank in admission year ";
      // Only the first four characters of the admission date, its year, are shown.
      Quoted(out, std::string_view(t.admission, 4));
      break;
    case Check::kDateOrder:
      out += "admission ";
      Number(out, t.admissionValue);
      out += passed ? " >= birth " : " < birth ";
      Number(out, t.birthValue);
      break;
    case Check::kAgeLimit:
      out += "age ";
      Number(out, t.age);
      out += passed ? " <= " : " > ";
      Number(out, kMaxAge);
      break;
    case Check::kImpairmentGroup:
      out += "impairment group ";
      Quoted(out, t.impairmentRead);
      out += " -> ";
      Quoted(out, t.impairmentCode);
      if (passed) {
        out += ": row ";
        Number(out, t.impairmentRow);
        out += ", RIC ";
        out += t.ric;
      } else {
        out += " is in no row";
      }
      break;
  }
  // Every check line ends alike; a failure adds the status CheckStatus gives for that check.
  if (passed) {
    out += ": passed\n";
  } else {
    out += ": failed, status ";
    Number(out, CheckStatus(check));
    out += '\n';
  }
}

// One group of items, wrapped before 100 columns.
void ItemsText(std::string& out, const GroupingTrace& t, bool cognitive) {
  const bool fim = t.form == Form::kFim;
  std::string label = std::string("  ") + FormName(t.form) + (cognitive ? " cognitive:" : " motor:");
  // Marks where the current output line starts so its width can be measured before each item.
  size_t lineStart = out.size();
  out += label;
  bool first = true;
  for (int i = 0; i < t.itemCount; ++i) {
    const ItemTrace& it = t.items[i];
    if (it.cognitive != cognitive) continue;
    std::string item = " ";
    item += ItemName(it.item);
    item += ' ';
    Quoted(item, it.raw);
    item += ' ';
    // read->counted appears only when counting changed the value, so a value read as 7 and counted
    // as 6 prints 7->6.
    if (it.counted != it.read) {
      Number(item, it.read);
      item += "->";
    }
    Number(item, it.counted);
    // Only FIM motor items carry a weight, shown in tenths: weight 15 prints x1.5.
    if (fim && !cognitive) {
      item += " x";
      Tenths(item, it.weight);
    }
    if (!first) out += ',';
    // An item that would push the line past 99 columns moves to a new line indented to the label's
    // width; its comma stays at the end of the previous line, and the first item never moves.
    if (!first && out.size() - lineStart + item.size() > 99) {
      out += '\n';
      lineStart = out.size();
      out.append(label.size(), ' ');
    }
    out += item;
    first = false;
  }
  out += '\n';
}

void StepsText(std::string& out, const Explanation& e) {
  ForEachWarning(e.result, [&](std::string_view, std::string_view text) {
    out += "  warning: ";
    AppendEscapedBytes(out, text);
    out += '\n';
  });
  for (const FilledValue& f : e.filled) {
    out += "  filled: ";
    AppendEscapedBytes(out, FilledValueText(f));
    out += '\n';
  }
  if (!e.traced) {
    out += "  ";
    out += InputStep(e);
    out += ": ";
    AppendEscapedBytes(out, e.result.message);
    out += '\n';
    return;
  }
  const GroupingTrace& t = e.trace;
  out += "  version ";
  out += t.version == kNoVersion ? "none" : kVersions[t.version].text;
  out += " for discharge date ";
  Quoted(out, t.dischargeText);
  out += '\n';
  for (int i = 0; i < t.checkCount; ++i) {
    const Check check = t.checks[i];
    const bool passed = i + 1 < t.checkCount || !t.lastCheckFailed;
    // The text shows how the birth date was read only when a default was applied.
    if (check == Check::kDateOrder && (t.monthDefaulted || t.dayDefaulted)) {
      out += "  birth date ";
      Quoted(out, t.birthRead);
      out += " read as ";
      AppendEscapedBytes(out, t.birthUsed);
      out += t.monthDefaulted && t.dayDefaulted ? " (month and day defaulted)\n"
             : t.monthDefaulted                 ? " (month defaulted)\n"
                                                : " (day defaulted)\n";
    }
    if (check == Check::kAgeLimit) {
      out += "  age ";
      Number(out, t.age);
      out += " (admission ";
      AppendEscapedBytes(out, t.admission);
      out += ", birth ";
      AppendEscapedBytes(out, t.birthUsed);
      out += ")\n";
    }
    CheckText(out, t, check, passed);
  }
  if (t.form != Form::kNone) {
    ItemsText(out, t, false);
    if (t.form == Form::kFim) ItemsText(out, t, true);
    out += "  totals: motor ";
    // The FIM motor total is in tenths and prints as 48.0; the GG total is in points, followed by
    // the tenths used for lookup.
    if (t.form == Form::kFim) {
      Tenths(out, t.motorTotal);
      out += ", cognitive ";
      Number(out, t.cogTotal);
    } else {
      Number(out, t.motorTotal);
      out += " (";
      Number(out, t.lookupMotor);
      out += " tenths)";
    }
    out += '\n';
  }
  if (t.partitionRun) {
    out += "  partition ";
    out += FormName(t.form);
    const PartitionBounds* b = BoundsOf(t);
    // Without bounds no row matched, so the looked-up values are listed instead of a row's ranges.
    if (b == nullptr) {
      out += ": no row of RIC ";
      out += t.ric;
      out += " holds motor ";
      Number(out, t.lookupMotor);
      if (t.form == Form::kFim) {
        out += ", cognitive ";
        Number(out, t.cogTotal);
      }
      out += ", age ";
      Number(out, t.age);
    } else {
      out += " row ";
      Number(out, t.partitionRow);
      out += ": RIC ";
      out += t.ric;
      out += ", motor ";
      Number(out, b->motorLow);
      out += "..";
      Number(out, b->motorHigh);
      if (b->hasCog) {
        out += ", cognitive ";
        Number(out, b->cogLow);
        out += "..";
        Number(out, b->cogHigh);
      }
      if (b->hasAge) {
        out += ", age ";
        Number(out, b->ageLow);
        out += "..";
        Number(out, b->ageHigh);
      }
    }
    out += " -> CMG ";
    out += t.cmgCode;
    out += '\n';
  }
  if (t.codesRead) {
    const TierDetail& d = t.tierDetail;
    // Codes were read but the tier step did not run, so a fixed line stands in for the tier
    // detail.
    if (!t.tierRun) {
      out += "  tier A: the discharge date selects no version, no tier step\n";
    } else {
      out += "  codes read: ";
      Number(out, d.codesRead);
      int shown = 0;
      for (int i = 0; i < d.codesRead; ++i) {
        // Empty codes are skipped; the parenthesis opens at the first shown code and is closed
        // only if one was shown.
        if (t.codes[i][0] == '\0') continue;
        out += shown++ == 0 ? " (" : " ";
        out += CodeItem(i);
        out += '=';
        Quoted(out, t.codes[i]);
      }
      out += shown > 0 ? ")\n" : "\n";
      const int kept = d.skipCount < kMaxTierSkips ? d.skipCount : kMaxTierSkips;
      for (int i = 0; i < kept; ++i) {
        const TierSkip& k = d.skips[i];
        out += "  skipped ";
        RowAndCode(out, t, k.stage, *k.table, k.row, ": ", k.codeIndex);
        out += k.reason == TierSkipReason::kRicExcluded ? "), RIC list excludes "
                                                         : "), blocked by a code pair for RIC ";
        out += t.ric;
        out += '\n';
      }
      if (d.skipCount > kept) {
        out += "  skipped ";
        Number(out, d.skipCount - kept);
        out += " more\n";
      }
      out += "  tier ";
      out += t.tier;
      if (d.table == nullptr) {
        out += ": no row qualifies\n";
      } else {
        out += ": ";
        RowAndCode(out, t, d.stage, *d.table, d.row, ", ", d.codeIndex);
        out += ')';
        if (d.stage == TierStage::kPair) {
          out += " with ";
          Quoted(out, d.table->pairs[d.row - 1].code2);
        }
        out += '\n';
      }
    }
  }
}

void Heading(std::string& out, const Location* where, const Explanation& e) {
  // Prefixes file:line: when a location is given, leaving out the line when the location has none.
  if (where != nullptr) {
    AppendEscapedBytes(out, where->file);
    if (where->line) {
      out += ':';
      Number(out, *where->line);
    }
    out += ": ";
  }
  const Result& r = e.result;
  out += "status ";
  Number(out, r.status);
  // A result that was not grouped has no outputs to show.
  if (!r.grouped) {
    out += ", not grouped\n";
    return;
  }
  const Outputs& o = r.out;
  // The CMG is shown only for status 0; the other outputs appear for any grouped result.
  if (r.status == 0) {
    out += ", CMG ";
    out += o.cmg;
  }
  out += ", motor ";
  Quoted(out, o.motorScore);
  out += ", cognitive ";
  Number(out, o.cogScore);
  out += ", age ";
  Number(out, o.age);
  out += ", grouper ";
  Quoted(out, o.grouperVersion);
  out += ", program ";
  out += o.programVersion;
  out += '\n';
}

// Resets every part of e so an Explanation reused after an earlier call keeps no stale trace,
// warnings, filled values or outputs; the status becomes kXmlFailure and the message is passed
// through ReadableXmlMessage.
void FailedToLoad(Explanation& e, std::string message) {
  e.form = InputForm::kXml;
  e.traced = false;
  e.result.warnings.clear();
  e.result.warningBits = 0;
  e.filled.clear();
  e.trace = GroupingTrace{};
  e.result.out = Outputs{};
  e.result.status = kXmlFailure;
  e.result.grouped = false;
  e.result.message = ReadableXmlMessage(message);
}

}  // namespace

// Text escaping: visible ASCII is kept, a backslash is doubled and any other byte, the quote
// included, becomes \x with two uppercase hex digits, so a tab prints as \x09.
void AppendEscapedBytes(std::string& out, std::string_view bytes) {
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (Printable(c)) {
      out += ch;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

void ExplainUnreadable(InputForm form, std::string message, Explanation& e) {
  FailedToLoad(e, std::move(message));
  // FailedToLoad sets the XML form; this overwrites it so the caller's form is reported.
  e.form = form;
}

// Clears the message, warnings and filled values first because e may hold an earlier explanation,
// then marks the result as grouped and traced.
void ExplainRecord(const char* record, Explanation& e) {
  e.form = InputForm::kRecord;
  e.traced = true;
  e.result.message.clear();
  e.result.warnings.clear();
  e.filled.clear();
  e.result.grouped = true;
  Outputs& o = e.result.out;
  // TraceGrouping writes the outputs through the references and pointers, fills e.trace and
  // returns the status.
  e.result.status = TraceGrouping(record, o.cmg, &o.errorCode, o.motorScore, &o.cogScore,
                                  &o.age, o.grouperVersion, o.programVersion, e.trace);
  // As GroupRecord: a terminated text's length is known without reading past it.
  const size_t length = record == nullptr ? 0 : strnlen(record, kRecordLength + 1);
  // The warning bits join those raised during grouping with those found in the record text itself.
  e.result.warningBits = e.trace.warnings | RecordTextWarnings(record, length);
  NoteCodeForms(record, e.result);
}

void ExplainXmlText(std::string_view document, Explanation& e) {
  if (!document.empty() && std::memchr(document.data(), '\0', document.size()) != nullptr) {
    // As GroupXmlText: the parser would stop at the NUL and drop the rest.
    FailedToLoad(e, "Error in : Null character in the document");
    return;
  }
  WorkingRecord record;
  std::string message;
  ItemNotes notes;
  // The copy gives the parser a NUL-terminated string, which a string_view need not be.
  const std::string text(document);
  if (BuildRecordFromXmlText(text.c_str(), record, message, &notes) != 0) {
    FailedToLoad(e, std::move(message));
    return;
  }
  ExplainRecord(record.data(), e);
  // Must follow ExplainRecord, which sets kRecord and clears the warnings; otherwise the form and
  // item warnings would be lost.
  e.form = InputForm::kXml;
  AppendItemWarnings(notes, e.result.warnings);
}

void ExplainXmlFile(const char* fileName, Explanation& e) {
  WorkingRecord record;
  std::string message;
  ItemNotes notes;
  // The same path as the text form, but the builder reads the file itself, so there is no separate
  // NUL check.
  if (BuildRecordFromXmlFile(fileName, record, message, &notes) != 0) {
    FailedToLoad(e, std::move(message));
    return;
  }
  ExplainRecord(record.data(), e);
  e.form = InputForm::kXml;
  AppendItemWarnings(notes, e.result.warnings);
}

void AppendExplanationJson(std::string& out, const Location* where, const Explanation& e) {
  out += '{';
  if (where != nullptr) {
    out += "\"file\":";
    EscapedJson(out, where->file);
    out += ",\"line\":";
    // null when the location has no line.
    if (where->line) Number(out, *where->line);
    else out += "null";
    out += ',';
  }
  out += "\"result\":";
  if (e.result.message.empty()) {
    // AppendJson gets no location because the file and line were already written at the top level.
    AppendJson(out, nullptr, e.result);
  } else {
    // The failure line is a step, as it is not part of the group row.
    Result row = e.result;
    row.message.clear();
    AppendJson(out, nullptr, row);
  }
  out += ",\"steps\":[";
  StepsJson(out, e);
  out += "],\"cmg_row\":";
  CmgRowJson(out, e);
  out += ",\"tier\":";
  TierJson(out, e);
  out += '}';
}

void AppendExplanationText(std::string& out, const Location* where, const Explanation& e) {
  Heading(out, where, e);
  StepsText(out, e);
}

// Each helper builds a fresh Explanation, so no state carries over between calls.
void AppendExplainRecordJson(std::string& out, const Location* where, const char* record) {
  Explanation e;
  ExplainRecord(record, e);
  AppendExplanationJson(out, where, e);
}

void AppendExplainXmlJson(std::string& out, const Location* where, std::string_view document) {
  Explanation e;
  ExplainXmlText(document, e);
  AppendExplanationJson(out, where, e);
}

void AppendExplainRecordText(std::string& out, const Location* where, const char* record) {
  Explanation e;
  ExplainRecord(record, e);
  AppendExplanationText(out, where, e);
}

void AppendExplainXmlText(std::string& out, const Location* where, std::string_view document) {
  Explanation e;
  ExplainXmlText(document, e);
  AppendExplanationText(out, where, e);
}

}  // namespace tovrel
