#!/usr/bin/python3
"""The same bytes, the same answer, in every front end.

Builds one seeded corpus of fixed-width records and XML documents (valid
ones, and ones mutated with bytes that are not ASCII, invalid UTF-8, CR LF
and lone CR line ends, NUL bytes, CDATA, attributes, cut and over-long
inputs) and sends each input through every front end that can carry it:

  C         libtovrel through ctypes: the reference
  CLI       tovrel group --format jsonl, tovrel explain --format json
            (records as a line file; documents as --xml FILE and --xml -)
  SQLite    the extension, each input as TEXT (valid UTF-8, no NUL) and BLOB
  HTTP      tovrel serve: JSON bodies (inputs that are UTF-8) and raw bodies
  PostgreSQL  optional (--pg-db): inputs passed as hex, converted in SQL

It compares the group result (status, cmg, scores, age, versions, failure
line) and the explain JSON with the C library's. The text and file entry
points differ only on line ends inside CDATA: a file is read with its line
ends made LF. Front ends that read a document as a file are compared with
TOVREL_XML_FILE, the others with TOVREL_XML. Only the file name inside a
failure line is normalised.

Explain output is checked to be pure ASCII: printable ASCII as is but for
the double quote, a backslash doubled, every other byte (and the quote) as
\\xHH.

TOVREL_CORPUS_SKIP (or --skip) names features to leave out, comma separated:
  http-raw         raw request bodies (?form=record|xml)
  explain-xml-sql  tovrel_explain_xml in SQLite and PostgreSQL
  xml-stdin-file   `--xml -` read as a file (else compared with the text entry)
  explain-ascii    explain escaping bytes that are not ASCII as \\xHH
  blob-nul         a SQLite BLOB holding a NUL failing as every text does
"""

import argparse
import concurrent.futures
import ctypes
import http.client
import json
import os
import random
import re
import select
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

FEATURES = {"http-raw", "explain-xml-sql", "xml-stdin-file", "explain-ascii", "blob-nul"}
NUL_LINE = "Null character in the document"
# The programs we run are linked with any sanitizer runtime they need.
CHILD_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
FIELDS = ("status", "cmg", "motor_score", "cog_score", "age", "grouper_version",
          "program_version")


# ---- the corpus --------------------------------------------------------------

# Bytes that are not ASCII: valid UTF-8 of 2, 3 and 4 bytes, and sequences
# that are not UTF-8 (stray continuation, cut lead, overlong, surrogate, 0xFF).
NON_ASCII = [b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\x80", b"\xc3",
             b"\xc0\xaf", b"\xed\xa0\x80", b"\xff", b"\xfe\xff", b"\xe9"]


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


class Item:
    def __init__(self, kind, name, data, line_end=b"\n"):
        self.kind = kind  # "record" or "xml"
        self.name = name
        self.data = data
        self.line_end = line_end  # records: how the line file ends it


def base_records(args):
    records = []
    with open(os.path.join(args.examples, "records.txt"), "rb") as f:
        records += [line.rstrip(b"\r\n") for line in f if line.strip()]
    for name in sorted(os.listdir(os.path.join(args.examples, "xml"))):
        if name.endswith(".txt"):
            with open(os.path.join(args.examples, "xml", name), "rb") as f:
                records += [line.rstrip(b"\r\n") for line in f if line.strip()]
    if args.gen_records:
        out = subprocess.run([args.gen_records, str(args.records), str(args.seed),
                              args.tier_tables], check=True, stdout=subprocess.PIPE,
                             env=CHILD_ENV).stdout
        records += out.split(b"\n")[:-1]
    return records


def mutate_record(rng, record, others):
    """One record changed in one way that front ends may treat differently."""
    kind = rng.choice(["non_ascii", "non_ascii_head", "nul", "cr", "lf", "short", "long",
                       "long_non_ascii", "lone_cr_file", "control"])
    if not record:
        record = b" "
    pos = rng.randrange(0, min(len(record), 1615))
    if kind == "non_ascii":
        return kind, record[:pos] + rng.choice(NON_ASCII) + record[pos + 1:]
    if kind == "non_ascii_head":  # inside the system code and dates, shown by explain
        pos = rng.randrange(0, 40)
        return kind, record[:pos] + rng.choice(NON_ASCII) + record[pos + 1:]
    if kind == "nul":
        return kind, record[:pos] + b"\0" + record[pos + 1:]
    if kind == "cr":
        return kind, record[:pos] + b"\r" + record[pos + 1:]
    if kind == "lf":  # no line file can hold it
        return kind, record[:pos] + b"\r\n" + record[pos + 2:]
    if kind == "short":
        return kind, record[:rng.randrange(0, len(record))]
    if kind == "long":
        return kind, record + bytes(rng.randrange(32, 127) for _ in range(rng.randrange(1, 400)))
    if kind == "long_non_ascii":
        return kind, record.ljust(2785) + b"".join(rng.choice(NON_ASCII) for _ in range(40))
    if kind == "lone_cr_file":  # a file with CR line ends reads as one line
        return kind, record + b"\r" + rng.choice(others)
    return kind, record[:pos] + bytes([rng.choice([1, 9, 0x1b, 0x7f])]) + record[pos + 1:]


def make_records(args, rng):
    items = []
    valid = [r for r in base_records(args) if b"\0" not in r and b"\n" not in r]
    for i, record in enumerate(valid):
        items.append(Item("record", "r%d-valid" % i, record))
    for i in range(args.mutations):
        kind, data = mutate_record(rng, rng.choice(valid), valid)
        if data.endswith(b"\r"):  # a line end, not content: the line file would drop it
            data += b" "
        items.append(Item("record", "r%d-%s" % (i, kind), data))
    items.append(Item("record", "empty", b""))
    items.append(Item("record", "blank", b" " * 2785))
    items.append(Item("record", "all-ff", b"\xff" * 2785))
    items.append(Item("record", "backslashes", b"\\\"" * 20 + valid[0][40:]))
    for item in items:
        item.line_end = rng.choice([b"\n", b"\r\n"])
    return items


def cdata(value):
    return b"<![CDATA[" + value + b"]]>"


def r21a_cdata_crlf(doc, crlf_lines):
    """The impairment group as CDATA that begins with CR LF, which moves it by
    one byte where line ends are made LF first."""
    if crlf_lines:
        doc = doc.replace(b"\n", b"\r\n")
    r21 = re.search(rb"<R21A>([^<]*)</R21A>", doc)
    group = r21.group(1).replace(b"&#32;", b"")
    return doc[:r21.start()] + b"<R21A>" + cdata(b"\r\n" + group) + b"</R21A>" + doc[r21.end():]


def mutate_document(rng, doc):
    kind = rng.choice(["ratings", "non_ascii_text", "non_ascii_comment", "crlf", "cr",
                       "cdata", "cdata_crlf", "cdata_cr", "cdata_non_ascii", "nul", "nul_end",
                       "short", "attribute", "duplicate_attribute", "bad_entity", "char_ref_cr",
                       "unclosed_cdata", "latin1_declared", "bom", "unknown_element",
                       "missing_end_tag", "non_ascii_attribute"])
    items = list(re.finditer(rb"<(R\w+|GG\w+|H\w+)>([^<]*)</\1>", doc))
    m = rng.choice(items)
    name, value = m.group(1), m.group(2)

    def replace_item(new_inner):
        return doc[:m.start()] + b"<" + name + b">" + new_inner + b"</" + name + b">" + doc[m.end():]

    if kind == "ratings":
        return kind, re.sub(rb"<(R39\w+|GG\w+)>\d\d<",
                            lambda x: b"<%s>%02d<" % (x.group(1), rng.randrange(1, 8)), doc)
    if kind == "non_ascii_text":
        return kind, replace_item(value[:1] + rng.choice(NON_ASCII) + value[1:])
    if kind == "non_ascii_comment":
        return kind, doc.replace(b"<ASSESSMENT>", b"<!-- " + rng.choice(NON_ASCII) +
                                 b" -->\n<ASSESSMENT>", 1)
    if kind == "crlf":
        return kind, doc.replace(b"\n", b"\r\n")
    if kind == "cr":
        return kind, doc.replace(b"\n", b"\r")
    if kind == "cdata":
        return kind, replace_item(cdata(value.replace(b"&#32;", b" ")))
    if kind == "cdata_crlf":  # the case where text and file differ
        return kind, r21a_cdata_crlf(doc, rng.random() < 0.5)
    if kind == "cdata_cr":
        return kind, replace_item(cdata(value[:1] + b"\r" + value[1:]))
    if kind == "cdata_non_ascii":
        return kind, replace_item(cdata(rng.choice(NON_ASCII) + value))
    if kind == "nul":
        pos = rng.randrange(0, len(doc))
        return kind, doc[:pos] + b"\0" + doc[pos:]
    if kind == "nul_end":
        return kind, doc + b"\0"
    if kind == "short":
        return kind, doc[:rng.randrange(0, len(doc))]
    if kind == "attribute":
        return kind, doc.replace(b"<" + name + b">", b"<" + name + b' a="1" b=\'x\'>', 1)
    if kind == "duplicate_attribute":
        return kind, doc.replace(b"<ASSESSMENT>", b'<ASSESSMENT a="1" a="2">', 1)
    if kind == "bad_entity":
        return kind, replace_item(value + rng.choice([b"&bogus;", b"&#0;", b"&#xFFFFFF;", b"&"]))
    if kind == "char_ref_cr":
        return kind, replace_item(b"&#13;&#10;" + value)
    if kind == "unclosed_cdata":
        return kind, replace_item(b"<![CDATA[" + value)
    if kind == "latin1_declared":
        return kind, doc.replace(b'encoding="UTF-8"', b'encoding="ISO-8859-1"', 1).replace(
            b"<ASSESSMENT>", b"<ASSESSMENT><NOTE>caf\xe9</NOTE>", 1)
    if kind == "bom":
        return kind, b"\xef\xbb\xbf" + doc
    if kind == "unknown_element":
        return kind, doc.replace(b"</ASSESSMENT>", b"<X\xc3\xa9>\xff</X\xc3\xa9></ASSESSMENT>", 1)
    if kind == "missing_end_tag":
        return kind, doc[:m.start()] + b"<" + name + b">" + value + doc[m.end():]
    return kind, doc.replace(b"<ASSESSMENT>", b'<ASSESSMENT note="' +
                             rng.choice(NON_ASCII) + b'">', 1)


def make_documents(args, rng):
    folder = os.path.join(args.examples, "xml")
    docs = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".xml"):
            with open(os.path.join(folder, name), "rb") as f:
                docs.append(f.read())
    items = [Item("xml", "d%d-valid" % i, doc) for i, doc in enumerate(docs)]
    for i, doc in enumerate(docs):  # the known hard cases, whatever the seed
        items.append(Item("xml", "d%d-r21a-cdata-crlf" % i, r21a_cdata_crlf(doc, False)))
        items.append(Item("xml", "d%d-r21a-cdata-crlf-lines" % i, r21a_cdata_crlf(doc, True)))
        items.append(Item("xml", "d%d-nul-inside" % i, doc[:len(doc) // 2] + b"\0" +
                          doc[len(doc) // 2:]))
    for i in range(args.documents):
        kind, data = mutate_document(rng, rng.choice(docs))
        if rng.random() < 0.3:  # a second change on top
            kind2, data = mutate_document(rng, data) if re.search(
                rb"<(R\w+|GG\w+|H\w+)>([^<]*)</\1>", data) else ("", data)
            kind += "+" + kind2
        items.append(Item("xml", "d%d-%s" % (i, kind), data))
    items += [Item("xml", "empty", b""), Item("xml", "blank", b" \r\n\t"),
              Item("xml", "no-assessment", b"<OTHER/>"), Item("xml", "only-nul", b"\0")]
    return items


def coverage(items):
    """Inputs of each kind the comparison must see; printed, and none may be missing."""
    counts = {}
    for kind in ("record", "xml"):
        of = [i.data for i in items if i.kind == kind]
        counts.update({
            kind + " non-ASCII": sum(any(b >= 0x80 for b in d) for d in of),
            kind + " invalid UTF-8": sum(not is_utf8(d) for d in of),
            kind + " NUL": sum(b"\0" in d for d in of),
            kind + " CR LF": sum(b"\r\n" in d for d in of),
            kind + " lone CR": sum(bool(re.search(rb"\r(?!\n)", d)) for d in of),
        })
    docs = [i.data for i in items if i.kind == "xml"]
    counts["xml CDATA"] = sum(b"<![CDATA[" in d for d in docs)
    counts["xml CDATA starting CR LF"] = sum(b"<![CDATA[\r\n" in d for d in docs)
    counts["xml attribute"] = sum(bool(re.search(rb"<\w+ \w+=", d)) for d in docs)
    counts["record CR LF line end"] = sum(i.line_end == b"\r\n" for i in items
                                          if i.kind == "record")
    counts["record over-long"] = sum(len(i.data) > 2785 for i in items if i.kind == "record")
    counts["record short"] = sum(len(i.data) < 1615 for i in items if i.kind == "record")
    print("corpus: " + ", ".join("%s %d" % kv for kv in counts.items()))
    return counts


# ---- the C reference -----------------------------------------------------------

class CLibrary:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        out = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p,
               ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32),
               ctypes.c_char_p, ctypes.c_char_p]
        for name in ("TOVREL", "TOVREL_XML", "TOVREL_XML_FILE"):
            getattr(self.lib, name).argtypes = [ctypes.c_char_p] + out
            getattr(self.lib, name).restype = ctypes.c_int
        for name in ("TOVREL_XML_MSG", "TOVREL_XML_FILE_MSG"):
            getattr(self.lib, name).argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                                ctypes.c_size_t] + out
            getattr(self.lib, name).restype = ctypes.c_int
        self.lib.TOVREL_GROUP_JSON.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                                               ctypes.c_char_p, ctypes.c_size_t]
        self.lib.TOVREL_GROUP_JSON.restype = ctypes.c_size_t
        for name in ("TOVREL_EXPLAIN_JSON", "TOVREL_EXPLAIN_TEXT"):
            getattr(self.lib, name).argtypes = self.lib.TOVREL_GROUP_JSON.argtypes
            getattr(self.lib, name).restype = ctypes.c_size_t
        for name in ("TOVREL_EXPLAIN", "TOVREL_EXPLAIN_XML"):
            getattr(self.lib, name).argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
            getattr(self.lib, name).restype = ctypes.c_size_t
        self.libc = ctypes.CDLL(None)
        self.libc.fflush.argtypes = [ctypes.c_void_p]

    def _call(self, function, text, message=False):
        """(result dict, failure line or None) as the JSON writers show them."""
        cmg, motor = ctypes.create_string_buffer(b"?", 16), ctypes.create_string_buffer(b"?", 16)
        gv, pv = ctypes.create_string_buffer(b"?", 16), ctypes.create_string_buffer(b"?", 16)
        code, cog, age = ctypes.c_int32(-7), ctypes.c_int32(-7), ctypes.c_int32(-7)
        outs = [cmg, ctypes.byref(code), motor, ctypes.byref(cog), ctypes.byref(age), gv, pv]
        line = None
        if message:
            buf = ctypes.create_string_buffer(4096)
            status = function(text, buf, 4096, *outs)
            line = buf.value.decode("utf-8", "replace")
        else:
            status = function(text, *outs)
        if status == 99:
            result = dict.fromkeys(FIELDS)
            result["status"] = 99
            return result, line
        if code.value != status:
            raise AssertionError("C errorCode %d differs from status %d" % (code.value, status))
        dec = lambda b: b.value.decode("utf-8", "replace")
        return ({"status": status, "cmg": dec(cmg), "motor_score": dec(motor),
                 "cog_score": cog.value, "age": age.value, "grouper_version": dec(gv),
                 "program_version": dec(pv)}, line)

    def printed(self, call):
        """Runs call() with standard output in a file; returns (value, printed bytes)."""
        with tempfile.TemporaryFile() as f:
            sys.stdout.flush()
            self.libc.fflush(None)
            saved = os.dup(1)
            os.dup2(f.fileno(), 1)
            try:
                value = call()
                self.libc.fflush(None)
            finally:
                os.dup2(saved, 1)
                os.close(saved)
            f.seek(0)
            return value, f.read()

    def group_json(self, form, data):
        """The whole row (tier flag and warnings too) from TOVREL_GROUP_JSON."""
        call = lambda buf, size: self.lib.TOVREL_GROUP_JSON(form, data, len(data), buf, size)
        needed = call(None, 0)
        buf = ctypes.create_string_buffer(needed)
        if call(buf, needed) != needed:
            raise AssertionError("TOVREL_GROUP_JSON size changed between calls")
        return json.loads(buf.raw[:needed - 1])

    def full(self, plain, form, data):
        """The row of TOVREL_GROUP_JSON, held to the plain call's outputs."""
        row = self.group_json(form, data)
        for key in plain:
            if row.get(key) != plain[key]:
                raise AssertionError("TOVREL_GROUP_JSON %s %r, the plain call %r"
                                     % (key, row.get(key), plain[key]))
        return row

    def group_record(self, record):
        return self.full(self._call(self.lib.TOVREL, record)[0], 0, record)

    def group_xml(self, doc, file_name=None):
        """The group result with "message" on status 99, by the text or the file entry."""
        if file_name is None:
            result, line = self._call(self.lib.TOVREL_XML_MSG, doc, message=True)
            (plain, _), printed = self.printed(lambda: self._call(self.lib.TOVREL_XML, doc))
        else:
            result, line = self._call(self.lib.TOVREL_XML_FILE_MSG, file_name.encode(),
                                      message=True)
            (plain, _), printed = self.printed(
                lambda: self._call(self.lib.TOVREL_XML_FILE, file_name.encode()))
        if plain != result or printed != ((line + "\n").encode() if result["status"] == 99 else b""):
            raise AssertionError("the printing and the message entry differ: %r %r / %r %r"
                                 % (plain, printed, result, line))
        if result["status"] == 99:
            result["message"] = readable(line)
        if file_name is None:
            return self.full(result, 1, doc)
        return self.full(result, 3, file_name.encode())

    def explain(self, function, text):
        needed = function(text, None, 0)
        small = ctypes.create_string_buffer(b"x", max(1, needed // 2))
        if function(text, small, len(small)) != needed or small.value != b"":
            raise AssertionError("a short explain buffer is not left empty with the size")
        buf = ctypes.create_string_buffer(needed)
        if function(text, buf, needed) != needed:
            raise AssertionError("explain size changed between calls")
        return buf.raw[:needed - 1]

    def explain_record(self, record):
        """TOVREL_EXPLAIN_JSON, which sees the bytes after a NUL; the plain call
        must explain the same grouping."""
        whole = self.explain(lambda text, buf, size: self.lib.TOVREL_EXPLAIN_JSON(
            0, record, len(record), buf, size), record)
        plain = json.loads(self.explain(self.lib.TOVREL_EXPLAIN, record))
        full = json.loads(whole)
        strip = lambda e: [s for s in e["steps"] if s["step"] != "warning"]
        if strip(plain) != strip(full):
            raise AssertionError("TOVREL_EXPLAIN_JSON and TOVREL_EXPLAIN differ on %r" % record[:40])
        return whole

    def explain_xml(self, doc):
        return self.explain(self.lib.TOVREL_EXPLAIN_XML, doc)

    def explain_record_text(self, record):
        """TOVREL_EXPLAIN_TEXT: the command's text explanation, without the file."""
        return self.explain(lambda text, buf, size: self.lib.TOVREL_EXPLAIN_TEXT(
            0, record, len(record), buf, size), record)


def readable(line):
    """The C library's failure line as every other front end gives it: a
    document with no name is not named."""
    return line[len("Error in : "):] if line.startswith("Error in : ") else line


def normalize_line_ends(doc):
    return doc.replace(b"\r\n", b"\n").replace(b"\r", b"\n")


class Reference:
    """What every front end must answer, from the C library."""

    def __init__(self, lib, tmp, checker):
        self.lib = lib
        self.checker = checker
        self.tmp = tmp
        # A failure explained, to dress a failure line that C cannot be given
        # as text (a NUL in the document) or cannot explain (a file).
        self.failure_template = json.loads(lib.explain_xml(b""))
        if self.failure_template["result"]["status"] != 99:
            raise AssertionError("an empty document is not a failure")

    def failure_explain(self, line):
        explained = json.loads(json.dumps(self.failure_template))
        explained["steps"][0]["message"] = line
        return explained

    def record(self, item):
        item.group = self.lib.group_record(item.data)
        item.explain_text = self.lib.explain_record(item.data)
        item.explain_text_form = self.lib.explain_record_text(item.data)
        item.explain = json.loads(item.explain_text)

    def document(self, item, index):
        doc = item.data
        if b"\0" in doc:
            # TOVREL_XML takes a C string; the text front ends see every byte.
            item.text_group = self.lib.group_json(1, doc)
            item.text_explain = self.failure_explain(NUL_LINE)
        else:
            item.text_group = self.lib.group_xml(doc)
            item.text_explain_text = self.lib.explain_xml(doc)
            item.text_explain = json.loads(item.text_explain_text)
        item.file = os.path.join(self.tmp, "doc%03d.xml" % index)
        with open(item.file, "wb") as f:
            f.write(doc)
        item.file_group = self.lib.group_xml(doc, item.file)
        if item.file_group["status"] == 99:
            item.file_explain = self.failure_explain(item.file_group["message"])
        else:
            # The file entry reads the bytes with their line ends made LF.
            normalized = normalize_line_ends(doc)
            compare_json(self.checker, "C", item, "file = text on LF line ends",
                         item.file_group, self.lib.group_xml(normalized))
            item.file_explain = json.loads(self.lib.explain_xml(normalized))


# ---- comparing -------------------------------------------------------------------

class Checker:
    def __init__(self, verbose):
        self.verbose = verbose
        self.failures = {}
        self.compared = {}

    def check(self, frontend, item, what, got, expected):
        key = frontend + " " + what
        self.compared[key] = self.compared.get(key, 0) + 1
        if got == expected:
            return True
        self.failures.setdefault(key, []).append((item, got, expected))
        return False

    def report(self):
        for key in sorted(self.compared):
            bad = len(self.failures.get(key, []))
            print("%-44s %5d compared, %4d differ" % (key, self.compared[key], bad))
        for key, cases in sorted(self.failures.items()):
            print("\nDIFFER: %s (%d inputs)" % (key, len(cases)))
            for item, got, expected in cases[:self.verbose]:
                print("  %s %s %r" % (item.kind, item.name, item.data[:80]))
                for label, value in (("got", got), ("expected", expected)):
                    print("    %-8s %s" % (label, shorten(value)))
        return not self.failures


def shorten(value):
    text = json.dumps(value, sort_keys=True) if not isinstance(value, bytes) else repr(value)
    return text if len(text) <= 600 else text[:600] + "..."


def first_difference(got, expected, path="$"):
    """Where two JSON values first differ: keeps the failure report short."""
    if isinstance(got, dict) and isinstance(expected, dict):
        for key in sorted(set(got) | set(expected)):
            if key not in got or key not in expected or got[key] != expected[key]:
                return first_difference(got.get(key), expected.get(key), path + "." + key)
    if isinstance(got, list) and isinstance(expected, list):
        for i, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                return first_difference(a, b, "%s[%d]" % (path, i))
        if len(got) != len(expected):
            return "%s: %d items, expected %d" % (path, len(got), len(expected))
    return "%s: %s, expected %s" % (path, shorten(got), shorten(expected))


def compare_json(checker, frontend, item, what, got, expected):
    if got != expected:
        got = first_difference(got, expected)
        expected = "(see above)"
    return checker.check(frontend, item, what, got, expected)


def without_location(obj):
    if isinstance(obj, dict):
        obj = dict(obj)
        obj.pop("file", None)
        obj.pop("line", None)
    return obj


def escape_bytes(data):
    out = []
    for b in data:
        if b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F and b != 0x22:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return "".join(out)


def json_strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, inner in value.items():
            yield key
            yield from json_strings(inner)
    elif isinstance(value, list):
        for inner in value:
            yield from json_strings(inner)


def check_ascii_explain(checker, frontend, item, text):
    """Explain is pure ASCII, and shows the record's system code in the escaped form."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    explained = json.loads(text)
    # \u escapes would carry the characters to a database all the same.
    odd = sorted(set(c for v in json_strings(explained) for c in v if not " " <= c <= "~"))
    checker.check(frontend, item, "explain is ASCII", (all(b < 0x80 for b in text), odd),
                  (True, []))
    if item.kind != "record":
        return
    code = item.data.split(b"\0")[0][:10].ljust(10)
    shown = [s.get("value") for s in explained["steps"] if s.get("check") == "system_code"]
    # The hex digits may be of either case; a doubled backslash is no escape.
    got = [re.sub(r"\\\\|\\x[0-9A-Fa-f]{2}", lambda m: m.group(0).lower(), v)
           for v in shown if isinstance(v, str)]
    checker.check(frontend, item, "explain escapes bytes", got, [escape_bytes(code)] if shown else [])


def line_matches(got, ref, ref_name):
    """A failure line equal to `ref` but for the file name it quotes."""
    if got is None or ref is None:
        return got == ref
    parts = ref.split(ref_name) if ref_name else [ref]
    pattern = "(?:(-): )?" + "(.*?)".join(re.escape(p) for p in parts)
    m = re.fullmatch(pattern, got, re.S)
    if not m:
        return False
    names = set(g for g in m.groups()[1:])
    return len(names) <= 1 and (m.group(1) is None or not names or names == {"-"})


# ---- front ends --------------------------------------------------------------------

def expected_group(item, file_like=False):
    if item.kind == "record":
        return item.group
    return item.file_group if file_like else item.text_group


def expected_explain(item, file_like=False):
    if item.kind == "record":
        return item.explain
    return item.file_explain if file_like else item.text_explain


def run_c_checks(checker, items, skip):
    for item in items:
        explain = item.explain if item.kind == "record" else item.text_explain
        group = dict(expected_group(item))
        group.pop("message", None)
        compare_json(checker, "C", item, "explain result = group", explain["result"], group)
        if "explain-ascii" not in skip:
            text = item.explain_text if item.kind == "record" else getattr(
                item, "text_explain_text", None)
            if text is not None:
                check_ascii_explain(checker, "C", item, text)


def run_cli(checker, args, items, tmp, skip):
    records = [i for i in items if i.kind == "record" and b"\n" not in i.data]
    path = os.path.join(tmp, "records.txt")
    with open(path, "wb") as f:
        for item in records:
            f.write(item.data + item.line_end)
    out = subprocess.run([args.tovrel, "group", "--format", "jsonl", "--quiet", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=CHILD_ENV).stdout
    rows = [json.loads(line) for line in out.splitlines()]
    checker.check("CLI group", records[0] if records else None, "row count", len(rows), len(records))
    for item, row in zip(records, rows):
        compare_json(checker, "CLI group", item, "record", without_location(row), item.group)
    out = subprocess.run([args.tovrel, "explain", "--format", "json", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=CHILD_ENV).stdout
    lines = out.splitlines()
    checker.check("CLI explain", records[0] if records else None, "row count", len(lines),
                  len(records))
    for item, line in zip(records, lines):
        compare_json(checker, "CLI explain", item, "record", without_location(json.loads(line)),
                     item.explain)
        if "explain-ascii" not in skip:
            check_ascii_explain(checker, "CLI explain", item, line)
    # The text form: each record's block, its heading without "FILE:LINE: ",
    # as the library writes it.
    out = subprocess.run([args.tovrel, "explain", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=CHILD_ENV).stdout
    heading = re.compile(re.escape(path.encode()) + rb":\d+: ", re.M)
    starts = [m for m in heading.finditer(out) if m.start() == 0 or out[m.start() - 1] == 0x0A]
    blocks = [out[m.end():(starts[i + 1].start() if i + 1 < len(starts) else len(out))]
              for i, m in enumerate(starts)]
    checker.check("CLI explain text", records[0] if records else None, "record count",
                  len(blocks), len(records))
    for item, block in zip(records, blocks):
        if block.endswith(b"\n\n"):  # the blank line between records
            block = block[:-1]
        checker.check("CLI explain text", item, "= TOVREL_EXPLAIN_TEXT", block,
                      item.explain_text_form)

    docs = [i for i in items if i.kind == "xml"]
    stdin_file = "xml-stdin-file" not in skip
    # Each document is one run; runs wait mostly on process start-up.
    runs = []
    for item in docs:
        for source in ("file", "stdin"):
            name = item.file if source == "file" else "-"
            data = item.data if source == "stdin" else None
            runs.append((item, source, "group", [args.tovrel, "group", "--format", "jsonl",
                                                 "--xml", name], data))
        runs.append((item, "stdin", "explain", [args.tovrel, "explain", "--format", "json",
                                                "--xml", "-"], item.data))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        procs = list(pool.map(lambda r: subprocess.run(
            r[3], input=r[4], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=CHILD_ENV), runs))
    for (item, source, command, _, _), proc in zip(runs, procs):
        file_like = source == "file" or stdin_file
        if command == "explain":
            check_cli_explain(checker, "CLI explain --xml -", item, proc.stdout, file_like, skip,
                              stdin=True)
            continue
        frontend = "CLI group --xml " + ("FILE" if source == "file" else "-")
        expected = dict(expected_group(item, file_like))
        ref_line = expected.pop("message", None)
        if source == "stdin" and ref_line is not None:
            # Standard input has no file name: its result is the file's, and
            # its failure line the text entry's, after "-: ".
            ref_line = expected_group(item, False).get("message")
        rows = proc.stdout.splitlines()
        row = without_location(json.loads(rows[0])) if len(rows) == 1 else proc.stdout
        compare_json(checker, frontend, item, "document", row, expected)
        errors = [l for l in proc.stderr.decode("utf-8", "replace").splitlines()
                  if not l.startswith("tovrel: warning: ")
                  and not l.endswith("is not an item; its value was not used")]
        got_line = errors[0][len("tovrel: "):] if len(errors) == 1 and errors[0].startswith(
            "tovrel: ") else ("; ".join(errors) or None)
        ok = line_matches(got_line, ref_line, item.file if source == "file" else None)
        checker.check(frontend, item, "failure line", ref_line if ok else got_line, ref_line)
        checker.check(frontend, item, "exit status", proc.returncode,
                      1 if expected["status"] == 99 else 0)
    if docs:
        proc = subprocess.run([args.tovrel, "explain", "--format", "json", "--xml"] +
                              [i.file for i in docs], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=CHILD_ENV)
        lines = proc.stdout.splitlines()
        checker.check("CLI explain --xml FILE", docs[0], "row count", len(lines), len(docs))
        for item, line in zip(docs, lines):
            check_cli_explain(checker, "CLI explain --xml FILE", item, line, True, skip)


def check_cli_explain(checker, frontend, item, line, file_like, skip, stdin=False):
    expected = expected_explain(item, file_like)
    try:
        got = without_location(json.loads(line))
    except ValueError:
        got = line
    if isinstance(got, dict) and got.get("steps") and expected["result"]["status"] == 99:
        message = got["steps"][0].get("message")
        # From standard input the failure line is the text entry's (no name).
        ref = (expected_explain(item, False) if stdin else expected)["steps"][0]["message"]
        if line_matches(message, ref, item.file if file_like and not stdin else None):
            got["steps"][0]["message"] = expected["steps"][0]["message"]
    compare_json(checker, frontend, item, "document", got, expected)
    if "explain-ascii" not in skip:
        check_ascii_explain(checker, frontend, item, line)


def run_sqlite(checker, args, items, skip):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(args.sqlite_ext)
    explain_xml = "explain-xml-sql" not in skip
    for item in items:
        forms = [("BLOB", item.data)]
        if is_utf8(item.data) and b"\0" not in item.data:
            forms.append(("TEXT", item.data.decode("utf-8")))
        for form, value in forms:
            if form == "BLOB" and item.kind == "xml" and b"\0" in item.data and "blob-nul" in skip:
                continue
            frontend = "SQLite " + form
            if item.kind == "record":
                calls = [("tovrel_group", item.group, False), ("tovrel_explain", item.explain, True)]
            else:
                calls = [("tovrel_group_xml", item.text_group, False)]
                if explain_xml:
                    calls.append(("tovrel_explain_xml", item.text_explain, True))
            for function, expected, is_explain in calls:
                try:
                    got_text = db.execute("SELECT %s(?)" % function, (value,)).fetchone()[0]
                    got = json.loads(got_text)
                except (sqlite3.Error, ValueError) as e:
                    got_text, got = None, "error: %s" % e
                compare_json(checker, frontend, item, function, got, expected)
                if is_explain and got_text is not None and "explain-ascii" not in skip:
                    check_ascii_explain(checker, frontend, item, got_text)
    db.close()


class Server:
    def __init__(self, tovrel):
        self.proc = subprocess.Popen([tovrel, "serve", "--listen", "127.0.0.1:0"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     env=CHILD_ENV)
        line = b""
        deadline = time.time() + 20
        while not line.endswith(b"\n"):
            if time.time() > deadline or not select.select([self.proc.stderr], [], [], 1)[0]:
                if time.time() > deadline:
                    raise RuntimeError("tovrel serve did not say where it listens")
                continue
            chunk = os.read(self.proc.stderr.fileno(), 1)
            if not chunk:
                raise RuntimeError("tovrel serve ended: %r" % line)
            line += chunk
        m = re.search(rb"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            raise RuntimeError("tovrel serve said %r" % line)
        self.port = int(m.group(1))
        # Its request log must not fill the pipe.
        self.drain = subprocess.Popen(["cat"], stdin=self.proc.stderr, stdout=subprocess.DEVNULL,
                                      env=CHILD_ENV)
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)

    def post(self, path, body, content_type):
        for attempt in range(2):
            try:
                self.conn.request("POST", path, body=body, headers={"Content-Type": content_type})
                res = self.conn.getresponse()
                data = res.read()
                if res.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                return res.status, data
            except (http.client.HTTPException, OSError):
                self.conn.close()
                if attempt:
                    raise
        raise AssertionError("unreachable")

    def stop(self):
        self.conn.close()
        self.proc.terminate()
        self.proc.wait(10)
        self.drain.wait(10)


def run_http(checker, args, items, skip):
    server = Server(args.tovrel)
    try:
        for item in items:
            form = "record" if item.kind == "record" else "xml"
            bodies = []
            if is_utf8(item.data):
                text = item.data.decode("utf-8")
                if item.kind == "record":
                    text += item.line_end.decode()  # a pasted record keeps its line end
                bodies.append(("JSON", json.dumps({form: text}).encode(), "application/json", ""))
            if "http-raw" not in skip:
                raw = item.data + (item.line_end if item.kind == "record" else b"")
                raw_type = ("text/plain", "application/octet-stream")[len(item.data) % 2]
                bodies.append(("raw", raw, raw_type, "?form=" + form))
            # One record is one line: a record holding a line feed is refused
            # there, with the way to send several.
            several = item.kind == "record" and b"\n" in item.data
            for label, body, content_type, query in bodies:
                frontend = "HTTP " + label
                for path, expected in (("/v1/group", expected_group(item)),
                                       ("/v1/explain", expected_explain(item))):
                    if several:
                        expected = ("HTTP 400: {\"error\":\"the record holds more than one line; "
                                    "send records one per line to /v1/group/batch\"}\n")
                    status, data = server.post(path + query, body, content_type)
                    try:
                        got = json.loads(data) if status == 200 else "HTTP %d: %s" % (
                            status, data.decode("utf-8", "replace")[:200])
                    except ValueError:
                        got = data
                    compare_json(checker, frontend, item, path, got, expected)
                    if path == "/v1/explain" and status == 200 and "explain-ascii" not in skip:
                        check_ascii_explain(checker, frontend, item, data)
    finally:
        server.stop()


def run_postgresql(checker, args, items, skip):
    base = ["psql", "-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=0", "-d", args.pg_db]
    for flag, value in (("-h", args.pg_host), ("-p", args.pg_port), ("-U", args.pg_user)):
        if value:
            base += [flag, value]
    env = dict(CHILD_ENV, PGCLIENTENCODING="UTF8")
    encoding = subprocess.run(base + ["-c", "SHOW server_encoding"], env=env, check=True,
                              stdout=subprocess.PIPE).stdout.decode().strip()
    frontend = "PostgreSQL " + encoding
    explain_xml = "explain-xml-sql" not in skip

    def holds(data):
        if b"\0" in data:
            return False
        if encoding in ("SQL_ASCII", "LATIN1"):
            return True
        if encoding == "UTF8":
            return is_utf8(data)
        return all(b < 0x80 for b in data)

    queries, expect = [], {}
    for n, item in enumerate(items):
        if not holds(item.data):
            continue
        arg = "convert_from(decode('%s', 'hex'), current_setting('server_encoding'))" % (
            item.data.hex())
        if item.kind == "record":
            calls = [("tovrel_group", "row_to_json(tovrel_group(%s))" % arg, True),
                     ("tovrel_explain", "tovrel_explain(%s)" % arg, False)]
        else:
            calls = [("tovrel_group_xml", "row_to_json(tovrel_group_xml(%s))" % arg, True)]
            if explain_xml:
                calls.append(("tovrel_explain_xml", "tovrel_explain_xml(%s)" % arg, False))
        if "explain-ascii" in skip and encoding != "UTF8" and any(b >= 0x80 for b in item.data):
            calls = [c for c in calls if c[2]]  # explain could not be converted then
        for function, sql, is_group in calls:
            key = "q%d_%s" % (n, function)
            queries.append("SELECT '%s', (%s)::text;" % (key, sql))
            expected = expected_group(item) if is_group else expected_explain(item)
            if is_group:
                expected = dict(expected)
                expected.setdefault("message", None)
                # tovrel_result holds the warnings' codes; explain has their texts.
                expected["warnings"] = [w["code"] for w in expected.get("warnings", [])]
                tier = expected["cmg"][0] if expected["status"] == 0 and expected["cmg"] else None
                expected["tier"] = tier
            expect[key] = (item, function, expected)
    with tempfile.NamedTemporaryFile("w", suffix=".sql") as f:
        f.write("\n".join(queries) + "\n")
        f.flush()
        proc = subprocess.run(base + ["-f", f.name], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    got = {}
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        key, _, value = line.partition("\t")
        got[key] = value
    # "psql:FILE:LINE: ERROR: ...": the query on that line failed.
    errors = {}
    for line in proc.stderr.decode("utf-8", "replace").splitlines():
        m = re.match(r"psql:[^:]*:(\d+): (.*)", line)
        if m and 0 < int(m.group(1)) <= len(queries):
            errors.setdefault(queries[int(m.group(1)) - 1].split("'")[1], m.group(2))
    for key, (item, function, expected) in expect.items():
        value = got.get(key)
        if value is None:
            result = "no row: %s" % errors.get(key, proc.stderr.decode("utf-8", "replace")[:200])
        else:
            try:
                result = json.loads(value)
            except ValueError:
                result = value
        compare_json(checker, frontend, item, function, result, expected)
        if (value is not None and not function.endswith("group") and
                not function.endswith("group_xml") and "explain-ascii" not in skip):
            check_ascii_explain(checker, frontend, item, value)


# ---- main ---------------------------------------------------------------------------

def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--tovrel", required=True, help="the tovrel command")
    p.add_argument("--libtovrel", required=True, help="libtovrel.so")
    p.add_argument("--sqlite-ext", help="libtovrel_sqlite.so (no SQLite checks without it)")
    p.add_argument("--gen-records", help="the record generator of the SQLite tests")
    p.add_argument("--tier-tables", help="its tier table folder")
    p.add_argument("--examples", required=True, help="the examples folder")
    p.add_argument("--seed", type=int, default=20261213)
    p.add_argument("--records", type=int, default=150, help="generated valid records")
    p.add_argument("--mutations", type=int, default=200, help="mutated records")
    p.add_argument("--documents", type=int, default=100, help="mutated documents")
    p.add_argument("--pg-db", help="a database with the tovrel extension (no PostgreSQL without)")
    p.add_argument("--pg-host")
    p.add_argument("--pg-port")
    p.add_argument("--pg-user")
    p.add_argument("--only", default="C,CLI,SQLite,HTTP,PostgreSQL",
                   help="front ends to run, comma separated")
    p.add_argument("--skip", default=os.environ.get("TOVREL_CORPUS_SKIP", ""),
                   help="features to leave out (default $TOVREL_CORPUS_SKIP): " +
                   ", ".join(sorted(FEATURES)))
    p.add_argument("--verbose", type=int, default=3, help="differing inputs shown per check")
    args = p.parse_args()
    skip = set(s for s in args.skip.split(",") if s)
    if skip - FEATURES:
        p.error("unknown feature(s) to skip: %s" % ", ".join(sorted(skip - FEATURES)))
    if args.gen_records and not args.tier_tables:
        p.error("--gen-records needs --tier-tables")
    only = set(args.only.split(","))

    rng = random.Random(args.seed)
    items = make_records(args, rng) + make_documents(args, rng)
    print("corpus: %d records, %d documents (seed %d)%s" % (
        sum(i.kind == "record" for i in items), sum(i.kind == "xml" for i in items), args.seed,
        "; skipping " + ", ".join(sorted(skip)) if skip else ""))

    missing = [name for name, count in coverage(items).items() if count == 0]
    if missing:
        print("corpus: no input of these kinds: " + ", ".join(missing))
        return 1

    tmp = tempfile.mkdtemp(prefix="tovrel-corpus-")
    try:
        checker = Checker(args.verbose)
        lib = CLibrary(args.libtovrel)
        reference = Reference(lib, tmp, checker)
        for n, item in enumerate(items):
            if item.kind == "record":
                reference.record(item)
            else:
                reference.document(item, n)
        steps = [("C", lambda: run_c_checks(checker, items, skip)),
                 ("CLI", lambda: run_cli(checker, args, items, tmp, skip)),
                 ("SQLite", lambda: args.sqlite_ext and run_sqlite(checker, args, items, skip)),
                 ("HTTP", lambda: run_http(checker, args, items, skip)),
                 ("PostgreSQL", lambda: args.pg_db and run_postgresql(checker, args, items, skip))]
        for name, step in steps:
            if name in only:
                start = time.time()
                step()
                print("%s: %.1f s" % (name, time.time() - start))
        ok = checker.report()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("\ncorpus: " + ("every front end agrees with the C library" if ok else "FRONT ENDS DIFFER"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
