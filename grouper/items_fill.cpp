#include "items_fill.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "code_form.h"
#include "lookups.h"
#include "tier_tables.h"

namespace tovrel {
namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

bool AllWhiteSpace(std::string_view value) {
  for (char c : value) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

bool IsComorbidityRow(int row) {
  return (row >= kR24A && row < kR24A + 10) || (row >= kR24K && row < kR24K + kComorbidityItems - 10);
}

void WriteAll(const ItemWrite* writes, int count, WorkingRecord& record) {
  ResetWorkingRecord(record);
  for (int i = 0; i < count; ++i) {
    const std::string_view text = writes[i].Text();
    WriteItem(record, text.data(), text.size(), iTems[writes[i].row].position);
  }
}

int ImpairmentRowIn(const WorkingRecord& record) {
  return ImpairmentRowOf(record.data() + iTems[kR21A].position - 1);
}

// R21A written after the two characters the grouper skips, when only so
// it reads as an impairment group; `record` holds the writes either way.
void LeadImpairmentGroup(ItemWrite* writes, int count, WorkingRecord& record, ItemNotes* notes) {
  constexpr size_t kLead = 2;
  ItemWrite* w = nullptr;
  for (int i = 0; i < count; ++i) {
    if (writes[i].row == kR21A) w = &writes[i];
  }
  if (w == nullptr || w->given.size() > kR21AReadWidth - kLead || ImpairmentRowIn(record) != 0) return;
  // The whole record again, not the field alone: a value written later
  // may run on over R21A.
  const WorkingRecord asGiven = record;
  std::memset(w->made, ' ', kLead);
  std::memcpy(w->made + kLead, w->given.data(), w->given.size());
  w->madeLength = static_cast<int>(kLead + w->given.size());
  WriteAll(writes, count, record);
  if (ImpairmentRowIn(record) == 0) {
    w->madeLength = 0;
    record = asGiven;
    return;
  }
  if (notes != nullptr) {
    notes->filled.push_back(FilledValue{iTems[kR21A].name, std::string(w->given),
                                        std::string(w->Text()), true});
  }
}

// The comorbidity codes in the form the tier tables of the record's
// version write them; true when any was changed.
bool FillCodes(ItemWrite* writes, int count, const WorkingRecord& record, ItemNotes* notes) {
  const TierTableSet* tables = RecordTierTables(record.data());
  if (tables == nullptr) return false;
  const bool icd10 = tables->single->icd10;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    ItemWrite& w = writes[i];
    const int width = iTems[w.row].width;
    if (!IsComorbidityRow(w.row) || w.given.size() > static_cast<size_t>(width)) continue;
    char code[kFieldCell];
    SqueezeBlanks(w.given.data(), static_cast<int>(w.given.size()), code);
    char table[kCodeCell];
    if (HasTableCodeForm(code, icd10) || !TableFormOf(code, icd10, table)) continue;
    const size_t length = strnlen(table, kCodeCell);
    std::memset(w.made, ' ', static_cast<size_t>(width));
    std::memcpy(w.made, table, length);
    w.madeLength = width;
    changed = true;
    if (notes != nullptr) {
      notes->filled.push_back(FilledValue{iTems[w.row].name, std::string(w.given),
                                          std::string(table, length), false});
    }
  }
  return changed;
}

}  // namespace

int PlanItemWrites(const ItemValue* items, size_t count, ItemWrite (&writes)[kItemCount],
                   WorkingRecord& record, ItemNotes* notes) {
  if (notes != nullptr) notes->Clear();
  const auto cut = [](std::string_view value) { return value.substr(0, value.find('\0')); };
  // The last value of each item that writes anything: a blank one is no
  // value, as null is, and leaves an earlier one standing.
  size_t last[kItemCount];
  std::fill(std::begin(last), std::end(last), kNone);
  bool repeated[kItemCount] = {};
  for (size_t i = 0; i < count; ++i) {
    const ItemRow* row = FindItemIgnoringCase(items[i].name);
    if (row == nullptr) {
      if (notes != nullptr) notes->unknown.emplace_back(items[i].name);
      continue;
    }
    if (AllWhiteSpace(cut(items[i].value))) continue;
    const size_t r = static_cast<size_t>(row - iTems);
    if (last[r] != kNone && !repeated[r]) {
      repeated[r] = true;
      if (notes != nullptr) notes->repeated.emplace_back(row->name);
    }
    last[r] = i;
  }
  if (notes != nullptr) {
    // A NUL that cut what would have been read: in the value that stands or
    // in a later one it left blank. NULs that only pad a value lose nothing.
    bool told[kItemCount] = {};
    for (size_t i = 0; i < count; ++i) {
      const std::string_view value = items[i].value;
      const size_t nul = value.find('\0');
      if (nul == std::string_view::npos || value.find_first_not_of('\0', nul) == std::string_view::npos)
        continue;
      const ItemRow* row = FindItemIgnoringCase(items[i].name);
      if (row == nullptr) continue;
      const size_t r = static_cast<size_t>(row - iTems);
      if (told[r] || (last[r] != kNone && i < last[r])) continue;
      told[r] = true;
      notes->nul.emplace_back(row->name);
    }
  }
  std::pair<size_t, int> order[kItemCount];
  int n = 0;
  for (int r = 0; r < kItemCount; ++r) {
    if (last[r] != kNone) order[n++] = {last[r], r};
  }
  std::sort(order, order + n);
  for (int k = 0; k < n; ++k) {
    writes[k] = ItemWrite{};
    writes[k].row = order[k].second;
    writes[k].given = cut(items[order[k].first].value);
  }
  WriteAll(writes, n, record);
  LeadImpairmentGroup(writes, n, record, notes);
  if (FillCodes(writes, n, record, notes)) WriteAll(writes, n, record);
  return n;
}

void FillFromItems(const ItemValue* items, size_t count, WorkingRecord& record, ItemNotes* notes) {
  ItemWrite writes[kItemCount];
  const int n = PlanItemWrites(items, count, writes, record, notes);
  if (notes == nullptr) return;
  for (int i = 0; i < n; ++i) notes->Written(iTems[writes[i].row], writes[i].Text().size());
}

}  // namespace tovrel
