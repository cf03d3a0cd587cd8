// Writes the record layout document (Markdown) from the item table, so the
// document cannot drift from what the grouper reads.
#include <cstdio>
#include <cstring>
#include <string>

#include "record.h"

int main() {
  std::string out =
      "# The assessment record\n"
      "\n"
      "<!-- Generated from the grouper's item table by tovrel_record_layout; do not edit. -->\n"
      "\n"
      "A fixed-width assessment record is " +
      std::to_string(kRecordLength) +
      " characters: the items below at their positions, blanks elsewhere, and `%` last. "
      "The grouper reads nothing past position " +
      std::to_string(kRecordReadLength) +
      "; a shorter record reads as if filled up with blanks. Positions are 1-based.\n"
      "\n"
      "An XML document or an items assessment names these items; each value is written "
      "whole from its item's position, so a value wider than its field runs on into the "
      "next one.\n"
      "\n"
      "| Item | Position | Width | Holds | What the grouper reads |\n"
      "|---|---:|---:|---|---|\n";
  for (int i = 0; i < kItemCount; ++i) {
    const ItemRow& row = iTems[i];
    const tovrel::ItemDoc& doc = tovrel::kItemDocs[i];
    out += "| `" + std::string(row.name) + "` | " + std::to_string(row.position) + " | " +
           std::to_string(row.width) + " | " + doc.meaning + " | " + doc.reads + " |\n";
  }
  out +=
      "\n"
      "## Codes and the impairment group, by form\n"
      "\n"
      "Records and XML documents are read as written. A comorbidity code matches a tier "
      "table row only when written as the tables write it: ICD-10-CM codes (versions 2.82 "
      "to 4.00) as eight characters, the category, a dot and `^` fill (`J38.01^^`, "
      "`G02.^^^^`); ICD-9-CM codes (2.40 to 2.70) with their dot and no fill (`401.9`, "
      "`V44.0`, `E888.9`, `430.`). A code that lacks the fill or the dot matches no row; "
      "where writing it as the tables do would change the tier or its flag, the result "
      "warns `code_form`, naming the code and its table form. The impairment group stands "
      "from the third character of `R21A` (`  01.1`); one written from the first earns "
      "`impairment_group_shifted`.\n"
      "\n"
      "Items take codes as claims data and spreadsheets hold them: a code without its `^` "
      "fill or without its dot (`J38.01`, `J3801`, `4019`, `V440`, `E8889`) is written in "
      "the table form of the code set of the version that the discharge date selects, and "
      "an `R21A` value that reads as an impairment group only after two blanks (`01.1`) is "
      "written after them. Explain says so for each value filled.\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
