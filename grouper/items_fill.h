// The items rule: how named values (a spreadsheet row, a JSON object, the C
// API's arrays) fill a record. Every front end of items goes through here.
#ifndef TOVREL_GROUPER_ITEMS_FILL_H
#define TOVREL_GROUPER_ITEMS_FILL_H

#include <cstddef>
#include <string_view>

#include "record.h"

namespace tovrel {

// One value the items rule writes: at its item's position, the value as
// given or, when madeLength > 0, the value made from it.
struct ItemWrite {
  int row = 0;             // row of iTems
  std::string_view given;  // up to its first NUL
  char made[kFieldCell] = {};
  int madeLength = 0;
  std::string_view Text() const {
    return madeLength > 0 ? std::string_view(made, static_cast<size_t>(madeLength)) : given;
  }
};

// The writes of the items rule, in the order made; returns their count and
// leaves `record` holding them (a fresh record, each written from its
// item's position, running on past its field when longer):
// - names match item names without regard to case; a name that is no item
//   writes nothing;
// - a value ends at its first NUL; a value that is then empty or only
//   white space is no value: it writes nothing and leaves an earlier one
//   standing, as null does in JSON;
// - of an item given more than once, only the last value is written;
// - an R21A value of at most seven characters that reads as no impairment
//   group, but as one once written after two blanks, is written so;
// - a comorbidity code R24A..R24Y no longer than its field whose
//   characters (blanks removed) are not in the form the tier tables write
//   but can be put into it (TableFormOf, for the code set of the version the
//   record's discharge date selects) is written in that form, padded with
//   blanks to its field; with no version, none is.
// The fills touch nothing outside the characters the grouper reads of
// their item, so the version they are chosen by is the one the filled
// record selects. `notes`, when given, gets all but the values that run on.
int PlanItemWrites(const ItemValue* items, size_t count, ItemWrite (&writes)[kItemCount],
                   WorkingRecord& record, ItemNotes* notes);

// The record of the items rule, and in `notes` (when given) all it noticed.
void FillFromItems(const ItemValue* items, size_t count, WorkingRecord& record, ItemNotes* notes);

}  // namespace tovrel

#endif
