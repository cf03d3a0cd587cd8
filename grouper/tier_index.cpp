// Builds the code map the tier step searches (TierIndex) from a version's
// tables, for the compiled tables and the loaded ones alike: codes as 64-bit
// keys in an open-addressing hash table with a bit filter in front of it,
// RIC lists as bit masks, and for each code its single-code rows, code-pair
// rows and secondary rows.
#include <algorithm>
#include <cstring>
#include <map>

#include "tier_load.h"

namespace tovrel {

namespace {

// BuildTierIndex tries each of these multipliers and keeps the best one, so a larger count only
// costs build time.
constexpr int kMultiplierCount = 48;
// The filter gets the smallest power of two of bits that is at least this many times the key
// count, and each key sets one bit.
constexpr int kFilterBitsPerKey = 32;  // about one unknown code in 32 gets past the filter

// Multiplicative hash: the top (64 - shift) bits of the product. With 10 bits, shift is 54 and the
// slot falls in 0..1023.
std::uint64_t Slot(TierKey key, std::uint64_t multiplier, int shift) {
  return (key * multiplier) >> shift;
}

// Odd 64-bit multipliers from a fixed sequence (splitmix64), so the map
// only changes when the data does.
std::vector<std::uint64_t> Multipliers() {
  // The seed and step are fixed, so every build yields the same candidates in the same order.
  std::vector<std::uint64_t> out;
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < kMultiplierCount; ++i) {
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    // Forcing the low bit makes each multiplier odd, so multiplying is a bijection modulo 2^64 and
    // distinct keys keep distinct products.
    out.push_back((z ^ (z >> 31)) | 1);
  }
  return out;
}

// The rows that hold one code, gathered before packing. Bit r of `secondary` marks secondary row
// r.
struct CodeRows {
  std::vector<int> single;
  // Side 0 is the row's code1 and side 1 its code2.
  std::vector<std::pair<int, int>> pairs;  // row, side
  std::uint64_t secondary = 0;
};

}  // namespace

// Turns a comma-separated list of two-digit RICs into bits. "01,05" sets bits 1 and 5, giving
// 0x22. A cell that starts with a blank means no list and gives 0. A piece without exactly two
// digits adds nothing.
RicMask RicListMask(const char* cell, bool icd10) {
  if (cell == nullptr || cell[0] == ' ') return 0;
  RicMask mask = 0;
  int digits = 0, value = 0;
  const auto endPiece = [&] {
    if (digits == 2 && value < 64) mask |= RicMask{1} << value;
    digits = value = 0;
  };
  // Stops at kTierRicCell characters even when the cell has no terminator.
  for (int i = 0; i < kTierRicCell && cell[i] != '\0'; ++i) {
    const char c = cell[i];
    if (c == ',') {
      endPiece();
    } else if (c >= '0' && c <= '9') {
      ++digits;
      value = value * 10 + (c - '0');
    } else if (!(icd10 && c == ' ')) {
      digits = 3;  // not a RIC: the checks refuse such a list
    }
  }
  // The last piece has no comma after it.
  endPiece();
  return mask;
}

// Groups rows by code in an ordered map, places the codes in a hash table, and packs each code's
// rows into shared arrays addressed by begin/end ranges. The returned object owns every array that
// `index` points into, so the index is usable only while it lives.
std::unique_ptr<BuiltTierIndex> BuildTierIndex(const TierTableSet& set) {
  auto built = std::make_unique<BuiltTierIndex>();
  const TierTable& single = *set.single;
  const TierTable* pairs = set.pairs;
  const TierTable* secondary = set.secondary;
  std::map<TierKey, CodeRows> codes;
  // Rows are pushed in table order, so each code's single rows stay in table order.
  for (int r = 0; r < single.rows; ++r) codes[CodeKey(single.single[r].code)].single.push_back(r);
  const int pairRows = pairs != nullptr ? std::min(pairs->rows, kMaxPairRows) : 0;
  const int secondaryRows = secondary != nullptr ? std::min(secondary->rows, kMaxSecondaryRows) : 0;
  for (int r = 0; r < pairRows; ++r) {
    codes[CodeKey(pairs->pairs[r].code1)].pairs.push_back({r, 0});
    codes[CodeKey(pairs->pairs[r].code2)].pairs.push_back({r, 1});
  }
  for (int r = 0; r < secondaryRows; ++r) {
    codes[CodeKey(secondary->single[r].code)].secondary |= std::uint64_t{1} << r;
  }
  std::vector<TierKey> keys;
  // The map iterates in ascending key order, so the i-th key here matches entries[i] built below.
  for (const auto& [key, rows] : codes) keys.push_back(key);

  // Hash table at most half full; the multiplier with the fewest probes
  // over the keys wins.
  int bits = 1;
  while (keys.size() * 2 > (size_t{1} << bits)) ++bits;
  // This is the smallest power of two at least twice the key count. 300 keys give 1024 slots (10
  // bits).
  const size_t size = size_t{1} << bits;
  const int shift = 64 - bits;
  std::uint64_t bestMultiplier = 0;
  // -1 means no multiplier has been tried yet.
  long bestProbes = -1;
  std::vector<int> bestSlots;
  for (std::uint64_t multiplier : Multipliers()) {
    std::vector<int> slots(size, -1);
    long probes = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      size_t h = Slot(keys[i], multiplier, shift);
      while (slots[h] >= 0) {
        // Linear probing, wrapping around through the mask.
        h = (h + 1) & (size - 1);
        ++probes;
      }
      slots[h] = static_cast<int>(i);
    }
    // The strict comparison keeps the earliest multiplier on a tie.
    if (bestProbes < 0 || probes < bestProbes) {
      bestProbes = probes;
      bestMultiplier = multiplier;
      bestSlots = std::move(slots);
    }
  }
  // `span` becomes the longest probe distance plus one, so a lookup needs to look at only that
  // many slots. In a 1024-slot table, a key whose home is 1022 and that sits in slot 1 gives (1 -
  // 1022) & 1023 = 3, so span 4.
  int span = 1;
  built->slotKeys.assign(size, 0);
  built->slotEntries.assign(size, 0);
  for (size_t s = 0; s < size; ++s) {
    const int i = bestSlots[s];
    if (i < 0) continue;
    built->slotKeys[s] = keys[i];
    built->slotEntries[s] = static_cast<unsigned short>(i);
    const size_t home = Slot(keys[i], bestMultiplier, shift);
    span = std::max(span, static_cast<int>(((s - home) & (size - 1)) + 1));
  }

  // Starting at 6 bits guarantees at least one 64-bit word. 300 keys need 9600 bits, which rounds
  // up to 16384 bits, or 256 words.
  int filterBits = 6;
  while ((size_t{1} << filterBits) < kFilterBitsPerKey * keys.size()) ++filterBits;
  built->filter.assign((size_t{1} << filterBits) / 64, 0);
  for (TierKey key : keys) {
    // The filter reuses the chosen multiplier but keeps the top filterBits bits of the product.
    const std::uint64_t b = Slot(key, bestMultiplier, 64 - filterBits);
    built->filter[b >> 6] |= std::uint64_t{1} << (b & 63);
  }

  // Entries are appended in key order, which is what slotEntries indexes.
  for (TierKey key : keys) {
    CodeRows& c = codes[key];
    TierCodeEntry e{};
    e.secondaryRows = c.secondary;
    e.singleBegin = static_cast<unsigned short>(built->singleRefs.size());
    for (int r : c.single) {
      const TierRow& row = single.single[r];
      built->singleRefs.push_back({RicListMask(row.ric, single.icd10), static_cast<unsigned short>(r), row.tier});
    }
    e.singleEnd = static_cast<unsigned short>(built->singleRefs.size());
    e.pairBegin = static_cast<unsigned short>(built->pairRefs.size());
    // Sorting by (row, side) puts each code's pair references in table order.
    std::sort(c.pairs.begin(), c.pairs.end());
    for (const auto& [r, side] : c.pairs) {
      built->pairRefs.push_back({static_cast<unsigned short>(r), static_cast<unsigned char>(side)});
    }
    e.pairEnd = static_cast<unsigned short>(built->pairRefs.size());
    built->entries.push_back(e);
  }

  // Gives the bit of the first secondary row whose code equals `code` exactly, or 0 when no row
  // has it.
  const auto firstSecondary = [&](const char* code) -> std::uint64_t {
    for (int r = 0; r < secondaryRows; ++r) {
      if (std::strcmp(secondary->single[r].code, code) == 0) return std::uint64_t{1} << r;
    }
    return 0;
  };
  for (int r = 0; r < pairRows; ++r) {
    const PairRow& row = pairs->pairs[r];
    // Each pair row keeps the key of its first code, its RIC mask (always read with blanks
    // allowed), the secondary rows that its two codes block, and its tier.
    built->pairRows.push_back({CodeKey(row.code1), RicListMask(row.ric, true),
                               firstSecondary(row.code1) | firstSecondary(row.code2), row.tier});
  }
  for (int r = 0; r < secondaryRows; ++r) {
    built->secondaryRics.push_back(RicListMask(secondary->single[r].ric, true));
  }

  // Every pointer below points into `built`'s vectors, which must not change after this point.
  TierIndex& index = built->index;
  index.single = set.single;
  index.pairs = set.pairs;
  index.secondary = set.secondary;
  index.multiplier = bestMultiplier;
  index.shift = shift;
  index.slotMask = static_cast<unsigned>(size - 1);
  index.probeSpan = span;
  index.filterShift = 64 - filterBits;
  index.filter = built->filter.data();
  index.slotKeys = built->slotKeys.data();
  index.slotEntries = built->slotEntries.data();
  index.entries = built->entries.data();
  index.singleRefs = built->singleRefs.data();
  index.pairRefs = built->pairRefs.data();
  index.pairRows = built->pairRows.data();
  index.secondaryRics = built->secondaryRics.data();
  return built;
}

}  // namespace tovrel
