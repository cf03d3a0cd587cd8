// The tier tables in use: the compiled ones, or single-code tables loaded
// from the data directory in their place. Internal to the grouper and the
// `tovrel tables` command; the public face is in tier_tables.h.
#ifndef TOVREL_GROUPER_TIER_LOAD_H
#define TOVREL_GROUPER_TIER_LOAD_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tier_tables.h"

namespace tovrel {

// A code map together with the arrays it points into.
struct BuiltTierIndex {
  TierIndex index{};
  std::vector<std::uint64_t> filter;
  std::vector<TierKey> slotKeys;
  std::vector<unsigned short> slotEntries;
  std::vector<TierCodeEntry> entries;
  std::vector<TierSingleRef> singleRefs;
  std::vector<TierPairRef> pairRefs;
  std::vector<TierPairInfo> pairRows;
  std::vector<RicMask> secondaryRics;
};

// The code map of one version's tables. The tables must have passed
// CheckTierTable (RIC lists of two-digit RICs up to 63).
std::unique_ptr<BuiltTierIndex> BuildTierIndex(const TierTableSet& set);

// A RIC list cell as a RicMask, read the way RicInList reads it.
RicMask RicListMask(const char* cell, bool icd10);

// One CSV record and the line it starts on.
struct CsvRecord {
  long line;
  std::vector<std::string> cells;
};
// RFC 4180 CSV: quoted cells may hold commas, doubled quotes and line ends;
// a leading byte-order mark is skipped. False with `error` naming the line
// when a quoted cell is not closed.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);

// A data file larger than this is refused unread.
constexpr size_t kMaxTierFileBytes = 4u << 20;

// The bytes of a tier list or data file, read no further than
// kMaxTierFileBytes. On failure `problem` says why, naming `path`, and
// `missing` tells that there is no such file.
std::string ReadTierFile(const std::string& path, std::string& problem, bool& missing);

// The problems of `rows` (in table order) as a replacement for compiled
// table `id`, each beginning "line N: " with lines[i] the line of rows[i]
// (or naming the table's row when `lines` is empty); empty when it may
// replace it. Besides CheckTierTable: the row count is the published one,
// no code of a code-pair or secondary table read with it stands in it, and
// every compiled "B" and "C" row is there with its letter (a list of another
// year lacks some or gives them another).
std::vector<std::string> CheckReplacementTable(int id, const std::vector<TierRow>& rows,
                                               const std::vector<long>& lines);

// Reads a table file in the stored form (code,ric,tier,note; every cell as
// the compiled data holds it). Problems name the line.
std::vector<std::string> ReadStoredTable(int id, std::string_view text, std::vector<TierRow>& rows,
                                         std::vector<long>& lines);

// The file a single-code table is loaded from: DIR/<table>.csv.
std::string TierTableFile(const std::string& dir, int id);

// The fingerprint of a table's rows (SHA-256 of one line per row, cells
// separated by tabs), the same for the same data wherever it comes from.
std::string TierTableFingerprint(const TierTable& table);

namespace internal {
// Loads the tables again from `dir` (empty: none), for tests and
// benchmarks that compare tables in one process. Earlier tables stay valid.
// Not safe while other threads group.
void ReloadTierTablesForTest(const std::string& dir);
}  // namespace internal

}  // namespace tovrel

#endif
