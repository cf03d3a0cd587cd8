/*
 * Finds the warnings an assessment can earn beside its grouping, and holds the code and text that
 * each warning bit reports. RecordTextWarnings looks only at raw bytes: where the first NUL falls,
 * what follows it, how far the text runs and whether any byte read has its high bit set.
 * ImpairmentGroupShifted and CodeFormFixes read record fields. CodeFormFixes first pads the record
 * the way the grouper does, then picks the tier tables for the record's version.
 */
#include "warnings.h"

#include <cstring>

#include "code_form.h"
#include "lookups.h"
#include "record.h"
#include "tier_tables.h"

namespace tovrel {

const WarningInfo kWarningInfo[kWarningBitCount] = {
    {kWarnShortRecord, "short_record",
     "the record is shorter than the 1615 characters the grouper reads; the rest read as blanks"},
    {kWarnLongRecord, "long_record",
     "the record is longer than 2785 characters; only its first 2785 were read"},
    {kWarnNul, "nul_in_record", "the record holds a NUL byte; what follows it was not read"},
    {kWarnImpairmentShifted, "impairment_group_shifted",
     "the impairment group seems to start at the first character of R21A; it is read from the "
     "third, so write two blanks before it ('  01.1', not '01.1')"},
    {kWarnTierUncertain, "tier_uncertain",
     "the tier may be D once the published comorbidity tier list is loaded: this version's table "
     "is incomplete and holds no row for a code of this record"},
    {kWarnTierTableInvalid, "tier_table_invalid",
     "a tier table in the data directory was refused; the compiled table was used (see 'tovrel "
     "tables')"},
    {kWarnNonAscii, "non_ascii",
     "the assessment holds a byte of 0x80 or above where the grouper reads; a database whose "
     "encoding is not UTF-8 may read it otherwise"},
    {kWarnTierRowInferred, "tier_row_inferred",
     "the tier rests on a row of this version's tier table that is inferred from other versions' "
     "lists, not stated for it; the published list may differ (see 'tovrel tables')"},
    {kWarnCodeForm, "code_form",
     "a comorbidity code lacks the '^' fill or the dot that the tier tables write; as written "
     "it matches no row, and written as the tables write it the tier could differ"},
};

// A linear scan over the nine entries. Zero, or a value with two bits set, equals no entry's bit
// and gets nullptr.
const WarningInfo* WarningFor(std::uint32_t bit) {
  for (const WarningInfo& w : kWarningInfo) {
    if (w.bit == bit) return &w;
  }
  return nullptr;
}

std::uint32_t RecordTextWarnings(const char* text, std::size_t length) {
  if (text == nullptr) return kWarnShortRecord;
  const void* nul = std::memchr(text, '\0', length);
  std::size_t used = length;
  std::uint32_t warnings = 0;
  if (nul != nullptr) {
    used = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    // Only a byte other than NUL after the first NUL earns kWarnNul; a tail made only of NULs is
    // padding.
    for (std::size_t i = used + 1; i < length; ++i) {
      if (text[i] != '\0') {
        warnings |= kWarnNul;
        break;
      }
    }
  }
  if (used < static_cast<std::size_t>(kRecordReadLength)) warnings |= kWarnShortRecord;
  // Eight bytes at a time: every record pays for this.
  const std::size_t read = used < static_cast<std::size_t>(kRecordReadLength)
                               ? used
                               : static_cast<std::size_t>(kRecordReadLength);
  std::uint64_t high = 0;
  std::size_t i = 0;
  // Blocks of 32 and then 8 bytes are ORed into one word through memcpy, which needs no alignment.
  // A byte of 0x80 or above keeps its top bit through the OR in whatever lane it lands, so one
  // mask test covers every byte in either byte order.
  for (; i + 32 <= read; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, text + i, sizeof w);
    high |= (w[0] | w[1]) | (w[2] | w[3]);
  }
  for (; i + 8 <= read; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    high |= word;
  }
  for (; i < read; ++i) high |= static_cast<unsigned char>(text[i]);
  if (high & 0x8080808080808080u) warnings |= kWarnNonAscii;
  // Text after a NUL counts too: the record is as long as its last byte
  // that is not a NUL of padding.
  std::size_t end = length;
  while (end > used && text[end - 1] == '\0') --end;
  if (end > static_cast<std::size_t>(kRecordLength)) warnings |= kWarnLongRecord;
  return warnings;
}

bool ImpairmentGroupShifted(const char* r21a) {
  char shifted[kR21AReadWidth];
  // The two blanks put r21a's first character where the grouper reads the group, as if it had been
  // written two characters later. A row of 0 counts as no known group.
  shifted[0] = shifted[1] = ' ';
  std::memcpy(shifted + 2, r21a, kR21AReadWidth - 2);
  const int early = ImpairmentRowOf(shifted);
  return early != 0 && early != ImpairmentRowOf(r21a);
}

int CodeFormFixes(const char* record, CodeFormFix (&fixes)[kCodeCount]) {
  if (record == nullptr) return 0;
  char text[kRecordReadLength];
  const size_t length = strnlen(record, kRecordReadLength);
  std::memcpy(text, record, length);
  std::memset(text + length, ' ', kRecordReadLength - length);
  const TierTableSet* set = RecordTierTables(text);
  if (set == nullptr) return 0;
  const bool icd10 = set->single->icd10;
  int n = 0;
  // A ten-code walk covers ten positions whatever they hold; any other walk ends at the first code
  // that starts with the '^' fill.
  for (int p = 0; p < (set->tenCodeWalk ? 10 : kCodeCount); ++p) {
    CodeFormFix& fix = fixes[n];
    SqueezeBlanks(text + iTems[ComorbidityItem(p)].position - 1, 8, fix.written);
    if (!set->tenCodeWalk && fix.written[0] == '^') break;
    if (fix.written[0] == '\0' || HasTableCodeForm(fix.written, icd10)) continue;
    if (!TableFormOf(fix.written, icd10, fix.table)) continue;
    // n advances only for a kept fix, so the next candidate writes over a skipped slot.
    fix.position = p;
    ++n;
  }
  return n;
}

}  // namespace tovrel
