// Comorbidity tier tables, compiled in from grouper/tiertables/*.csv.
//
// Rows are held in table order without the placeholder row 0: row r of a
// table is element r - 1. Cells are NUL-terminated text of fixed width; a RIC
// list whose first character is a blank names no RIC.
#ifndef TOVREL_GROUPER_TIER_TABLES_H
#define TOVREL_GROUPER_TIER_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tier_tables_data.h"
#include "versions.h"

namespace tovrel {

constexpr int kTierCodeCell = 9;   // ICD-10 codes are eight characters
constexpr int kTierRicCell = 21;   // e.g. "01, 02, 03 "
// The tier step keeps the secondary table's exclusion flags on its stack,
// one bit per row, and the presence of each code-pair row's codes too.
constexpr int kMaxSecondaryRows = 64;
constexpr int kMaxPairRows = 256;

// Single-code and secondary tables.
struct TierRow {
  char code[kTierCodeCell];
  char ric[kTierRicCell];
  char tier;
  // The row is inferred from other versions' lists, not stated for this
  // table; a tier that rests on it says so. Loaded tables infer nothing.
  bool inferred = false;
};

struct PairRow {
  char code1[kTierCodeCell];
  char code2[kTierCodeCell];
  char ric[kTierRicCell];
  char tier;
};

enum class TableKind { kSingle, kPair, kSecondary };

// "single-code", "code-pair" or "secondary", as listings show it.
inline const char* TableKindName(TableKind kind) {
  return kind == TableKind::kSingle ? "single-code" : kind == TableKind::kPair ? "code-pair" : "secondary";
}

struct TierTable {
  const char* name;            // "240", "281s1", "300c", ...
  TableKind kind;
  bool icd10;
  const char* versions;        // the versions that read it, e.g. "2.60 2.70"
  int expectedRows;            // rows of the published table
  int rows;                    // rows held
  const TierRow* single;       // kSingle and kSecondary
  const PairRow* pairs;        // kPair
  const unsigned short* byCode;  // kSingle: row indexes sorted by code,
                                 // then by row; checked, the step
                                 // searches TierIndex instead
};

// The tables compiled into the library. The tier step reads the tables in
// use instead (TierTablesFor, TierTableInUse), which are these unless a data
// file replaced one.
extern const TierTable kTierTables[kTierTableCount];

// Where a table in use comes from. The single-code tables can be replaced
// by files of a data directory (DIR/<table>.csv in the stored form, as
// `tovrel tables import` writes them), read once per process on first use
// and checked as an import checks them; a file that fails the checks is
// not used and its table stays the compiled one.
struct TierTableOrigin {
  const TierTable* table;   // the table in use
  const char* source;       // "compiled", or the path of the file it was loaded from
  const char* fingerprint;  // SHA-256 of its rows, 64 hex digits
  const char* problem;      // why a file of the data directory was refused; nullptr when none
};

// The origin of table `id` (a TierTableId); loads the tables on first use.
// nullptr for an id out of range.
const TierTableOrigin* TierTableInUse(int id);

// The data directory read on first use: the one set by
// SetTierDataDirectory, else the environment variable TOVREL_DATA_DIR, else
// the directory fixed at install time. Empty: none is read.
std::string TierDataDirectory();
// The directory fixed at install time.
const char* DefaultTierDataDirectory();
// Chooses the data directory for a host (a database server, a command
// option) before the tables are first used. False, changing nothing, once
// they are loaded.
bool SetTierDataDirectory(const std::string& dir);
// Whether the tables have been loaded (the directory can no longer change).
bool TierTablesLoaded();

// The tables one version reads. ICD-9 versions have no pair or secondary
// table; tenCodeWalk is true for 2.40 to 2.60, which look at R24A..R24J only.
struct TierTableSet {
  const TierTable* single;
  const TierTable* pairs;
  const TierTable* secondary;
  bool tenCodeWalk;
};

// nullptr for kNoVersion or a value outside the enum.
const TierTableSet* TierTablesFor(Version version);

// Whether `ric` is named by a RIC list cell. ICD-9 cells are split at commas
// as stored; ICD-10 cells lose their blanks first. A cell starting with a
// blank names nothing.
bool RicInList(const char* cell, const char* ric, bool icd10);

// The code map the tier step searches, built on first use from the tables
// in use (tier_index.cpp), one per version. A code is a TierKey: its characters
// packed into 64 bits, the first in the low byte, zero after the last (so the
// empty code is 0, which no table code is). A RIC list is a RicMask: bit n
// set when RIC "nn" is on it.
using TierKey = std::uint64_t;
using RicMask = std::uint64_t;

// A single-code row of one code; a code's rows are listed in row order.
struct TierSingleRef {
  RicMask rics;
  unsigned short row;  // 0-based
  char tier;
};

// A code-pair row naming a code as its first (second = 0) or second code.
struct TierPairRef {
  unsigned short row;  // 0-based
  unsigned char second;
};

// Everything the tables say about one code. The single-code refs are
// [singleBegin, singleEnd), the pair refs [pairBegin, pairEnd).
struct TierCodeEntry {
  std::uint64_t secondaryRows;  // bit r: secondary row r holds the code
  unsigned short singleBegin, singleEnd;
  unsigned short pairBegin, pairEnd;
};

// One code-pair row: the secondary rows it flags are worked out ahead.
struct TierPairInfo {
  TierKey code1;
  RicMask rics;
  std::uint64_t blocks;  // bit r: secondary row r is the first row of one of its codes
  char tier;
};

struct TierIndex {
  const TierTable* single;     // the tables the map was made from
  const TierTable* pairs;      // nullptr for ICD-9 versions
  const TierTable* secondary;  // nullptr for ICD-9 versions
  // Hash table with linear probing: a key's first slot is
  // (key * multiplier) >> shift; an empty slot holds key 0. Every key sits
  // within `probeSpan` slots from its first one (wrapping at slotMask).
  std::uint64_t multiplier;
  int shift;
  unsigned slotMask;
  int probeSpan;
  // Bit (key * multiplier) >> filterShift of `filter` (lowest bit of each
  // word first) is set for every key of the map, so a clear bit tells an
  // unknown code without a probe.
  int filterShift;
  const std::uint64_t* filter;
  const TierKey* slotKeys;
  const unsigned short* slotEntries;  // index into entries
  const TierCodeEntry* entries;
  const TierSingleRef* singleRefs;
  const TierPairRef* pairRefs;
  const TierPairInfo* pairRows;  // one per code-pair row
  const RicMask* secondaryRics;  // one per secondary row
};

// nullptr for kNoVersion or a value outside the enum.
const TierIndex* TierIndexFor(Version version);

// The key of a code cell of kCodeCell characters, which may lack its
// terminator; 0 for the empty code and for a cell holding nine characters
// (no table code has more than eight, so neither can match).
TierKey CodeKey(const char* cell);

// Table checks shared by the tests and the import command. Each returns one
// readable message per problem; empty when the table is sound.
std::vector<std::string> CheckTierTable(const TierTable& table);
// Across the tables of one ICD-10 set: no single code in the pair or
// secondary table, every secondary code in some pair.
std::vector<std::string> CheckTierTableSet(const TierTableSet& set);
// The same for rows read from a file: a problem of row i begins
// "line lines[i]: " instead of naming the table's row.
std::vector<std::string> CheckTierTable(const TierTable& table, const std::vector<long>& lines);
std::vector<std::string> CheckTierTableSet(const TierTableSet& set, const std::vector<long>& singleLines);

}  // namespace tovrel

#endif
