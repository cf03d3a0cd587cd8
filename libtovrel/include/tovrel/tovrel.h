/* libtovrel: the inpatient rehabilitation case-mix grouper, for C, C++ and
   any language with a C foreign-function interface.

   Each call groups one assessment and fills seven caller buffers:
     cmg             >= 6 bytes: tier letter and four-digit CMG, e.g. "B0105"
     errorCode       the status again (not written on status 99)
     motorScore      >= 7 bytes: motor score text, e.g. "34.8"
     cogScore, age   integers
     grouperVersion  >= 5 bytes: grouper version chosen by the discharge date
     programVersion  >= 5 bytes: this library's grouper version, "4.00"
   The result is the status: 0 grouped; 1, 2, 3, 5, 6, 7 or 9 the check the
   assessment failed; 99 an XML document that could not be read, or an
   output pointer that is NULL (no output is written then). A NULL record
   reads as blank, a NULL document as an empty one (status 99, "Error
   document empty."), a NULL file name as no file. Calls keep no state and
   may run on several threads. */
#ifndef TOVREL_TOVREL_H
#define TOVREL_TOVREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A message buffer of this size plus the length of the file name holds any
   failure line; a shorter buffer gets the line cut. */
#define TOVREL_MESSAGE_SIZE 256

/* Groups a fixed-width assessment record (2785 characters; a shorter text
   reads as blank after its end). */
int TOVREL(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
           int32_t* cogScore, int32_t* age, char* grouperVersion,
           char* programVersion);

/* Groups an XML assessment given as text. On status 99 one line saying why
   is printed on standard output. */
int TOVREL_XML(const char* xmlText, char* cmg, int32_t* errorCode,
               char* motorScore, int32_t* cogScore, int32_t* age,
               char* grouperVersion, char* programVersion);

/* The same for the XML document in the named file. */
int TOVREL_XML_FILE(const char* fileName, char* cmg, int32_t* errorCode,
                    char* motorScore, int32_t* cogScore, int32_t* age,
                    char* grouperVersion, char* programVersion);

/* As TOVREL_XML and TOVREL_XML_FILE, but nothing is printed: on status 99
   the failure line (without a newline) goes into `message`, cut to
   messageSize - 1 bytes and always terminated; on any other status
   `message` is set to "". `message` may be NULL when messageSize is 0. */
int TOVREL_XML_MSG(const char* xmlText, char* message, size_t messageSize,
                   char* cmg, int32_t* errorCode, char* motorScore,
                   int32_t* cogScore, int32_t* age, char* grouperVersion,
                   char* programVersion);
int TOVREL_XML_FILE_MSG(const char* fileName, char* message,
                        size_t messageSize, char* cmg, int32_t* errorCode,
                        char* motorScore, int32_t* cogScore, int32_t* age,
                        char* grouperVersion, char* programVersion);

/* Explains how a fixed-width record is grouped: the JSON object that
   `tovrel explain --format json` writes for it, without "file" and "line"
   (keys "result", "steps", "cmg_row", "tier").
   Returns the bytes the JSON text needs, its terminating NUL included. When
   that is at most jsonSize, the text is in `json`; otherwise nothing of it is
   written (`json` gets "" when jsonSize > 0): call again with a buffer of the
   returned size. Returns 0 only when memory ran out. `json` may be NULL when
   jsonSize is 0, to ask for the size. */
size_t TOVREL_EXPLAIN(const char* record, char* json, size_t jsonSize);

/* The same for an XML assessment given as text; a document that cannot be
   read gives status 99 in "result" and its failure line as the one step. */
size_t TOVREL_EXPLAIN_XML(const char* xmlText, char* json, size_t jsonSize);

/* The results of many records, one entry per record in each array. Any
   array may be NULL when its output is not wanted. */
typedef struct TovrelBatchOutputs {
  int32_t* status;
  char (*cmg)[6];
  char (*motorScore)[7];
  int32_t* cogScore;
  int32_t* age;
  char (*grouperVersion)[5];
  char (*programVersion)[5];
} TovrelBatchOutputs;

/* Groups `count` fixed-width records, record i being the `recordLength`
   bytes at records + i * stride, each exactly as TOVREL groups it: it ends
   at its first NUL, and a record shorter than the characters the grouper
   reads counts as blank after its end (nothing past `recordLength` is
   read). Writes entry i of each array in `out`; allocates nothing. Returns
   `count`, or 0 with nothing written when `records` is NULL with a count or
   `out` is NULL. Calls keep no state: threads may group parts of one batch. */
size_t TOVREL_BATCH(const char* records, size_t stride, size_t recordLength, size_t count,
                    const TovrelBatchOutputs* out);

/* The same for `count` records given by pointer and length (a NULL pointer
   reads as a blank record). */
size_t TOVREL_BATCH_PTRS(const char* const* records, const size_t* lengths, size_t count,
                         const TovrelBatchOutputs* out);

/* Groups an assessment given as items: `count` pairs of item name and value
   (names[i], values[i]). It is grouped exactly as the XML document holding
   the same items, in the same order, as elements with those texts: each
   value written whole at its item's position, a later value over an earlier
   one, an empty or blank value leaving the field as it is. Names match item
   names without regard to case; a NULL or unknown name is not used (and is
   listed by TOVREL_EXPLAIN_ITEMS), a NULL value leaves its item out. NULL
   `names` or `values` with a count, or a NULL output pointer, gives 99 with
   nothing written. */
int TOVREL_ITEMS(const char* const* names, const char* const* values, size_t count,
                 char* cmg, int32_t* errorCode, char* motorScore, int32_t* cogScore,
                 int32_t* age, char* grouperVersion, char* programVersion);

/* Explains an assessment given as items, as TOVREL_EXPLAIN explains a
   record; each name that is no item comes first as a "warning" step. */
size_t TOVREL_EXPLAIN_ITEMS(const char* const* names, const char* const* values, size_t count,
                            char* json, size_t jsonSize);

/* ---- Warnings and the tier flag ----------------------------------------

   A warning says that an answer may not be what was meant; it never changes
   the answer. Each has a bit, a stable code and a short text. */
#define TOVREL_WARN_SHORT_RECORD 0x01u       /* "short_record" */
#define TOVREL_WARN_LONG_RECORD 0x02u        /* "long_record" */
#define TOVREL_WARN_NUL 0x04u                /* "nul_in_record" */
#define TOVREL_WARN_IMPAIRMENT_SHIFTED 0x08u /* "impairment_group_shifted" */
#define TOVREL_WARN_TIER_UNCERTAIN 0x10u     /* "tier_uncertain" */
#define TOVREL_WARN_TIER_TABLE_INVALID 0x20u /* "tier_table_invalid" */
#define TOVREL_WARN_NON_ASCII 0x40u          /* "non_ascii" */
#define TOVREL_WARN_TIER_ROW_INFERRED 0x80u  /* "tier_row_inferred" */
#define TOVREL_WARN_CODE_FORM 0x100u         /* "code_form" */

/* The code and the text of one warning bit; NULL for any other value. */
const char* TOVREL_WARNING_CODE(uint32_t bit);
const char* TOVREL_WARNING_TEXT(uint32_t bit);

/* Per-record checks of a batch; either array may be NULL. warnings[i] gets
   record i's warning bits. tierCertain[i] gets 1 when the tier is certain,
   0 when rows missing from an incomplete tier table could change it, -1
   when there is no tier (a status other than 0). */
typedef struct TovrelBatchChecks {
  uint32_t* warnings;
  int8_t* tierCertain;
} TovrelBatchChecks;

/* As TOVREL_BATCH and TOVREL_BATCH_PTRS, with the checks (`checks` may be
   NULL). A record's text ends at its first NUL; NULs after that which pad
   it out are no warning, other bytes after it are ("nul_in_record"). */
size_t TOVREL_BATCH_CHECKED(const char* records, size_t stride, size_t recordLength, size_t count,
                            const TovrelBatchOutputs* out, const TovrelBatchChecks* checks);
size_t TOVREL_BATCH_PTRS_CHECKED(const char* const* records, const size_t* lengths, size_t count,
                                 const TovrelBatchOutputs* out, const TovrelBatchChecks* checks);

/* Input forms of the JSON calls. */
#define TOVREL_FORM_RECORD 0   /* a fixed-width record of `length` bytes */
#define TOVREL_FORM_XML 1      /* XML document text of `length` bytes */
#define TOVREL_FORM_ITEMS 2    /* a JSON object of item name -> value, `length` bytes */
#define TOVREL_FORM_XML_FILE 3 /* a terminated file name; `length` is not used */

/* One assessment's result as one JSON object, as `tovrel group --format
   jsonl` writes its rows without "file" and "line": "status", "cmg",
   "motor_score", "cog_score", "age", "grouper_version", "program_version",
   "tier_certain" (true, false or null), "message" (on status 99) and
   "warnings" (always; objects with "code" and "text"). Sizes as for
   TOVREL_EXPLAIN. An unknown form gives status 99 with a message. */
size_t TOVREL_GROUP_JSON(int form, const char* input, size_t length, char* json, size_t jsonSize);

/* The explain object of TOVREL_EXPLAIN for an assessment in any form. */
size_t TOVREL_EXPLAIN_JSON(int form, const char* input, size_t length, char* json,
                           size_t jsonSize);

/* The same explanation as text for reading, as `tovrel explain` writes it
   (without the line naming the file). Size protocol as TOVREL_EXPLAIN. */
size_t TOVREL_EXPLAIN_TEXT(int form, const char* input, size_t length, char* text,
                           size_t textSize);

/* The comorbidity tier tables in use: a JSON array, one object per table
   with the keys "table", "kind", "versions" (array), "source" ("compiled",
   or the file of the data directory it was loaded from), "rows",
   "published_rows", "complete", "fingerprint" (SHA-256 of its rows) and
   "problem" (why a data file was refused, else null). Size protocol as
   TOVREL_EXPLAIN. */
size_t TOVREL_TABLES_JSON(char* json, size_t jsonSize);

#ifdef __cplusplus
}
#endif

#endif
