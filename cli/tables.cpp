/*
 * Implements `tovrel tables`: listing the comorbidity tier tables in use, importing a published
 * tier list saved as CSV into the data directory, and removing such an imported table.
 * RunTablesCommand picks the subcommand from the first argument and fills one Options record
 * through ReadOptions, then runs ShowTables, Import or Remove. Import reads the file, turns its
 * CSV records into table rows with ReadPublishedList and the StoredCode, StoredTier and
 * StoredRicList normalisers, checks those rows against the compiled table, rereads its own output
 * as the library would, and only then writes it with WriteAtomically. The exit status is 0 for
 * success or help, 1 when a file cannot be read or written or the list is refused, and 2 for usage
 * errors and a missing data directory.
 */
#include "tables.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "code_form.h"
#include "tables_report.h"
#include "tier.h"
#include "tier_load.h"
#include "tier_tables.h"
#include "versions.h"

namespace tovrel::cli {

namespace {

// Printed for --help, and after some usage errors; the import and remove lines show which options
// each subcommand accepts.
const char kUsage[] =
    "usage: tovrel tables [--format text|json|csv] [--data-dir DIR]\n"
    "       tovrel tables import --version V [--data-dir DIR | --output FILE [--force]] LIST.csv\n"
    "       tovrel tables remove --version V [--data-dir DIR]\n"
    "\n"
    "Without a command: lists every comorbidity tier table in use: where it\n"
    "comes from (compiled, or a file of the data directory), the rows it holds\n"
    "against the rows of the published table, whether it is complete, a\n"
    "SHA-256 fingerprint of its rows and why a file was refused.\n"
    "\n"
    "import: reads the published comorbidity tier list of grouper version V\n"
    "saved as CSV (columns found by their header names, else in the order code,\n"
    "description, tier, excluded RICs; tiers as 1/2/3, B/C/D or \"Tier 1\"),\n"
    "checks it and writes the version's single-code table into the data\n"
    "directory, where every later grouping reads it; no rebuild. It refuses,\n"
    "naming the line, a malformed code, tier or RIC list, a code given twice,\n"
    "a row count other than the published table's, and a list that lacks a\n"
    "tier B or C row of the compiled table or gives it another tier (a list of\n"
    "another year). Codes of the version's code-pair and secondary tables are\n"
    "left out.\n"
    "remove: deletes the version's table from the data directory; the\n"
    "compiled table serves again.\n"
    "  --data-dir DIR  the data directory (default: $TOVREL_DATA_DIR, else\n"
    "                  the directory fixed at install time)\n"
    "  --output FILE   write the table to FILE instead; with --force even when\n"
    "                  the row count or the held rows are wrong (such a file is\n"
    "                  for inspection: the library would refuse it)\n"
    "Processes read the tables once, when they first group: restart a running\n"
    "'tovrel serve' or database session to see a change.\n";

// Whitespace is judged by isspace, so an all-blank string gives an empty one; the cast to unsigned
// char keeps bytes above 127 from reaching isspace as negative values, which the C library does
// not allow.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty string passes, since std::all_of over no characters is true; StoredRicList skips empty
// pieces before calling this.
bool AllOf(const std::string& s, int (*pred)(int)) {
  return std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

// The ten rows whose RIC list carries a trailing blank from 290s1 on.
const char* const kTrailingBlankCodes[] = {"I60.00^^", "I60.01^^", "I60.02^^", "I60.10^^", "I60.11^^",
                                           "I60.12^^", "I60.30^^", "I60.31^^", "I60.32^^", "I60.4^^^"};
// ReadPublishedList appends the blank to those codes only when importing one of these tables,
// because StoredRicList never returns a list that ends in a blank.
const char* const kTrailingBlankTables[] = {"290s1", "300s1", "310s1", "400s1"};

// Every cell is quoted and each inner quote doubled, so a"b is written as "a""b" whatever it
// holds.
std::string CsvCell(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The match is exact and case-sensitive against kVersions; on failure `*version` is left as the
// caller set it.
bool VersionOf(const std::string& text, Version* version) {
  for (int v = 0; v < kVersionCount; ++v) {
    if (text == kVersions[v].text) {
      *version = static_cast<Version>(v);
      return true;
    }
  }
  return false;
}

// Gives "a, b, c" in kVersions order, for the unknown-version messages.
std::string VersionList() {
  std::string s;
  for (int v = 0; v < kVersionCount; ++v) s += std::string(v ? ", " : "") + kVersions[v].text;
  return s;
}

// The compiled single-code table `version` reads.
int SingleTableId(Version version) {
  // The version's set names its single-code table, and the index is found by comparing that name
  // with each compiled table's; -1 when none matches.
  const char* name = TierTablesFor(version)->single->name;
  for (int id = 0; id < kTierTableCount; ++id) {
    if (std::strcmp(kTierTables[id].name, name) == 0) return id;
  }
  return -1;
}

// "json" and "csv" hand the whole report to the report module; any other value gives the text
// table, since RunTablesCommand has accepted only text, json and csv by now. The status is always
// 0, incomplete tables included.
int ShowTables(const std::string& format, std::ostream& out) {
  if (format == "json") {
    out << TierTablesReportJson() << "\n";
    return 0;
  }
  if (format == "csv") {
    out << TierTablesReportCsv();
    return 0;
  }
  const std::vector<TierTableReport> report = TierTablesReport();
  const std::string dir = TierDataDirectory();
  out << "Comorbidity tier tables in use: rows held against the rows of the published table.\n"
      << "Data directory: " << (dir.empty() ? "(none)" : dir) << "\n\n";
  // snprintf cuts a row longer than the buffer instead of writing past it.
  char line[200];
  std::snprintf(line, sizeof line, "%-7s %-12s %-20s %6s %9s  %-30s %s\n", "table", "kind", "versions",
                "rows", "published", "status", "source");
  out << line;
  std::vector<std::string> incomplete;
  for (const TierTableReport& r : report) {
    std::string versions;
    for (const std::string& v : r.versions) versions += (versions.empty() ? "" : " ") + v;
    std::string status = "complete";
    if (!r.complete) {
      // For a table with 95 rows against 100 published the status reads "INCOMPLETE, 5 rows
      // missing"; with 102 it reads "WRONG, 2 rows too many".
      status = r.rows < r.publishedRows
                   ? "INCOMPLETE, " + std::to_string(r.publishedRows - r.rows) + " rows missing"
                   : "WRONG, " + std::to_string(r.rows - r.publishedRows) + " rows too many";
      incomplete.push_back(r.table);
    }
    std::snprintf(line, sizeof line, "%-7s %-12s %-20s %6d %9d  %-30s %s\n", r.table.c_str(), r.kind.c_str(),
                  versions.c_str(), r.rows, r.publishedRows, status.c_str(), r.source.c_str());
    out << line;
  }
  out << "\nFingerprints (SHA-256 of the rows):\n";
  for (const TierTableReport& r : report) {
    std::snprintf(line, sizeof line, "  %-7s %s\n", (r.table + ":").c_str(), r.fingerprint.c_str());
    out << line;
  }
  // Set on the first refused table, so the heading is printed once and only when some data file
  // was refused.
  bool refused = false;
  for (const TierTableReport& r : report) {
    if (!r.problem) continue;
    if (!refused) out << "\nRefused data files (the compiled table serves instead):\n";
    refused = true;
    out << "  " << r.table << ": " << *r.problem << "\n";
  }
  out << "\n";
  if (incomplete.empty()) {
    out << "All tables are complete.\n";
    return 0;
  }
  out << "Incomplete:";
  for (const std::string& n : incomplete) out << " " << n;
  out << "\nGrouper versions";
  for (const std::string& v : VersionsWithIncompleteTables()) out << " " << v;
  out << " may give tier \"A\" where the published tier list gives a tier.\n"
         "To complete a table, save the version's published comorbidity tier list as CSV\n"
         "and run 'tovrel tables import --version V FILE'.\n";
  return 0;
}

// dataDirGiven is kept apart from dataDir so that an explicit empty --data-dir still wins over the
// default and then fails as "no data directory".
struct Options {
  std::string version, output, dataDir, input, format = "text";
  bool force = false;
  bool dataDirGiven = false;
};

// Reads the options of `args` from index `from`; returns 0, or the exit status of a usage error.
int ReadOptions(const std::vector<std::string>& args, size_t from, const char* command, bool takesList,
                Options& o, std::ostream& out, std::ostream& err) {
  // Value options take only the separate-argument form, never "--name=VALUE"; a lone "-" counts as
  // a positional argument; -1 means help was printed and the caller should stop with status 0.
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--version" || a == "--output" || a == "--data-dir" || a == "--format") {
      if (i + 1 >= args.size()) {
        err << "tovrel " << command << ": " << a << " needs a value\n";
        return 2;
      }
      // The last branch takes --data-dir, the only value option not tested by name.
      std::string& into = a == "--version" ? o.version : a == "--output" ? o.output
                          : a == "--format" ? o.format : o.dataDir;
      into = args[++i];
      if (a == "--data-dir") o.dataDirGiven = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--help" || a == "-h") {
      out << kUsage;
      return -1;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      err << "tovrel " << command << ": unknown option '" << a << "'\n";
      return 2;
    } else if (takesList && o.input.empty()) {
      // Only import accepts a positional argument, and only one; a second, or any for the listing
      // and remove, is reported as extra.
      o.input = a;
    } else {
      err << "tovrel " << command << ": '" << a << "' is extra\n";
      return 2;
    }
  }
  return 0;
}

// The data directory a command writes: --data-dir, else the one grouping reads.
std::string TargetDirectory(const Options& o) {
  // May return an empty string when neither --data-dir nor a default directory is set; callers
  // refuse that.
  return o.dataDirGiven ? o.dataDir : TierDataDirectory();
}

// A published list read into table rows: problems name the list's lines.
struct ReadList {
  std::vector<TierRow> rows;  // table order
  std::vector<long> lines;    // the list's line of each row
  std::vector<std::string> leftOut;
  std::vector<std::string> problems;
  // Counts every non-blank record after the header, including the ones refused or left out, for
  // the "Read N tier rows" message.
  size_t read = 0;
};

// Column positions of a list; -1 where there is none.
struct Columns {
  // The default order code, description, tier, RICs: the description at column 1 is never read.
  int code = 0, tier = 2, ric = 3;
};

// A header line names its columns; returns false when `cells` are data.
bool HeaderColumns(const std::vector<std::string>& cells, bool icd10, Columns& c, std::string& problem) {
  // Data reads as data in the default column order ("CODE" alone would read as a code).
  if (cells.size() >= 3 && StoredCode(cells[0], icd10) && StoredTier(cells[2])) return false;
  // A header that names no RIC column leaves ric at -1, so every row then reads an empty RIC cell,
  // which StoredRicList turns into a single blank.
  Columns found{-1, -1, -1};
  bool named = false;
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string h = Lower(Trim(cells[i]));
    const int col = static_cast<int>(i);
    // The order of tests decides a cell naming several words: "Diagnosis description" counts as
    // the description, and "Tier code" as the tier.
    if (h.find("desc") != std::string::npos) {
      named = true;
    } else if (h.find("tier") != std::string::npos) {
      // When several cells match, the leftmost one is used.
      if (found.tier < 0) found.tier = col;
      named = true;
    } else if (h.find("ric") != std::string::npos || h.find("exclu") != std::string::npos) {
      if (found.ric < 0) found.ric = col;
      named = true;
    } else if (h.find("code") != std::string::npos || h.find("icd") != std::string::npos ||
               h.find("diagnos") != std::string::npos) {
      if (found.code < 0) found.code = col;
      named = true;
    }
  }
  // A first line without any of these words is read as data, so a list without a header uses the
  // default columns.
  if (!named) return false;  // not a header this reader knows: data, refused row by row
  // Still returns true, so the caller stops on the problem instead of reading the header as a data
  // row.
  if (found.code < 0 || found.tier < 0) {
    problem = std::string("the header names no ") + (found.code < 0 ? "code" : "tier") + " column";
  }
  c = found;
  return true;
}

// Each non-blank record becomes at most one row, keyed by its stored code; the first record may
// instead be a header that moves the columns.
ReadList ReadPublishedList(const std::string& text, const std::string& input, const TierTableSet& set,
                           const TierTable& table) {
  ReadList list;
  const bool icd10 = table.icd10;
  std::vector<CsvRecord> records;
  std::string csvError;
  if (!ParseCsv(text, records, csvError)) {
    list.problems.push_back(input + ":" + csvError.substr(5));
    return list;
  }
  // Codes of the code-pair table and, only when that table exists, of the secondary table; rows
  // with these codes are dropped from the single-code table.
  std::set<std::string> pairOrSecondary;
  if (set.pairs != nullptr) {
    for (int r = 0; r < set.pairs->rows; ++r) {
      pairOrSecondary.insert(set.pairs->pairs[r].code1);
      pairOrSecondary.insert(set.pairs->pairs[r].code2);
    }
    for (int r = 0; r < set.secondary->rows; ++r) pairOrSecondary.insert(set.secondary->single[r].code);
  }
  const bool trailingBlank =
      std::any_of(std::begin(kTrailingBlankTables), std::end(kTrailingBlankTables),
                  [&](const char* n) { return std::strcmp(n, table.name) == 0; });
  struct Row {
    std::string code, ric;
    char tier;
    long line;
  };
  std::map<std::string, Row> byCode;
  Columns cols;
  bool first = true;
  for (const CsvRecord& rec : records) {
    // Blank records are neither counted nor allowed to be the header, so a list may start with
    // empty lines.
    if (std::all_of(rec.cells.begin(), rec.cells.end(), [](const std::string& c) { return Trim(c).empty(); })) {
      continue;
    }
    const std::string where = input + ":" + std::to_string(rec.line) + ": ";
    // Only the first non-blank record is tested as a header.
    if (first) {
      first = false;
      std::string problem;
      if (HeaderColumns(rec.cells, icd10, cols, problem)) {
        if (!problem.empty()) {
          list.problems.push_back(where + problem);
          return list;
        }
        continue;
      }
    }
    ++list.read;
    // A column that is absent (-1) or past the end of the row reads as an empty cell.
    const auto cell = [&](int col) { return col >= 0 && static_cast<size_t>(col) < rec.cells.size() ? rec.cells[col] : std::string(); };
    // Only the code and tier cells must exist; a row without its RIC cell reads an empty list.
    if (static_cast<size_t>(std::max(cols.code, cols.tier)) >= rec.cells.size()) {
      list.problems.push_back(where + "too few cells (" + std::to_string(rec.cells.size()) + ")");
      continue;
    }
    const std::optional<std::string> code = StoredCode(cell(cols.code), icd10);
    const std::optional<char> tier = StoredTier(cell(cols.tier));
    const std::optional<std::string> ric = StoredRicList(cell(cols.ric), icd10);
    // All three cells are judged before the row is skipped, so one bad line can give up to three
    // problems.
    if (!code) list.problems.push_back(where + "not an " + (icd10 ? "ICD-10" : "ICD-9") + " code: '" + cell(cols.code) + "'");
    if (!tier) list.problems.push_back(where + "no tier (1, 2, 3, B, C, D or \"Tier 1\"): '" + cell(cols.tier) + "'");
    if (!ric) {
      list.problems.push_back(where + "excluded RICs not readable: '" + cell(cols.ric) + "'");
    } else if (ric->size() >= static_cast<size_t>(kTierRicCell)) {
      list.problems.push_back(where + "RIC list '" + *ric + "' is longer than the " +
                              std::to_string(kTierRicCell - 1) + " characters a table cell holds");
    }
    if (!code || !tier || !ric || ric->size() >= static_cast<size_t>(kTierRicCell)) continue;
    // Left-out codes are not checked for repeats, and they do not count toward the rows written.
    if (pairOrSecondary.count(*code) != 0) {
      list.leftOut.push_back(*code);
      continue;
    }
    std::string ricList = *ric;
    // For instance code I60.4^^^ in table 300s1 with RICs 01, 02, 03 is stored as "01, 02, 03 "
    // with the blank at its end.
    if (trailingBlank && ricList == "01, 02, 03" &&
        std::any_of(std::begin(kTrailingBlankCodes), std::end(kTrailingBlankCodes),
                    [&](const char* c) { return *code == c; })) {
      ricList += ' ';
    }
    // The first row of a code is kept; a later one is reported with the first one's line, and the
    // import then fails.
    auto [it, added] = byCode.emplace(*code, Row{*code, ricList, *tier, rec.line});
    if (!added) {
      list.problems.push_back(where + "code " + *code + " again (first on line " + std::to_string(it->second.line) + ")");
    }
  }
  // Reported only when nothing else was, so a list whose every row was refused is not also called
  // empty.
  if (list.problems.empty() && byCode.empty()) list.problems.push_back(input + ": no tier rows found");
  std::vector<const Row*> order;
  for (const auto& [code, r] : byCode) order.push_back(&r);
  // byCode is already ordered by code, so the sort puts tier B rows first, then C, then D, each
  // group still in code order.
  std::stable_sort(order.begin(), order.end(), [](const Row* a, const Row* b) {
    return a->tier != b->tier ? a->tier < b->tier : a->code < b->code;
  });
  for (const Row* r : order) {
    TierRow row{};
    // Copied into the row's fixed-size cells; snprintf always ends them with a null.
    std::snprintf(row.code, sizeof row.code, "%s", r->code.c_str());
    std::snprintf(row.ric, sizeof row.ric, "%s", r->ric.c_str());
    row.tier = r->tier;
    list.rows.push_back(row);
    list.lines.push_back(r->line);
  }
  return list;
}

// Gives the header and one quoted line per row with an empty note, e.g. "X","01, 02","C","".
std::string StoredText(const std::vector<TierRow>& rows) {
  std::string text = "\"code\",\"ric\",\"tier\",\"note\"\n";
  for (const TierRow& r : rows) {
    text += CsvCell(r.code) + "," + CsvCell(r.ric) + "," + CsvCell(std::string(1, r.tier)) + ",\"\"\n";
  }
  return text;
}

// The text goes to PATH.tmp first and is renamed over the target, so on POSIX file systems the old
// file stays whole until the new one is complete; the temporary file is deleted on either failure.
bool WriteAtomically(const std::string& path, const std::string& text, std::ostream& err) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      err << "tovrel tables import: cannot write " << temp << ": " << std::strerror(errno) << "\n";
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    err << "tovrel tables import: cannot replace " << path << ": " << std::strerror(errno) << "\n";
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Usage checks come first, then the list is read and judged, and the data directory is touched
// only after every check has passed.
int Import(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.version.empty() || o.input.empty()) {
    err << "tovrel tables import: needs --version V and a FILE\n" << kUsage;
    return 2;
  }
  if (!o.output.empty() && o.dataDirGiven) {
    err << "tovrel tables import: give --output or --data-dir, not both\n";
    return 2;
  }
  if (o.force && o.output.empty()) {
    err << "tovrel tables import: --force only with --output: the library refuses a table of the data "
           "directory whose rows are wrong\n";
    return 2;
  }
  Version version = kNoVersion;
  if (!VersionOf(o.version, &version)) {
    err << "tovrel tables import: unknown grouper version '" << o.version << "' (one of " << VersionList() << ")\n";
    return 2;
  }
  const int id = SingleTableId(version);
  const TierTable& table = kTierTables[id];
  // The list is checked against the compiled tables, whatever a data file says.
  TierTableSet compiledSet = *TierTablesFor(version);
  compiledSet.single = &table;

  std::string problem;
  bool missing = false;
  const std::string text = ReadTierFile(o.input, problem, missing);
  if (!problem.empty() || missing) {
    // The reader reports a missing file through its flag rather than a message, so the message is
    // built here from ENOENT.
    if (missing) problem = o.input + ": cannot read: " + std::strerror(ENOENT);
    err << "tovrel tables import: " << problem << "\n";
    return 1;
  }
  ReadList list = ReadPublishedList(text, o.input, compiledSet, table);
  std::vector<std::string> tableProblems;
  if (list.problems.empty()) {
    for (const std::string& p : CheckReplacementTable(id, list.rows, list.lines)) {
      tableProblems.push_back(p.rfind("line ", 0) == 0 ? o.input + ":" + p.substr(5) : o.input + ": " + p);
    }
  }
  // --force lets through only the table-level problems, never a malformed row; those problems are
  // then printed as warnings.
  const bool forced = o.force && list.problems.empty() && !tableProblems.empty();
  if (!forced) list.problems.insert(list.problems.end(), tableProblems.begin(), tableProblems.end());
  if (!list.problems.empty()) {
    // At most 25 problems are printed, followed by a count of the rest.
    const size_t shown = std::min<size_t>(list.problems.size(), 25);
    for (size_t i = 0; i < shown; ++i) err << "tovrel tables import: " << list.problems[i] << "\n";
    if (shown < list.problems.size()) {
      err << "tovrel tables import: ... and " << list.problems.size() - shown << " more\n";
    }
    err << "tovrel tables import: nothing written\n";
    return 1;
  }
  for (const std::string& p : tableProblems) err << "tovrel tables import: warning: " << p << "\n";

  int count[3] = {0, 0, 0};
  // Every stored tier is B, C or D, so B goes to count[0], C to count[1] and D to count[2].
  for (const TierRow& r : list.rows) ++count[r.tier - 'B'];
  out << "Read " << list.read << " tier rows for grouper version " << o.version << " (table " << table.name
      << ", read by " << table.versions << "): " << count[0] << " B, " << count[1] << " C, " << count[2]
      << " D.\n";
  if (!list.leftOut.empty()) {
    out << "Left out " << list.leftOut.size() << " codes of the code-pair and secondary tables:";
    for (const std::string& c : list.leftOut) out << " " << c;
    out << "\n";
  }
  // Tier D rows the compiled table holds that the list lacks or states otherwise.
  std::map<std::string, const TierRow*> byCode;
  for (const TierRow& r : list.rows) byCode.emplace(r.code, &r);
  std::vector<std::string> changed;
  // Only tier D rows are compared here; differences are warnings and do not stop the write.
  for (int r = 0; r < table.rows; ++r) {
    const TierRow& held = table.single[r];
    if (held.tier != 'D') continue;
    auto it = byCode.find(held.code);
    if (it == byCode.end()) {
      changed.push_back(std::string(held.code) + " (held, not in the list)");
    } else if (it->second->tier != held.tier || std::strcmp(it->second->ric, held.ric) != 0) {
      changed.push_back(std::string(held.code) + " (held as " + held.tier + " \"" + held.ric + "\", list gives " +
                        it->second->tier + " \"" + it->second->ric + "\")");
    }
  }
  if (!changed.empty()) {
    err << "tovrel tables import: warning: " << changed.size() << " tier D rows of the compiled table differ:\n";
    for (const std::string& c : changed) err << "  " << c << "\n";
  }

  const std::string stored = StoredText(list.rows);
  std::string path = o.output;
  if (path.empty()) {
    // With --output the reread check below is skipped, so a forced inspection file can be written.
    const std::string dir = TargetDirectory(o);
    if (dir.empty()) {
      err << "tovrel tables import: no data directory (TOVREL_DATA_DIR is empty); give --data-dir DIR\n";
      return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      err << "tovrel tables import: cannot make the data directory " << dir << ": " << ec.message() << "\n";
      return 1;
    }
    path = TierTableFile(dir, id);
    // What is written must be what the library loads.
    std::vector<TierRow> again;
    std::vector<long> lines;
    // Parses the stored text as the library parses a data file; any problem ends the import before
    // a file is written.
    const std::vector<std::string> reread = ReadStoredTable(id, stored, again, lines);
    if (!reread.empty()) {
      err << "tovrel tables import: the stored table would be refused: " << reread.front() << "\n";
      return 1;
    }
  }
  if (!WriteAtomically(path, stored, err)) return 1;
  if (forced) {
    out << "Wrote " << list.rows.size() << " rows to " << path << " (for inspection only: the library would "
        << "refuse this table).\n";
  } else if (o.output.empty()) {
    out << "Wrote " << list.rows.size() << " rows to " << path << ".\nGrouper versions " << table.versions
        << " read it from now on (a running 'tovrel serve' or database session after a restart).\n";
  } else {
    out << "Wrote " << list.rows.size() << " rows to " << path << ".\n";
  }
  return 0;
}

// Removing a table that is not there still succeeds, with status 0 and a message.
int Remove(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.version.empty()) {
    err << "tovrel tables remove: needs --version V\n" << kUsage;
    return 2;
  }
  Version version = kNoVersion;
  if (!VersionOf(o.version, &version)) {
    err << "tovrel tables remove: unknown grouper version '" << o.version << "' (one of " << VersionList() << ")\n";
    return 2;
  }
  const std::string dir = TargetDirectory(o);
  if (dir.empty()) {
    err << "tovrel tables remove: no data directory (TOVREL_DATA_DIR is empty); give --data-dir DIR\n";
    return 2;
  }
  const int id = SingleTableId(version);
  const std::string path = TierTableFile(dir, id);
  std::error_code ec;
  // std::filesystem::remove returns false without an error when the file is absent, so only a set
  // error code means failure.
  if (!std::filesystem::remove(path, ec)) {
    if (ec) {
      err << "tovrel tables remove: cannot remove " << path << ": " << ec.message() << "\n";
      return 1;
    }
    out << "No table " << kTierTables[id].name << " in " << dir << ": grouper versions " << kTierTables[id].versions
        << " read the compiled table already.\n";
    return 0;
  }
  out << "Removed " << path << ": grouper versions " << kTierTables[id].versions
      << " read the compiled table again.\n";
  return 0;
}

}  // namespace

// Spaces are dropped inside the code as well, so " i60. 4 " reaches TableFormOf as "I60.4";
// nullopt when TableFormOf refuses it.
std::optional<std::string> StoredCode(const std::string& text, bool icd10) {
  std::string s;
  for (char c : Upper(Trim(text))) {
    if (c != ' ') s += c;
  }
  char code[kCodeCell];
  if (!TableFormOf(s, icd10, code)) return std::nullopt;
  return std::string(code);
}

// "Tier 2" is uppercased to "TIER 2", loses its prefix and reads as 'C'; "Tier" alone leaves an
// empty string and gives nullopt.
std::optional<char> StoredTier(const std::string& text) {
  std::string s = Upper(Trim(text));
  if (s.compare(0, 4, "TIER") == 0) s = Trim(s.substr(4));
  if (s == "1" || s == "B") return 'B';
  if (s == "2" || s == "C") return 'C';
  if (s == "3" || s == "D") return 'D';
  return std::nullopt;
}

// Used for import cells and by header detection; each piece must be one or two digits from 1 to
// 21.
std::optional<std::string> StoredRicList(const std::string& text, bool icd10) {
  std::string s = Upper(Trim(text));
  // "RICS" goes before "RIC", which would otherwise leave a stray S behind.
  for (const char* word : {"RICS", "RIC"}) {
    for (size_t at = s.find(word); at != std::string::npos; at = s.find(word)) s.replace(at, std::strlen(word), " ");
  }
  std::replace(s.begin(), s.end(), ';', ',');
  // A set, so repeated RICs merge and the output is sorted: "RIC 3; 1, 03" gives "01, 03" for
  // ICD-10 and "01,03" for ICD-9.
  std::set<int> rics;
  std::stringstream pieces(s);
  std::string piece;
  bool any = false;
  while (std::getline(pieces, piece, ',')) {
    piece = Trim(piece);
    if (piece.empty()) continue;
    if (!AllOf(piece, std::isdigit) || piece.size() > 2) return std::nullopt;
    const int ric = std::stoi(piece);
    if (ric < 1 || ric > 21) return std::nullopt;
    rics.insert(ric);
    any = true;
  }
  // An empty cell, or one holding only blanks and commas, gives a single blank, the stored form of
  // no excluded RICs.
  if (!any) {
    if (!Trim(s).empty() && s.find_first_not_of(" ,") != std::string::npos) return std::nullopt;
    return std::string(" ");
  }
  std::string out;
  for (int ric : rics) {
    char two[4];
    std::snprintf(two, sizeof two, "%02d", ric);
    if (!out.empty()) out += icd10 ? ", " : ",";
    out += two;
  }
  return out;
}

// The first argument selects import or remove; everything else is read as listing options. Help
// returns 0; the full usage follows an option error only for the listing, the subcommands printing
// it on their own.
int RunTablesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool command = !args.empty() && (args[0] == "import" || args[0] == "remove");
  Options o;
  const char* name = !command ? "tables" : args[0] == "import" ? "tables import" : "tables remove";
  const int usage = ReadOptions(args, command ? 1 : 0, name, command && args[0] == "import", o, out, err);
  if (usage == -1) return 0;
  if (usage != 0) {
    if (!command) err << kUsage;
    return usage;
  }
  if (!command) {
    if (!o.version.empty() || !o.output.empty() || o.force) {
      err << "tovrel tables: --version, --output and --force belong to import and remove\n" << kUsage;
      return 2;
    }
    if (o.format != "text" && o.format != "json" && o.format != "csv") {
      err << "tovrel tables: unknown format '" << o.format << "' (text, json or csv)\n";
      return 2;
    }
    // The data directory can only be changed before the tables are first read;
    // SetTierDataDirectory reports when that has already happened.
    if (o.dataDirGiven && !SetTierDataDirectory(o.dataDir)) {
      err << "tovrel tables: the tables were read already; --data-dir comes too late\n";
      return 2;
    }
    return ShowTables(o.format, out);
  }
  // A subcommand must keep the default format; an explicit "--format text" is therefore accepted.
  if (o.format != "text") {
    err << "tovrel " << name << ": --format belongs to the listing\n";
    return 2;
  }
  return args[0] == "import" ? Import(o, out, err) : Remove(o, out, err);
}

}  // namespace tovrel::cli

// argv[0] is the subcommand name "tables" and is skipped; the output goes to the process's
// standard streams.
int TablesCommand(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tovrel::cli::RunTablesCommand(args, std::cout, std::cerr);
}
