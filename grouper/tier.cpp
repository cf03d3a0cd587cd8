// Comorbidity tier step.
//
// ICD-9 versions search one single-code table. ICD-10 versions search the
// single-code table, then every code-pair row (a complete pair gives a tier,
// or for the RICs on its list blocks its two codes), then the secondary
// table. The first qualifying single-code row in table order decides, so the
// tables keep "B" rows before "C" before "D".
//
// TierStep answers through the version's code map (tier_tables.h): each code
// of the walk is looked up once, and the rows it names decide all three
// stages, so the cost follows the number of codes, not of table rows. Most
// codes name no row at all; the map's bit filter tells most of those for a
// few instructions, and only the rest are probed.
// TierStepScan reads the tables row by row as the lists are defined; the
// tests hold the two to the same answers.
//
// The exclusion flags of the secondary table live on the stack of each call:
// nothing is shared between calls, so no lock is needed. Nothing here
// allocates.
#include "tier.h"

#include <algorithm>
#include <cstring>

#include "code_form.h"
#include "tier_tables.h"

namespace tovrel {

namespace {

// Code cells may arrive unterminated; table codes are at most eight
// characters, so comparing nine characters is exact and stays in the cell.
bool SameCode(const char* cell, const char* tableCode) {
  return std::strncmp(cell, tableCode, kCodeCell) == 0;
}

// Number of leading codes the walk visits. 2.40 to 2.60 look at R24A..R24J
// whatever they hold; later versions stop before the first code starting
// with "^" (an empty code does not stop the walk, it just matches nothing).
int WalkLength(const CodeList& codes, bool tenCodeWalk) {
  if (tenCodeWalk) return 10;
  int n = 0;
  while (n < kCodeCount && codes[n][0] != '^') ++n;
  return n;
}

bool AnyCode(const CodeList& codes, int walk, const char* tableCode) {
  for (int p = 0; p < walk; ++p) {
    if (SameCode(codes[p], tableCode)) return true;
  }
  return false;
}

// The bit of `ric` in a RicMask; 0 when `ric` is no two-digit RIC a mask
// can hold, which the generator makes sure no list names.
RicMask RicFlag(const char* ric) {
  if (ric == nullptr || ric[0] < '0' || ric[0] > '9' || ric[1] < '0' || ric[1] > '9' ||
      ric[2] != '\0') {
    return 0;
  }
  const int n = (ric[0] - '0') * 10 + (ric[1] - '0');
  return n < 64 ? RicMask{1} << n : 0;
}

int LowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }


// A code of the walk that the code map knows.
struct Hit {
  const TierCodeEntry* entry;
  TierKey key;
  int pos;
};

int PositionOf(const Hit* hits, int hitCount, TierKey key) {
  for (int i = 0; i < hitCount; ++i) {
    if (hits[i].key == key) return hits[i].pos;
  }
  return -1;
}

void AddSkip(TierDetail* d, TierStage stage, const TierTable* table, int row, int codeIndex,
             TierSkipReason reason) {
  if (d->skipCount < kMaxTierSkips) d->skips[d->skipCount] = {stage, table, row, codeIndex, reason};
  ++d->skipCount;
}

void Decide(TierDetail* d, TierStage stage, const TierTable* table, int row, int codeIndex) {
  d->stage = stage;
  d->table = table;
  d->row = row;
  d->codeIndex = codeIndex;
}

// The single-code rows a row-order scan passes over before row `best`: every
// row of a walk code above `best` excludes the RIC, or it would be `best`.
// The codes' row lists are merged so the skips come out in row order.
void ReportSingleSkips(const TierIndex& index, const Hit* hits, int hitCount, int best,
                       TierDetail* d) {
  int cursor[kCodeCount];
  for (int i = 0; i < hitCount; ++i) cursor[i] = hits[i].entry->singleBegin;
  int last = -1;
  while (true) {
    int pick = -1;
    int pickRow = best;
    for (int i = 0; i < hitCount; ++i) {
      if (cursor[i] < hits[i].entry->singleEnd && index.singleRefs[cursor[i]].row < pickRow) {
        pick = i;
        pickRow = index.singleRefs[cursor[i]].row;
      }
    }
    if (pick < 0) return;
    ++cursor[pick];
    if (pickRow == last) continue;  // the same code again later in the walk
    last = pickRow;
    AddSkip(d, TierStage::kSingle, index.single, pickRow + 1, hits[pick].pos,
            TierSkipReason::kRicExcluded);
  }
}

// `walk` leading codes were looked at; `hits` are those the code map knows,
// in walk order.
// `skipInferred`: as if the single-code rows that the tables infer were not
// there.
template <bool kDetail>
char Step(const TierIndex* index, const char* ric, const Hit* hits, int hitCount, int walk,
          TierDetail* detail, TierStage& stage, int& singleRow, bool skipInferred = false) {
  stage = TierStage::kNone;
  singleRow = -1;
  if constexpr (kDetail) {
    detail->codesRead = 0;
    Decide(detail, TierStage::kNone, nullptr, 0, -1);
    detail->skipCount = 0;
  }
  if (index == nullptr) return 'A';
  if constexpr (kDetail) detail->codesRead = walk;
  if (hitCount == 0) return 'A';  // no row names any code of the walk
  const RicMask ricFlag = RicFlag(ric);

  // Stage 1: the smallest row over all codes that does not exclude the RIC
  // is the row a scan in table order would stop at.
  const TierTable& single = *index->single;
  int best = single.rows;
  int bestHit = -1;
  for (int h = 0; h < hitCount; ++h) {
    for (int i = hits[h].entry->singleBegin; i < hits[h].entry->singleEnd; ++i) {
      const TierSingleRef& ref = index->singleRefs[i];
      if (ref.row >= best) break;
      if (skipInferred && single.single[ref.row].inferred) continue;
      if ((ref.rics & ricFlag) == 0) {
        best = ref.row;
        bestHit = h;
        break;
      }
    }
  }
  if constexpr (kDetail) ReportSingleSkips(*index, hits, hitCount, best, detail);
  if (bestHit >= 0) {
    stage = TierStage::kSingle;
    singleRow = best;
    if constexpr (kDetail) Decide(detail, TierStage::kSingle, &single, best + 1, hits[bestHit].pos);
    return single.single[best].tier;
  }
  if (index->pairs == nullptr) return 'A';

  // Stage 2: pairs whose two codes are both on the walk, in row order. Each
  // one gives a tier (a later one overwrites, all carry "D") or blocks the
  // first secondary row of each of its codes.
  constexpr int kWords = kMaxPairRows / 64;
  std::uint64_t present[2][kWords] = {};
  for (int h = 0; h < hitCount; ++h) {
    for (int i = hits[h].entry->pairBegin; i < hits[h].entry->pairEnd; ++i) {
      const TierPairRef& ref = index->pairRefs[i];
      present[ref.second][ref.row >> 6] |= std::uint64_t{1} << (ref.row & 63);
    }
  }
  std::uint64_t blocked = 0;
  int pairRow = -1;
  for (int w = 0; w < kWords; ++w) {
    for (std::uint64_t complete = present[0][w] & present[1][w]; complete != 0;
         complete &= complete - 1) {
      const int r = w * 64 + LowestBit(complete);
      const TierPairInfo& info = index->pairRows[r];
      if (info.rics & ricFlag) {
        blocked |= info.blocks;
        if constexpr (kDetail) {
          AddSkip(detail, TierStage::kPair, index->pairs, r + 1,
                  PositionOf(hits, hitCount, info.code1), TierSkipReason::kRicExcluded);
        }
      } else {
        pairRow = r;
      }
    }
  }
  if (pairRow >= 0) {
    stage = TierStage::kPair;
    if constexpr (kDetail) {
      Decide(detail, TierStage::kPair, index->pairs, pairRow + 1,
             PositionOf(hits, hitCount, index->pairRows[pairRow].code1));
    }
    return index->pairRows[pairRow].tier;
  }

  // Stage 3: the first secondary row of a walk code that neither excludes
  // the RIC nor was blocked.
  std::uint64_t candidates = 0;
  for (int h = 0; h < hitCount; ++h) candidates |= hits[h].entry->secondaryRows;
  for (; candidates != 0; candidates &= candidates - 1) {
    const int s = LowestBit(candidates);
    const bool excluded = (index->secondaryRics[s] & ricFlag) != 0;
    const bool isBlocked = (blocked >> s) & 1;
    if constexpr (kDetail) {
      int pos = -1;
      for (int h = 0; h < hitCount && pos < 0; ++h) {
        if ((hits[h].entry->secondaryRows >> s) & 1) pos = hits[h].pos;
      }
      if (excluded || isBlocked) {
        AddSkip(detail, TierStage::kSecondary, index->secondary, s + 1, pos,
                excluded ? TierSkipReason::kRicExcluded : TierSkipReason::kBlockedByPair);
      } else {
        Decide(detail, TierStage::kSecondary, index->secondary, s + 1, pos);
      }
    }
    if (excluded || isBlocked) continue;
    stage = TierStage::kSecondary;
    return index->secondary->single[s].tier;
  }
  return 'A';
}

}  // namespace

TierKey CodeKey(const char* cell) {
  std::uint64_t v;
  std::memcpy(&v, cell, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  // The lowest zero byte ends the code; bytes after it are not part of it.
  const std::uint64_t zero = (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
  if (zero == 0) return cell[8] == '\0' ? v : 0;
  const int length = LowestBit(zero) >> 3;
  return length == 0 ? 0 : v & ((std::uint64_t{1} << (8 * length)) - 1);
}

bool RicInList(const char* cell, const char* ric, bool icd10) {
  if (cell == nullptr || ric == nullptr || cell[0] == ' ') return false;
  // Work on a copy so the table stays as it is; ICD-10 lists lose their
  // blanks, ICD-9 lists are split as written.
  char list[kTierRicCell + 1];
  int n = 0;
  for (int i = 0; i < kTierRicCell && cell[i] != '\0'; ++i) {
    if (icd10 && cell[i] == ' ') continue;
    list[n++] = cell[i];
  }
  list[n] = '\0';
  const size_t ricLength = std::strlen(ric);
  const char* piece = list;
  while (true) {
    const char* comma = std::strchr(piece, ',');
    const size_t length = comma ? static_cast<size_t>(comma - piece) : std::strlen(piece);
    if (length > 0 && length == ricLength && std::strncmp(piece, ric, length) == 0) return true;
    if (comma == nullptr) return false;
    piece = comma + 1;
  }
}

namespace {

// A code map's hash table held in locals for a run of lookups.
struct Probe {
  explicit Probe(const TierIndex& index)
      : slotKeys(index.slotKeys), slotEntries(index.slotEntries), entries(index.entries),
        multiplier(index.multiplier), shift(index.shift), slotMask(index.slotMask),
        span(index.probeSpan) {}

  // Adds a code of the walk to `hits` when the code map knows it. The whole
  // probe span is compared and the hit added without a branch on the key:
  // whether a code is known is what no branch predictor can guess. Slots
  // past the span may be compared too: no other slot holds the key.
  void Look(TierKey key, int pos, Hit* hits, int& hitCount) const {
    const unsigned home = static_cast<unsigned>((key * multiplier) >> shift);
    unsigned found = home;
    bool known = false;
    const auto compare = [&](unsigned j) {
      const unsigned slot = (home + j) & slotMask;
      const bool same = slotKeys[slot] == key;
      found = same ? slot : found;
      known |= same;
    };
    if (span <= 4) {
      compare(0);
      compare(1);
      compare(2);
      compare(3);
    } else {
      for (int j = 0; j < span; ++j) compare(static_cast<unsigned>(j));
    }
    // An empty slot holds key 0, the empty code, which no row names.
    known &= key != 0;
    hits[hitCount] = {&entries[slotEntries[found]], key, pos};
    hitCount += known ? 1 : 0;
  }

  const TierKey* slotKeys;
  const unsigned short* slotEntries;
  const TierCodeEntry* entries;
  std::uint64_t multiplier;
  int shift;
  unsigned slotMask;
  int span;
};

// 0 when the code map's filter tells that the map does not know `key`.
std::uint32_t MaybeKnown(const TierIndex& index, TierKey key) {
  const std::uint64_t bit = (key * index.multiplier) >> index.filterShift;
  return static_cast<std::uint32_t>(index.filter[bit >> 6] >> (bit & 63)) & 1;
}

// The codes at the positions set in `maybe` that the code map knows, added
// to `hits` in walk order; returns how many.
int LookUp(const TierIndex& index, const TierKey* keys, std::uint32_t maybe, Hit* hits) {
  const Probe probe(index);
  int hitCount = 0;
  for (; maybe != 0; maybe &= maybe - 1) {
    const int p = LowestBit(maybe);
    probe.Look(keys[p], p, hits, hitCount);
  }
  return hitCount;
}

// Number of leading keys before the first whose code starts with "^" (a
// key's low byte is its code's first character). Counted without a branch
// per code: where the codes end varies from record to record.
int KeyWalkLength(const TierKey (&keys)[kCodeCount]) {
  std::uint32_t carets = 0;
#pragma GCC unroll 25
  for (int p = kCodeCount - 1; p >= 0; --p) {
    carets = carets << 1 | static_cast<std::uint32_t>((keys[p] & 0xff) == '^');
  }
  return LowestBit(carets | std::uint32_t{1} << kCodeCount);
}

bool Incomplete(const TierTable* table) {
  return table != nullptr && table->rows < table->expectedRows;
}

void KeyText(TierKey key, char (&text)[kCodeCell]) {
  for (int i = 0; i < 8; ++i) text[i] = static_cast<char>((key >> (8 * i)) & 0xff);
  text[8] = '\0';
}

bool Held(TierKey key, const Hit* hits, int hitCount) {
  for (int h = 0; h < hitCount; ++h) {
    if (hits[h].key == key) return true;
  }
  return false;
}

// TierStep's `certain` (the rule in tier.h): only an "A" can change, and
// only by a "D" row for a code of table form that no table holds.
bool Certain(const TierIndex& index, char tier, const Hit* hits, int hitCount,
             const TierKey* keys, int walk) {
  if (tier != 'A' || !Incomplete(index.single)) return true;
  for (int p = 0; p < walk; ++p) {
    if (keys[p] == 0 || Held(keys[p], hits, hitCount)) continue;
    char code[kCodeCell];
    KeyText(keys[p], code);
    if (HasTableCodeForm(code, index.single->icd10)) return false;
  }
  return true;
}

// TierStep's `inferred` (the rule in tier.h).
bool RestsOnInferred(const TierIndex& index, const char* ric, char tier, TierStage stage,
                     int singleRow, const Hit* hits, int hitCount, int walk) {
  bool any = false;
  for (int h = 0; h < hitCount && !any; ++h) {
    for (int i = hits[h].entry->singleBegin; i < hits[h].entry->singleEnd; ++i) {
      any = any || index.single->single[index.singleRefs[i].row].inferred;
    }
  }
  if (!any) return false;
  if (tier == 'A') return true;
  if (stage != TierStage::kSingle || !index.single->single[singleRow].inferred) return false;
  TierStage without;
  int row;
  return Step<false>(&index, ric, hits, hitCount, walk, nullptr, without, row, true) == 'A';
}

char Decided(const TierIndex* index, const char* ric, const Hit* hits, int hitCount, int walk,
             TierDetail* detail, const TierKey* keys, bool* certain, bool* inferred) {
  TierStage stage;
  int singleRow;
  const char tier = detail != nullptr
                        ? Step<true>(index, ric, hits, hitCount, walk, detail, stage, singleRow)
                        : Step<false>(index, ric, hits, hitCount, walk, nullptr, stage, singleRow);
  if (certain != nullptr) {
    *certain = index == nullptr || Certain(*index, tier, hits, hitCount, keys, walk);
  }
  if (inferred != nullptr) {
    *inferred = index != nullptr &&
                RestsOnInferred(*index, ric, tier, stage, singleRow, hits, hitCount, walk);
  }
  return tier;
}

}  // namespace

// Both steps pass every code of the walk through the filter first, for a
// few instructions and no branch each, and probe only those it lets by.
char TierStep(Version version, const char* ric, const CodeList& codes, TierDetail* detail,
              bool* certain, bool* inferred) {
  const TierIndex* index = TierIndexFor(version);
  Hit hits[kCodeCount];
  int hitCount = 0;
  int walk = 0;
  TierKey keys[kCodeCount];
  if (index != nullptr) {
    walk = WalkLength(codes, TierTablesFor(version)->tenCodeWalk);
    std::uint32_t maybe = 0;
    for (int p = 0; p < walk; ++p) {
      keys[p] = CodeKey(codes[p]);
      maybe |= MaybeKnown(*index, keys[p]) << p;
    }
    hitCount = LookUp(*index, keys, maybe, hits);
  }
  return Decided(index, ric, hits, hitCount, walk, detail, keys, certain, inferred);
}

char TierStepKeys(Version version, const char* ric, const TierKey (&keys)[kCodeCount],
                  TierDetail* detail, bool* certain, bool* inferred) {
  const TierIndex* index = TierIndexFor(version);
  Hit hits[kCodeCount];
  int hitCount = 0;
  int walk = 0;
  if (index != nullptr) {
    const bool tenCodeWalk = TierTablesFor(version)->tenCodeWalk;
    const int count = tenCodeWalk ? 10 : kCodeCount;
    // From the last code down, so that no bit needs a shift of its own.
    std::uint32_t maybe = 0;
#pragma GCC unroll 5
    for (int p = count - 1; p >= 0; --p) maybe = maybe << 1 | MaybeKnown(*index, keys[p]);
    // Where a "^" ends the walk matters only to the codes the filter let
    // by and to the detail; without either the step answers "A" anyway.
    walk = count;
    if (!tenCodeWalk && (maybe != 0 || detail != nullptr || certain != nullptr ||
                         inferred != nullptr))
      walk = KeyWalkLength(keys);
    hitCount = LookUp(*index, keys, maybe & ((std::uint32_t{1} << walk) - 1), hits);
  }
  return Decided(index, ric, hits, hitCount, walk, detail, keys, certain, inferred);
}

char TierStepScan(Version version, const char* ric, const CodeList& codes) {
  const TierTableSet* set = TierTablesFor(version);
  return set == nullptr ? 'A' : TierStepScan(*set, ric, codes);
}

char TierStepScan(const TierTableSet& tables, const char* ric, const CodeList& codes) {
  const TierTableSet* set = &tables;
  const int walk = WalkLength(codes, set->tenCodeWalk);
  const TierTable& single = *set->single;
  for (int r = 0; r < single.rows; ++r) {
    const TierRow& row = single.single[r];
    if (RicInList(row.ric, ric, single.icd10)) continue;
    if (AnyCode(codes, walk, row.code)) return row.tier;
  }
  if (set->pairs == nullptr) return 'A';

  // Stages 2 and 3 written out on their own, with "0"/"1" flags as stored
  // in the published tables.
  const TierTable& pairs = *set->pairs;
  const TierTable& secondary = *set->secondary;
  const int secondaryRows = std::min(secondary.rows, kMaxSecondaryRows);
  char eflag[kMaxSecondaryRows];
  for (int s = 0; s < secondaryRows; ++s) eflag[s] = '0';
  char tier = 'A';
  for (int r = 0; r < pairs.rows; ++r) {
    const PairRow& row = pairs.pairs[r];
    const bool inList = RicInList(row.ric, ric, true);
    bool first = false, second = false;
    for (int p = 0; p < walk; ++p) {
      if (SameCode(codes[p], row.code1)) first = true;
      if (SameCode(codes[p], row.code2)) second = true;
    }
    if (!(first && second)) continue;
    if (inList) {
      for (int s = 0; s < secondaryRows; ++s) {
        if (std::strcmp(secondary.single[s].code, row.code1) == 0) { eflag[s] = '1'; break; }
      }
      for (int s = 0; s < secondaryRows; ++s) {
        if (std::strcmp(secondary.single[s].code, row.code2) == 0) { eflag[s] = '1'; break; }
      }
    } else {
      tier = row.tier;
    }
  }
  if (tier != 'A') return tier;
  for (int s = 0; s < secondaryRows; ++s) {
    const TierRow& row = secondary.single[s];
    if (RicInList(row.ric, ric, true) || eflag[s] == '1') continue;
    if (AnyCode(codes, walk, row.code)) return row.tier;
  }
  return 'A';
}

bool CodeFormMatters(Version version, const char* ric, const TierKey (&keys)[kCodeCount],
                     char tier, bool certain) {
  const TierTableSet* set = TierTablesFor(version);
  if (set == nullptr) return false;
  const bool icd10 = set->single->icd10;
  TierKey fixed[kCodeCount];
  bool changed = false;
  const int count = set->tenCodeWalk ? 10 : kCodeCount;
  for (int p = 0; p < kCodeCount; ++p) {
    fixed[p] = keys[p];
    const TierKey key = keys[p];
    if (p >= count || key == 0) continue;
    if (!set->tenCodeWalk && (key & 0xff) == '^') break;  // the walk ends here
    // Most codes stand as the tables write them; tell those by their dot:
    // an eight-character ICD-10 code with its dot, or an ICD-9 code with
    // one, is in table form or in none that TableFormOf could give.
    const bool dot3 = ((key >> 24) & 0xff) == '.';
    if (icd10 ? dot3 && (key >> 56) != 0 : std::memchr(&key, '.', 8) != nullptr) continue;
    char code[kCodeCell];
    KeyText(key, code);
    char table[kCodeCell];
    if (!TableFormOf(code, icd10, table) || std::strcmp(table, code) == 0) continue;
    fixed[p] = CodeKey(table);
    changed = true;
  }
  if (!changed) return false;
  bool fixedCertain = true;
  const char fixedTier = TierStepKeys(version, ric, fixed, nullptr, &fixedCertain);
  return fixedTier != tier || fixedCertain != certain;
}

}  // namespace tovrel
