/* The compiled part of tovrel. For group_many it gathers the records' bytes
   without copying them, groups them through the library's checked batch
   calls on several threads with the GIL released, and turns the fixed-width
   outputs into Python columns; for group it builds one Result; for items
   (group_items, group_frame, explain) it writes each row as a JSON object
   and hands it to the library's JSON calls the same way. It does not link
   libtovrel: the Python side loads the library (the bundled one or
   TOVREL_LIBRARY) and passes the addresses of its calls, so both always use
   the same library. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tovrel/tovrel.h"

/* TOVREL_BATCH_PTRS_CHECKED and TOVREL_BATCH_CHECKED. */
typedef size_t (*BatchFn)(const char* const*, const size_t*, size_t, const TovrelBatchOutputs*,
                          const TovrelBatchChecks*);
typedef size_t (*StridedFn)(const char*, size_t, size_t, size_t, const TovrelBatchOutputs*,
                            const TovrelBatchChecks*);

/* Records per claim of a worker: small enough to balance, large enough that
   claiming costs nothing. */
#define CHUNK 2048

typedef struct {
  /* The records: by pointer and length, or (`fn` NULL) `width` bytes each
     laid end to end from `base`. */
  BatchFn fn;
  const char* const* ptrs;
  const size_t* lens;
  StridedFn strided;
  const char* base;
  size_t width;
  size_t count;
  int32_t* status;
  char (*cmg)[6];
  char (*motor)[7];
  int32_t* cog;
  int32_t* age;
  char (*grouper)[5];
  char (*program)[5];
  uint32_t* warnings;
  int8_t* tier;
  atomic_size_t next;
} Job;

static void RunChunks(Job* job) {
  for (;;) {
    size_t start = atomic_fetch_add(&job->next, CHUNK);
    if (start >= job->count) return;
    size_t n = job->count - start < CHUNK ? job->count - start : CHUNK;
    TovrelBatchOutputs out = {job->status + start, job->cmg + start,     job->motor + start,
                              job->cog + start,    job->age + start,     job->grouper + start,
                              job->program + start};
    TovrelBatchChecks checks = {job->warnings + start, job->tier + start};
    if (job->fn != NULL) {
      job->fn(job->ptrs + start, job->lens + start, n, &out, &checks);
    } else {
      job->strided(job->base + start * job->width, job->width, job->width, n, &out, &checks);
    }
  }
}

static void* Worker(void* arg) {
  RunChunks((Job*)arg);
  return NULL;
}

#define MAX_THREADS 256

/* Runs `work(arg)` on up to `jobs` threads, this one included, no more than
   there are chunks of `chunk` of the `count` inputs, and waits for them; the
   caller has released the GIL. A thread that cannot be started leaves its
   share to the others. */
static void RunThreads(void* (*work)(void*), void* arg, int jobs, size_t count, size_t chunk) {
  size_t chunks = (count + chunk - 1) / chunk;
  if (chunks == 0) return;
  if (jobs > MAX_THREADS) jobs = MAX_THREADS;
  if (jobs < 1) jobs = 1;
  if ((size_t)jobs > chunks) jobs = (int)chunks;
  pthread_t threads[MAX_THREADS];
  int started = 0;
  for (int i = 1; i < jobs; ++i) {
    if (pthread_create(&threads[started], NULL, work, arg) == 0) ++started;
  }
  work(arg);
  for (int i = 0; i < started; ++i) pthread_join(threads[i], NULL);
}

/* Python strings for short fixed-width outputs, one object per distinct value
   (a column of 200 000 CMGs holds a few hundred): an open-addressing table
   keyed by the bytes up to the first NUL, packed into 64 bits. */
typedef struct {
  uint64_t* keys;
  PyObject** values;
  size_t mask;
  size_t used;
} StrCache;

static int CacheInit(StrCache* c) {
  c->mask = 255;
  c->used = 0;
  c->keys = calloc(c->mask + 1, sizeof *c->keys);
  c->values = calloc(c->mask + 1, sizeof *c->values);
  if (c->keys == NULL || c->values == NULL) {
    free(c->keys);
    free(c->values);
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

static void CacheFree(StrCache* c) {
  if (c->values != NULL) {
    for (size_t i = 0; i <= c->mask; ++i) Py_XDECREF(c->values[i]);
  }
  free(c->keys);
  free(c->values);
}

static int CacheGrow(StrCache* c) {
  size_t mask = c->mask * 2 + 1;
  uint64_t* keys = calloc(mask + 1, sizeof *keys);
  PyObject** values = calloc(mask + 1, sizeof *values);
  if (keys == NULL || values == NULL) {
    free(keys);
    free(values);
    PyErr_NoMemory();
    return -1;
  }
  for (size_t i = 0; i <= c->mask; ++i) {
    if (c->values[i] == NULL) continue;
    size_t h = (size_t)((c->keys[i] * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (values[h] != NULL) h = (h + 1) & mask;
    keys[h] = c->keys[i];
    values[h] = c->values[i];
  }
  free(c->keys);
  free(c->values);
  c->keys = keys;
  c->values = values;
  c->mask = mask;
  return 0;
}

/* A new reference to the string of the `width` bytes at `text`, cut at the
   first NUL (width <= 8). */
static PyObject* CacheGet(StrCache* c, const char* text, size_t width) {
  size_t len = 0;
  while (len < width && text[len] != '\0') ++len;
  uint64_t key = 0;
  memcpy(&key, text, len);
  size_t h = (size_t)((key * 0x9E3779B97F4A7C15ull) >> 32) & c->mask;
  while (c->values[h] != NULL) {
    if (c->keys[h] == key) {
      Py_INCREF(c->values[h]);
      return c->values[h];
    }
    h = (h + 1) & c->mask;
  }
  PyObject* s = PyUnicode_DecodeLatin1(text, (Py_ssize_t)len, NULL);
  if (s == NULL) return NULL;
  c->keys[h] = key;
  c->values[h] = s;
  Py_INCREF(s);
  if (++c->used * 2 > c->mask && CacheGrow(c) != 0) {
    Py_DECREF(s);
    return NULL;
  }
  return s;
}

/* A list of `count` strings from fixed-width fields of `width` bytes. */
static PyObject* StringColumn(const char* fields, size_t width, size_t count) {
  StrCache cache;
  if (CacheInit(&cache) != 0) return NULL;
  PyObject* list = PyList_New((Py_ssize_t)count);
  if (list != NULL) {
    for (size_t i = 0; i < count; ++i) {
      PyObject* s = CacheGet(&cache, fields + i * width, width);
      if (s == NULL) {
        Py_CLEAR(list);
        break;
      }
      PyList_SET_ITEM(list, (Py_ssize_t)i, s);
    }
  }
  CacheFree(&cache);
  return list;
}

/* Points the job's outputs into one new block for `count` records; the
   block, or NULL with an exception set. */
static void* OutputsAlloc(Job* job, size_t count) {
  size_t n = count == 0 ? 1 : count;
  size_t per = 4 + 6 + 7 + 4 + 4 + 5 + 5 + 4 + 1;
  if (n > SIZE_MAX / per) return PyErr_NoMemory();
  char* block = malloc(n * per);
  if (block == NULL) return PyErr_NoMemory();
  char* p = block;
  /* Four-byte fields first so that each array is aligned. */
  job->status = (int32_t*)p;
  p += 4 * n;
  job->cog = (int32_t*)p;
  p += 4 * n;
  job->age = (int32_t*)p;
  p += 4 * n;
  job->warnings = (uint32_t*)p;
  p += 4 * n;
  job->cmg = (char(*)[6])p;
  p += 6 * n;
  job->motor = (char(*)[7])p;
  p += 7 * n;
  job->grouper = (char(*)[5])p;
  p += 5 * n;
  job->program = (char(*)[5])p;
  p += 5 * n;
  job->tier = (int8_t*)p;
  return block;
}

/* (status, cmg, motor_score, cog_score, age, grouper_version,
   program_version, warnings, tier_certain): the int columns as bytes of
   native int32 / uint32 / int8, the text columns as lists of str. */
static PyObject* Columns(const Job* j, size_t n) {
  PyObject* status = PyBytes_FromStringAndSize((const char*)j->status, (Py_ssize_t)(4 * n));
  PyObject* cmg = StringColumn((const char*)j->cmg, 6, n);
  PyObject* motor = StringColumn((const char*)j->motor, 7, n);
  PyObject* cog = PyBytes_FromStringAndSize((const char*)j->cog, (Py_ssize_t)(4 * n));
  PyObject* age = PyBytes_FromStringAndSize((const char*)j->age, (Py_ssize_t)(4 * n));
  PyObject* grouper = StringColumn((const char*)j->grouper, 5, n);
  PyObject* program = StringColumn((const char*)j->program, 5, n);
  PyObject* warnings = PyBytes_FromStringAndSize((const char*)j->warnings, (Py_ssize_t)(4 * n));
  PyObject* tier = PyBytes_FromStringAndSize((const char*)j->tier, (Py_ssize_t)n);
  if (status == NULL || cmg == NULL || motor == NULL || cog == NULL || age == NULL ||
      grouper == NULL || program == NULL || warnings == NULL || tier == NULL) {
    Py_XDECREF(status);
    Py_XDECREF(cmg);
    Py_XDECREF(motor);
    Py_XDECREF(cog);
    Py_XDECREF(age);
    Py_XDECREF(grouper);
    Py_XDECREF(program);
    Py_XDECREF(warnings);
    Py_XDECREF(tier);
    return NULL;
  }
  return Py_BuildValue("(NNNNNNNNN)", status, cmg, motor, cog, age, grouper, program, warnings,
                       tier);
}

/* Groups the job's `count` records (its inputs set) into new columns. */
static PyObject* Run(Job* job, int jobs) {
  void* block = OutputsAlloc(job, job->count);
  if (block == NULL) return NULL;
  atomic_init(&job->next, 0);
  Py_BEGIN_ALLOW_THREADS
  RunThreads(Worker, job, jobs, job->count, CHUNK);
  Py_END_ALLOW_THREADS
  PyObject* columns = Columns(job, job->count);
  free(block);
  return columns;
}

/* The address of a library call, given as an int; 0 with an exception set
   when it is none. */
static uintptr_t CallAddress(PyObject* obj) {
  unsigned long long address = PyLong_AsUnsignedLongLong(obj);
  if (PyErr_Occurred()) return 0;
  if (address == 0) PyErr_SetString(PyExc_ValueError, "no library call");
  return (uintptr_t)address;
}

/* True when `item` stands for a missing record: None, a float NaN, or one of
   the `missing` objects (pandas' NA and NaT). */
static int IsMissing(PyObject* item, PyObject* missing) {
  if (item == Py_None) return 1;
  if (PyFloat_Check(item)) return isnan(PyFloat_AS_DOUBLE(item));
  Py_ssize_t n = PyTuple_GET_SIZE(missing);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (item == PyTuple_GET_ITEM(missing, i)) return 1;
  }
  return 0;
}

/* batch(fn, records, jobs, missing): records is a sequence of bytes or str
   (str as UTF-8; lone surrogates from surrogateescape back to their bytes);
   a missing entry is grouped as the library groups a NULL record. */
static PyObject* Batch(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* fnObj;
  PyObject* records;
  int jobs;
  PyObject* missing;
  if (!PyArg_ParseTuple(args, "OOiO!", &fnObj, &records, &jobs, &PyTuple_Type, &missing)) {
    return NULL;
  }
  BatchFn fn = (BatchFn)CallAddress(fnObj);
  if (fn == NULL) return NULL;
  /* Our own list: another thread may change the caller's while the GIL is
     released, but not the items this one holds. */
  PyObject* list = PySequence_List(records);
  if (list == NULL) return NULL;
  size_t n = (size_t)PyList_GET_SIZE(list);
  const char** ptrs = malloc((n ? n : 1) * sizeof *ptrs);
  size_t* lens = malloc((n ? n : 1) * sizeof *lens);
  PyObject* keep = PyList_New(0); /* encodings made here, alive until the end */
  PyObject* result = NULL;
  if (ptrs == NULL || lens == NULL || keep == NULL) {
    if (keep != NULL) PyErr_NoMemory();
    goto done;
  }
  for (size_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GET_ITEM(list, (Py_ssize_t)i);
    if (PyBytes_Check(item)) {
      ptrs[i] = PyBytes_AS_STRING(item);
      lens[i] = (size_t)PyBytes_GET_SIZE(item);
    } else if (PyUnicode_Check(item)) {
      Py_ssize_t size;
      const char* text = PyUnicode_AsUTF8AndSize(item, &size);
      if (text == NULL) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) goto done;
        PyErr_Clear();
        PyObject* encoded = PyUnicode_AsEncodedString(item, "utf-8", "surrogateescape");
        if (encoded == NULL) goto done;
        if (PyList_Append(keep, encoded) != 0) {
          Py_DECREF(encoded);
          goto done;
        }
        Py_DECREF(encoded);
        text = PyBytes_AS_STRING(encoded);
        size = PyBytes_GET_SIZE(encoded);
      }
      ptrs[i] = text;
      lens[i] = (size_t)size;
    } else if (IsMissing(item, missing)) {
      ptrs[i] = NULL;
      lens[i] = 0;
    } else {
      PyErr_Format(PyExc_TypeError,
                   "record %zu is %.100s; a record is bytes or str (None for a missing one)", i,
                   Py_TYPE(item)->tp_name);
      goto done;
    }
  }
  Job job = {.fn = fn, .ptrs = ptrs, .lens = lens, .count = n};
  result = Run(&job, jobs);
done:
  free(ptrs);
  free(lens);
  Py_XDECREF(keep);
  Py_DECREF(list);
  return result;
}

/* batch_fixed(fn, buffer, itemsize, jobs): records of `itemsize` bytes laid
   end to end (a numpy array of dtype S), grouped in place by the strided
   batch call `fn`, which reads a shorter value's NUL padding as no part of
   it. */
static PyObject* BatchFixed(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* fnObj;
  Py_buffer view;
  Py_ssize_t itemsize;
  int jobs;
  if (!PyArg_ParseTuple(args, "Oy*ni", &fnObj, &view, &itemsize, &jobs)) return NULL;
  PyObject* result = NULL;
  StridedFn fn = (StridedFn)CallAddress(fnObj);
  if (fn == NULL) goto done;
  if (itemsize <= 0 || view.len % itemsize != 0) {
    PyErr_SetString(PyExc_ValueError, "the buffer is no whole number of records");
    goto done;
  }
  Job job = {.strided = fn,
             .base = view.buf,
             .width = (size_t)itemsize,
             .count = (size_t)(view.len / itemsize)};
  result = Run(&job, jobs);
done:
  PyBuffer_Release(&view);
  return result;
}

/* What group_one builds its answer with, set once by setup(): the Result
   type (a tuple subclass of ten fields) and the function that turns a
   warning mask into its (code, text) pairs. */
static PyTypeObject* gResultType = NULL;
static PyObject* gWarningsOf = NULL;

static PyObject* Setup(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* type;
  PyObject* warningsOf;
  if (!PyArg_ParseTuple(args, "O!O", &PyType_Type, &type, &warningsOf)) return NULL;
  if (!PyType_IsSubtype((PyTypeObject*)type, &PyTuple_Type) || !PyCallable_Check(warningsOf)) {
    PyErr_SetString(PyExc_TypeError, "setup takes a tuple type and a callable");
    return NULL;
  }
  Py_INCREF(type);
  Py_INCREF(warningsOf);
  Py_XSETREF(gResultType, (PyTypeObject*)type);
  Py_XSETREF(gWarningsOf, warningsOf);
  Py_RETURN_NONE;
}

/* group_one(fn, record): one record (bytes) as a Result. */
static PyObject* GroupOne(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  (void)self;
  if (nargs != 2 || !PyBytes_Check(args[1])) {
    PyErr_SetString(PyExc_TypeError, "group_one takes the call's address and a bytes record");
    return NULL;
  }
  if (gResultType == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "group_one before setup");
    return NULL;
  }
  BatchFn fn = (BatchFn)CallAddress(args[0]);
  if (fn == NULL) return NULL;
  const char* record = PyBytes_AS_STRING(args[1]);
  size_t len = (size_t)PyBytes_GET_SIZE(args[1]);
  int32_t status = 0, cog = 0, age = 0;
  char cmg[6] = "", motor[7] = "", grouper[5] = "", program[5] = "";
  uint32_t warnings = 0;
  int8_t tier = -1;
  TovrelBatchOutputs out = {&status, &cmg, &motor, &cog, &age, &grouper, &program};
  TovrelBatchChecks checks = {&warnings, &tier};
  Py_BEGIN_ALLOW_THREADS
  fn(&record, &len, 1, &out, &checks);
  Py_END_ALLOW_THREADS
  PyObject* result = gResultType->tp_alloc(gResultType, 10);
  if (result == NULL) return NULL;
  PyObject* tierObj = tier == 1 ? Py_True : tier == 0 ? Py_False : Py_None;
  Py_INCREF(tierObj);
  Py_INCREF(Py_None);
  PyObject* fields[10] = {
      PyLong_FromLong(status),
      PyUnicode_DecodeLatin1(cmg, (Py_ssize_t)strnlen(cmg, sizeof cmg), NULL),
      PyUnicode_DecodeLatin1(motor, (Py_ssize_t)strnlen(motor, sizeof motor), NULL),
      PyLong_FromLong(cog),
      PyLong_FromLong(age),
      PyUnicode_DecodeLatin1(grouper, (Py_ssize_t)strnlen(grouper, sizeof grouper), NULL),
      PyUnicode_DecodeLatin1(program, (Py_ssize_t)strnlen(program, sizeof program), NULL),
      tierObj,
      Py_None,
      warnings == 0 ? PyTuple_New(0)
                    : PyObject_CallFunction(gWarningsOf, "k", (unsigned long)warnings)};
  int failed = 0;
  for (int i = 0; i < 10; ++i) {
    if (fields[i] == NULL) failed = 1;
    PyTuple_SET_ITEM(result, i, fields[i]);
  }
  if (failed) {
    Py_DECREF(result); /* the tuple's dealloc releases the fields set */
    return NULL;
  }
  return result;
}

typedef size_t (*JsonFn)(int, const char*, size_t, char*, size_t);

typedef struct {
  JsonFn fn;
  int form;
  const char* const* ptrs;
  const size_t* lens;
  size_t count;
  char** texts; /* malloc'd JSON text per input; NULL when memory ran out */
  atomic_size_t next;
} JsonJob;

static char* OneJson(JsonFn fn, int form, const char* input, size_t length) {
  size_t size = 1024;
  for (int tries = 0; tries < 4; ++tries) {
    char* text = malloc(size);
    if (text == NULL) return NULL;
    size_t needed = fn(form, input, length, text, size);
    if (needed != 0 && needed <= size) return text;
    free(text);
    if (needed == 0) return NULL;
    size = needed;
  }
  return NULL;
}

/* Inputs per claim of a JSON worker, each a whole grouping. */
#define JSON_CHUNK 64

static void* JsonWorker(void* arg) {
  JsonJob* job = arg;
  for (;;) {
    size_t start = atomic_fetch_add(&job->next, JSON_CHUNK);
    if (start >= job->count) return NULL;
    size_t end = job->count - start < JSON_CHUNK ? job->count : start + JSON_CHUNK;
    for (size_t i = start; i < end; ++i) {
      job->texts[i] = OneJson(job->fn, job->form, job->ptrs[i], job->lens[i]);
    }
  }
}

/* A growing byte buffer. */
typedef struct {
  char* data;
  size_t len;
  size_t cap;
} Buf;

static int BufPut(Buf* b, const char* text, size_t n) {
  if (b->cap - b->len < n) {
    size_t cap = b->cap ? b->cap : 4096;
    while (cap - b->len < n) {
      if (cap > SIZE_MAX / 2) {
        PyErr_NoMemory();
        return -1;
      }
      cap *= 2;
    }
    char* data = realloc(b->data, cap);
    if (data == NULL) {
      PyErr_NoMemory();
      return -1;
    }
    b->data = data;
    b->cap = cap;
  }
  memcpy(b->data + b->len, text, n);
  b->len += n;
  return 0;
}

/* A JSON string literal of UTF-8 text: quote, backslash and control
   characters escaped, the rest as it is. */
static int PutJsonString(Buf* b, const char* text, size_t n) {
  if (BufPut(b, "\"", 1) != 0) return -1;
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    if (BufPut(b, text + run, i - run) != 0) return -1;
    char esc[8];
    if (c == '"' || c == '\\') {
      esc[0] = '\\';
      esc[1] = (char)c;
      if (BufPut(b, esc, 2) != 0) return -1;
    } else {
      snprintf(esc, sizeof esc, "\\u%04x", c);
      if (BufPut(b, esc, 6) != 0) return -1;
    }
    run = i + 1;
  }
  if (BufPut(b, text + run, n - run) != 0) return -1;
  return BufPut(b, "\"", 1);
}

/* Appends `"name":"value"` for one cell; 1 when written, 0 when the cell is
   missing, -1 on an error. */
static int PutItem(Buf* b, int first, PyObject* name, PyObject* value, PyObject* missing,
                   size_t row) {
  PyObject* decoded = NULL;
  if (PyBytes_Check(value)) {
    decoded = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value), "strict");
    if (decoded == NULL) {
      PyErr_Clear();
      PyErr_Format(PyExc_ValueError, "item %R, row %zu: bytes that are not UTF-8", name, row);
      return -1;
    }
    value = decoded;
  } else if (!PyUnicode_Check(value)) {
    if (IsMissing(value, missing)) return 0;
    PyErr_Format(PyExc_TypeError,
                 "item %R, row %zu, is %.100s; an item's value is text (a number loses its "
                 "leading zeros: read files with dtype=str)",
                 name, row, Py_TYPE(value)->tp_name);
    return -1;
  }
  Py_ssize_t nameLen, valueLen;
  const char* nameText = PyUnicode_AsUTF8AndSize(name, &nameLen);
  const char* valueText = nameText == NULL ? NULL : PyUnicode_AsUTF8AndSize(value, &valueLen);
  int rc = -1;
  if (valueText != NULL && (first || BufPut(b, ",", 1) == 0) &&
      PutJsonString(b, nameText, (size_t)nameLen) == 0 && BufPut(b, ":", 1) == 0 &&
      PutJsonString(b, valueText, (size_t)valueLen) == 0) {
    rc = 1;
  } else if (valueText == NULL && PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "item %R, row %zu: text that cannot be UTF-8", name, row);
  }
  Py_XDECREF(decoded);
  return rc;
}

/* Rows per round of items_batch: the JSON of one round is held at once. */
#define ITEM_ROWS 8192

/* items_batch(fn, names, columns, rows, jobs, missing): each of the `rows`
   rows of the columns (lists of that length; str values, bytes as UTF-8,
   missing ones left out) as a JSON object of item name -> text, given to a
   JSON call of the library (TOVREL_GROUP_JSON or TOVREL_EXPLAIN_JSON) on
   several threads with the GIL released; the list of result texts. With no
   column, each row is the empty object. */
static PyObject* ItemsBatch(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* fnObj;
  PyObject* names;
  PyObject* columns;
  Py_ssize_t nrows;
  int jobs;
  PyObject* missing;
  if (!PyArg_ParseTuple(args, "OO!O!niO!", &fnObj, &PyList_Type, &names, &PyList_Type, &columns,
                        &nrows, &jobs, &PyTuple_Type, &missing)) {
    return NULL;
  }
  uintptr_t address = CallAddress(fnObj);
  if (address == 0) return NULL;
  Py_ssize_t ncols = PyList_GET_SIZE(names);
  if (PyList_GET_SIZE(columns) != ncols) {
    PyErr_SetString(PyExc_ValueError, "names and columns differ in number");
    return NULL;
  }
  if (nrows < 0) {
    PyErr_SetString(PyExc_ValueError, "a negative number of rows");
    return NULL;
  }
  for (Py_ssize_t c = 0; c < ncols; ++c) {
    PyObject* col = PyList_GET_ITEM(columns, c);
    if (!PyList_Check(col) || !PyUnicode_Check(PyList_GET_ITEM(names, c))) {
      PyErr_SetString(PyExc_TypeError, "columns are lists and names str");
      return NULL;
    }
    if (PyList_GET_SIZE(col) != nrows) {
      PyErr_SetString(PyExc_ValueError, "a column's length is not the number of rows");
      return NULL;
    }
  }
  /* The columns are the caller's lists: hold our own references to them. */
  PyObject* held = PyList_GetSlice(columns, 0, ncols);
  if (held == NULL) return NULL;
  size_t n = (size_t)nrows;
  JsonJob job;
  job.fn = (JsonFn)address;
  job.form = TOVREL_FORM_ITEMS;
  char** texts = calloc(n ? n : 1, sizeof *texts);
  size_t round = n < ITEM_ROWS ? (n ? n : 1) : ITEM_ROWS; /* one row for group_items */
  const char** ptrs = malloc(round * sizeof *ptrs);
  size_t* lens = malloc(round * sizeof *lens);
  size_t* offsets = malloc((round + 1) * sizeof *offsets);
  Buf buf = {NULL, 0, 0};
  PyObject* result = NULL;
  if (texts == NULL || ptrs == NULL || lens == NULL || offsets == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  for (size_t start = 0; start < n; start += ITEM_ROWS) {
    size_t end = n - start < ITEM_ROWS ? n : start + ITEM_ROWS;
    buf.len = 0;
    for (size_t row = start; row < end; ++row) {
      offsets[row - start] = buf.len;
      if (BufPut(&buf, "{", 1) != 0) goto done;
      int first = 1;
      for (Py_ssize_t c = 0; c < ncols; ++c) {
        PyObject* value = PyList_GET_ITEM(PyList_GET_ITEM(held, c), (Py_ssize_t)row);
        int put = PutItem(&buf, first, PyList_GET_ITEM(names, c), value, missing, row);
        if (put < 0) goto done;
        if (put > 0) first = 0;
      }
      if (BufPut(&buf, "}", 1) != 0) goto done;
    }
    offsets[end - start] = buf.len;
    for (size_t i = 0; i < end - start; ++i) {
      ptrs[i] = buf.data + offsets[i];
      lens[i] = offsets[i + 1] - offsets[i];
    }
    job.ptrs = ptrs;
    job.lens = lens;
    job.count = end - start;
    job.texts = texts + start;
    atomic_init(&job.next, 0);
    Py_BEGIN_ALLOW_THREADS
    RunThreads(JsonWorker, &job, jobs, job.count, JSON_CHUNK);
    Py_END_ALLOW_THREADS
  }
  result = PyList_New((Py_ssize_t)n);
  if (result == NULL) goto done;
  for (size_t i = 0; i < n; ++i) {
    if (texts[i] == NULL) {
      Py_CLEAR(result);
      PyErr_NoMemory();
      goto done;
    }
    PyObject* s = PyUnicode_DecodeUTF8(texts[i], (Py_ssize_t)strlen(texts[i]), "replace");
    if (s == NULL) {
      Py_CLEAR(result);
      goto done;
    }
    PyList_SET_ITEM(result, (Py_ssize_t)i, s);
  }
done:
  if (texts != NULL) {
    for (size_t i = 0; i < n; ++i) free(texts[i]);
  }
  free(texts);
  free(ptrs);
  free(lens);
  free(offsets);
  free(buf.data);
  Py_DECREF(held);
  return result;
}

static PyMethodDef kMethods[] = {
    {"batch", Batch, METH_VARARGS, "Groups a sequence of records on several threads."},
    {"batch_fixed", BatchFixed, METH_VARARGS, "Groups fixed-width records laid end to end."},
    {"group_one", (PyCFunction)(void (*)(void))GroupOne, METH_FASTCALL, "Groups one record."},
    {"setup", Setup, METH_VARARGS, "Sets the Result type and the warnings function."},
    {"items_batch", ItemsBatch, METH_VARARGS, "The JSON results of rows of items on several threads."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "tovrel._native",
                                     "The threaded batch path of tovrel.", -1, kMethods,
                                     NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__native(void) { return PyModule_Create(&kModule); }
