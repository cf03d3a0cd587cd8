// The SQLite extension through the C API, loaded as a user loads it.
#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explain.h"
#include "record_builder.h"
#include "result.h"
#include "tables_report.h"
#ifdef TOVREL_HAVE_C_LIBRARY
#include "tovrel/tovrel.h"
#endif

namespace {

using tovrel::test::ValidFimRecord;
using tovrel::test::ValidGgRecord;

// Opens in binary mode so the bytes, NULs and any line endings included, reach the tests
// unchanged; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads in text mode; each element is one line without its newline, and a missing file gives an
// empty vector, which callers catch with ASSERT_FALSE(records.empty()) or a size check.
std::vector<std::string> Lines(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What `tovrel group --format jsonl` writes for a record, without file and line.
std::string ExpectedJson(const std::string& record) {
  // The library is called on the full std::string_view, so any embedded NUL is passed through and
  // the expected JSON comes from the same bytes the extension is given.
  tovrel::Result result;
  tovrel::GroupRecord(std::string_view(record), result);
  std::string json;
  tovrel::AppendJson(json, nullptr, result);
  return json;
}

// One value bound to a statement's first parameter.
struct Param {
  // kNone binds nothing, so any parameter in the statement stays NULL, which is how the NULL-input
  // cases are run.
  enum Kind { kNone, kText, kBlob };
  Param() = default;
  Param(Kind k, std::string b) : kind(k), bytes(std::move(b)) {}
  static Param Text(std::string s) { return {kText, std::move(s)}; }
  static Param Blob(std::string s) { return {kBlob, std::move(s)}; }

  Kind kind = kNone;
  std::string bytes;
};

// A column as text, or nothing for NULL.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

class Db {
 public:
  Db() {
    // EXPECT rather than ASSERT because a constructor cannot return from the test; a failed open
    // or load shows up as later query failures too.
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // This setting enables loading through the C API only; the SQL function load_extension() stays
    // off.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_load_extension(db_, TOVREL_SQLITE_MODULE, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }
  // The copy operations are deleted because a copy would close the same handle twice.
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs `sql`; its rows, or the error message in `error`.
  std::vector<Row> Query(const std::string& sql, const Param& param = {},
                         std::string* error = nullptr) {
    std::vector<Row> rows;
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare leaves rc not SQLITE_OK, so nothing is bound, the step loop never runs and
    // the prepare error is reported below.
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK && param.kind == Param::kText) {
      // The explicit byte count lets embedded NULs reach the extension, and SQLITE_TRANSIENT makes
      // SQLite copy the bytes so the Param may go away before stepping.
      sqlite3_bind_text(stmt, 1, param.bytes.data(), static_cast<int>(param.bytes.size()),
                        SQLITE_TRANSIENT);
    } else if (rc == SQLITE_OK && param.kind == Param::kBlob) {
      sqlite3_bind_blob(stmt, 1, param.bytes.data(), static_cast<int>(param.bytes.size()),
                        SQLITE_TRANSIENT);
    }
    // After each row rc is put back to SQLITE_OK so the condition steps again; the loop ends with
    // SQLITE_DONE on success or with the step's error code.
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // sqlite3_column_text converts integers to their decimal text, so an integer result 1
        // compares as "1"; a NULL column gives a null pointer.
        const unsigned char* text = sqlite3_column_text(stmt, c);
        // Building the Cell from a char pointer stops at the first NUL in the returned text.
        row.push_back(text ? Cell(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      rows.push_back(row);
      rc = SQLITE_OK;
    }
    // The message is copied before sqlite3_finalize because finalize is itself an API call and can
    // replace the connection's error message.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    // With an `error` out-parameter a failure is handed back to the caller without failing the
    // test; without one it becomes a test failure naming the SQL. On success the out-parameter is
    // cleared.
    if (rc != SQLITE_DONE) {
      if (error != nullptr) *error = message;
      else ADD_FAILURE() << sql << ": " << message;
    } else if (error != nullptr) {
      error->clear();
    }
    return rows;
  }

  // The one value of a one-row, one-column query.
  Cell Value(const std::string& sql, const Param& param = {}) {
    const auto rows = Query(sql, param);
    // A wrong shape is both a recorded failure and std::nullopt, so the returned nullopt alone
    // does not tell it apart from a NULL result.
    if (rows.size() != 1 || rows[0].size() != 1) {
      ADD_FAILURE() << sql << ": " << rows.size() << " rows";
      return std::nullopt;
    }
    return rows[0][0];
  }

  // Returns an empty string when the statement runs to completion.
  std::string Error(const std::string& sql, const Param& param = {}) {
    std::string error;
    Query(sql, param, &error);
    return error;
  }

  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

TEST(SqliteExtension, LoadsByFileNameWithoutNamingTheEntryPoint) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  std::string path = TOVREL_SQLITE_MODULE;
  // With a null entry point SQLite derives the init function's name from the file name, so this
  // load checks both the added suffix and that derived name.
  path.erase(path.size() - 3);  // no ".so": SQLite adds it
  char* error = nullptr;
  EXPECT_EQ(sqlite3_load_extension(db, path.c_str(), nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(SqliteExtension, BundledRecordsAsTheBatchCommandGroupsThem) {
  Db db;
  const auto records = Lines(EXAMPLES_DIR "/records.txt");
  ASSERT_FALSE(records.empty());
  // The first bundled record's CMG is pinned to a fixed value, so a change in grouping shows up
  // even if the JSON writer and the extension change together.
  EXPECT_EQ(db.Value("select json_extract(tovrel_group(?), '$.cmg')", Param::Text(records[0])),
            "B0105");
  for (const std::string& record : records) {
    // Every bundled line must give exactly the JSON the batch command writes, byte for byte.
    EXPECT_EQ(db.Value("select tovrel_group(?)", Param::Text(record)), ExpectedJson(record));
  }
}

TEST(SqliteExtension, ExplainCarriesTheGroupRowAndAgreesWithIt) {
  Db db;
  for (const std::string& record : Lines(EXAMPLES_DIR "/records.txt")) {
    SCOPED_TRACE(record.substr(0, 20));
    // ?1 appears twice and takes the same bound record both times; the comparison of two text
    // values yields the integer 1, read back as "1".
    EXPECT_EQ(db.Value("select json_extract(tovrel_explain(?1), '$.result') = tovrel_group(?1)",
                       Param::Text(record)),
              "1");
    // A grouped record's CMG is its tier letter and the partition row's CMG.
    EXPECT_EQ(db.Value("select coalesce(json_extract(e, '$.tier.letter') ||"
                       " json_extract(e, '$.cmg_row.cmg') = json_extract(e, '$.result.cmg'), 1)"
                       " from (select tovrel_explain(?) as e)",
                       Param::Text(record)),
              "1");
  }
  // A NULL argument gives a NULL result, not an error.
  EXPECT_EQ(db.Value("select tovrel_explain(null)"), std::nullopt);
}

TEST(SqliteExtension, BundledDocumentsGroupAsTheirRecords) {
  Db db;
  for (const char* name : {"fim_2_60", "fim_3_10", "gg_4_00"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(EXAMPLES_DIR "/xml/") + name;
    const std::string document = ReadFile(base + ".xml");
    const auto record = Lines(base + ".txt");
    ASSERT_EQ(record.size(), 1u);
    const Cell fromRecord = db.Value("select tovrel_group(?)", Param::Text(record[0]));
    ASSERT_TRUE(fromRecord);
    // Requires status 0 so that the XML comparisons below are between two real groupings, not
    // between two identical failures.
    EXPECT_NE(fromRecord->find("\"status\":0,"), std::string::npos) << *fromRecord;
    EXPECT_EQ(db.Value("select tovrel_group_xml(?)", Param::Text(document)), fromRecord);
    // A BLOB holding the same bytes must give the same result as text.
    EXPECT_EQ(db.Value("select tovrel_group_xml(?)", Param::Blob(document)), fromRecord);
  }
}

// What the C library's TOVREL_EXPLAIN_XML gives for a document without NULs,
// or the shared explanation it is made of.
std::string ExpectedExplainXml(const std::string& document) {
#ifdef TOVREL_HAVE_C_LIBRARY
  // The C entry point takes a NUL-terminated string, so a document containing a NUL would be cut
  // short there; such documents use the shared explanation instead.
  if (document.find('\0') == std::string::npos) {
    // The first call, with no buffer, returns the size needed; the buffer is then sized to it and
    // the second call must report the same size.
    const size_t size = TOVREL_EXPLAIN_XML(document.c_str(), nullptr, 0);
    std::string json(size, '\0');
    EXPECT_EQ(TOVREL_EXPLAIN_XML(document.c_str(), json.data(), size), size);
    // Drops the final character the library writes into the buffer, which AppendExplainXmlJson
    // does not produce.
    json.resize(size - 1);
    return json;
  }
#endif
  std::string json;
  tovrel::AppendExplainXmlJson(json, nullptr, document);
  return json;
}

// tovrel_explain_xml as text and as a BLOB gives the C library's JSON, and
// a NUL anywhere in the document the same status 99 line as everywhere.
TEST(SqliteExtension, ExplainXmlAgreesWithTheCLibrary) {
  Db db;
  std::vector<std::string> documents;
  for (const char* name : {"fim_2_60", "fim_3_10", "gg_4_00"})
    documents.push_back(ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".xml"));
  // Copied by value because the push_backs below can reallocate the vector and invalidate a
  // reference to its last element.
  const std::string gg = documents.back();
  // Added cases: an unfinished document, a value holding bytes that are not valid UTF-8, and the
  // GG document cut in half.
  documents.push_back("<ASSESSMENT><R40>");
  documents.push_back("<ASSESSMENT><R21A>\xff\xfe  01.1</R21A></ASSESSMENT>");
  documents.push_back(gg.substr(0, gg.size() / 2));
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 60));
    const std::string expected = ExpectedExplainXml(document);
    EXPECT_EQ(db.Value("select tovrel_explain_xml(?)", Param::Text(document)), expected);
    EXPECT_EQ(db.Value("select tovrel_explain_xml(?)", Param::Blob(document)), expected);
    // The result it carries is tovrel_group_xml's, without the message.
    EXPECT_EQ(db.Value("select json_extract(tovrel_explain_xml(?1), '$.result') = "
                       "json_remove(tovrel_group_xml(?1), '$.message')",
                       Param::Blob(document)),
              "1");
  }
  // A NUL at the start, inside and at the end: the bytes after it are seen.
  for (const size_t at : {size_t{0}, gg.size() / 2, gg.size()}) {
    SCOPED_TRACE(at);
    std::string withNul = gg;
    withNul.insert(at, 1, '\0');
    for (const Param& param : {Param::Blob(withNul), Param::Text(withNul)}) {
      EXPECT_EQ(db.Value("select json_extract(tovrel_explain_xml(?), '$.steps[0].message')", param),
                "Null character in the document");
      EXPECT_EQ(db.Value("select json_extract(tovrel_group_xml(?), '$.message')", param),
                "Null character in the document");
      // ExpectedExplainXml takes its fallback path here because the document holds a NUL.
      EXPECT_EQ(db.Value("select tovrel_explain_xml(?)", param), ExpectedExplainXml(withNul));
    }
  }
  EXPECT_EQ(db.Value("select tovrel_explain_xml(null)"), std::nullopt);
  // An empty BLOB is read as a document and fails with status 99 rather than giving NULL.
  EXPECT_EQ(db.Value("select json_extract(tovrel_explain_xml(x''), '$.result.status')"), "99");
}

TEST(SqliteExtension, TableValuedFormJoinsToATable) {
  Db db;
  const std::string fim = ValidFimRecord().text();
  const std::string gg = ValidGgRecord().text();
  tovrel::test::Record undated = ValidFimRecord();
  // Blanking R40 makes the record fail a check; rows[2] below relies on that.
  undated.Set("R40", "        ");
  db.Query("create table t(id integer primary key, rec)");
  for (const std::string& rec : {fim, gg, undated.text()}) {
    db.Query("insert into t(rec) values (?)", Param::Text(rec));
  }
  // The NULL record yields no row from the table-valued function, so the inner join keeps three
  // rows for four table rows.
  db.Query("insert into t(rec) values (null)");

  const auto rows = db.Query("select t.id, g.* from t, tovrel(t.rec) as g order by t.id");
  ASSERT_EQ(rows.size(), 3u);  // no row for NULL
  const std::vector<std::string> records = {fim, gg, undated.text()};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    tovrel::Result r;
    tovrel::GroupRecord(records[i].c_str(), r);
    const auto tier = r.Tier();
    const auto certain = r.TierCertain();
    // Builds the warnings column as a JSON array of quoted codes: codes A and B give ["A","B"], no
    // warnings give []; the size test skips the comma before the first code.
    std::string warnings = "[";
    tovrel::ForEachWarning(r, [&](std::string_view code, std::string_view) {
      warnings += (warnings.size() > 1 ? ",\"" : "\"") + std::string(code) + "\"";
    });
    warnings += "]";
    // Column order matches the declared columns; tier is a one-character text or NULL, and
    // tier_certain is "1", "0" or NULL.
    const Row expected = {std::to_string(i + 1),
                          std::to_string(r.status),
                          std::string(r.out.cmg),
                          tier ? Cell(std::string(1, *tier)) : std::nullopt,
                          std::string(r.out.motorScore),
                          std::to_string(r.out.cogScore),
                          std::to_string(r.out.age),
                          std::string(r.out.grouperVersion),
                          std::string(r.out.programVersion),
                          certain ? Cell(*certain ? "1" : "0") : std::nullopt,
                          warnings};
    EXPECT_EQ(rows[i], expected);
  }
  EXPECT_EQ(rows[0][1], "0");
  EXPECT_NE(rows[2][1], "0");
  EXPECT_EQ(rows[2][3], std::nullopt) << "no tier for a record that failed a check";

  // Columns and their types: the argument stays hidden from g.*.
  EXPECT_EQ(db.Query("select group_concat(name || ':' || type, ' ') from pragma_table_xinfo('tovrel')"),
            (std::vector<Row>{{"status:INTEGER cmg:TEXT tier:TEXT motor_score:TEXT "
                               "cog_score:INTEGER age:INTEGER grouper_version:TEXT "
                               "program_version:TEXT tier_certain:INTEGER warnings:TEXT record:"}}));
  // status, cog_score and age come back as SQL integers while motor_score stays text.
  EXPECT_EQ(db.Value("select typeof(status) || typeof(cog_score) || typeof(age) || "
                     "typeof(motor_score) from tovrel(?)", Param::Text(fim)),
            "integerintegerintegertext");
  // The hidden column gives the record as grouped: cut at 2785 characters.
  EXPECT_EQ(db.Value("select length(record) from tovrel(?)", Param::Text(fim + "overflow")),
            "2785");
  // Constrains on the hidden column with the same bound value; the one row shows record holds the
  // argument as given when it is not over-long.
  EXPECT_EQ(db.Value("select count(*) from tovrel(?) where record = ?1", Param::Text(fim)), "1");
  // A left join keeps the row without a record.
  EXPECT_EQ(db.Value("select count(*) from t left join tovrel(t.rec) g where g.status is null"),
            "1");
  // Each comparison is 0 or 1, so the sum counts rows with status 0: fim and gg, but not the
  // undated record.
  EXPECT_EQ(db.Value("select sum(g.status = 0) from t, tovrel(t.rec) g"), "2");
}

// tovrel_tables: the tier table report, row for row and column for column
// as every front end gives it.
TEST(SqliteExtension, TablesReportTheTierTablesInUse) {
  Db db;
  EXPECT_EQ(db.Query("select group_concat(name || ':' || type, ' ') from pragma_table_xinfo('tovrel_tables')"),
            (std::vector<Row>{{"table:TEXT kind:TEXT versions:TEXT source:TEXT rows:INTEGER "
                               "published_rows:INTEGER complete:INTEGER fingerprint:TEXT problem:TEXT"}}));
  // The rows must come in the report's own order, since they are compared index by index.
  const auto rows = db.Query("select * from tovrel_tables");
  const std::vector<tovrel::TierTableReport> report = tovrel::TierTablesReport();
  ASSERT_EQ(rows.size(), report.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const tovrel::TierTableReport& r = report[i];
    std::string versions;
    // Versions are joined with single spaces, no leading or trailing space.
    for (const std::string& v : r.versions) versions += (versions.empty() ? "" : " ") + v;
    EXPECT_EQ(rows[i], (Row{r.table, r.kind, versions, r.source, std::to_string(r.rows),
                            std::to_string(r.publishedRows), r.complete ? "1" : "0", r.fingerprint,
                            r.problem ? Cell(*r.problem) : std::nullopt}))
        << r.table;
  }
  // The empty parentheses call the table-valued form with no arguments, which must list the same
  // rows as the bare table name.
  EXPECT_EQ(db.Value("select count(*) from tovrel_tables() where kind = 'single-code'"), "8");
  EXPECT_EQ(db.Value("select \"table\" from tovrel_tables where versions like '%2.70%'"), "260");
}

// Bad input of every kind gives the result of a defined reading of it.
TEST(SqliteExtension, BadInput) {
  Db db;
  const std::string fim = ValidFimRecord().text();
  const std::string fimJson = ExpectedJson(fim);
  const std::string document = ReadFile(EXAMPLES_DIR "/xml/fim_2_60.xml");
  // Dereferenced directly, so a document that fails to give one row crashes here rather than
  // failing softly.
  const std::string documentJson = *db.Value("select tovrel_group_xml(?)", Param::Text(document));
  ASSERT_NE(documentJson.find("\"status\":0,"), std::string::npos) << documentJson;
  // The first 100 characters of the valid record; the NUL cases below put a NUL right after them.
  const std::string cut(fim, 0, 100);
  tovrel::Result fimResult;
  tovrel::GroupRecord(fim.c_str(), fimResult);
  const std::string fimCmg = fimResult.out.cmg;
  ASSERT_EQ(fimResult.status, 0);
  // Each case is one statement with at most one bound value and the single cell it must give; NULL
  // results are std::nullopt.
  struct Case {
    const char* what;
    std::string sql;
    Param param;
    Cell expected;
  } cases[] = {
      {"NULL record", "select tovrel_group(null)", {}, std::nullopt},
      {"NULL document", "select tovrel_group_xml(null)", {}, std::nullopt},
      {"NULL table argument", "select count(*) from tovrel(null)", {}, "0"},
      {"blob record", "select tovrel_group(?)", Param::Blob(fim), fimJson},
      {"blob record ends at its first NUL", "select tovrel_group(?)",
       Param::Blob(cut + std::string(1, '\0') + fim.substr(100)),
       ExpectedJson(cut + std::string(1, '\0') + fim.substr(100))},
      {"text record ends at its first NUL", "select tovrel_group(?)",
       Param::Text(cut + std::string(1, '\0') + fim.substr(100)),
       ExpectedJson(cut + std::string(1, '\0') + fim.substr(100))},
      {"blob in the table form", "select group_concat(cmg) from tovrel(?)",
       Param::Blob(fim + std::string(1, '\0') + "junk"), fimCmg},
      {"over-long record", "select tovrel_group(?)",
       Param::Text(fim + std::string(1 << 20, 'x')), ExpectedJson(fim + std::string(1 << 20, 'x'))},
      {"over-long in the table form", "select cmg from tovrel(?)",
       Param::Text(fim + std::string(5000, '9')), fimCmg},
      {"empty record", "select tovrel_group('')", {}, ExpectedJson("")},
      {"empty blob record", "select tovrel_group(x'')", {}, ExpectedJson("")},
      {"blob document with a NUL", "select json_extract(tovrel_group_xml(?), '$.message')",
       Param::Blob(document + std::string(1, '\0') + "<junk"),
       "Null character in the document"},
      {"text document with a NUL", "select json_extract(tovrel_group_xml(?), '$.message')",
       Param::Text(document + std::string(1, '\0')), "Null character in the document"},
      {"empty document", "select json_extract(tovrel_group_xml(''), '$.status')", {}, "99"},
      {"empty blob document", "select json_extract(tovrel_group_xml(x''), '$.status')", {}, "99"},
      {"unfinished document",
       "select json_extract(tovrel_group_xml('<ASSESSMENT><R6>1'), '$.status') || "
       "(json_extract(tovrel_group_xml('<ASSESSMENT><R6>1'), '$.message') <> '')",
       {}, "991"},
      {"invalid UTF-8 in a document", "select json_valid(tovrel_group_xml(?))",
       Param::Blob("<\xff\xfe>"), "1"},
  };
  // The case's `what` is printed on failure, since all cases share one loop.
  for (const Case& c : cases) {
    EXPECT_EQ(db.Value(c.sql, c.param), c.expected) << c.what;
  }
}

TEST(SqliteExtension, NumbersAreErrorsNamingTheFunction) {
  Db db;
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"select tovrel_group(1)", "tovrel_group() takes a record as text or a blob, not an integer"},
      {"select tovrel_group(2.5)", "tovrel_group() takes a record as text or a blob, not a real"},
      {"select tovrel_group_xml(3)",
       "tovrel_group_xml() takes a document as text or a blob, not an integer"},
      {"select tovrel_explain_xml(3.5)",
       "tovrel_explain_xml() takes a document as text or a blob, not a real"},
      {"select * from tovrel(4.5)", "tovrel() takes a record as text or a blob, not a real"},
      {"select * from tovrel", "tovrel() needs a record: tovrel(record)"},
  };
  // A number is an SQL error naming the function and the SQLite type, not a status-99 result.
  for (const auto& c : cases) EXPECT_EQ(db.Error(c.sql), c.message) << c.sql;
  // A number stored in a table column fails the same way, mid-query.
  db.Query("create table t(rec)");
  // The first row is text and groups; the integer in the second row makes the query fail only once
  // it is reached.
  db.Query("insert into t values ('x'), (7)");
  EXPECT_EQ(db.Error("select g.* from t, tovrel(t.rec) g"),
            "tovrel() takes a record as text or a blob, not an integer");
}

// Deterministic and innocuous: usable in an index expression, and from a
// view while the schema is not trusted.
TEST(SqliteExtension, DeterministicAndInnocuous) {
  Db db;
  db.Query("create table t(rec text)");
  db.Query("insert into t values (?)", Param::Text(ValidFimRecord().text()));
  tovrel::Result expected;
  tovrel::GroupRecord(ValidFimRecord().c_str(), expected);
  const std::string cmg = expected.out.cmg;
  // SQLite accepts a function in an index expression only if it is registered as deterministic, so
  // these creates fail otherwise.
  db.Query("create index by_group on t(tovrel_group(rec))");
  db.Query("create index by_xml on t(tovrel_group_xml(rec))");
  db.Query("create index by_explain_xml on t(tovrel_explain_xml(rec))");
  // With trusted_schema off, functions used from views and other schema objects must be registered
  // as innocuous; the view is created and queried under that setting.
  db.Query("pragma trusted_schema = off");
  db.Query("create view v as select tovrel_group(rec) j, tovrel_group_xml(rec) x, g.cmg "
           "from t, tovrel(t.rec) g");
  EXPECT_EQ(db.Value("select cmg from v"), cmg);
  // The where clause calls tovrel_group(rec), matching the by_group index expression exactly.
  EXPECT_EQ(db.Value("select count(*) from t where json_extract(tovrel_group(rec), '$.cmg') = ?",
                     Param::Text(cmg)),
            "1");
}

// Calls of every kind, errors included, leave nothing behind: SQLite's own
// memory returns to where it was, and under AddressSanitizer nothing leaks.
// Items built in SQL with json_object() group as the record they were cut
// from, whatever the case of the names; names that are no item are
// warnings; what cannot be read is status 99 with the reason.
TEST(SqliteExtension, ItemsGroupAsTheRecordTheyDescribe) {
  Db db;
  for (const std::string& record : {ValidFimRecord().text(), ValidGgRecord().text()}) {
    // json_object() takes at most 63 pairs, so two objects are merged.
    std::string args, first;
    // The pairs are split at the middle item: the first half is saved in `first` and the second
    // half built anew in `args`.
    for (const ItemRow& row : iTems) {
      if (&row == &iTems[kItemCount / 2]) {
        first = args;
        args.clear();
      }
      std::string name = row.name;
      // Names at even positions are lowercased, so the merged object mixes cases and checks that
      // item names are matched whatever their case.
      if (row.position % 2 == 0) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      const int width = row.position == iTems[tovrel::kR21A].position ? row.width + 1 : row.width;
      // Each pair is a name and a slice of the bound record: an item at position 5 with width 2
      // adds 'name', substr(?1, 5, 2).
      args += (args.empty() ? "" : ", ") + std::string("'") + name + "', substr(?1, " +
              std::to_string(row.position) + ", " + std::to_string(width) + ")";
    }
    // json_patch merges the two halves into one object with every item.
    const std::string items = "json_patch(json_object(" + first + "), json_object(" + args + "))";
    EXPECT_EQ(db.Value("select tovrel_group_items(" + items + ")", Param::Text(record)),
              ExpectedJson(record));
    // The items explanation must equal the explanation of the whole record it was cut from.
    EXPECT_EQ(db.Value("select tovrel_explain_items(" + items + ") = tovrel_explain(?1)",
                       Param::Text(record)),
              "1");
  }
  // A name that is no item is still read; it becomes a warning and its value is ignored, while the
  // known item R40 is used.
  EXPECT_EQ(db.Value("select json_extract(tovrel_group_items('{\"R40\":\"20130420\",\"id\":7}'), "
                     "'$.warnings[0].text')"),
            "'id' is not an item; its value was not used");
  EXPECT_EQ(db.Value("select json_extract(tovrel_explain_items('{\"x\":1}'), '$.steps[0].step')"),
            "warning");
  // A JSON value that is not an object gives status 99 with every output null, the reason and the
  // byte offset in message, and an empty warnings list.
  EXPECT_EQ(db.Value("select tovrel_group_items('[1]')"),
            "{\"status\":99,\"cmg\":null,\"motor_score\":null,\"cog_score\":null,\"age\":null,"
            "\"grouper_version\":null,\"program_version\":null,\"tier_certain\":null,"
            "\"message\":\"items JSON: expected '{' at byte 0\",\"warnings\":[]}");
  EXPECT_EQ(db.Value("select json_extract(tovrel_group_items(x'7b2252343022'), '$.status')"), "99");
  std::string error;
  db.Query("select tovrel_group_items(5)", {}, &error);
  EXPECT_EQ(error, "tovrel_group_items() takes items as text or a blob, not an integer");
  // NULL items give a NULL result, not an error.
  EXPECT_EQ(db.Value("select tovrel_group_items(null) is null"), "1");
}

// TOVREL_SQLITE_CALLS sets how many rounds (scripts/bench-sqlite.sh runs a million).
TEST(SqliteExtension, ManyCallsLeaveNothingBehind) {
  // A value that atol cannot read gives 0, and then only round 0 runs, which sets the
  // baseline-free first round and nothing else.
  long rounds = 2000;
  if (const char* env = std::getenv("TOVREL_SQLITE_CALLS")) rounds = std::atol(env);
  Db db;
  const std::string fim = ValidFimRecord().text();
  const std::string document = ReadFile(EXAMPLES_DIR "/xml/gg_4_00.xml");
  const char* const sqls[] = {
      "select tovrel_group(?)",         "select tovrel_group_xml(?)",
      "select * from tovrel(?)",        "select tovrel_group(3)",
      "select * from tovrel(4)",        "select tovrel_group_xml('<a')",
      "select tovrel_explain_xml(?)",
  };
  std::vector<sqlite3_stmt*> stmts;
  for (const char* sql : sqls) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    stmts.push_back(stmt);
  }
  // SQLITE_STATIC is possible because fim and document outlive every statement, which is finalized
  // before the function returns; length -1 reads up to the terminating NUL.
  sqlite3_bind_text(stmts[0], 1, fim.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmts[1], 1, document.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_blob(stmts[2], 1, fim.data(), static_cast<int>(fim.size()), SQLITE_STATIC);
  sqlite3_bind_blob(stmts[6], 1, document.data(), static_cast<int>(document.size()), SQLITE_STATIC);
  // Failures are counted rather than asserted per call so a broken statement gives one failure,
  // not one per round.
  long failures = 0;
  sqlite3_int64 before = 0;
  // The loop runs rounds + 1 times; round 0 only warms up before the baseline is read.
  for (long i = 0; i <= rounds; ++i) {
    if (i == 1) before = sqlite3_memory_used();  // after the first round sets up the table
    for (size_t s = 0; s < stmts.size(); ++s) {
      const int rc = sqlite3_step(stmts[s]);
      // Statements 3 and 4 pass numbers and must fail with SQLITE_ERROR; the unfinished document
      // in statement 5 must not, as it is a status-99 result.
      const bool wantError = s == 3 || s == 4;
      if ((rc == SQLITE_ERROR) != wantError) ++failures;
      // Reset lets each statement run again next round while keeping its bindings.
      sqlite3_reset(stmts[s]);
    }
  }
  // Read while the statements are still prepared, so their own memory is in both the baseline and
  // this reading.
  EXPECT_EQ(sqlite3_memory_used(), before);
  for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  EXPECT_EQ(failures, 0);
}

}  // namespace
