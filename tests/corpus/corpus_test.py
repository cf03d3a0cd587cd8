#!/usr/bin/python3
"""The same bytes, the same answer, in every front end.

Builds one seeded corpus of fixed-width records and XML documents (valid
ones, and ones mutated with bytes that are not ASCII, invalid UTF-8, CR LF
and lone CR line ends, NUL bytes, CDATA, attributes, cut and over-long
inputs) and of items objects (the valid records converted by /v1/convert,
the same in the key order jsonb keeps, and hand-made cases of the items
rule: values out of layout order running on, names given twice, numbers
with a fraction or an exponent, bytes past ASCII, NUL in a value, codes
without their fill, R21A without its lead, no item at all), and sends each
input through every front end that can carry it:

  C         libtovrel through ctypes: the reference (TOVREL_GROUP_JSON and
            TOVREL_EXPLAIN_JSON for items); TOVREL_ITEMS held to it
  CLI       tovrel group --format jsonl, tovrel explain --format json
            (records as a line file; documents as --xml FILE and --xml -;
            items as JSON Lines, and as CSV files where they can be)
  SQLite    the extension, each input as TEXT (valid UTF-8, no NUL) and BLOB
  HTTP      tovrel serve: JSON bodies (inputs that are UTF-8) and raw bodies
  PostgreSQL  optional (--pg-db): inputs passed as hex, converted in SQL;
            items as json, and as jsonb when jsonb keeps their text's meaning
  Python    optional (--python: an interpreter that imports the package):
            group_items, explain and group_frame
  R         optional (--r-lib: a library holding the package):
            tovrel_group_items and tovrel_explain

It compares the group result (status, cmg, scores, age, versions, tier
flag, warnings, failure line) and the explain JSON with the C library's,
and holds the C library's answers for the items cases to the items rule.
The text and file entry points differ only on line ends inside CDATA: a
file is read with its line ends made LF. Front ends that read a document
as a file are compared with TOVREL_XML_FILE, the others with TOVREL_XML.
Only the file name inside a failure line is normalised.

Explain output is checked to be pure ASCII: printable ASCII as is but for
the double quote, a backslash doubled, every other byte (and the quote) as
\\xHH.

TOVREL_CORPUS_SKIP (or --skip) names features to leave out, comma separated:
  http-raw         raw request bodies (?form=record|xml|items)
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


# ---- items -------------------------------------------------------------------

class Number:
    """A JSON number as written."""

    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return isinstance(other, Number) and other.text == self.text

    def integer(self):
        return re.fullmatch(r"-?(0|[1-9][0-9]*)", self.text) is not None


def items_text(pairs, spaced=False):
    """A JSON object of the pairs in their order, repeats kept; a Number as
    written, None as null, characters past ASCII as UTF-8."""
    comma, colon = (", ", ": ") if spaced else (",", ":")
    members = [json.dumps(name, ensure_ascii=False) + colon +
               (value.text if isinstance(value, Number) else json.dumps(value, ensure_ascii=False))
               for name, value in pairs]
    return ("{" + comma.join(members) + "}").encode("utf-8")


def parse_items(data):
    """The (name, value) pairs of an items object as written (numbers as
    Number), or None when it is no object of strings, numbers and nulls in
    UTF-8."""
    try:
        pairs = json.loads(data.decode("utf-8"), object_pairs_hook=lambda p: p,
                           parse_int=Number, parse_float=Number)
    except (UnicodeDecodeError, ValueError):
        return None
    if not data.lstrip().startswith(b"{") or not all(
            isinstance(v, (str, Number)) or v is None for _, v in pairs):
        return None
    return pairs


def text_pairs(item):
    """The pairs with an integer as its text, which is how the items reader
    takes it; None when a value has no such text (a fraction or exponent)."""
    if item.pairs is None or any(isinstance(v, Number) and not v.integer() for _, v in item.pairs):
        return None
    return [(n, v.text if isinstance(v, Number) else v) for n, v in item.pairs]


def csv_pairs(item):
    """The pairs as a header and a row of CSV: text values only (a cell has
    no null), and at least one column."""
    pairs = text_pairs(item)
    if not pairs or any(v is None for _, v in pairs):
        return None
    return pairs


def csv_field(text):
    if re.search(r'[,"\r\n]', text):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_line(fields):
    return ",".join(csv_field(f) for f in fields).encode("utf-8")


def jsonb_key(name):
    return (len(name.encode("utf-8")), name.encode("utf-8"))


def jsonb_keeps(item):
    """Whether jsonb keeps what the items reader sees in this text: one
    value per name, names in jsonb's order (by length, then bytes),
    integers only (as jsonb rewrites other numbers, and "-0"), no NUL
    (which jsonb refuses)."""
    pairs = item.pairs
    if pairs is None:
        return False
    names = [n for n, _ in pairs]
    strings = names + [v for _, v in pairs if isinstance(v, str)]
    return (len(set(names)) == len(names) and names == sorted(names, key=jsonb_key)
            and all(v.integer() and v.text != "-0" for _, v in pairs if isinstance(v, Number))
            and not any("\0" in s for s in strings))


# What the items rule must make of the hand-made cases: checks of the C
# library's answer, each (got, ref) -> (what, value, expected), `ref`
# grouping other items through the C library.
RESULT_KEYS = FIELDS + ("tier_certain",)


def result_of(row):
    return {k: row.get(k) for k in RESULT_KEYS}


def codes_of(row):
    return [w["code"] for w in row.get("warnings", [])]


def warns(code):
    return lambda got, ref: ("warns " + code, code in codes_of(got), True)


def groups_as(pairs, why):
    return lambda got, ref: ("groups as " + why, result_of(got), result_of(ref(pairs)))


def same_answer_as(pairs, why):
    return lambda got, ref: ("the same answer as " + why, got, ref(pairs))


def tier_differs(a, b, why):
    """A guard on the case itself: the two items objects must group to
    different tiers, or the case could not tell a rule kept from one broken."""
    return lambda got, ref: ("tiers differ: " + why, ref(a)["cmg"][:1] != ref(b)["cmg"][:1], True)


def status_is(status):
    return lambda got, ref: ("status %d" % status, got["status"], status)


def fails_with_message():
    return lambda got, ref: ("status 99 with a message",
                             (got["status"], isinstance(got.get("message"), str) and
                              bool(got.get("message"))), (99, True))


def hand_made_items():
    """(name, pairs, spaced, checks) of the cases of the items rule."""
    ratings = [("R39%sA" % c, v) for c, v in zip(
        "ABCDEFGHIJLMNOPQR", "05 04 04 03 03 02 04 04 03 02 03 02 05 05 04 05 04".split())]
    # An ICD-9-CM version (2.60) and an ICD-10-CM one (3.00); a stroke,
    # for which J38.01 is a tier B comorbidity.
    icd9 = ([("ASMT_SYS_CD", "IRF-PAI"), ("TRANS_TYPE_CD", "1"), ("R6", "19440312"),
             ("R12", "20130402"), ("R21A", "  01.2")] + ratings + [("R40", "20130420")])
    icd10 = [(n, {"R12": "20180402", "R40": "20180420"}.get(n, v)) for n, v in icd9]

    def put(base, name, value):
        return [(n, value if n == name else v) for n, v in base]

    long_r24a = "I10.^^^^I10.^^^^"  # 16 characters: R24A's field and R24B's
    return [
        ("run-on-over-earlier-r24b", icd10 + [("R24B", "J38.01^^"), ("R24A", long_r24a)], False,
         [warns("value_runs_on"),
          groups_as(icd10 + [("R24A", "I10.^^^^"), ("R24B", "I10.^^^^")],
                    "R24B written over by the later R24A"),
          tier_differs(icd10 + [("R24A", "I10.^^^^"), ("R24B", "I10.^^^^")],
                       icd10 + [("R24A", "I10.^^^^"), ("R24B", "J38.01^^")],
                       "R24B I10 or J38.01")]),
        ("run-on-under-later-r24b", icd10 + [("R24A", long_r24a), ("R24B", "J38.01^^")], False,
         [warns("value_runs_on"),
          groups_as(icd10 + [("R24A", "I10.^^^^"), ("R24B", "J38.01^^")],
                    "the later R24B written over the run-on")]),
        ("out-of-layout-order", list(reversed(icd10)) + [("R24A", "J38.01^^")], True,
         [groups_as(icd10 + [("R24A", "J38.01^^")], "the same items in layout order")]),
        ("repeated-name", icd9 + [("R21A", "  05.1")], False,
         [warns("duplicate_item"),
          groups_as(put(icd9, "R21A", "  05.1"), "the last R21A alone"),
          lambda got, ref: ("first and last R21A group apart", ref(icd9)["cmg"] !=
                            ref(put(icd9, "R21A", "  05.1"))["cmg"], True)]),
        ("repeated-name-other-case", icd9 + [("R24A", "V44.0"), ("r24a", "008.42")], False,
         [warns("duplicate_item"),
          groups_as(icd9 + [("R24A", "008.42")], "the last r24a alone"),
          tier_differs(icd9 + [("R24A", "V44.0")], icd9 + [("R24A", "008.42")],
                       "V44.0 or 008.42")]),
        ("number-exponent", put(icd9, "R39AA", Number("40e-1")), False, [fails_with_message()]),
        ("number-date-exponent", put(icd9, "R40", Number("2.0130420e7")), False,
         [fails_with_message()]),
        ("number-fraction", put(icd9, "R39BA", Number("4.0")), False, [fails_with_message()]),
        ("numbers-integer", [(n, Number(v) if n in ("TRANS_TYPE_CD", "R6", "R12", "R40") else v)
                             for n, v in icd9], False,
         [same_answer_as(icd9, "the integers written as strings")]),
        ("non-ascii", put(icd9, "R21A", "\u00e901.2"), False, [warns("non_ascii")]),
        ("nul-in-value", icd10 + [("R24A", "J38.01^^\0Z43.0")], False,
         [warns("nul_in_value"),
          groups_as(icd10 + [("R24A", "J38.01^^")], "the value up to the NUL")]),
        ("code-without-fill", icd10 + [("R24A", "J38.01")], False,
         [groups_as(icd10 + [("R24A", "J38.01^^")], "J38.01^^"),
          tier_differs(icd10, icd10 + [("R24A", "J38.01^^")], "no code or J38.01^^")]),
        ("code-without-dot", icd10 + [("R24A", "J3801")], False,
         [groups_as(icd10 + [("R24A", "J38.01^^")], "J38.01^^")]),
        ("icd9-code-without-dot", icd9 + [("R24A", "4019")], False,
         [groups_as(icd9 + [("R24A", "401.9")], "401.9")]),
        ("icd9-v-code-without-dot", icd9 + [("R24B", "V440")], False,
         [groups_as(icd9 + [("R24B", "V44.0")], "V44.0"),
          tier_differs(icd9, icd9 + [("R24B", "V44.0")], "no code or V44.0")]),
        ("impairment-without-lead", put(icd9, "R21A", "01.1"), False,
         [groups_as(put(icd9, "R21A", "  01.1"), "R21A '  01.1'"), status_is(0)]),
        ("null-value", icd9 + [("R24B", None)], False,
         [same_answer_as(icd9, "the item left out")]),
        ("no-item", [], False, [status_is(1)]),
        ("only-unknown-name", [("note", "x")], False, [status_is(1), warns("unknown_item")]),
    ]


def convert_records(tovrel, records):
    """Each record as items by /v1/convert: [(pairs, conversion warnings)],
    and the item names in item table order."""
    server = Server(tovrel)
    try:
        status, data = server.get("/v1/items")
        if status != 200:
            raise RuntimeError("GET /v1/items: HTTP %d" % status)
        order = [i["name"] for i in json.loads(data)["items"]]
        out = []
        for record in records:
            status, data = server.post("/v1/convert?form=record&to=items", record, "text/plain")
            if status != 200:
                raise RuntimeError("/v1/convert: HTTP %d %r" % (status, data[:200]))
            answer = dict(json.loads(data, object_pairs_hook=lambda p: p))
            out.append((answer["items"], answer["warnings"]))
        return out, order
    finally:
        server.stop()


def new_items(name, data, rng):
    item = Item("items", name, data, rng.choice([b"\n", b"\r\n"]))
    item.pairs = parse_items(data)
    item.checks = []
    item.converted = False  # from a record, in item table order
    return item


def make_items(args, rng, records):
    """The hand-made cases, each also in jsonb's key order where that keeps
    its meaning, and the valid records as items."""
    items = []

    def add(name, data, checks=()):
        item = new_items(name, data, rng)
        item.checks = list(checks)
        items.append(item)
        if item.pairs is None or jsonb_keeps(item):
            return item
        ordered = new_items(name + "-jsonb-order", items_text(
            sorted(item.pairs, key=lambda p: jsonb_key(p[0])), spaced=True), rng)
        if jsonb_keeps(ordered):
            items.append(ordered)
        return item

    for name, pairs, spaced, checks in hand_made_items():
        add("i-" + name, items_text(pairs, spaced), checks)
    # The same byte past ASCII as LATIN1 holds it: not UTF-8.
    add("i-non-ascii-latin1", items_text([("R21A", "\u00e901.2"), ("R40", "20130420")]).replace(
        "\u00e9".encode(), b"\xe9"), [warns("non_ascii")])
    valid = [i for i in records if i.kind == "record" and i.name.endswith("-valid")]
    converted, order = convert_records(args.tovrel, [i.data for i in valid])
    for record, (pairs, warnings) in zip(valid, converted):
        checks = []
        if not warnings:  # else the conversion says what it could not keep
            checks.append(lambda got, ref, record=record: (
                "groups as its record", result_of(got), result_of(record.group)))
        item = add("i-" + record.name + "-converted", items_text(pairs), checks)
        item.converted = True
    return items, order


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
    objects = [i for i in items if i.kind == "items"]
    names = lambda i: [n.lower() for n, _ in i.pairs or []]
    counts.update({
        "items converted": sum(i.converted for i in objects),
        "items name repeated": sum(len(set(names(i))) < len(names(i)) for i in objects),
        "items fraction or exponent": sum(i.pairs is not None and text_pairs(i) is None
                                          for i in objects),
        "items non-ASCII": sum(any(b >= 0x80 for b in i.data) for i in objects),
        "items not UTF-8": sum(not is_utf8(i.data) for i in objects),
        "items NUL": sum(b"\\u0000" in i.data for i in objects),
        "items jsonb order": sum(jsonb_keeps(i) for i in objects),
        "items CSV": sum(csv_pairs(i) is not None for i in objects),
    })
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
        strings = ctypes.POINTER(ctypes.c_char_p)
        self.lib.TOVREL_ITEMS.argtypes = [strings, strings, ctypes.c_size_t] + out
        self.lib.TOVREL_ITEMS.restype = ctypes.c_int
        self.lib.TOVREL_EXPLAIN_ITEMS.argtypes = [strings, strings, ctypes.c_size_t,
                                                  ctypes.c_char_p, ctypes.c_size_t]
        self.lib.TOVREL_EXPLAIN_ITEMS.restype = ctypes.c_size_t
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

    def explain_form(self, function, form, data):
        """TOVREL_EXPLAIN_JSON or TOVREL_EXPLAIN_TEXT for input in any form."""
        return self.explain(lambda text, buf, size: function(form, data, len(data), buf, size),
                            data)

    def items_arrays(self, pairs):
        """TOVREL_ITEMS and TOVREL_EXPLAIN_ITEMS for the pairs (a C string
        ends at its first NUL): (result, explanation)."""
        array = ctypes.c_char_p * max(1, len(pairs))
        names = array(*[n.encode("utf-8") for n, _ in pairs])
        values = array(*[None if v is None else v.encode("utf-8") for _, v in pairs])
        result, _ = self._call(
            lambda _, *outs: self.lib.TOVREL_ITEMS(names, values, len(pairs), *outs), None)
        explained = self.explain(lambda text, buf, size: self.lib.TOVREL_EXPLAIN_ITEMS(
            names, values, len(pairs), buf, size), None)
        return result, json.loads(explained)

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

    def items(self, item):
        item.group = self.lib.group_json(2, item.data)
        calls = self.lib.lib
        item.explain_text = self.lib.explain_form(calls.TOVREL_EXPLAIN_JSON, 2, item.data)
        item.explain_text_form = self.lib.explain_form(calls.TOVREL_EXPLAIN_TEXT, 2, item.data)
        item.explain = json.loads(item.explain_text)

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
    if item.kind in ("record", "items"):
        return item.group
    return item.file_group if file_like else item.text_group


def expected_explain(item, file_like=False):
    if item.kind in ("record", "items"):
        return item.explain
    return item.file_explain if file_like else item.text_explain


def without_warnings(explained):
    """An explanation without its warnings, which TOVREL_EXPLAIN_ITEMS
    cannot give for a value holding a NUL: its C string ends there."""
    explained = json.loads(json.dumps(explained))
    explained["steps"] = [s for s in explained["steps"] if s.get("step") != "warning"]
    explained["result"].pop("warnings", None)
    return explained


def run_c_checks(checker, lib, items, skip):
    for item in items:
        explain = expected_explain(item)
        group = dict(expected_group(item))
        group.pop("message", None)
        compare_json(checker, "C", item, "explain result = group", explain["result"], group)
        if "explain-ascii" not in skip:
            text = item.explain_text if item.kind in ("record", "items") else getattr(
                item, "text_explain_text", None)
            if text is not None:
                check_ascii_explain(checker, "C", item, text)
    ref = lambda pairs: lib.group_json(2, items_text(pairs))
    for item in items:
        if item.kind != "items":
            continue
        for check in item.checks:
            what, got, expected = check(item.group, ref)
            checker.check("C items rule", item, what, got, expected)
        # The array entry points: the same items with an integer as its text.
        pairs = text_pairs(item)
        if pairs is not None:
            result, explained = lib.items_arrays(pairs)
            compare_json(checker, "C TOVREL_ITEMS", item, "= TOVREL_GROUP_JSON", result,
                         {k: item.group.get(k) for k in FIELDS})
            expected = item.explain
            if any("\0" in (v or "") for _, v in pairs):
                explained, expected = without_warnings(explained), without_warnings(expected)
            compare_json(checker, "C TOVREL_EXPLAIN_ITEMS", item, "= TOVREL_EXPLAIN_JSON",
                         explained, expected)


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


def explain_text_blocks(out, path):
    """The blocks of `tovrel explain` text, each without its "FILE:LINE: "."""
    heading = re.compile(re.escape(path.encode()) + rb":\d+: ", re.M)
    starts = [m for m in heading.finditer(out) if m.start() == 0 or out[m.start() - 1] == 0x0A]
    blocks = [out[m.end():(starts[i + 1].start() if i + 1 < len(starts) else len(out))]
              for i, m in enumerate(starts)]
    return [b[:-1] if b.endswith(b"\n\n") else b for b in blocks]  # the blank line between


def check_cli_item_rows(checker, frontend, rows, expected_rows, what):
    """Rows of `tovrel group --items --format jsonl` by (file, line) against
    the items expected there: the result without its message, which goes
    to standard error."""
    got = {}
    for line in rows.splitlines():
        row = json.loads(line)
        got[(row.get("file"), row.get("line"))] = without_location(row)
    for place, item in expected_rows:
        expected = dict(item.group)
        expected.pop("message", None)
        compare_json(checker, frontend, item, what, got.pop(place, "no row"), expected)
    checker.check(frontend, expected_rows[0][1], "rows for no input", sorted(got), [])


def failure_lines(stderr, path):
    """Line number -> the failure line `tovrel` gave for it."""
    lines = {}
    for line in stderr.decode("utf-8", "replace").splitlines():
        m = re.match(re.escape("tovrel: " + path) + r":(\d+): (.*)", line)
        if m:
            lines[int(m.group(1))] = m.group(2)
    return lines


def run_cli_items(checker, args, items, item_order, tmp, skip):
    objects = [i for i in items if i.kind == "items"]
    run = lambda argv: subprocess.run([args.tovrel] + argv, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=CHILD_ENV)
    # JSON Lines: every object, one a line, LF or CR LF.
    path = os.path.join(tmp, "items.jsonl")
    with open(path, "wb") as f:
        for item in objects:
            f.write(item.data + item.line_end)
    places = [((path, n + 1), item) for n, item in enumerate(objects)]
    proc = run(["group", "--items", "--input-format", "jsonl", "--format", "jsonl", path])
    check_cli_item_rows(checker, "CLI group --items jsonl", proc.stdout, places, "object")
    failures = failure_lines(proc.stderr, path)
    for n, item in enumerate(objects):
        checker.check("CLI group --items jsonl", item, "failure line", failures.get(n + 1),
                      item.group.get("message"))
    proc = run(["explain", "--items", "--input-format", "jsonl", "--format", "json", path])
    lines = proc.stdout.splitlines()
    checker.check("CLI explain --items jsonl", objects[0], "row count", len(lines), len(objects))
    for item, line in zip(objects, lines):
        compare_json(checker, "CLI explain --items jsonl", item, "object",
                     without_location(json.loads(line)), item.explain)
        if "explain-ascii" not in skip:
            check_ascii_explain(checker, "CLI explain --items jsonl", item, line)
    blocks = explain_text_blocks(run(["explain", "--items", "--input-format", "jsonl",
                                      path]).stdout, path)
    checker.check("CLI explain --items text", objects[0], "object count", len(blocks),
                  len(objects))
    for item, block in zip(objects, blocks):
        checker.check("CLI explain --items text", item, "= TOVREL_EXPLAIN_TEXT", block,
                      item.explain_text_form)

    # CSV: the converted records as one file, a column per item in item table
    # order (an empty cell is no value); every other object that CSV can
    # hold as its own file of a header and one row. Line ends LF, CR LF or
    # a lone CR, as spreadsheets save them.
    ends = [b"\n", b"\r\n", b"\r"]
    files, places = [], []
    converted = [i for i in objects if i.converted and csv_pairs(i)]
    columns = [n for n in item_order if any(n in dict(i.pairs) for i in converted)]
    path = os.path.join(tmp, "items-converted.csv")
    with open(path, "wb") as f:
        f.write(csv_line(columns) + b"\r\n")
        for n, item in enumerate(converted):
            values = dict(csv_pairs(item))
            f.write(csv_line([values.get(c, "") for c in columns]) + b"\r\n")
            places.append(((path, n + 2), item))
    files.append(path)
    for n, item in enumerate(i for i in objects if i not in converted and csv_pairs(i)):
        path = os.path.join(tmp, "items-%03d.csv" % n)
        pairs = csv_pairs(item)
        with open(path, "wb") as f:
            end = ends[n % len(ends)]
            f.write(csv_line([k for k, _ in pairs]) + end + csv_line([v for _, v in pairs]) + end)
        files.append(path)
        places.append(((path, 2), item))
    proc = run(["group", "--items", "--input-format", "csv", "--format", "jsonl"] + files)
    check_cli_item_rows(checker, "CLI group --items csv", proc.stdout, places, "row")
    proc = run(["explain", "--items", "--input-format", "csv", "--format", "json"] + files)
    got = {}
    for line in proc.stdout.splitlines():
        explained = json.loads(line)
        got[(explained.get("file"), explained.get("line"))] = without_location(explained)
    for place, item in places:
        compare_json(checker, "CLI explain --items csv", item, "row", got.get(place, "no row"),
                     item.explain)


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
            elif item.kind == "items":
                calls = [("tovrel_group_items", item.group, False),
                         ("tovrel_explain_items", item.explain, True)]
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

    def get(self, path):
        return self.post(path, None, None, "GET")

    def post(self, path, body, content_type, method="POST"):
        headers = {"Content-Type": content_type} if content_type else {}
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=body, headers=headers)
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
            form = item.kind
            bodies = []
            if item.kind == "items" and is_utf8(item.data):
                # The object itself, as written, in the body.
                bodies.append(("JSON", b'{"items": ' + item.data + b"}", "application/json", ""))
            elif is_utf8(item.data):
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
        elif item.kind == "items":
            # json hands on the text as written; jsonb only what it keeps.
            calls = []
            for pgtype in ("json", "jsonb") if jsonb_keeps(item) else ("json",):
                typed = "(%s)::%s" % (arg, pgtype)
                calls += [("tovrel_group_items(%s)" % pgtype,
                           "row_to_json(tovrel_group_items(%s))" % typed, True),
                          ("tovrel_explain_items(%s)" % pgtype,
                           "tovrel_explain_items(%s)" % typed, False)]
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
            expect[key] = (item, function, expected, is_group)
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
    for key, (item, function, expected, is_group) in expect.items():
        value = got.get(key)
        if value is None:
            result = "no row: %s" % errors.get(key, proc.stderr.decode("utf-8", "replace")[:200])
        else:
            try:
                result = json.loads(value)
            except ValueError:
                result = value
        compare_json(checker, frontend, item, function, result, expected)
        if value is not None and not is_group and "explain-ascii" not in skip:
            check_ascii_explain(checker, frontend, item, value)


# ---- Python and R ----------------------------------------------------------------

PYTHON_RUNNER = r'''
import json, sys
import pandas as pd
import tovrel

with open(sys.argv[1]) as f:
    given = json.load(f)
out = {"items": [], "frame": None}
for pairs in given["items"]:
    items = dict((name, value) for name, value in pairs)
    r = tovrel.group_items(items)
    row = {key: getattr(r, key) for key in ("status", "cmg", "motor_score", "cog_score", "age",
                                            "grouper_version", "program_version",
                                            "tier_certain", "message")}
    row["warnings"] = [{"code": c, "text": t} for c, t in r.warnings]
    out["items"].append({"group": row, "explain": tovrel.explain(items, form="items")})
frame = pd.DataFrame(given["frame"]["rows"], columns=given["frame"]["columns"], dtype=object)
result = tovrel.group_frame(frame)
out["frame"] = [{k: (None if pd.isna(v) else v.item() if hasattr(v, "item") else v)
                 for k, v in row.items()} for row in result.to_dict("records")]
with open(sys.argv[2], "w") as f:
    json.dump(out, f)
'''

R_RUNNER = r'''
suppressPackageStartupMessages(library(tovrel, lib.loc = Sys.getenv("TOVREL_CORPUS_R_LIB")))
args <- commandArgs(trailingOnly = TRUE)
given <- jsonlite::read_json(args[[1]], simplifyVector = FALSE)
to_json <- function(x) jsonlite::toJSON(x, auto_unbox = TRUE, null = "null", na = "null",
                                        digits = NA)
# A one-row data frame of the items, names as given (repeats kept).
one_row <- function(pairs) {
  cols <- lapply(pairs, function(p) if (is.null(p[[2]])) NA_character_ else p[[2]])
  structure(cols, names = vapply(pairs, function(p) p[[1]], ""), class = "data.frame",
            row.names = 1L)
}
rows_of <- function(g) {
  lapply(seq_len(nrow(g)), function(i) list(
    status = g$status[[i]], cmg = g$cmg[[i]], motor_score = g$motor_score_text[[i]],
    cog_score = g$cog_score[[i]], age = g$age[[i]], grouper_version = g$grouper_version[[i]],
    program_version = g$program_version[[i]], tier_certain = g$tier_certain[[i]],
    message = g$message[[i]],
    warnings = lapply(seq_along(g$warnings[[i]]), function(k)
      list(code = g$warnings[[i]][[k]], text = g$warning_texts[[i]][[k]]))))
}
out <- file(args[[2]], "w", encoding = "UTF-8")
for (pairs in given$items) {
  df <- one_row(pairs)
  e <- tovrel_explain(df, form = "items")
  text <- attr(e, "text")
  e <- unclass(e)
  attr(e, "text") <- NULL
  writeLines(paste0('{"group":', to_json(rows_of(tovrel_group_items(df))[[1]]),
                    ',"explain":', to_json(e), ',"text":', to_json(text), '}'), out)
}
frame <- given$frame
cols <- lapply(seq_along(frame$columns), function(j) vapply(frame$rows, function(r)
  if (is.null(r[[j]])) NA_character_ else r[[j]], ""))
df <- structure(cols, names = unlist(frame$columns), class = "data.frame",
                row.names = seq_along(frame$rows))
for (row in rows_of(tovrel_group_items(df))) writeLines(paste0('{"frame":', to_json(row), '}'), out)
close(out)
'''


def binding_cases(items, mapping=False, no_nul=False):
    """The items objects a binding can be given as text (integers as their
    text, no fraction): in a mapping, each name once; in an R string, no NUL."""
    cases = []
    for item in items:
        pairs = text_pairs(item) if item.kind == "items" else None
        if (pairs is None or (mapping and len(set(n for n, _ in pairs)) < len(pairs)) or
                (no_nul and any("\0" in n or "\0" in (v or "") for n, v in pairs))):
            continue
        cases.append((item, pairs))
    return cases


def frame_of(items, item_order):
    """The converted objects as one frame: a column per item in item table
    order, None where an item is not given."""
    converted = [i for i in items if i.kind == "items" and i.converted]
    columns = [n for n in item_order if any(n in dict(i.pairs) for i in converted)]
    rows = [[dict(text_pairs(i)).get(c) for c in columns] for i in converted]
    return converted, {"columns": columns, "rows": rows}


def group_as_c(row):
    """A binding's result in the C library's JSON: no message unless one."""
    row = dict(row)
    if row.get("message") is None:
        row.pop("message", None)
    return row


def check_binding(checker, name, cases, answers):
    checker.check(name, cases[0][0], "answer count", len(answers), len(cases))
    for (item, _), answer in zip(cases, answers):
        compare_json(checker, name + " group", item, "items", group_as_c(answer["group"]),
                     item.group)
        compare_json(checker, name + " explain", item, "items", answer["explain"], item.explain)
        if "text" in answer:
            checker.check(name + " explain text", item, "= TOVREL_EXPLAIN_TEXT",
                          answer["text"].encode("utf-8"), item.explain_text_form)


def check_frame(checker, name, converted, rows):
    checker.check(name, converted[0], "row count", len(rows), len(converted))
    for item, row in zip(converted, rows):
        expected = {k: item.group.get(k) for k in RESULT_KEYS + ("message", "warnings")}
        got = {k: row.get(k) for k in expected}
        if isinstance(got["warnings"], str) or got["warnings"] is None:
            # group_frame has the codes only, joined by ";".
            expected["warnings"] = codes_of(item.group)
            got["warnings"] = [w for w in (got["warnings"] or "").split(";") if w]
        compare_json(checker, name, item, "row", got, expected)


def run_runner(checker, name, tmp, cases, frame, runner_text, command, env=CHILD_ENV):
    """Runs a binding's runner script on the cases and the frame; its answer
    file's text, or None (with the failure checked) when it failed."""
    given, answer, runner = (os.path.join(tmp, name + n) for n in ("-in.json", "-out", "-runner"))
    with open(given, "w") as f:
        json.dump({"items": [p for _, p in cases], "frame": frame}, f)
    with open(runner, "w") as f:
        f.write(runner_text)
    # From the temporary folder: the package used is the installed one.
    proc = subprocess.run(command + [runner, given, answer], cwd=tmp, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        checker.check(name, cases[0][0], "runner",
                      proc.stderr.decode("utf-8", "replace")[-2000:], "exit 0")
        return None
    with open(answer, encoding="utf-8") as f:
        return f.read()


def run_python(checker, args, items, item_order, tmp):
    cases = binding_cases(items, mapping=True)
    converted, frame = frame_of(items, item_order)
    text = run_runner(checker, "Python", tmp, cases, frame, PYTHON_RUNNER, [args.python])
    if text is None:
        return
    out = json.loads(text)
    check_binding(checker, "Python", cases, out["items"])
    check_frame(checker, "Python group_frame", converted, out["frame"])


def run_r(checker, args, items, item_order, tmp):
    cases = binding_cases(items, no_nul=True)  # an R string holds no NUL
    converted, frame = frame_of(items, item_order)
    text = run_runner(checker, "R", tmp, cases, frame, R_RUNNER, [args.rscript, "--vanilla"],
                      env=dict(CHILD_ENV, TOVREL_CORPUS_R_LIB=os.path.abspath(args.r_lib)))
    if text is None:
        return
    lines = [json.loads(line) for line in text.splitlines() if line]
    check_binding(checker, "R", cases, [l for l in lines if "group" in l])
    check_frame(checker, "R tovrel_group_items frame", converted,
                [l["frame"] for l in lines if "frame" in l])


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
    p.add_argument("--python", help="a Python that imports the tovrel package (no Python without)")
    p.add_argument("--r-lib", help="an R library holding the tovrel package (no R without)")
    p.add_argument("--rscript", default="Rscript", help="the Rscript to run it with")
    p.add_argument("--only", default="C,CLI,SQLite,HTTP,PostgreSQL,Python,R",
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
    objects, item_order = make_items(args, rng, items)
    items += objects
    print("corpus: %d records, %d documents, %d items objects (seed %d)%s" % (
        sum(i.kind == "record" for i in items), sum(i.kind == "xml" for i in items),
        len(objects), args.seed, "; skipping " + ", ".join(sorted(skip)) if skip else ""))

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
            elif item.kind == "items":
                reference.items(item)
            else:
                reference.document(item, n)
        steps = [("C", lambda: run_c_checks(checker, lib, items, skip)),
                 ("CLI", lambda: (run_cli(checker, args, items, tmp, skip),
                                  run_cli_items(checker, args, items, item_order, tmp, skip))),
                 ("SQLite", lambda: args.sqlite_ext and run_sqlite(checker, args, items, skip)),
                 ("HTTP", lambda: run_http(checker, args, items, skip)),
                 ("PostgreSQL", lambda: args.pg_db and run_postgresql(checker, args, items, skip)),
                 ("Python", lambda: args.python and run_python(checker, args, items, item_order,
                                                               tmp)),
                 ("R", lambda: args.r_lib and run_r(checker, args, items, item_order, tmp))]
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
