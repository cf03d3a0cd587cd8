#include "warnings.h"

#include <cstring>

#include "lookups.h"
#include "record.h"

namespace tovrel {

const WarningInfo kWarningInfo[kWarningBitCount] = {
    {kWarnShortRecord, "short_record",
     "the record is shorter than the 1615 characters the grouper reads; the rest read as blanks"},
    {kWarnLongRecord, "long_record",
     "the record is longer than 2785 characters; only its first 2785 were read"},
    {kWarnNul, "nul_in_record", "the record holds a NUL byte; what follows it was not read"},
    {kWarnImpairmentShifted, "impairment_group_shifted",
     "the impairment group seems to start at the first character of R21A; it is read from the "
     "third"},
    {kWarnTierUncertain, "tier_uncertain",
     "the tier may be wrong: this version's comorbidity tier table is incomplete and holds no row "
     "for a code of this record"},
    {kWarnTierTableInvalid, "tier_table_invalid",
     "a tier table in the data directory was refused; the compiled table was used (see 'tovrel "
     "tables')"},
};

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
    for (std::size_t i = used + 1; i < length; ++i) {
      if (text[i] != '\0') {
        warnings |= kWarnNul;
        break;
      }
    }
  }
  if (used < static_cast<std::size_t>(kRecordReadLength)) warnings |= kWarnShortRecord;
  // Text after a NUL counts too: the record is as long as its last byte
  // that is not a NUL of padding.
  std::size_t end = length;
  while (end > used && text[end - 1] == '\0') --end;
  if (end > static_cast<std::size_t>(kRecordLength)) warnings |= kWarnLongRecord;
  return warnings;
}

bool ImpairmentGroupShifted(const char* r21a) {
  char shifted[kR21AReadWidth];
  shifted[0] = shifted[1] = ' ';
  std::memcpy(shifted + 2, r21a, kR21AReadWidth - 2);
  const int early = ImpairmentRowOf(shifted);
  return early != 0 && early != ImpairmentRowOf(r21a);
}

}  // namespace tovrel
