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
