/* The grouper as the PostgreSQL functions see it: plain C calls that never
 * throw and never call back into the server. Everything C++ stays behind
 * this line, so no exception crosses the backend's frames and no ereport
 * longjmp crosses ours.
 *
 * A new entry point follows the same pattern: its work runs inside
 * Guarded() in boundary.cpp, text it returns lives in the module's scratch
 * buffer until the next call, and the C side copies it into a palloc'd value
 * before calling anything else. */
#ifndef TOVREL_POSTGRESQL_BOUNDARY_H
#define TOVREL_POSTGRESQL_BOUNDARY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A record is grouped on its first this many characters. */
#define TOVREL_PG_RECORD_LENGTH 2785
/* Larger XML documents are refused with status 99, unread: the XML input's
 * own limit, known here so that the server need not fetch such a value. */
#define TOVREL_PG_XML_MAX_BYTES (1024 * 1024)

/* One result. Text outputs are NUL-terminated, as the grouper writes them.
 * `message` points into a buffer owned by this module, valid until the next
 * call into it; it is empty unless the input could not be used. */
typedef struct TovrelPgResult {
  int status;
  int grouped; /* 0: the grouper never ran, every output is null */
  char tier;   /* 0: no tier (not grouped, or a failed check) */
  char cmg[6];
  char motorScore[7];
  int32_t cogScore;
  int32_t age;
  char grouperVersion[5];
  char programVersion[5];
  const char* message;
  size_t messageLength;
  int tierCertain;      /* -1: no tier; 0: missing tier table rows could change it; 1: certain */
  const char* warnings; /* the warnings' codes, each ended by a NUL, in the module's buffer */
  int warningCount;
} TovrelPgResult;

/* Groups a fixed-width record: `length` bytes, no NUL among them. Only the
 * first TOVREL_PG_RECORD_LENGTH bytes are read; a longer text is grouped on
 * them with a warning. */
void tovrel_pg_group_record(const char* record, size_t length, TovrelPgResult* result);

/* Groups an XML document of `length` bytes. A document over
 * TOVREL_PG_XML_MAX_BYTES is refused unread, so `document` may then be NULL. */
void tovrel_pg_group_xml(const char* document, size_t length, TovrelPgResult* result);

/* Explains how a fixed-width record is grouped (read as tovrel_pg_group_record
 * reads it): the explanation's JSON text in `*json`, `*jsonLength` bytes,
 * living in the module's buffer until the next call. Returns 0 on success,
 * or -1 with the reason in `*json` when the explanation could not be made. */
int tovrel_pg_explain_record(const char* record, size_t length, const char** json,
                             size_t* jsonLength);

/* Explains an XML document of `length` bytes (read as tovrel_pg_group_xml
 * reads it), as tovrel_pg_explain_record explains a record. A document over
 * TOVREL_PG_XML_MAX_BYTES is explained as refused unread (status 99), so
 * `document` may then be NULL. */
int tovrel_pg_explain_xml(const char* document, size_t length, const char** json,
                          size_t* jsonLength);

/* Items objects larger than this are refused with status 99, unread. */
#define TOVREL_PG_ITEMS_MAX_BYTES (1024 * 1024)

/* Groups an items assessment given as the text of a JSON object of item
 * name -> value (`length` bytes). An object over TOVREL_PG_ITEMS_MAX_BYTES
 * is refused unread, so `json` may then be NULL. */
void tovrel_pg_group_items(const char* json, size_t length, TovrelPgResult* result);

/* Explains an items assessment, as tovrel_pg_explain_record explains a
 * record. */
int tovrel_pg_explain_items(const char* itemsJson, size_t length, const char** json,
                            size_t* jsonLength);

/* One comorbidity tier table in use, as the tier table report gives it;
 * the texts live as long as the process. */
typedef struct TovrelPgTable {
  const char* table;
  const char* kind;
  const char* versions;     /* separated by blanks */
  const char* source;       /* "compiled", or the file it was loaded from */
  int rows;
  int publishedRows;
  int complete;
  const char* fingerprint;
  const char* problem;      /* NULL when none */
} TovrelPgTable;

int tovrel_pg_table_count(void);
/* 0 when `index` names no table. Loads the tables on first use. */
int tovrel_pg_table(int index, TovrelPgTable* table);

/* The tier table data directory for this process, from the setting
 * tovrel.data_directory ("" for the default: TOVREL_DATA_DIR, else the
 * directory fixed at install time). Returns 0, changing nothing, once the
 * tables are loaded and `dir` names another directory than the one read.
 * With `apply` 0 it only answers whether it could. */
int tovrel_pg_set_data_directory(const char* dir, int apply);

#ifdef __cplusplus
}
#endif

#endif
