// The tier tables in use and their code maps, made once per process on first
// use: each single-code table is the compiled one unless the data directory
// holds a file for it that passes the same checks as an import. The state is
// published through one atomic pointer, so the tier step pays one load per
// call and later calls never lock.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "sha256.h"
#include "tier.h"
#include "tier_load.h"

#ifndef TOVREL_DEFAULT_DATA_DIR
// Used when neither SetTierDataDirectory nor TOVREL_DATA_DIR names a directory.
#define TOVREL_DEFAULT_DATA_DIR "/var/lib/tovrel"
#endif

namespace tovrel {

namespace {

struct VersionTables {
  int single, pairs, secondary;  // TierTableId; -1 for none
  bool tenCodeWalk;
};

// Indexed by Version: the table ids each version reads, and its walk flag.
const VersionTables kVersionTables[kVersionCount] = {
    {kTable240, -1, -1, true},
    {kTable250, -1, -1, true},
    {kTable260, -1, -1, true},
    {kTable260, -1, -1, false},  // 2.70: all 25 codes
    {kTable281s1, kTable281c, kTable281s2, false},
    {kTable290s1, kTable290c, kTable290s2, false},
    {kTable300s1, kTable300c, kTable290s2, false},
    {kTable310s1, kTable300c, kTable290s2, false},
    {kTable400s1, kTable300c, kTable290s2, false},
};

// `origin` keeps C-string pointers into source, fingerprint and problem, so these must not change
// once MakeState has set them.
struct TableInUse {
  TierTableOrigin origin{};
  std::string source, fingerprint, problem;
  // A loaded table and the arrays it points into.
  TierTable loaded{};
  // For a loaded table, `loaded.single` and `loaded.byCode` point into these vectors.
  std::vector<TierRow> rows;
  std::vector<unsigned short> byCode;
};

// One consistent set of tables for every version. `indexes` points into the objects owned by
// `built`.
struct TierState {
  TableInUse tables[kTierTableCount];
  TierTableSet sets[kVersionCount];
  const TierIndex* indexes[kVersionCount];
  std::vector<std::unique_ptr<BuiltTierIndex>> built;
};

// Guards the directory settings and the making of states. The tier step itself only reads gState.
std::mutex gMutex;
std::atomic<const TierState*> gState{nullptr};
bool gDirectorySet = false;  // under gMutex
std::string gDirectory;      // under gMutex
// Every state made stays alive: pointers into one may be held anywhere.
std::vector<std::unique_ptr<TierState>>& AllStates() {
  // Never cleared, so states replaced by ReloadTierTablesForTest stay valid for anyone still
  // holding pointers into them.
  static std::vector<std::unique_ptr<TierState>> states;
  return states;
}

const TierTable* Compiled(int id) { return id < 0 ? nullptr : &kTierTables[id]; }

// The versions that read table `id`, with their other tables.
std::vector<TierTableSet> SetsReading(int id, const TierTable* replacement) {
  std::vector<TierTableSet> out;
  // Returns one set for each distinct (pairs, secondary) combination among the versions whose
  // single table is `id`, with `replacement` standing in for that single table.
  std::set<std::pair<int, int>> seen;
  for (const VersionTables& v : kVersionTables) {
    if (v.single != id || !seen.insert({v.pairs, v.secondary}).second) continue;
    out.push_back({replacement, Compiled(v.pairs), Compiled(v.secondary), v.tenCodeWalk});
  }
  return out;
}

std::string Summary(const std::string& path, const std::vector<std::string>& problems) {
  // Three problems give "path: first (and 2 more problems)".
  std::string s = path + ": " + problems.front();
  if (problems.size() > 1) s += " (and " + std::to_string(problems.size() - 1) + " more problems)";
  return s;
}

// Starts from the compiled table. Only single-code tables can be replaced, and only when a
// directory is named. A missing file silently keeps the compiled table. A read error or a failed
// check also keeps it, but records the reason in t.problem.
void LoadTable(int id, const std::string& dir, TableInUse& t) {
  const TierTable& compiled = kTierTables[id];
  t.origin.table = &compiled;
  t.source = "compiled";
  if (compiled.kind != TableKind::kSingle || dir.empty()) return;
  const std::string path = TierTableFile(dir, id);
  bool missing = false;
  const std::string text = ReadTierFile(path, t.problem, missing);
  if (missing || !t.problem.empty()) return;
  std::vector<long> lines;
  const std::vector<std::string> problems = ReadStoredTable(id, text, t.rows, lines);
  if (!problems.empty()) {
    t.problem = Summary(path, problems);
    t.rows.clear();
    return;
  }
  // Row indices sorted by code. The sort is stable, so rows with equal codes keep their file
  // order.
  t.byCode.resize(t.rows.size());
  for (size_t i = 0; i < t.rows.size(); ++i) t.byCode[i] = static_cast<unsigned short>(i);
  std::stable_sort(t.byCode.begin(), t.byCode.end(), [&](unsigned short a, unsigned short b) {
    return std::strcmp(t.rows[a].code, t.rows[b].code) < 0;
  });
  // Copies the compiled table's description, then points its rows and code order at the loaded
  // arrays.
  t.loaded = compiled;
  t.loaded.rows = static_cast<int>(t.rows.size());
  t.loaded.single = t.rows.data();
  t.loaded.byCode = t.byCode.data();
  t.origin.table = &t.loaded;
  t.source = path;
}

std::unique_ptr<TierState> MakeState(const std::string& dir) {
  auto state = std::make_unique<TierState>();
  for (int id = 0; id < kTierTableCount; ++id) {
    TableInUse& t = state->tables[id];
    LoadTable(id, dir, t);
    // The fingerprint covers the table actually in use, whether compiled or loaded.
    t.fingerprint = TierTableFingerprint(*t.origin.table);
    t.origin.source = t.source.c_str();
    t.origin.fingerprint = t.fingerprint.c_str();
    t.origin.problem = t.problem.empty() ? nullptr : t.problem.c_str();
  }
  // Versions that read the same tables share one code map.
  std::map<std::pair<int, std::pair<int, int>>, const TierIndex*> made;
  for (int v = 0; v < kVersionCount; ++v) {
    const VersionTables& vt = kVersionTables[v];
    const auto inUse = [&](int id) { return id < 0 ? nullptr : state->tables[id].origin.table; };
    state->sets[v] = {inUse(vt.single), inUse(vt.pairs), inUse(vt.secondary), vt.tenCodeWalk};
    // The walk flag is not part of the key, so versions that differ only in tenCodeWalk share one
    // index while keeping their own sets.
    const auto key = std::make_pair(vt.single, std::make_pair(vt.pairs, vt.secondary));
    auto it = made.find(key);
    if (it == made.end()) {
      state->built.push_back(BuildTierIndex(state->sets[v]));
      // This points inside a heap object, so it stays valid when `built` grows.
      it = made.emplace(key, &state->built.back()->index).first;
    }
    state->indexes[v] = it->second;
  }
  return state;
}

// Order of precedence: a directory set by call, then the environment variable, then the default.
// The caller holds gMutex.
std::string DirectoryLocked() {
  if (gDirectorySet) return gDirectory;
  if (const char* env = std::getenv("TOVREL_DATA_DIR")) return env;
  return TOVREL_DEFAULT_DATA_DIR;
}

const TierState& State() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the fully built state.
  const TierState* s = gState.load(std::memory_order_acquire);
  if (s != nullptr) return *s;
  std::lock_guard<std::mutex> lock(gMutex);
  // Checked again under the lock so that only one thread builds the first state.
  s = gState.load(std::memory_order_relaxed);
  if (s == nullptr) {
    AllStates().push_back(MakeState(DirectoryLocked()));
    s = AllStates().back().get();
    gState.store(s, std::memory_order_release);
  }
  return *s;
}

}  // namespace

// Sets `missing` only when opening fails with ENOENT. Reads in 64 KiB chunks and gives up with a
// problem as soon as the text passes kMaxTierFileBytes.
std::string ReadTierFile(const std::string& path, std::string& problem, bool& missing) {
  missing = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) missing = true;
    else problem = path + ": cannot read: " + std::strerror(errno);
    return {};
  }
  std::string text;
  char buf[65536];
  // The final short read fails the stream, but gcount() > 0 still lets its bytes be appended.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxTierFileBytes) {
      // Shifting right by 20 turns bytes into MiB for the message.
      problem = path + ": larger than " + std::to_string(kMaxTierFileBytes >> 20) + " MiB";
      return {};
    }
  }
  if (in.bad()) problem = path + ": cannot read: " + std::strerror(errno);
  return text;
}

const TierTableSet* TierTablesFor(Version version) {
  // Any out-of-range version gets nullptr, so no state is built for it.
  if (version < 0 || version >= kVersionCount) return nullptr;
  return &State().sets[version];
}

const TierIndex* TierIndexFor(Version version) {
  if (version < 0 || version >= kVersionCount) return nullptr;
  return State().indexes[version];
}

bool TierTablesComplete(Version version) {
  const TierTableSet* set = TierTablesFor(version);
  if (set == nullptr) return true;
  // A table counts as incomplete when it holds fewer rows than its expectedRows.
  for (const TierTable* t : {set->single, set->pairs, set->secondary}) {
    if (t != nullptr && t->rows < t->expectedRows) return false;
  }
  return true;
}

const char* TierTableProblem(Version version) {
  if (version < 0 || version >= kVersionCount) return nullptr;
  // Reports only the version's single-code table, the one kind that a file can replace.
  return State().tables[kVersionTables[version].single].origin.problem;
}

const TierTableOrigin* TierTableInUse(int id) {
  if (id < 0 || id >= kTierTableCount) return nullptr;
  return &State().tables[id].origin;
}

std::string TierDataDirectory() {
  std::lock_guard<std::mutex> lock(gMutex);
  return DirectoryLocked();
}

const char* DefaultTierDataDirectory() { return TOVREL_DEFAULT_DATA_DIR; }

bool SetTierDataDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Refused once a state exists, because the tables have already been read from the old directory.
  if (gState.load(std::memory_order_relaxed) != nullptr) return false;
  gDirectory = dir;
  gDirectorySet = true;
  return true;
}

bool TierTablesLoaded() { return gState.load(std::memory_order_acquire) != nullptr; }

namespace internal {
// Builds and publishes a new state even if one exists. The old state stays alive in AllStates.
void ReloadTierTablesForTest(const std::string& dir) {
  std::lock_guard<std::mutex> lock(gMutex);
  gDirectory = dir;
  gDirectorySet = true;
  AllStates().push_back(MakeState(dir));
  gState.store(AllStates().back().get(), std::memory_order_release);
}
}  // namespace internal

// Gives "<dir>/<table name>.csv", adding the slash only when `dir` is non-empty and lacks one.
std::string TierTableFile(const std::string& dir, int id) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kTierTables[id].name + ".csv";
}

// Hashes the rows as tab-separated lines in table order, so reordering rows changes the
// fingerprint.
std::string TierTableFingerprint(const TierTable& t) {
  std::string text;
  for (int r = 0; r < t.rows; ++r) {
    if (t.kind == TableKind::kPair) {
      const PairRow& row = t.pairs[r];
      text += std::string(row.code1) + '\t' + row.code2 + '\t' + row.ric + '\t' + row.tier + '\n';
    } else {
      const TierRow& row = t.single[r];
      text += std::string(row.code) + '\t' + row.ric + '\t' + row.tier + '\n';
    }
  }
  return Sha256Hex(text);
}

// Skips a UTF-8 byte-order mark. A doubled quote inside quotes stands for one quote. A record ends
// at LF, CR or CRLF outside quotes. Each record carries the line it starts on, while `line` still
// counts newlines inside quoted cells.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error) {
  size_t i = 0;
  long line = 1;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  const auto blank = [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; };
  while (i < text.size()) {
    CsvRecord rec{line, {}};
    std::string cell;
    bool quoted = false, wasQuoted = false;
    while (i < text.size()) {
      const char c = text[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell += '"';
            ++i;
          } else {
            quoted = false;
          }
        } else {
          if (c == '\n') ++line;
          cell += c;
        }
        ++i;
        continue;
      }
      // A quote opens a quoted cell only when the text so far is blanks, which are dropped. Once
      // the cell has been quoted, later quotes in it are kept as plain characters.
      if (c == '"' && !wasQuoted && blank(cell)) {
        quoted = wasQuoted = true;
        cell.clear();
      } else if (c == ',') {
        rec.cells.push_back(cell);
        cell.clear();
        wasQuoted = false;
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
        break;
      } else {
        cell += c;
      }
      ++i;
    }
    // Input that ends inside quotes is an error reported at the record's first line.
    if (quoted) {
      error = "line " + std::to_string(rec.line) + ": quoted cell not closed";
      return false;
    }
    // The last cell is always pushed, so an empty line becomes one empty cell.
    rec.cells.push_back(cell);
    records.push_back(std::move(rec));
  }
  return true;
}

// Reads the stored CSV: a header beginning code,ric,tier, then rows of 3 or 4 cells. Cell shape
// problems are collected row by row. Having more rows than the published table stops reading at
// once. Only a file without problems goes on to CheckReplacementTable.
std::vector<std::string> ReadStoredTable(int id, std::string_view text, std::vector<TierRow>& rows,
                                         std::vector<long>& lines) {
  std::vector<std::string> problems;
  rows.clear();
  lines.clear();
  std::vector<CsvRecord> records;
  std::string error;
  if (!ParseCsv(text, records, error)) return {error};
  bool header = true;
  for (const CsvRecord& rec : records) {
    // A line holding only blanks is not skipped here; it fails the cell count instead.
    if (rec.cells.size() == 1 && rec.cells[0].empty()) continue;  // empty line
    const std::string where = "line " + std::to_string(rec.line) + ": ";
    if (header) {
      header = false;
      if (rec.cells.size() < 3 || rec.cells[0] != "code" || rec.cells[1] != "ric" || rec.cells[2] != "tier") {
        problems.push_back(where + "the header must begin code,ric,tier");
        return problems;
      }
      continue;
    }
    if (rec.cells.size() < 3 || rec.cells.size() > 4) {
      problems.push_back(where + "expected 3 or 4 cells (code, ric, tier, note), found " +
                         std::to_string(rec.cells.size()));
      continue;
    }
    const std::string& code = rec.cells[0];
    const std::string& ric = rec.cells[1];
    const std::string& tier = rec.cells[2];
    // The code must leave room for the terminator in its cell, which the zeroed row below
    // supplies.
    if (code.empty() || code.size() >= static_cast<size_t>(kTierCodeCell) || code.find('\0') != std::string::npos) {
      problems.push_back(where + "code '" + code + "' is not 1 to " + std::to_string(kTierCodeCell - 1) +
                         " characters");
      continue;
    }
    if (ric.empty() || ric.size() >= static_cast<size_t>(kTierRicCell) || ric.find('\0') != std::string::npos) {
      problems.push_back(where + "RIC list '" + ric + "' is not 1 to " + std::to_string(kTierRicCell - 1) +
                         " characters (a single blank for no list)");
      continue;
    }
    // Only the length is checked here.
    if (tier.size() != 1) {
      problems.push_back(where + "tier '" + tier + "' is not B, C or D");
      continue;
    }
    // Stops at the first extra row, so an overlong file gives just this one problem.
    if (rows.size() >= static_cast<size_t>(kTierTables[id].expectedRows)) {
      problems.push_back(where + "more rows than the " + std::to_string(kTierTables[id].expectedRows) +
                         " of the published table " + kTierTables[id].name);
      return problems;
    }
    TierRow row{};
    std::memcpy(row.code, code.data(), code.size());
    std::memcpy(row.ric, ric.data(), ric.size());
    row.tier = tier[0];
    rows.push_back(row);
    lines.push_back(rec.line);
  }
  // `header` still true means the file held no non-empty record.
  if (header) problems.push_back("empty file");
  if (!problems.empty()) return problems;
  return CheckReplacementTable(id, rows, lines);
}

// Views `rows` through a copy of the compiled table's description. It then checks the row count,
// the single table's own rules, every table set that would read it, and that each compiled "B" and
// "C" row is present with the same letter.
std::vector<std::string> CheckReplacementTable(int id, const std::vector<TierRow>& rows,
                                               const std::vector<long>& lines) {
  const TierTable& compiled = kTierTables[id];
  std::vector<std::string> problems;
  if (compiled.kind != TableKind::kSingle) return {std::string(compiled.name) + " is not a single-code table"};
  TierTable t = compiled;
  t.rows = static_cast<int>(rows.size());
  t.single = rows.data();
  t.byCode = nullptr;
  if (t.rows != t.expectedRows) {
    problems.push_back(std::to_string(t.rows) + " rows; the published table " + t.name + " (read by " +
                       t.versions + ") has " + std::to_string(t.expectedRows));
  }
  for (std::string& p : CheckTierTable(t, lines)) {
    // Drops the checker's own "holds" count message, since the row count was already reported
    // above.
    if (p.rfind(std::string(t.name) + ": holds", 0) != 0) problems.push_back(std::move(p));  // count said above
  }
  for (const TierTableSet& set : SetsReading(id, &t)) {
    for (std::string& p : CheckTierTableSet(set, lines)) problems.push_back(std::move(p));
  }
  // Every compiled "B" and "C" row, with its letter.
  std::map<std::string, size_t> at;
  // emplace keeps the first index when a code appears twice.
  for (size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].code, i);
  for (int r = 0; r < compiled.rows; ++r) {
    const TierRow& held = compiled.single[r];
    if (held.tier != 'B' && held.tier != 'C') continue;
    const auto it = at.find(held.code);
    if (it == at.end()) {
      problems.push_back(std::string("the tier ") + held.tier + " row " + held.code + " of table " + t.name +
                         " is missing (a list of another year?)");
    } else if (rows[it->second].tier != held.tier) {
      // Names the file line when line numbers are known, otherwise the 1-based row.
      const std::string where =
          lines.empty() ? std::string(t.name) + " row " + std::to_string(it->second + 1) : "line " + std::to_string(lines[it->second]);
      problems.push_back(where + ": " + held.code + " has tier " + rows[it->second].tier + "; table " + t.name +
                         " gives it " + held.tier + " (a list of another year?)");
    }
  }
  return problems;
}

}  // namespace tovrel
