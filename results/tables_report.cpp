/*
 * Builds the report of the tier tables in use and writes it as JSON or CSV. TierTablesReport walks
 * table ids 0 to kTierTableCount-1 and reads each origin from TierTableInUse. Both writers call it
 * again on each call, so each output shows the tables in use at that moment. Both writers keep the
 * column order of kTierTableReportColumns and quote text through the helpers in result.h.
 */
#include "tables_report.h"

#include <sstream>

#include "result.h"
#include "tier.h"
#include "tier_tables.h"
#include "versions.h"

namespace tovrel {

const char* const kTierTableReportColumns[9] = {"table", "kind", "versions", "source", "rows",
                                                "published_rows", "complete", "fingerprint", "problem"};

std::vector<TierTableReport> TierTablesReport() {
  std::vector<TierTableReport> out;
  for (int id = 0; id < kTierTableCount; ++id) {
    const TierTableOrigin& o = *TierTableInUse(id);
    const TierTable& t = *o.table;
    TierTableReport r;
    r.table = t.name;
    r.kind = TableKindName(t.kind);
    // The versions text is split on whitespace, so "2.40 2.50" becomes two entries, and an empty
    // text gives an empty list.
    std::istringstream versions(t.versions);
    for (std::string v; versions >> v;) r.versions.push_back(v);
    r.source = o.source;
    r.rows = t.rows;
    r.publishedRows = t.expectedRows;
    // Only an exact match counts as complete, so a table holding more rows than published is also
    // reported incomplete.
    r.complete = t.rows == t.expectedRows;
    r.fingerprint = o.fingerprint;
    // A null problem pointer leaves the optional empty, which the JSON writer shows as null and
    // the CSV writer as an empty last field.
    if (o.problem != nullptr) r.problem = o.problem;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> VersionsWithIncompleteTables() {
  std::vector<std::string> out;
  for (int v = 0; v < kVersionCount; ++v) {
    // Indices 0 to kVersionCount-1 are cast to the Version enum, so the list follows the order of
    // kVersions.
    if (!TierTablesComplete(static_cast<Version>(v))) out.emplace_back(kVersions[v].text);
  }
  return out;
}

std::string TierTablesReportJson() {
  std::string out = "[";
  for (const TierTableReport& r : TierTablesReport()) {
    // Before the first object, out holds only "[", so a size above 1 means an object is already
    // written and a comma is needed.
    if (out.size() > 1) out += ',';
    out += "{\"table\":";
    AppendJsonString(out, r.table);
    out += ",\"kind\":";
    AppendJsonString(out, r.kind);
    out += ",\"versions\":[";
    for (size_t i = 0; i < r.versions.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonString(out, r.versions[i]);
    }
    out += "],\"source\":";
    AppendJsonString(out, r.source);
    out += ",\"rows\":" + std::to_string(r.rows);
    out += ",\"published_rows\":" + std::to_string(r.publishedRows);
    out += r.complete ? ",\"complete\":true" : ",\"complete\":false";
    out += ",\"fingerprint\":";
    AppendJsonString(out, r.fingerprint);
    out += ",\"problem\":";
    if (r.problem) AppendJsonString(out, *r.problem);
    else out += "null";
    out += '}';
  }
  return out + "]";
}

std::string TierTablesReportCsv() {
  std::string out;
  // The header is built from the column array, so it matches the JSON keys; the names hold no
  // commas and need no quoting.
  for (int i = 0; i < 9; ++i) out += std::string(i ? "," : "") + kTierTableReportColumns[i];
  out += '\n';
  for (const TierTableReport& r : TierTablesReport()) {
    std::string versions;
    // Joined by single blanks, so {"2.40","2.50"} becomes "2.40 2.50", which AppendCsvField leaves
    // unquoted.
    for (const std::string& v : r.versions) versions += (versions.empty() ? "" : " ") + v;
    AppendCsvField(out, r.table);
    out += ',';
    AppendCsvField(out, r.kind);
    out += ',';
    AppendCsvField(out, versions);
    out += ',';
    AppendCsvField(out, r.source);
    out += ',' + std::to_string(r.rows) + ',' + std::to_string(r.publishedRows) + ',';
    out += r.complete ? "true," : "false,";
    out += r.fingerprint + ',';
    if (r.problem) AppendCsvField(out, *r.problem);
    out += '\n';
  }
  return out;
}

}  // namespace tovrel
