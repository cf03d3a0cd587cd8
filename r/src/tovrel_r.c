/* The R interface to libtovrel: plain .Call entry points that hand R the
   library's own results (arrays from the batch call, JSON text from the
   JSON calls, the explanation's text); R shapes them into data frames. */
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <tovrel/tovrel.h>

/* Records grouped between two checks for an interrupt. */
#define DEFAULT_CHUNK 8192

/* One fixed-size output text as an R string, read no further than its
   buffer even if the library left it unterminated. */
static SEXP FixedText(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != '\0') ++n;
  return Rf_mkCharLen(text, (int)n);
}

/* The motor score as a number: the grouper writes it as decimal text
   (" 0.0", "34.8", "33"); anything else gives NA. */
static double MotorNumber(const char* text, size_t size) {
  char buf[16];
  size_t n = 0;
  while (n < size && n < sizeof buf - 1 && text[n] != '\0') {
    buf[n] = text[n];
    ++n;
  }
  buf[n] = '\0';
  char* end = NULL;
  const double value = strtod(buf, &end);
  if (end == buf) return NA_REAL;
  while (*end == ' ') ++end;
  return *end == '\0' ? value : NA_REAL;
}

enum { COL_STATUS, COL_CMG, COL_TIER, COL_MOTOR, COL_MOTOR_TEXT, COL_COG, COL_AGE,
       COL_GROUPER, COL_PROGRAM, COL_TIER_CERTAIN, COL_WARNINGS, COL_WARNING_TEXTS,
       COL_COUNT };

typedef const char* (*WarningName)(uint32_t bit);

/* The warning codes (or texts) of one mask, as a character vector. */
static SEXP WarningCodes(uint32_t mask, WarningName name) {
  int n = 0;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((mask & bit) && TOVREL_WARNING_CODE(bit) != NULL) ++n;
  }
  SEXP codes = PROTECT(Rf_allocVector(STRSXP, n));
  int i = 0;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (!(mask & bit) || TOVREL_WARNING_CODE(bit) == NULL) continue;
    const char* text = name(bit);
    SET_STRING_ELT(codes, i++, text != NULL ? Rf_mkChar(text) : NA_STRING);
  }
  UNPROTECT(1);
  return codes;
}

/* Groups a character vector of fixed-width records through the batch call,
   `chunk` records at a time with a check for an interrupt between chunks.
   Returns the columns as a list, in the order of the enum above. */
static SEXP GroupRecords(SEXP records, SEXP chunkArg) {
  if (TYPEOF(records) != STRSXP) Rf_error("`records` must be a character vector");
  R_xlen_t chunk = DEFAULT_CHUNK;
  if (chunkArg != R_NilValue) {
    const double c = Rf_asReal(chunkArg);
    if (!(c >= 1 && c <= 1e7)) Rf_error("`chunk` must be a number from 1 to 1e7");
    chunk = (R_xlen_t)c;
  }
  const R_xlen_t n = XLENGTH(records);
  SEXP cols = PROTECT(Rf_allocVector(VECSXP, COL_COUNT));
  SET_VECTOR_ELT(cols, COL_STATUS, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(cols, COL_CMG, Rf_allocVector(STRSXP, n));
  SET_VECTOR_ELT(cols, COL_TIER, Rf_allocVector(STRSXP, n));
  SET_VECTOR_ELT(cols, COL_MOTOR, Rf_allocVector(REALSXP, n));
  SET_VECTOR_ELT(cols, COL_MOTOR_TEXT, Rf_allocVector(STRSXP, n));
  SET_VECTOR_ELT(cols, COL_COG, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(cols, COL_AGE, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(cols, COL_GROUPER, Rf_allocVector(STRSXP, n));
  SET_VECTOR_ELT(cols, COL_PROGRAM, Rf_allocVector(STRSXP, n));
  SET_VECTOR_ELT(cols, COL_TIER_CERTAIN, Rf_allocVector(LGLSXP, n));
  SET_VECTOR_ELT(cols, COL_WARNINGS, Rf_allocVector(VECSXP, n));
  SET_VECTOR_ELT(cols, COL_WARNING_TEXTS, Rf_allocVector(VECSXP, n));
  int* status = INTEGER(VECTOR_ELT(cols, COL_STATUS));
  int* cog = INTEGER(VECTOR_ELT(cols, COL_COG));
  int* age = INTEGER(VECTOR_ELT(cols, COL_AGE));
  double* motor = REAL(VECTOR_ELT(cols, COL_MOTOR));
  int* certain = LOGICAL(VECTOR_ELT(cols, COL_TIER_CERTAIN));
  SEXP cmgCol = VECTOR_ELT(cols, COL_CMG), tierCol = VECTOR_ELT(cols, COL_TIER);
  SEXP motorText = VECTOR_ELT(cols, COL_MOTOR_TEXT), grouper = VECTOR_ELT(cols, COL_GROUPER);
  SEXP program = VECTOR_ELT(cols, COL_PROGRAM), warnings = VECTOR_ELT(cols, COL_WARNINGS);
  SEXP warningTexts = VECTOR_ELT(cols, COL_WARNING_TEXTS);

  /* Warning vectors are shared between rows with the same mask: R copies a
     shared value before any change, and most rows have none or one. */
  enum { CACHED_MASKS = 64 };
  SEXP cache = PROTECT(Rf_allocVector(VECSXP, 2 * CACHED_MASKS));
  SEXP naWarnings = PROTECT(Rf_ScalarString(NA_STRING));

  const R_xlen_t size = chunk < n ? chunk : (n > 0 ? n : 1);
  const char** ptrs = (const char**)R_alloc((size_t)size, sizeof *ptrs);
  size_t* lengths = (size_t*)R_alloc((size_t)size, sizeof *lengths);
  R_xlen_t* rows = (R_xlen_t*)R_alloc((size_t)size, sizeof *rows);
  int32_t* outStatus = (int32_t*)R_alloc((size_t)size, sizeof *outStatus);
  int32_t* outCog = (int32_t*)R_alloc((size_t)size, sizeof *outCog);
  int32_t* outAge = (int32_t*)R_alloc((size_t)size, sizeof *outAge);
  char(*outCmg)[6] = (char(*)[6])R_alloc((size_t)size, sizeof *outCmg);
  char(*outMotor)[7] = (char(*)[7])R_alloc((size_t)size, sizeof *outMotor);
  char(*outGrouper)[5] = (char(*)[5])R_alloc((size_t)size, sizeof *outGrouper);
  char(*outProgram)[5] = (char(*)[5])R_alloc((size_t)size, sizeof *outProgram);
  uint32_t* outWarnings = (uint32_t*)R_alloc((size_t)size, sizeof *outWarnings);
  int8_t* outCertain = (int8_t*)R_alloc((size_t)size, sizeof *outCertain);
  const TovrelBatchOutputs out = {outStatus, outCmg,     outMotor,  outCog,
                                  outAge,    outGrouper, outProgram};
  const TovrelBatchChecks checks = {outWarnings, outCertain};

  for (R_xlen_t start = 0; start < n; start += size) {
    if (start > 0) R_CheckUserInterrupt();
    const R_xlen_t end = start + size < n ? start + size : n;
    size_t count = 0;
    for (R_xlen_t i = start; i < end; ++i) {
      SEXP s = STRING_ELT(records, i);
      if (s == NA_STRING) {
        status[i] = cog[i] = age[i] = NA_INTEGER;
        motor[i] = NA_REAL;
        certain[i] = NA_LOGICAL;
        SET_STRING_ELT(cmgCol, i, NA_STRING);
        SET_STRING_ELT(tierCol, i, NA_STRING);
        SET_STRING_ELT(motorText, i, NA_STRING);
        SET_STRING_ELT(grouper, i, NA_STRING);
        SET_STRING_ELT(program, i, NA_STRING);
        SET_VECTOR_ELT(warnings, i, naWarnings);
        SET_VECTOR_ELT(warningTexts, i, naWarnings);
        continue;
      }
      ptrs[count] = CHAR(s);
      lengths[count] = (size_t)LENGTH(s);
      rows[count] = i;
      ++count;
    }
    if (count == 0) continue;
    if (TOVREL_BATCH_PTRS_CHECKED(ptrs, lengths, count, &out, &checks) != count) {
      Rf_error("libtovrel refused the batch");
    }
    for (size_t k = 0; k < count; ++k) {
      const R_xlen_t i = rows[k];
      status[i] = outStatus[k];
      cog[i] = outCog[k];
      age[i] = outAge[k];
      SET_STRING_ELT(cmgCol, i, FixedText(outCmg[k], sizeof outCmg[k]));
      SET_STRING_ELT(tierCol, i,
                     outStatus[k] == 0 && outCmg[k][0] != '\0' ? Rf_mkCharLen(outCmg[k], 1)
                                                               : NA_STRING);
      SET_STRING_ELT(motorText, i, FixedText(outMotor[k], sizeof outMotor[k]));
      motor[i] = MotorNumber(outMotor[k], sizeof outMotor[k]);
      SET_STRING_ELT(grouper, i, FixedText(outGrouper[k], sizeof outGrouper[k]));
      SET_STRING_ELT(program, i, FixedText(outProgram[k], sizeof outProgram[k]));
      certain[i] = outCertain[k] < 0 ? NA_LOGICAL : outCertain[k] > 0;
      const uint32_t mask = outWarnings[k];
      if (mask < CACHED_MASKS) {
        if (VECTOR_ELT(cache, mask) == R_NilValue) {
          SET_VECTOR_ELT(cache, mask, WarningCodes(mask, TOVREL_WARNING_CODE));
          SET_VECTOR_ELT(cache, CACHED_MASKS + mask, WarningCodes(mask, TOVREL_WARNING_TEXT));
        }
        SET_VECTOR_ELT(warnings, i, VECTOR_ELT(cache, mask));
        SET_VECTOR_ELT(warningTexts, i, VECTOR_ELT(cache, CACHED_MASKS + mask));
      } else {
        SET_VECTOR_ELT(warnings, i, WarningCodes(mask, TOVREL_WARNING_CODE));
        SET_VECTOR_ELT(warningTexts, i, WarningCodes(mask, TOVREL_WARNING_TEXT));
      }
    }
  }
  UNPROTECT(3);
  return cols;
}

/* A growing text buffer for the JSON calls, released by R when the call
   ends, even by an error or an interrupt. */
typedef struct {
  char* data;
  size_t size;
} Buffer;

/* Grows the buffer to hold `size` bytes, keeping what it holds. */
static void Reserve(Buffer* b, size_t size) {
  if (size <= b->size) return;
  size_t grown = b->size < 4096 ? 4096 : b->size;
  while (grown < size) grown *= 2;
  char* data = R_alloc(grown, 1);
  if (b->size > 0) memcpy(data, b->data, b->size);
  b->data = data;
  b->size = grown;
}

typedef size_t (*JsonCall)(int form, const char* input, size_t length, char* json,
                           size_t jsonSize);

/* The text one of the JSON calls (or the explain text call) writes for one
   input. */
static SEXP CallJson(JsonCall call, int form, const char* input, size_t length, Buffer* b) {
  Reserve(b, 4096);
  size_t needed = call(form, input, length, b->data, b->size);
  if (needed > b->size) {
    Reserve(b, needed);
    needed = call(form, input, length, b->data, b->size);
  }
  if (needed == 0 || needed > b->size) Rf_error("libtovrel ran out of memory");
  if (needed - 1 > INT_MAX) Rf_error("libtovrel's answer is too long for an R string");
  return Rf_mkCharLenCE(b->data, (int)(needed - 1), CE_UTF8);
}

static int FormArg(SEXP form) {
  const int f = Rf_asInteger(form);
  if (f != TOVREL_FORM_RECORD && f != TOVREL_FORM_XML && f != TOVREL_FORM_ITEMS &&
      f != TOVREL_FORM_XML_FILE) {
    Rf_error("unknown input form %d", f);
  }
  return f;
}

/* One result text per input (NA for NA), from the group or explain JSON
   call or the explain text call; an interrupt is checked every few hundred
   inputs. */
static SEXP JsonEach(JsonCall call, SEXP formArg, SEXP inputs) {
  const int form = FormArg(formArg);
  if (TYPEOF(inputs) != STRSXP) Rf_error("the inputs must be a character vector");
  const R_xlen_t n = XLENGTH(inputs);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  Buffer b = {NULL, 0};
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % 256 == 255) R_CheckUserInterrupt();
    SEXP s = STRING_ELT(inputs, i);
    if (s == NA_STRING) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    /* A file name is read up to its NUL, which R strings always have. */
    SET_STRING_ELT(out, i, CallJson(call, form, CHAR(s), (size_t)LENGTH(s), &b));
  }
  UNPROTECT(1);
  return out;
}

static SEXP GroupJson(SEXP form, SEXP inputs) {
  return JsonEach(TOVREL_GROUP_JSON, form, inputs);
}

static SEXP ExplainJson(SEXP form, SEXP inputs) {
  return JsonEach(TOVREL_EXPLAIN_JSON, form, inputs);
}

/* The text of `tovrel explain` for each input, so that R need not write it
   again (and differ). */
static SEXP ExplainText(SEXP form, SEXP inputs) {
  return JsonEach(TOVREL_EXPLAIN_TEXT, form, inputs);
}

/* Appends `text` of `length` bytes as a JSON string. Bytes past ASCII are
   kept as they are, as the items reader takes them. */
static void AppendJsonString(Buffer* b, size_t* used, const char* text, size_t length) {
  static const char hex[] = "0123456789abcdef";
  Reserve(b, *used + 6 * length + 3);
  char* p = b->data + *used;
  *p++ = '"';
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = (char)c;
    } else if (c < 0x20) {
      memcpy(p, "\\u00", 4);
      p[4] = hex[c >> 4];
      p[5] = hex[c & 15];
      p += 6;
    } else {
      *p++ = (char)c;
    }
  }
  *p++ = '"';
  *used = (size_t)(p - b->data);
}

/* Each of `rows` rows of item columns as a JSON object of item name ->
   value; an NA value leaves its item out, as JSON null does, and a row
   whose every value is NA is no assessment: NA, as an NA record is. With
   no item column at all each row is the empty object, an assessment with
   no items, as the other front ends take it. The count comes from the
   caller, as there may be no column to take it from.
   `names` and every column are character vectors (checked in R, checked
   again here). */
static SEXP ItemsJson(SEXP names, SEXP columns, SEXP rows) {
  if (TYPEOF(names) != STRSXP || TYPEOF(columns) != VECSXP ||
      XLENGTH(names) != XLENGTH(columns)) {
    Rf_error("item names and columns do not match");
  }
  const double count = Rf_asReal(rows);
  if (!(count >= 0 && count <= R_XLEN_T_MAX)) Rf_error("the row count of items is no count");
  const R_xlen_t k = XLENGTH(columns);
  const R_xlen_t n = (R_xlen_t)count;
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP col = VECTOR_ELT(columns, j);
    if (TYPEOF(col) != STRSXP || XLENGTH(col) != n) {
      Rf_error("item columns must be character, one value a row");
    }
    if (STRING_ELT(names, j) == NA_STRING) Rf_error("an item column has no name");
  }
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  Buffer b = {NULL, 0};
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % 1024 == 1023) R_CheckUserInterrupt();
    size_t used = 0;
    for (R_xlen_t j = 0; j < k; ++j) {
      SEXP value = STRING_ELT(VECTOR_ELT(columns, j), i);
      if (value == NA_STRING) continue;
      SEXP name = STRING_ELT(names, j);
      Reserve(&b, used + 1);
      b.data[used] = used == 0 ? '{' : ',';
      ++used;
      AppendJsonString(&b, &used, CHAR(name), (size_t)LENGTH(name));
      Reserve(&b, used + 1);
      b.data[used++] = ':';
      AppendJsonString(&b, &used, CHAR(value), (size_t)LENGTH(value));
    }
    if (used == 0) {
      SET_STRING_ELT(out, i, k == 0 ? Rf_mkChar("{}") : NA_STRING);
      continue;
    }
    Reserve(&b, used + 1);
    b.data[used++] = '}';
    if (used > INT_MAX) Rf_error("row %.0f of items is too long", (double)i + 1);
    SET_STRING_ELT(out, i, Rf_mkCharLenCE(b.data, (int)used, CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

/* The tier-table report as a JsonCall, which takes no input. */
static size_t Tables(int form, const char* input, size_t length, char* json, size_t jsonSize) {
  (void)form, (void)input, (void)length;
  return TOVREL_TABLES_JSON(json, jsonSize);
}

static SEXP TablesJson(void) {
  Buffer b = {NULL, 0};
  return Rf_ScalarString(CallJson(Tables, 0, NULL, 0, &b));
}

static const R_CallMethodDef kCalls[] = {
    {"tovrel_r_group", (DL_FUNC)&GroupRecords, 2},
    {"tovrel_r_group_json", (DL_FUNC)&GroupJson, 2},
    {"tovrel_r_explain_json", (DL_FUNC)&ExplainJson, 2},
    {"tovrel_r_explain_text", (DL_FUNC)&ExplainText, 2},
    {"tovrel_r_items_json", (DL_FUNC)&ItemsJson, 3},
    {"tovrel_r_tables_json", (DL_FUNC)&TablesJson, 0},
    {NULL, NULL, 0}};

void R_init_tovrel(DllInfo* dll) {
  R_registerRoutines(dll, NULL, kCalls, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
