/*
 * Looks up item rows by name in a fixed open-addressing table that is built once, on the first
 * FindItem call, and is read-only after that. WriteItem cuts an item's text to the record's
 * writable range before FillRecord copies it in.
 */
#include "xml_items.h"

#include <cstring>

namespace tovrel {
namespace {

// Item rows by name: open addressing over a power-of-two table, built
// once. Cheaper than std::unordered_map for the two dozen short names of
// every document.
class ItemIndex {
 public:
  ItemIndex() {
    for (const ItemRow& row : iTems) {
      const size_t length = strnlen(row.name, sizeof row.name);
      // Skipping names already in the table lets the first row with a name keep it. Empty names
      // are never indexed.
      if (length == 0 || Find(std::string_view(row.name, length)) != nullptr) continue;
      size_t slot = Hash(row.name, length) & kMask;
      while (slots_[slot].row != nullptr) slot = (slot + 1) & kMask;
      slots_[slot] = Slot{&row, length};
    }
  }

  const ItemRow* Find(std::string_view name) const {
    for (size_t slot = Hash(name.data(), name.size()) & kMask;; slot = (slot + 1) & kMask) {
      const Slot& candidate = slots_[slot];
      if (candidate.row == nullptr) return nullptr;
      if (candidate.length == name.size() &&
          std::memcmp(candidate.row->name, name.data(), name.size()) == 0)
        return candidate.row;
    }
  }

 private:
  static size_t Hash(const char* name, size_t length) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < length; ++i) {
      hash ^= static_cast<unsigned char>(name[i]);
      hash *= 16777619u;
    }
    // Folds the high bits into the low ones, since only the bits under kMask pick a slot.
    return hash ^ (hash >> 16);
  }

  // The smallest power of two at least four times kItemCount: 24 rows would give 128 slots.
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
  Slot slots_[kSlots];
};

}  // namespace

const ItemRow* FindItem(std::string_view name) {
  static const ItemIndex kIndex;
  return kIndex.Find(name);
}

void WriteItem(WorkingRecord& record, const char* text, size_t size, int32_t position) {
  if (position < 1 || position > kLastWritablePosition) return;
  // A text starting at kLastWritablePosition gets a room of 1.
  const size_t room = static_cast<size_t>(kLastWritablePosition - position + 1);
  const size_t length = strnlen(text, size < room ? size : room);
  if (length == 0) return;
  FillRecord(record.data(), text, position, static_cast<int32_t>(length));
}

}  // namespace tovrel
