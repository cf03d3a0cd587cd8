/*
 * Describes and converts the assessment's items. AppendItemCatalogJson writes the sections, each
 * field's position, width and rating table with counts and weights, and the grouper versions. The
 * conversions all pass through an item list. RecordItems slices fields out of a padded record and
 * plans the item rule's writes, to report values it would change. ItemsRecord fills a record from
 * items. ItemsXml writes only the planned writes as elements. AppendConvertedJson reads any form
 * into items, then writes the target form along with the warnings collected while reading.
 */
#include "item_form.h"

#include <cstring>
#include <limits>

#include "answers.h"
#include "input.h"
#include "items_fill.h"
#include "record.h"
#include "rules.h"
#include "tier_tables.h"
#include "versions.h"
#include "xml_record.h"

namespace tovrel {
namespace {

// The enumerator order matches the indexes of kSections, because code casts between the two.
enum class Section { kAssessment, kDates, kImpairment, kComorbidities, kFimMotor, kFimCognitive, kGgMotor };

struct SectionInfo {
  const char* id;
  const char* title;
};

constexpr SectionInfo kSections[] = {
    {"assessment", "Assessment"},
    {"dates", "Dates"},
    {"impairment", "Impairment group"},
    {"comorbidities", "Comorbidities"},
    {"fim_motor", "FIM motor items"},
    {"fim_cognitive", "FIM cognitive items"},
    {"gg_motor", "Section GG motor items and continence"},
};

// The tests run in order. A row not caught earlier that sits at or past kGG0130A1 counts as GG,
// and anything left counts as a comorbidity field.
Section SectionOf(int row) {
  if (row == kAsmtSysCd || row == kTransTypeCd) return Section::kAssessment;
  if (row == kR6 || row == kR12 || row == kR40) return Section::kDates;
  if (row == kR21A) return Section::kImpairment;
  if (row >= kR39AA && row < kR39AA + kFimMotorItems) return Section::kFimMotor;
  if (row >= kR39NA && row < kR39NA + kFimCognitiveItems) return Section::kFimCognitive;
  if (row >= kGG0130A1) return Section::kGgMotor;
  return Section::kComorbidities;
}

// The rows of a section in the order a person reads them.
std::vector<int> SectionRows(Section section) {
  // The GG section also lists H0350 and H0400, after the GG motor items.
  std::vector<int> rows;
  switch (section) {
    case Section::kAssessment: return {kAsmtSysCd, kTransTypeCd};
    case Section::kDates: return {kR6, kR12, kR40};
    case Section::kImpairment: return {kR21A};
    case Section::kComorbidities:
      for (int n = 0; n < kComorbidityItems; ++n) rows.push_back(ComorbidityItem(n));
      return rows;
    case Section::kFimMotor:
      for (int n = 0; n < kFimMotorItems; ++n) rows.push_back(kR39AA + n);
      return rows;
    case Section::kFimCognitive:
      for (int n = 0; n < kFimCognitiveItems; ++n) rows.push_back(kR39NA + n);
      return rows;
    case Section::kGgMotor:
      for (int n = 0; n < kGgMotorItems; ++n) rows.push_back(kGG0130A1 + n);
      rows.push_back(kH0350);
      rows.push_back(kH0400);
      return rows;
  }
  return rows;
}

// The key is written without escaping, so it must be a plain literal.
void Key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void Text(std::string& out, const char* key, std::string_view value) {
  Key(out, key);
  AppendJsonString(out, value);
}

void Int(std::string& out, const char* key, long value) {
  Key(out, key);
  out += std::to_string(value);
}

// Reads the numeric prefix of an answer's value, the same way a rating is read.
int32_t Read(const char* value) { return NumPrefixN(value, std::strlen(value)); }

// Writes each answer of the table with what it would count for this row. The default weight of 10
// tenths, a factor of 1.0, holds everywhere except on FIM motor items.
template <size_t N>
void Ratings(std::string& out, const Answer (&answers)[N], int row) {
  out += ",\"ratings\":[";
  bool first = true;
  for (const Answer& a : answers) {
    if (!first) out += ',';
    first = false;
    out += '{';
    Text(out, "value", a.value);
    out += ',';
    Text(out, "meaning", a.meaning);
    out += ',';
    const int32_t read = Read(a.value);
    int32_t counts = read;
    int32_t weight = 10;  // tenths of a point
    if (row >= kR39AA && row < kR39AA + kFimMotorItems) {
      // The item's 1-based order picks both the counting rule and the weight; the first FIM motor
      // item has order 1.
      const int order = row - kR39AA + 1;
      counts = FimMotorCounted(order, read);
      weight = kMotorWeights[order];
    } else if (row >= kR39NA && row < kR39NA + kFimCognitiveItems) {
      counts = FimCognitiveCounted(read);
    } else if (row == kH0350) {
      counts = H0350Counted(read);
    } else if (row == kH0400) {
      counts = H0400Counted(read);
    } else {
      // Any other row with ratings is a GG motor item, counted by its 1-based order from
      // kGG0130A1.
      counts = GgCounted(row - kGG0130A1 + 1, read);
    }
    Int(out, "counts", counts);
    out += ',';
    Int(out, "weight_tenths", weight);
    out += '}';
  }
  out += ']';
}

void ItemJson(std::string& out, int row) {
  const ItemRow& item = iTems[row];
  const ItemDoc& doc = kItemDocs[row];
  const Section section = SectionOf(row);
  out += '{';
  Text(out, "name", item.name);
  out += ',';
  Text(out, "meaning", doc.meaning);
  out += ',';
  Text(out, "reads", doc.reads);
  out += ',';
  Text(out, "section", kSections[static_cast<int>(section)].id);
  out += ',';
  Int(out, "position", item.position);
  out += ',';
  Int(out, "width", item.width);
  out += ',';
  // Only R21A is read with a width other than its field width.
  Int(out, "read_width", row == kR21A ? kR21AReadWidth : item.width);
  out += ',';
  const char* kind = "text";
  switch (section) {
    case Section::kDates: kind = "date"; break;
    case Section::kImpairment: kind = "impairment"; break;
    case Section::kComorbidities: kind = "code"; break;
    case Section::kFimMotor:
    case Section::kFimCognitive:
    case Section::kGgMotor: kind = "rating"; break;
    case Section::kAssessment: break;
  }
  Text(out, "kind", kind);
  if (row == kAsmtSysCd) {
    out += ',';
    Text(out, "default", kSystemCode);
  } else if (row == kTransTypeCd) {
    // An addition: the usual transaction.
    out += ',';
    Text(out, "default", "1");
  }
  if (row == kR21A) {
    // The group begins at the third character the grouper reads.
    out += ',';
    Text(out, "lead", "  ");
  }
  if (section == Section::kFimMotor || section == Section::kFimCognitive) {
    Ratings(out, kFimAnswers, row);
  } else if (row == kH0350) {
    Ratings(out, kBladderAnswers, row);
  } else if (row == kH0400) {
    Ratings(out, kBowelAnswers, row);
  } else if (section == Section::kGgMotor) {
    Ratings(out, kGgAnswers, row);
  }
  out += '}';
}

// A version counts as ICD-10 when its single-code table says so. A version with no tables counts
// as ICD-9. A "to" of the int32 maximum means the version has no end and is written as null.
void VersionJson(std::string& out, int v) {
  const VersionRow& row = kVersions[v];
  const TierTableSet* tables = TierTablesFor(static_cast<Version>(v));
  const bool icd10 = tables != nullptr && tables->single != nullptr && tables->single->icd10;
  out += '{';
  Text(out, "version", row.text);
  out += ',';
  Int(out, "from", row.from);
  out += ',';
  Key(out, "to");
  out += row.to == std::numeric_limits<int32_t>::max() ? std::string("null") : std::to_string(row.to);
  out += ',';
  Text(out, "form", row.from > kLastFimDate ? "GG" : "FIM");
  out += ',';
  Text(out, "codes", icd10 ? "ICD-10-CM" : "ICD-9-CM");
  out += ',';
  // Versions whose tier tables walk ten codes read 10 code fields; all others read every
  // comorbidity field.
  Int(out, "codes_read", tables != nullptr && tables->tenCodeWalk ? 10 : kComorbidityItems);
  out += ',';
  Int(out, "code_width", kCodeCell - 1);
  out += ',';
  // ICD-10-CM codes stand filled to eight characters with "^", as the
  // tables hold them.
  Key(out, "code_fill");
  out += icd10 ? "\"^\"" : "null";
  out += '}';
}

// Returns true for an empty value, or for one made only of characters IsSpace accepts.
bool Blanks(std::string_view value) {
  for (char c : value) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

// A value as element text the parser reads back byte for byte.
void XmlText(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // A space is written as a character reference when it is first, last, or next to another
    // space. For example, "a  b" becomes "a&#32;&#32;b". Control bytes and 0x7F are referenced
    // too, while bytes from 0x80 up are written raw.
    const bool foldedBlank = c == ' ' && (i == 0 || i + 1 == value.size() || value[i - 1] == ' ' ||
                                          value[i + 1] == ' ');
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (foldedBlank || c < 0x20 || c == 0x7F) out += "&#" + std::to_string(c) + ";";
    else out += static_cast<char>(c);
  }
}

}  // namespace

// Sections list item names in reading order. The items array then follows row order, so a
// section's names can point to any entry there.
void AppendItemCatalogJson(std::string& out) {
  out += "{\"sections\":[";
  for (size_t s = 0; s < std::size(kSections); ++s) {
    if (s > 0) out += ',';
    out += '{';
    Text(out, "id", kSections[s].id);
    out += ',';
    Text(out, "title", kSections[s].title);
    out += ",\"items\":[";
    bool first = true;
    for (int row : SectionRows(static_cast<Section>(s))) {
      if (!first) out += ',';
      first = false;
      AppendJsonString(out, iTems[row].name);
    }
    out += "]}";
  }
  out += "],\"items\":[";
  for (int row = 0; row < kItemCount; ++row) {
    if (row > 0) out += ',';
    ItemJson(out, row);
  }
  out += "],\"versions\":[";
  for (int v = 0; v < kVersionCount; ++v) {
    if (v > 0) out += ',';
    VersionJson(out, v);
  }
  out += "],";
  Int(out, "last_fim_date", kLastFimDate);
  out += ',';
  Int(out, "first_discharge_date", kFirstDischargeDate);
  out += ',';
  Int(out, "record_length", kRecordLength);
  out += '}';
}

// Blanks are padded out to kRecordReadLength so that every field slice is in range. Each value is
// trimmed of trailing blanks, and empty ones are skipped. A value made only of other white space
// is left out, with a warning when a list is given.
ItemList RecordItems(std::string_view text, std::vector<Warning>* warnings) {
  const RecordText record(text);
  std::string padded(record.view());
  if (padded.size() < static_cast<size_t>(kRecordReadLength)) padded.resize(kRecordReadLength, ' ');
  ItemList items;
  for (int row = 0; row < kItemCount; ++row) {
    const ItemRow& item = iTems[row];
    const size_t width = static_cast<size_t>(row == kR21A ? kR21AReadWidth : item.width);
    std::string value = padded.substr(static_cast<size_t>(item.position - 1), width);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // This removes trailing spaces only, so a value that stays non-empty yet passes Blanks must
    // hold other white space, such as a tab.
    if (value.empty()) continue;
    if (Blanks(value)) {
      if (warnings != nullptr) {
        warnings->push_back(Warning{"white_space_field", "'" + std::string(item.name) +
                                                             "' holds only white space that is not blanks; as an "
                                                             "item it reads as blank"});
      }
      continue;
    }
    items.emplace_back(item.name, std::move(value));
  }
  // What the items rule would write otherwise than the record holds.
  const std::vector<ItemValue> values = ItemValues(items);
  ItemWrite writes[kItemCount];
  WorkingRecord built;
  ItemNotes notes;
  // The writes are planned only to collect the notes. Neither the planned writes nor the built
  // record are used afterward.
  PlanItemWrites(values.data(), values.size(), writes, built, &notes);
  for (const FilledValue& f : notes.filled) {
    if (f.lead) {
      // At its field's width the group stays where the record has it.
      for (auto& [name, value] : items) {
        // The impairment group value is set back to its field width, padded with blanks or cut
        // short.
        if (name == iTems[kR21A].name) value.resize(static_cast<size_t>(iTems[kR21A].width), ' ');
      }
    } else if (warnings != nullptr) {
      warnings->push_back(Warning{"code_filled", "'" + f.name + "' holds '" + PrintableName(f.given) +
                                                     "', which as an item is read as '" + f.written +
                                                     "', as the tier tables write it"});
    }
  }
  return items;
}

// Both outputs are cleared first. When the document cannot be built into a record, the readable
// failure line is returned in `error` and the result is false.
bool XmlItems(std::string_view document, ItemList& items, std::string& error, std::vector<Warning>* warnings) {
  items.clear();
  error.clear();
  WorkingRecord record;
  std::string message;
  if (BuildRecordFromXmlBytes(document, record, message) != 0) {
    error = ReadableXmlMessage(message);
    return false;
  }
  items = RecordItems(std::string_view(record.data(), kRecordLength), warnings);
  return true;
}

// Always returns the full kRecordLength characters of the filled record.
std::string ItemsRecord(const ItemList& items, std::vector<Warning>* warnings) {
  const std::vector<ItemValue> values = ItemValues(items);
  WorkingRecord record;
  ItemNotes notes;
  FillFromItems(values.data(), values.size(), record, &notes);
  if (warnings != nullptr) AppendItemWarnings(notes, *warnings);
  return std::string(record.data(), kRecordLength);
}

std::string ItemsXml(const ItemList& items, std::vector<Warning>* warnings) {
  const std::vector<ItemValue> values = ItemValues(items);
  // A document keeps every element it holds: it gets only what the items
  // rule writes, as written.
  ItemWrite writes[kItemCount];
  WorkingRecord record;
  ItemNotes notes;
  // The count is how many writes were planned, and only those become elements, in the planned
  // order.
  const int count = PlanItemWrites(values.data(), values.size(), writes, record, &notes);
  // Values that run on, the document tells of itself when grouped.
  if (warnings != nullptr) AppendItemWarnings(notes, *warnings);
  // No declaration: one without an encoding would make the parser read the
  // text as UTF-8, and a character reference as UTF-8 rather than one byte.
  std::string out = "<ASSESSMENT>\n";
  for (int i = 0; i < count; ++i) {
    const char* name = iTems[writes[i].row].name;
    out += "  <";
    out += name;
    out += '>';
    XmlText(out, writes[i].Text());
    out += "</";
    out += name;
    out += ">\n";
  }
  out += "</ASSESSMENT>\n";
  return out;
}

// Warnings are collected only while reading the source form. Writing the target form passes no
// warning list, so it adds none.
bool AppendConvertedJson(std::string& out, InputForm from, std::string_view text, InputForm to,
                         std::string& error) {
  ItemList items;
  std::vector<Warning> warnings;
  switch (from) {
    case InputForm::kRecord: items = RecordItems(text, &warnings); break;
    case InputForm::kXml:
      if (!XmlItems(text, items, error, &warnings)) return false;
      break;
    case InputForm::kItems: {
      ItemList given;
      if (!ReadItemsJson(text, given, error)) return false;
      // Through the record, so that what comes out is what the grouper reads.
      items = RecordItems(ItemsRecord(given, &warnings));
      break;
    }
  }
  out += '{';
  Key(out, InputFormName(to));
  switch (to) {
    case InputForm::kRecord: AppendJsonString(out, ItemsRecord(items)); break;
    case InputForm::kXml: AppendJsonString(out, ItemsXml(items)); break;
    case InputForm::kItems: {
      out += '{';
      bool first = true;
      for (const auto& [name, value] : items) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, name);
        out += ':';
        AppendJsonString(out, value);
      }
      out += '}';
      break;
    }
  }
  out += ",\"warnings\":[";
  bool first = true;
  for (const Warning& w : warnings) {
    if (!first) out += ',';
    first = false;
    out += '{';
    Text(out, "code", w.code);
    out += ',';
    Text(out, "text", w.text);
    out += '}';
  }
  out += "]}";
  return true;
}

// Any run of trailing CR and LF is dropped, along with one leading "Error in : " prefix, the form
// that line takes when no name is given.
std::string ReadableXmlMessage(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  constexpr std::string_view kNoName = "Error in : ";
  if (line.substr(0, kNoName.size()) == kNoName) line.remove_prefix(kNoName.size());
  return std::string(line);
}

}  // namespace tovrel
