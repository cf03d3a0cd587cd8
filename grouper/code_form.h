// How the tier tables write comorbidity codes, and codes as claims data and
// spreadsheets hold them (no "^" fill, no dot) put into that form. One rule
// for the table checks, the tier flag, the items reader and the import.
#ifndef TOVREL_GROUPER_CODE_FORM_H
#define TOVREL_GROUPER_CODE_FORM_H

#include <string_view>

#include "tier.h"

namespace tovrel {

// Why `code` is not written as a table of its code system writes a code;
// nullptr when it is. ICD-10: exactly eight characters, a category of three
// capital letters or digits, a dot, up to four more, then "^" up to eight.
// ICD-9: four to six letters or digits with exactly one dot, no "^".
const char* TableCodeProblem(std::string_view code, bool icd10);
inline bool HasTableCodeForm(std::string_view code, bool icd10) {
  return TableCodeProblem(code, icd10) == nullptr;
}

// `code` (blanks already removed) in the form the tables write it: ICD-10
// with the dot after the category and filled with "^" ("J3801" and
// "J38.01" give "J38.01^^", "G02" gives "G02.^^^^"); ICD-9 with its dot
// after three digits, after "V" and two digits or after "E" and three
// ("4019" gives "401.9", "430" gives "430.", "E8889" gives "E888.9").
// False, `out` untouched, for a code of no such shape. A code already in
// table form comes back unchanged.
bool TableFormOf(std::string_view code, bool icd10, char (&out)[kCodeCell]);

// The tier tables of the version that `record`'s discharge date selects, as
// the grouper selects it; their code system is the one the record's codes
// are meant in. nullptr when the date selects none. `record` holds at least
// the characters the grouper reads.
const TierTableSet* RecordTierTables(const char* record);

}  // namespace tovrel

#endif
