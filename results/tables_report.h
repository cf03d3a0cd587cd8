// The report of the comorbidity tier tables in use, one row per table, as
// every front end shows it (`tovrel tables`, /v1/tables, tovrel_tables() in
// PostgreSQL and SQLite, TOVREL_TABLES_JSON). The column names are the same
// everywhere: table, kind, versions, source, rows, published_rows,
// complete, fingerprint, problem.
#ifndef TOVREL_RESULTS_TABLES_REPORT_H
#define TOVREL_RESULTS_TABLES_REPORT_H

#include <optional>
#include <string>
#include <vector>

namespace tovrel {

struct TierTableReport {
  std::string table;                  // "240", "281s1", "300c", ...
  std::string kind;                   // "single-code", "code-pair" or "secondary"
  std::vector<std::string> versions;  // the grouper versions that read it
  std::string source;                 // "compiled", or the file it was loaded from
  int rows = 0;                       // rows held
  int publishedRows = 0;              // rows of the published table
  bool complete = false;              // rows == publishedRows
  std::string fingerprint;            // SHA-256 of the rows, 64 hex digits
  std::optional<std::string> problem; // why a data file was refused
};

// The column names, in order.
extern const char* const kTierTableReportColumns[9];

// Loads the tables on first use.
std::vector<TierTableReport> TierTablesReport();

// The grouper versions ("2.40", ...) that read a table holding fewer rows
// than its published list, in version order.
std::vector<std::string> VersionsWithIncompleteTables();

// A JSON array, one object per table with the columns as keys ("versions"
// an array of strings, "problem" null when none). No trailing newline.
std::string TierTablesReportJson();
// CSV with a header line of the column names; versions joined by blanks.
std::string TierTablesReportCsv();

}  // namespace tovrel

#endif
