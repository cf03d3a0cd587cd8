// The grouper as a loadable SQLite extension: tovrel_group(record),
// tovrel_group_xml(document), tovrel_group_items(json), tovrel_explain(record),
// tovrel_explain_xml(document), tovrel_explain_items(json) and the
// table-valued tovrel(record).
//
// Inputs: NULL gives NULL (no row for tovrel()); a number is an error; text
// or a BLOB is read as its bytes. A record is cut at its first NUL and at
// 2785 characters, as `tovrel group` cuts a line. A document is read whole,
// with its length: a NUL in it makes it unusable (status 99), as everywhere.
// Items are a JSON object of item name -> value (json_object() makes one),
// read whole.
//
// SQLite is C: no exception may leave a callback, so each one catches all.
#include <sqlite3ext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "input.h"
#include "items.h"
#include "result.h"
#include "tables_report.h"
#include "tovrel.h"

// Declares the API pointer that every sqlite3_* call in this file goes through;
// SQLITE_EXTENSION_INIT2 sets it in the init function, so no SQLite call may run before that.
SQLITE_EXTENSION_INIT1

namespace tovrel::sqlite {
namespace {

// Passed as the user data of each scalar function, so CallJsonFunction reads its name, input form
// and output kind from sqlite3_user_data; the entries are static and outlive the connection.
struct JsonFunction {
  const char* name;
  InputForm form;
  bool explain;  // the explanation's JSON, else the result's
};

// The scalar functions, each returning one JSON object.
const JsonFunction kJsonFunctions[] = {
    {"tovrel_group", InputForm::kRecord, false},
    {"tovrel_group_xml", InputForm::kXml, false},
    {"tovrel_group_items", InputForm::kItems, false},
    {"tovrel_explain", InputForm::kRecord, true},
    {"tovrel_explain_xml", InputForm::kXml, true},
    {"tovrel_explain_items", InputForm::kItems, true},
};

// SQLITE_DETERMINISTIC lets the planner reuse a result for equal arguments and allows the
// functions in indexes; SQLITE_INNOCUOUS lets them be used from views and triggers in the schema.
constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

// Gives an empty view for a null pointer or a non-positive count, so a zero-length value reads as
// empty text rather than failing.
std::string_view Bytes(const void* data, int bytes) {
  if (data == nullptr || bytes <= 0) return {};
  return {static_cast<const char*>(data), static_cast<size_t>(bytes)};
}

// kNull becomes an SQL NULL (no row for tovrel), kWrongType becomes an error naming the function,
// and kText goes on to grouping.
enum class Arg { kNull, kText, kWrongType };

// Reads one argument whole as the text to group: a record is grouped on its
// first characters, and what lies past them (more text, or text after a NUL)
// earns a warning.
Arg ReadArgument(sqlite3_value* value, std::string_view& text) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      return Arg::kNull;
    case SQLITE_BLOB: {
      const void* data = sqlite3_value_blob(value);
      const int bytes = sqlite3_value_bytes(value);
      // SQLite returns a null pointer for a zero-length BLOB, so only a null pointer with a
      // positive size means an allocation failed.
      if (data == nullptr && bytes > 0) throw std::bad_alloc();
      text = Bytes(data, bytes);
      return Arg::kText;
    }
    case SQLITE_TEXT: {
      // The text is fetched before its size, so sqlite3_value_bytes counts the bytes of the UTF-8
      // form.
      const unsigned char* data = sqlite3_value_text(value);
      const int bytes = sqlite3_value_bytes(value);
      if (data == nullptr) {  // out of memory converting to UTF-8
        throw std::bad_alloc();
      }
      text = Bytes(data, bytes);
      return Arg::kText;
    }
    // Integers and reals are the only storage classes left, and WrongTypeMessage names one of
    // them.
    default:
      return Arg::kWrongType;
  }
}

// "tovrel_group() takes text or a blob, not an integer"
char* WrongTypeMessage(const char* function, sqlite3_value* value, const char* what) {
  // Reached only for numeric values, so anything that is not an integer is called a real;
  // tovrel_group(5) gives "tovrel_group() takes a record as text or a blob, not an integer".
  const char* type = sqlite3_value_type(value) == SQLITE_INTEGER ? "an integer" : "a real";
  return sqlite3_mprintf("%s() takes %s as text or a blob, not %s", function, what, type);
}

// The fallback after the switch is reached only for a value outside the enum.
const char* InputName(InputForm form) {
  switch (form) {
    case InputForm::kRecord: return "a record";
    case InputForm::kXml: return "a document";
    case InputForm::kItems: return "items";
  }
  return "input";
}

void CallJsonFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // Read before the try block so the catch handlers can name the function.
  const auto& function = *static_cast<const JsonFunction*>(sqlite3_user_data(context));
  try {
    // Registration fixes the argument count at one, so this only guards against an unexpected
    // call.
    if (argc != 1) {
      sqlite3_result_error(context, "wrong number of arguments", -1);
      return;
    }
    std::string_view text;
    switch (ReadArgument(argv[0], text)) {
      case Arg::kNull:
        sqlite3_result_null(context);
        return;
      case Arg::kWrongType: {
        char* message = WrongTypeMessage(function.name, argv[0], InputName(function.form));
        if (message == nullptr) {
          sqlite3_result_error_nomem(context);
          return;
        }
        sqlite3_result_error(context, message, -1);
        sqlite3_free(message);
        return;
      }
      case Arg::kText:
        break;
    }
    // Both paths write a single JSON object with no location (nullptr), because a scalar result
    // has no file or line.
    std::string json;
    if (function.explain) {
      AppendExplainJson(json, nullptr, function.form, text);
    } else {
      Result result;
      Group(function.form, text, result);
      AppendJson(json, nullptr, result);
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because json is destroyed on
    // return; the 64-bit call takes the size_t length without narrowing.
    sqlite3_result_text64(context, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& e) {
    char* message = sqlite3_mprintf("%s(): %s", function.name, e.what());
    // If sqlite3_mprintf fails, the fixed text is used instead; sqlite3_result_error copies
    // whichever text it gets, so the message can be freed right after.
    sqlite3_result_error(context, message ? message : "internal error", -1);
    sqlite3_free(message);
  } catch (...) {
    sqlite3_result_error(context, "internal error", -1);
  }
}

// ---- tovrel(record): one row per record --------------------------------

enum Column {
  // The order must match the columns of kSchema, because SQLite passes ColumnValue the declared
  // column index.
  kStatus,
  kCmg,
  kTier,
  kMotorScore,
  kCogScore,
  kAge,
  kGrouperVersion,
  kProgramVersion,
  kTierCertain,
  kWarnings,
  // tovrel('...') reaches the module as an equality constraint on this hidden column, which
  // BestIndex routes to Filter.
  kRecordColumn,  // hidden: the argument
};

// sqlite3_declare_vtab ignores the table name; only the columns and the HIDDEN mark matter.
constexpr const char kSchema[] =
    "CREATE TABLE x(status INTEGER, cmg TEXT, tier TEXT, motor_score TEXT, cog_score INTEGER, "
    "age INTEGER, grouper_version TEXT, program_version TEXT, tier_certain INTEGER, "
    "warnings TEXT, record HIDDEN)";

// Holds the single row one call yields, the text grouped and its result, kept for the whole scan
// so ColumnValue can read them any number of times.
struct Cursor {
  sqlite3_vtab_cursor base;  // first: SQLite casts between the two
  RecordText record{""};  // as grouped
  Result result;
  bool eof = true;
};

// Takes ownership of message and frees any earlier text; SQLite reports zErrMsg when a method
// returns an error.
void SetError(sqlite3_vtab* table, char* message) {
  sqlite3_free(table->zErrMsg);
  table->zErrMsg = message;
}

// Declares the columns, then gives SQLite a zeroed sqlite3_vtab from sqlite3_malloc, the allocator
// that Disconnect frees it with.
int Connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(db, kSchema);
  if (rc != SQLITE_OK) return rc;
  auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (table == nullptr) return SQLITE_NOMEM;
  std::memset(table, 0, sizeof *table);
  sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  *out = table;
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

// Accepts only plans that give an equality on the hidden record column. argvIndex 1 passes its
// value to Filter as argv[0], omit stops SQLite from checking it again, and idxNum 1 tells Filter
// a record was given. For example, SELECT * FROM tovrel('...') gets cost 1 and one row.
int BestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
  bool named = false;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    // Any other constraint is left for SQLite to check against the single row.
    if (c.iColumn != kRecordColumn || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    named = true;
    if (!c.usable) continue;
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 1;
    info->idxNum = 1;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    return SQLITE_OK;
  }
  // Named but not yet usable: the planner tries an order where it is.
  if (named) return SQLITE_CONSTRAINT;
  // No equality on record at all means no plan could supply a record, so planning fails with this
  // message.
  SetError(table, sqlite3_mprintf("tovrel() needs a record: tovrel(record)"));
  return SQLITE_ERROR;
}

// A cursor of type C, whose first member is its sqlite3_vtab_cursor.
template <class C>
int OpenCursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  // The nothrow new makes an allocation failure return SQLITE_NOMEM instead of throwing into C;
  // value-initialisation zeroes base before SQLite fills it in.
  auto* cursor = new (std::nothrow) C();
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

template <class C>
int CloseCursor(sqlite3_vtab_cursor* base) {
  // Turns SQLite's pointer back into the C that OpenCursor made, which relies on base being its
  // first member, and runs its members' destructors.
  delete reinterpret_cast<C*>(base);
  return SQLITE_OK;
}

// Groups the argument only under BestIndex's plan and then clears eof for one row; every other
// path leaves eof set, so NULL input or an error yields no rows.
int Filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  // Set first, so a reused cursor whose call returns early reports no row rather than the previous
  // record.
  cursor->eof = true;
  try {
    // Without the record constraint there is nothing to group, so the scan is empty.
    if (idxNum != 1 || argc != 1) return SQLITE_OK;
    std::string_view text;
    switch (ReadArgument(argv[0], text)) {
      case Arg::kNull:
        return SQLITE_OK;
      case Arg::kWrongType: {
        char* message = WrongTypeMessage("tovrel", argv[0], "a record");
        if (message == nullptr) return SQLITE_NOMEM;
        SetError(base->pVtab, message);
        return SQLITE_ERROR;
      }
      case Arg::kText:
        break;
    }
    // Kept beside the result so the hidden record column can be returned.
    cursor->record = RecordText(text);
    GroupRecord(text, cursor->result);
    cursor->eof = false;
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (...) {
    SetError(base->pVtab, sqlite3_mprintf("tovrel(): internal error"));
    return SQLITE_ERROR;
  }
}

// A call yields at most one row, so any step past it ends the scan.
int Next(sqlite3_vtab_cursor* base) {
  reinterpret_cast<Cursor*>(base)->eof = true;
  return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* base) { return reinterpret_cast<Cursor*>(base)->eof; }

// SQLITE_TRANSIENT copies the text, which the stack-held tier letter needs.
void TextResult(sqlite3_context* context, const char* text) {
  sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

// Status, record, warnings and tier_certain are answered even when the grouper never ran; the
// other output columns are NULL in that case.
int ColumnValue(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const Cursor& cursor = *reinterpret_cast<Cursor*>(base);
  const Result& r = cursor.result;
  const Outputs& o = r.out;
  if (column == kStatus) {
    sqlite3_result_int(context, r.status);
    return SQLITE_OK;
  }
  if (column == kRecordColumn) {
    // The length comes from the view, so SQLite does not scan for a NUL.
    sqlite3_result_text(context, cursor.record.c_str(), static_cast<int>(cursor.record.view().size()),
                        SQLITE_TRANSIENT);
    return SQLITE_OK;
  }
  if (column == kWarnings) {
    // A JSON array of the codes, as json_each() reads it.
    std::string codes = "[";
    // Only the codes go in, not the texts; two warnings give a two-string array such as
    // ["unknown_item","duplicate_item"], and none give [].
    ForEachWarning(r, [&](std::string_view code, std::string_view) {
      if (codes.size() > 1) codes += ',';
      AppendJsonString(codes, code);
    });
    codes += ']';
    sqlite3_result_text64(context, codes.data(), codes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return SQLITE_OK;
  }
  // SQLite has no boolean type, so this is 1 or 0, or NULL when there is no tier.
  if (column == kTierCertain) {
    const std::optional<bool> certain = r.TierCertain();
    if (certain) sqlite3_result_int(context, *certain ? 1 : 0);
    else sqlite3_result_null(context);
    return SQLITE_OK;
  }
  if (!r.grouped) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  switch (column) {
    case kCmg: TextResult(context, o.cmg); break;
    // Tier gives a letter only for status 0 and a non-empty cmg, so this column can be NULL while
    // cmg still holds text.
    case kTier: {
      const auto tier = r.Tier();
      if (tier) {
        // The two-byte buffer makes the letter a NUL-terminated string for TextResult.
        const char letter[2] = {*tier, '\0'};
        TextResult(context, letter);
      } else {
        sqlite3_result_null(context);
      }
      break;
    }
    case kMotorScore: TextResult(context, o.motorScore); break;
    case kCogScore: sqlite3_result_int(context, o.cogScore); break;
    case kAge: sqlite3_result_int(context, o.age); break;
    case kGrouperVersion: TextResult(context, o.grouperVersion); break;
    case kProgramVersion: TextResult(context, o.programVersion); break;
    default: sqlite3_result_null(context); break;
  }
  return SQLITE_OK;
}

// Every row is rowid 1, since a call yields at most one row.
int Rowid(sqlite3_vtab_cursor*, sqlite3_int64* rowid) {
  *rowid = 1;
  return SQLITE_OK;
}

// iVersion 0 makes SQLite use only the first set of methods; with no xUpdate the table is
// read-only.
sqlite3_module MakeModule() {
  sqlite3_module m{};
  m.iVersion = 0;
  m.xCreate = nullptr;  // eponymous only, like json_each
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = nullptr;
  m.xOpen = OpenCursor<Cursor>;
  m.xClose = CloseCursor<Cursor>;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = ColumnValue;
  m.xRowid = Rowid;
  return m;
}

// sqlite3_create_module_v2 keeps this pointer, so the module has to outlive every connection,
// which a namespace-scope constant does.
const sqlite3_module kModule = MakeModule();

// ---- tovrel_tables: the tier tables in use -----------------------------

constexpr const char kTablesSchema[] =
    "CREATE TABLE x(\"table\" TEXT, kind TEXT, versions TEXT, source TEXT, rows INTEGER, "
    "published_rows INTEGER, complete INTEGER, fingerprint TEXT, problem TEXT)";

// Holds a copy of the report taken in TablesFilter, so the rows stay fixed during a scan; at
// indexes the current row.
struct TablesCursor {
  sqlite3_vtab_cursor base;  // first: SQLite casts between the two
  std::vector<TierTableReport> rows;
  size_t at = 0;
};

// The same as Connect but with the report's columns; "table" is quoted in the schema because TABLE
// is an SQL keyword.
int TablesConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(db, kTablesSchema);
  if (rc != SQLITE_OK) return rc;
  auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (table == nullptr) return SQLITE_NOMEM;
  std::memset(table, 0, sizeof *table);
  sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  *out = table;
  return SQLITE_OK;
}

// Uses no constraints, so every plan scans all rows; the cost and row count are fixed estimates.
int TablesBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 13;
  info->estimatedRows = 13;
  return SQLITE_OK;
}

// Rebuilds the report and goes back to its first row on each scan, so a reused cursor sees the
// tables in use at that moment.
int TablesFilter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
  auto* cursor = reinterpret_cast<TablesCursor*>(base);
  try {
    cursor->rows = TierTablesReport();
    cursor->at = 0;
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (...) {
    SetError(base->pVtab, sqlite3_mprintf("tovrel_tables: internal error"));
    return SQLITE_ERROR;
  }
}

int TablesNext(sqlite3_vtab_cursor* base) {
  ++reinterpret_cast<TablesCursor*>(base)->at;
  return SQLITE_OK;
}

// The scan ends once at passes the last row; an empty report ends it at once.
int TablesEof(sqlite3_vtab_cursor* base) {
  const auto* cursor = reinterpret_cast<TablesCursor*>(base);
  return cursor->at >= cursor->rows.size();
}

// Column numbers follow kTablesSchema; SQLite asks for columns only while TablesEof is false, so
// rows[at] is in range.
int TablesColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const auto* cursor = reinterpret_cast<TablesCursor*>(base);
  const TierTableReport& r = cursor->rows[cursor->at];
  const auto text = [&](const std::string& s) {
    sqlite3_result_text(context, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  };
  switch (column) {
    case 0: text(r.table); break;
    case 1: text(r.kind); break;
    // The versions are joined by single blanks, as in the CSV report.
    case 2: {
      std::string versions;
      for (const std::string& v : r.versions) versions += (versions.empty() ? "" : " ") + v;
      text(versions);
      break;
    }
    case 3: text(r.source); break;
    case 4: sqlite3_result_int(context, r.rows); break;
    case 5: sqlite3_result_int(context, r.publishedRows); break;
    case 6: sqlite3_result_int(context, r.complete ? 1 : 0); break;
    case 7: text(r.fingerprint); break;
    case 8:
      if (r.problem) text(*r.problem);
      else sqlite3_result_null(context);
      break;
    default: sqlite3_result_null(context); break;
  }
  return SQLITE_OK;
}

// Rowids start at 1, so the third row (at 2) has rowid 3.
int TablesRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<TablesCursor*>(base)->at) + 1;
  return SQLITE_OK;
}

// iVersion stays 0 from value-initialisation, and with no xCreate the table is eponymous only.
sqlite3_module MakeTablesModule() {
  sqlite3_module m{};
  m.xConnect = TablesConnect;  // eponymous only
  m.xBestIndex = TablesBestIndex;
  m.xDisconnect = Disconnect;
  m.xOpen = OpenCursor<TablesCursor>;
  m.xClose = CloseCursor<TablesCursor>;
  m.xFilter = TablesFilter;
  m.xNext = TablesNext;
  m.xEof = TablesEof;
  m.xColumn = TablesColumn;
  m.xRowid = TablesRowid;
  return m;
}

const sqlite3_module kTablesModule = MakeTablesModule();

}  // namespace
}  // namespace tovrel::sqlite

// Named for the library file (libtovrel_sqlite.so) so that
// `.load path/to/libtovrel_sqlite` finds it without naming it.
extern "C" __attribute__((visibility("default"))) int sqlite3_tovrelsqlite_init(
    sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
  // Must run first: it stores api so the sqlite3_* calls below go through the host's routines.
  SQLITE_EXTENSION_INIT2(api);
  using namespace tovrel::sqlite;
  // Each scalar function takes one argument and gets its table entry as user data, with no
  // destructor because the entries are static.
  for (const JsonFunction& function : kJsonFunctions) {
    const int rc = sqlite3_create_function_v2(db, function.name, 1, kFunctionFlags,
                                              const_cast<JsonFunction*>(&function),
                                              CallJsonFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      *errorMessage = sqlite3_mprintf("tovrel: cannot add %s(): %s", function.name,
                                      sqlite3_errmsg(db));
      // Stops at the first failure and reports the function's name with SQLite's message.
      return rc;
    }
  }
  // Registered with no client data and no destructor, since the module is static.
  int rc = sqlite3_create_module_v2(db, "tovrel", &kModule, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *errorMessage = sqlite3_mprintf("tovrel: cannot add tovrel(): %s", sqlite3_errmsg(db));
    return rc;
  }
  rc = sqlite3_create_module_v2(db, "tovrel_tables", &kTablesModule, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *errorMessage = sqlite3_mprintf("tovrel: cannot add tovrel_tables: %s", sqlite3_errmsg(db));
  }
  // SQLITE_OK unless adding tovrel_tables failed, in which case errorMessage explains why.
  return rc;
}
