// An assessment as a person fills it in, item by item: what each item is and
// how its ratings count (for a form to show), and one assessment turned
// between its three forms: a record, an XML document and items.
#ifndef TOVREL_RESULTS_ITEM_FORM_H
#define TOVREL_RESULTS_ITEM_FORM_H

#include <string>
#include <string_view>
#include <vector>

#include "items.h"
#include "result.h"

namespace tovrel {

// One JSON object describing the items for a form, no newline:
//   "sections": [{"id","title","items":[names]}] in the order an assessment
//     is read (assessment, dates, impairment, comorbidities, FIM motor, FIM
//     cognitive, GG motor);
//   "items": [{"name","meaning","reads","section","position","width",
//     "read_width","kind" (text|date|impairment|code|rating),"default",
//     "lead" (characters the grouper skips before the value a person
//     types, R21A only),"ratings":[{"value","meaning","counts","weight"}]}];
//   "versions": [{"version","from","to" (null: open),"form" (FIM|GG),
//     "codes" (ICD-9-CM|ICD-10-CM),"codes_read","code_width","code_fill"}];
//   "last_fim_date": discharge dates up to it score the FIM items.
void AppendItemCatalogJson(std::string& out);

// The items of a record, as the grouper reads them: each field it reads
// (R21A one character past its width), in item table order, trailing
// blanks dropped, fields all blank left out. A record is cut as
// RecordText cuts it, and read as blank past its end; an R21A the items
// rule would write after two blanks keeps its trailing blanks, so that it
// is written where it stands. Writing the items back (FillFromItems) gives
// a record that groups the same but for two kinds of field, each reported
// in `warnings`: white space that is not all blanks (a tab, say), which
// items cannot carry (such a value writes nothing), so it reads as blank
// ("white_space_field"); and a comorbidity code that the items rule puts
// into table form, "J3801" read as "J38.01^^" ("code_filled").
ItemList RecordItems(std::string_view record, std::vector<Warning>* warnings = nullptr);

// The items of an XML document: those of the record it builds. False with
// the reason (ReadableXmlMessage) when the document cannot be read.
bool XmlItems(std::string_view document, ItemList& items, std::string& error,
              std::vector<Warning>* warnings = nullptr);

// The record of items (FillFromItems): 2785 characters ending in "%", no
// line end. What the items rule warns of is added to `warnings`
// (AppendItemWarnings).
std::string ItemsRecord(const ItemList& items, std::vector<Warning>* warnings = nullptr);

// An XML document holding what the items rule writes (PlanItemWrites: the
// last value of each item, filled as that rule fills it), in its order, one
// element a line; it groups exactly as the items do. Blanks the parser would
// fold away (leading, trailing, runs) and control characters are written as
// character references. `warnings` gets those of AppendItemWarnings but
// value_runs_on, which the document's own grouping tells.
std::string ItemsXml(const ItemList& items, std::vector<Warning>* warnings = nullptr);

// The assessment `text`, given in form `from`, in form `to` as one JSON
// object, no newline: {"record": text} (2785 characters), {"xml": text} or
// {"items": {name: value, ...}}, then "warnings" (unknown_item for names that
// are no item; always there). Items come out in item table order under
// their own names. False with the reason when `text` cannot be read.
bool AppendConvertedJson(std::string& out, InputForm from, std::string_view text, InputForm to,
                         std::string& error);

// The failure line of an XML document that could not be read, as a message
// for people: without the "Error in : " that names no document, and without
// a line end. A line that names a file is kept as it is.
std::string ReadableXmlMessage(std::string_view line);

}  // namespace tovrel

#endif
