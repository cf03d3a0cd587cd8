/*
 * Defines the record layout and the helpers that move text in and out of it. iTems gives each
 * item's name, 1-based position and width, and kItemDocs is indexed the same way. FindItem and
 * FindItemIgnoringCase each build a static open-addressed index on their first call and return a
 * pointer into iTems, or nullptr. ResetWorkingRecord blanks a record before WriteItem writes
 * values into it. WriteItem clips each value at its first NUL and at the last writable position.
 */
#include "record.h"

#include <cstring>
#include <limits>

// Each row holds a name, a 1-based position and a width. A row's number is its pointer minus
// iTems, and other tables follow this order. R24A to R24J are ten consecutive rows and R24K to
// R24Y fifteen more. Within each run, every field starts eight after the one before, so a
// comorbidity value longer than eight characters runs on into the next code.
const ItemRow iTems[kItemCount] = {
    {"ASMT_SYS_CD", 1, 10},    {"TRANS_TYPE_CD", 11, 1}, {"R6", 657, 8},
    {"R12", 688, 8},           {"R21A", 720, 8},         {"R24A", 754, 8},
    {"R24B", 762, 8},          {"R24C", 770, 8},         {"R24D", 778, 8},
    {"R24E", 786, 8},          {"R24F", 794, 8},         {"R24G", 802, 8},
    {"R24H", 810, 8},          {"R24I", 818, 8},         {"R24J", 826, 8},
    {"R39AA", 882, 2},         {"R39BA", 888, 2},        {"R39CA", 894, 2},
    {"R39DA", 900, 2},         {"R39EA", 906, 2},        {"R39FA", 912, 2},
    {"R39GA", 918, 2},         {"R39HA", 924, 2},        {"R39IA", 930, 2},
    {"R39JA", 936, 2},         {"R39LA", 948, 2},        {"R39MA", 956, 2},
    {"R39NA", 962, 2},         {"R39OA", 970, 2},        {"R39PA", 978, 2},
    {"R39QA", 984, 2},         {"R39RA", 990, 2},        {"R40", 996, 8},
    {"R24K", 1132, 8},         {"R24L", 1140, 8},        {"R24M", 1148, 8},
    {"R24N", 1156, 8},         {"R24O", 1164, 8},        {"R24P", 1172, 8},
    {"R24Q", 1180, 8},         {"R24R", 1188, 8},        {"R24S", 1196, 8},
    {"R24T", 1204, 8},         {"R24U", 1212, 8},        {"R24V", 1220, 8},
    {"R24W", 1228, 8},         {"R24X", 1236, 8},        {"R24Y", 1244, 8},
    {"GG0130A1", 1462, 2},     {"GG0130B1", 1468, 2},    {"GG0130C1", 1474, 2},
    {"GG0130E1", 1480, 2},     {"GG0130F1", 1486, 2},    {"GG0130G1", 1492, 2},
    {"GG0130H1", 1498, 2},     {"GG0170B1", 1510, 2},    {"GG0170C1", 1516, 2},
    {"GG0170D1", 1522, 2},     {"GG0170E1", 1528, 2},    {"GG0170F1", 1534, 2},
    {"GG0170I1", 1548, 2},     {"GG0170J1", 1554, 2},    {"GG0170K1", 1560, 2},
    {"GG0170M1", 1572, 2},     {"H0350", 1614, 1},       {"H0400", 1615, 1},
};

// Indexed as iTems.
const tovrel::ItemDoc tovrel::kItemDocs[kItemCount] = {
    {"ASMT_SYS_CD", "assessment system code",
     "Blanks removed, it must read IRF-PAI; otherwise status 1."},
    {"TRANS_TYPE_CD", "transaction type",
     "3 (a deletion) gives status 2."},
    {"R6", "birth date, YYYYMMDD",
     "A blank month reads as 06 and a blank day as 15. A birth date holding a blank, whose year is the admission year, gives status 5."},
    {"R12", "admission date, YYYYMMDD",
     "Before the birth date: status 6. The age at admission, in whole years, over 140: status 7."},
    {"R21A", "impairment group",
     "Read nine characters wide (one past its field). Characters 3 to 9 without blanks are the group: it begins at the third character, so 01.2 without its two leading characters gives status 9. An unknown group gives status 9."},
    {"R24A", "comorbidity code 1 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24B", "comorbidity code 2 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24C", "comorbidity code 3 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24D", "comorbidity code 4 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24E", "comorbidity code 5 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24F", "comorbidity code 6 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24G", "comorbidity code 7 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24H", "comorbidity code 8 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24I", "comorbidity code 9 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24J", "comorbidity code 10 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R39AA", "FIM motor: eating",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 0.6."},
    {"R39BA", "FIM motor: grooming",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 0.2."},
    {"R39CA", "FIM motor: bathing",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 0.9."},
    {"R39DA", "FIM motor: dressing, upper body",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 0.2."},
    {"R39EA", "FIM motor: dressing, lower body",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 1.4."},
    {"R39FA", "FIM motor: toileting",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 1.2."},
    {"R39GA", "FIM motor: bladder management",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 0.5."},
    {"R39HA", "FIM motor: bowel management",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 0.2."},
    {"R39IA", "FIM motor: transfers: bed, chair, wheelchair",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 2.2."},
    {"R39JA", "FIM motor: transfers: toilet",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 2. Weight 1.4."},
    {"R39LA", "FIM motor: locomotion: walk or wheelchair",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 1.6."},
    {"R39MA", "FIM motor: locomotion: stairs",
     "Rating 1-7, two characters, FIM form only (discharged before October 2019). Not rated (0 or blank) counts 1. Weight 1.6."},
    {"R39NA", "FIM cognitive: comprehension",
     "Rating 1-7, two characters, FIM form only. Not rated (0 or blank) counts 1."},
    {"R39OA", "FIM cognitive: expression",
     "Rating 1-7, two characters, FIM form only. Not rated (0 or blank) counts 1."},
    {"R39PA", "FIM cognitive: social interaction",
     "Rating 1-7, two characters, FIM form only. Not rated (0 or blank) counts 1."},
    {"R39QA", "FIM cognitive: problem solving",
     "Rating 1-7, two characters, FIM form only. Not rated (0 or blank) counts 1."},
    {"R39RA", "FIM cognitive: memory",
     "Rating 1-7, two characters, FIM form only. Not rated (0 or blank) counts 1."},
    {"R40", "discharge date, YYYYMMDD",
     "Chooses the grouper version. Before 20100701: status 3. Before October 2019 the FIM items score; from then on, the GG items."},
    {"R24K", "comorbidity code 11 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24L", "comorbidity code 12 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24M", "comorbidity code 13 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24N", "comorbidity code 14 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24O", "comorbidity code 15 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24P", "comorbidity code 16 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24Q", "comorbidity code 17 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24R", "comorbidity code 18 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24S", "comorbidity code 19 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24T", "comorbidity code 20 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24U", "comorbidity code 21 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24V", "comorbidity code 22 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24W", "comorbidity code 23 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24X", "comorbidity code 24 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"R24Y", "comorbidity code 25 of 25 (ICD)",
     "Blanks removed; looked up in the tier tables of the grouper version."},
    {"GG0130A1", "GG admission performance: eating",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0130B1", "GG admission performance: oral hygiene",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0130C1", "GG admission performance: toileting hygiene",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0130E1", "GG admission performance: shower/bathe self",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0130F1", "GG admission performance: upper body dressing",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0130G1", "GG admission performance: lower body dressing",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0130H1", "GG admission performance: putting on/taking off footwear",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170B1", "GG admission performance: sit to lying",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170C1", "GG admission performance: lying to sitting on side of bed",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170D1", "GG admission performance: sit to stand",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170E1", "GG admission performance: chair/bed-to-chair transfer",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170F1", "GG admission performance: toilet transfer",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 2."},
    {"GG0170I1", "GG admission performance: walk 10 feet",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170J1", "GG admission performance: walk 50 feet with two turns",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170K1", "GG admission performance: walk 150 feet",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"GG0170M1", "GG admission performance: 1 step (curb)",
     "Two characters, GG form only (discharged from October 2019). The answers for not assessed (0, 7, 9, 10, 88) count 1."},
    {"H0350", "bladder continence",
     "One character, GG form only; recoded 0-9 to 4 4 3 2 1 4 6 7 8 1."},
    {"H0400", "bowel continence",
     "One character, GG form only; recoded 0-9 to 4 3 2 1 4 5 6 7 8 2."},
};

extern "C" {

// Copies length bytes starting at 1-based position into dest and then NUL-terminates them, so dest
// needs length + 1 bytes. A negative length is treated as 0 and yields an empty string. For
// example, position 720 with length 9 copies record[719] through record[727].
void FillData(const char* record, char* dest, int32_t position, int32_t length) {
  if (length < 0) length = 0;
  std::memcpy(dest, record + position - 1, static_cast<size_t>(length));
  dest[length] = '\0';
}

// Writes length bytes at 1-based position with no terminator and does no bounds check of its own.
// WriteItem clips the length before calling it. A zero or negative length writes nothing.
void FillRecord(char* record, const char* value, int32_t position, int32_t length) {
  if (length <= 0) return;
  std::memcpy(record + position - 1, value, static_cast<size_t>(length));
}

// Passes code as both source and destination of SqueezeBlanks over its first eight characters, so
// the code is rewritten in place.
void Trim_CMRBD(char* code) { tovrel::SqueezeBlanks(code, 8, code); }

}  // extern "C"

namespace tovrel {
namespace {

// Folds ASCII letters only; every other byte, including non-ASCII, passes through unchanged.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Item rows by name: open addressing over a power-of-two table, built
// once. Cheaper than std::unordered_map for the two dozen short names of
// every document. The folded index keys on upper-cased names.
template <bool kFold>
class ItemIndex {
 public:
  // Places every iTems row at its hashed slot, probing forward to the next free one. kSlots is at
  // least four times kItemCount, so the table is at most a quarter full. That leaves an empty slot
  // to end every probe in Find.
  ItemIndex() {
    for (const ItemRow& row : iTems) {
      const size_t length = strnlen(row.name, sizeof row.name);
      // Empty names are skipped. A name already present keeps its first row; in the folded index
      // this includes a name that differs only in case. So Find returns the earliest of equal
      // names.
      if (length == 0 || Find(std::string_view(row.name, length)) != nullptr) continue;
      size_t slot = Hash(row.name, length) & kMask;
      while (slots_[slot].row != nullptr) slot = (slot + 1) & kMask;
      slots_[slot] = Slot{&row, length};
    }
  }

  // Walks the probe chain from the name's hash until it reaches an empty slot, which means not
  // found. With folding, "r21a" and "R21A" hash alike because Hash reads each byte through Key.
  const ItemRow* Find(std::string_view name) const {
    for (size_t slot = Hash(name.data(), name.size()) & kMask;; slot = (slot + 1) & kMask) {
      const Slot& candidate = slots_[slot];
      if (candidate.row == nullptr) return nullptr;
      // The length check comes first, so Same never reads past the stored name and a stored name
      // that is a prefix of the query cannot match.
      if (candidate.length == name.size() && Same(candidate.row->name, name)) return candidate.row;
    }
  }

 private:
  // Hashing must fold exactly as Same compares. Otherwise a name differing only in case would
  // start on a different probe chain and be missed.
  static char Key(char c) { return kFold ? FoldAscii(c) : c; }

  static bool Same(const char* itemName, std::string_view name) {
    if (!kFold) return std::memcmp(itemName, name.data(), name.size()) == 0;
    for (size_t i = 0; i < name.size(); ++i) {
      if (FoldAscii(itemName[i]) != FoldAscii(name[i])) return false;
    }
    return true;
  }

  // 32-bit FNV-1a over the folded bytes. The last step XORs the high half into the low half
  // because only the low bits, kept by kMask, choose the slot.
  static size_t Hash(const char* name, size_t length) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < length; ++i) {
      hash ^= static_cast<unsigned char>(Key(name[i]));
      hash *= 16777619u;
    }
    return hash ^ (hash >> 16);
  }

  // The smallest power of two at least four times kItemCount; for 66 items, 4 × 66 = 264 rounds up
  // to 512. A power of two lets & kMask stand in for a modulo.
  static constexpr size_t kSlots = [] {
    size_t n = 1;
    while (n < 4 * static_cast<size_t>(kItemCount)) n *= 2;
    return n;
  }();
  static constexpr size_t kMask = kSlots - 1;
  struct Slot {
    const ItemRow* row = nullptr;
    size_t length = 0;
  };
  // Each index lives in a function-local static in FindItem or FindItemIgnoringCase. The language
  // initializes such a static once, on the first call, even under concurrent callers.
  Slot slots_[kSlots];
};

}  // namespace

// Exact, case-sensitive match on the whole name; a prefix or a longer name finds nothing.
const ItemRow* FindItem(std::string_view name) {
  static const ItemIndex<false> kIndex;
  return kIndex.Find(name);
}

// Matches names that differ only in the case of ASCII letters, as the items rule needs for names
// taken from spreadsheets or JSON.
const ItemRow* FindItemIgnoringCase(std::string_view name) {
  static const ItemIndex<true> kIndex;
  return kIndex.Find(name);
}

// The items rule calls this before every full rewrite of its writes. Without it, a value written
// under an earlier plan, such as R21A before its two leading blanks, could leave characters
// behind. The record must hold kRecordLength + 1 characters, since the NUL goes at index
// kRecordLength.
void ResetWorkingRecord(WorkingRecord& record) {
  record.fill(' ');
  record[kRecordLength - 1] = '%';
  record[kRecordLength] = '\0';
}

// Writes text from 1-based position, cut to the room left up to kLastWritablePosition and to the
// first NUL within that. It does not stop at the item's field width, so a long value overwrites
// the fields that follow. For example, at position kLastWritablePosition - 4 the room is 5, and a
// 12-character value writes only 5.
void WriteItem(WorkingRecord& record, const char* text, size_t size, int32_t position) {
  // A position outside 1 to kLastWritablePosition writes nothing. This also keeps room at least 1,
  // so the unsigned subtraction below cannot wrap.
  if (position < 1 || position > kLastWritablePosition) return;
  const size_t room = static_cast<size_t>(kLastWritablePosition - position + 1);
  // strnlen is bounded by the smaller of size and room, so text need not be NUL-terminated; a NUL
  // inside it ends the value there.
  const size_t length = strnlen(text, size < room ? size : room);
  // An empty value, including one that begins with a NUL, leaves the blanks of the record as they
  // are.
  if (length == 0) return;
  FillRecord(record.data(), text, position, static_cast<int32_t>(length));
}

// Passes no length limit, so where the number ends is left to NumPrefixN alone; the table cells
// read this way are NUL-terminated text.
int32_t NumPrefix(const char* text) {
  return NumPrefixN(text, std::numeric_limits<size_t>::max());
}

}  // namespace tovrel
