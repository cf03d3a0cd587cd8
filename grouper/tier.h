// Comorbidity tier step, called by TOVREL once the CMG is known.
#ifndef TOVREL_GROUPER_TIER_H
#define TOVREL_GROUPER_TIER_H

#include <cstdint>

#include "versions.h"

namespace tovrel {

constexpr int kCodeCount = 25;   // R24A..R24Y
constexpr int kCodeCell = 9;     // eight characters and a terminator

// The code list: the 25 comorbidity fields in order, blanks removed.
using CodeList = char[kCodeCount][kCodeCell];

struct TierTable;
struct TierTableSet;

// Which stage of the tier step decided the tier.
enum class TierStage { kNone, kSingle, kPair, kSecondary };

// Why a code that matched a table row did not decide the tier: the row's RIC
// list excludes the record's RIC (for a code pair: names it, so the pair
// blocks its codes instead of giving a tier), or a blocking pair named the
// code of a secondary row.
enum class TierSkipReason { kRicExcluded, kBlockedByPair };

// A row whose code is on the walk but that did not decide. A secondary row
// that both excludes the RIC and was blocked is reported as kRicExcluded,
// the first check a scan makes. Skips come in the order a scan meets them:
// stage by stage, row by row.
struct TierSkip {
  TierStage stage;
  const TierTable* table;
  int row;        // 1-based row of `table`
  int codeIndex;  // position of the matching code in the code list
  TierSkipReason reason;
};

constexpr int kMaxTierSkips = 64;

// What the tier step saw, for explaining a result. Only rows that a scan in
// table order would have visited before it stopped are reported.
struct TierDetail {
  int codesRead = 0;               // leading codes the step looked at
  TierStage stage = TierStage::kNone;
  const TierTable* table = nullptr;  // the deciding table; null for kNone
  int row = 0;                     // its 1-based row; 0 for kNone. For kPair the
                                   // last complete pair giving a tier, whose
                                   // letter stands (each one overwrites)
  int codeIndex = -1;              // the qualifying code (a pair: its first code),
                                   // its first place in the walk
  int skipCount = 0;               // all skips; only the first kMaxTierSkips are kept
  TierSkip skips[kMaxTierSkips];
};

// Returns the tier letter for the assessment: 'A' when no row qualifies,
// otherwise 'B', 'C' or 'D'. `ric` is the two-digit RIC text. Keeps no state
// between calls and is safe to call from several threads at once.
// With `detail`, also reports how the tier was decided; without it the step
// does no extra work.
//
// With `certain`, also tells whether the tier is certain (the rule below).
// With `inferred`, also tells whether the tier rests on a row that the
// compiled tables infer rather than state (TierRow::inferred): it does when
// a code of the walk has such a row and, without those rows, the tier would
// be "A" (all inferred rows carry "D", so they can only decide between "A"
// and "D").
char TierStep(Version version, const char* ric, const CodeList& codes,
              TierDetail* detail = nullptr, bool* certain = nullptr, bool* inferred = nullptr);

// TierStep on codes already packed into keys, as CodeKey (tier_tables.h)
// makes them from a code list: `keys` holds all kCodeCount codes in list
// order. The walk stops before the first key whose first character is "^".
char TierStepKeys(Version version, const char* ric, const std::uint64_t (&keys)[kCodeCount],
                  TierDetail* detail = nullptr, bool* certain = nullptr,
                  bool* inferred = nullptr);

// The rule for `certain`. The rows a single-code table may still lack are
// "D" rows, for codes that no table of the version holds (a code stands at
// most once in a table, and the single-code table shares no code with the
// pair and secondary tables, which are complete). Such rows come after
// every "B" and "C" row, so a "B", "C" or "D" tier stands whatever is
// added. An "A" tier can become "D" exactly when the version's single-code
// table is incomplete and the walk reads a code that has the form of a table
// code (code_form.h) and is held in none of the version's tables.

// Whether writing the walk's codes as the tables write them (TableFormOf:
// "J38.01" as "J38.01^^", "4019" as "401.9") could change the tier or its
// flag: the tier step on the codes so written gives another tier or another
// `certain`. `tier` and `certain` are what the step gave on `keys`.
bool CodeFormMatters(Version version, const char* ric, const std::uint64_t (&keys)[kCodeCount],
                     char tier, bool certain);

// The same result by scanning every table row in order, as the tier lists
// are defined. Slow; kept to check TierStep against.
char TierStepScan(Version version, const char* ric, const CodeList& codes);
// The same over any set of tables, such as a version's with rows added.
char TierStepScan(const TierTableSet& set, const char* ric, const CodeList& codes);

// False when the single-code table that `version` uses holds fewer rows than
// the published list of that version; its tiers may then read "A" where the
// published list would give one. True for kNoVersion (no table is read).
bool TierTablesComplete(Version version);

// Why the data directory's file of the single-code table `version` reads
// was refused (the compiled table serves instead); nullptr when none was.
const char* TierTableProblem(Version version);

}  // namespace tovrel

#endif
