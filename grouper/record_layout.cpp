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
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
