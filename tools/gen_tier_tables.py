#!/usr/bin/env python3
"""Compiles the tier table CSV files into C++ sources.

Usage: gen_tier_tables.py DATA_DIR OUT_HEADER OUT_SOURCE

DATA_DIR holds tables.csv (one line per table: name, kind, code system,
expected rows, versions) and one NAME.csv per table. Cells are copied as
stored; the generator refuses cells that do not fit their fixed width or
that could not be written into a C string literal, so a bad edit fails the
build instead of producing a table that silently differs from its file.
Table contents (order, duplicates, lists) are checked by the tests.

The code map the tier step searches is not written here: the library
builds it from the tables on first use (grouper/tier_index.cpp), for the
compiled tables and for tables loaded from a data directory alike.
"""
import csv
import os
import sys

KINDS = {
    "single": ["code", "ric", "tier"],
    "pair": ["code1", "code2", "ric", "tier"],
    "secondary": ["code", "ric", "tier", "eflag"],
}
CODE_WIDTH = 9   # eight characters and a terminator
RIC_WIDTH = 21   # twenty characters and a terminator
MAX_SECONDARY_ROWS = 64  # kMaxSecondaryRows in tier_tables.h
MAX_PAIR_ROWS = 256      # kMaxPairRows in tier_tables.h
MAX_RIC_BIT = 63         # RIC masks are 64 bits wide


class DataError(Exception):
    pass


def read_csv(path):
    try:
        with open(path, newline="", encoding="ascii") as f:
            rows = list(csv.reader(f))
    except (OSError, UnicodeDecodeError) as e:
        raise DataError(f"{path}: {e}")
    if not rows:
        raise DataError(f"{path}: empty file")
    return rows[0], rows[1:]


def check_cell(path, line, col, text, width):
    if len(text) >= width:
        raise DataError(f"{path}:{line}: {col} {text!r} is longer than {width - 1} characters")
    for ch in text:
        if not (" " <= ch <= "~") or ch in '"\\':
            raise DataError(f"{path}:{line}: {col} {text!r} holds a character that is not allowed")


def ric_mask(path, line, cell, icd10):
    """The RIC list as a bit mask (bit n for RIC "nn"), read the way RicInList
    reads it: a leading blank names nothing; ICD-10 lists lose their blanks,
    ICD-9 lists are split as stored; empty pieces are ignored. A piece that
    is not a two-digit RIC could not be put in the mask, so it is refused."""
    if cell.startswith(" "):
        return 0
    mask = 0
    for piece in (cell.replace(" ", "") if icd10 else cell).split(","):
        if piece == "":
            continue
        if len(piece) != 2 or not piece.isdigit() or int(piece) > MAX_RIC_BIT:
            raise DataError(f"{path}:{line}: ric list {cell!r} holds {piece!r}, "
                            f"not a two-digit RIC from 00 to {MAX_RIC_BIT}")
        mask |= 1 << int(piece)
    return mask


def load_table(data_dir, name, kind, icd10):
    path = os.path.join(data_dir, name + ".csv")
    header, body = read_csv(path)
    cols = KINDS[kind]
    if header[: len(cols)] != cols:
        raise DataError(f"{path}:1: header must begin with {','.join(cols)}")
    rows = []
    for n, raw in enumerate(body, start=2):
        if not raw or raw == [""]:
            continue
        if len(raw) < len(cols) or len(raw) > len(header):
            raise DataError(f"{path}:{n}: expected {len(cols)} to {len(header)} cells, found {len(raw)}")
        cells = dict(zip(header, raw))
        for col in cols:
            width = RIC_WIDTH if col == "ric" else CODE_WIDTH if col.startswith("code") else 2
            check_cell(path, n, col, cells[col], width)
            if cells[col] == "" and col != "ric":
                raise DataError(f"{path}:{n}: {col} is empty")
        if cells["ric"] == "":
            raise DataError(f"{path}:{n}: ric is empty (write a single blank for no list)")
        if cells["tier"] not in ("B", "C", "D"):
            raise DataError(f"{path}:{n}: tier {cells['tier']!r} is not B, C or D")
        if kind == "secondary" and cells["eflag"] != "0":
            raise DataError(f"{path}:{n}: eflag must be stored as 0")
        cells["mask"] = ric_mask(path, n, cells["ric"], icd10)
        rows.append(cells)
    if kind == "secondary" and len(rows) > MAX_SECONDARY_ROWS:
        raise DataError(f"{path}: more than {MAX_SECONDARY_ROWS} rows (kMaxSecondaryRows)")
    if kind == "pair" and len(rows) > MAX_PAIR_ROWS:
        raise DataError(f"{path}: more than {MAX_PAIR_ROWS} rows (kMaxPairRows)")
    if len(rows) > 65535:
        raise DataError(f"{path}: more rows than the row index can number")
    return rows


def version_sets(tables, man_path):
    """For each version named in the manifest, in order of appearance, the
    single-code table and (ICD-10) its pair and secondary tables."""
    order = []
    for _, _, _, _, versions, _ in tables:
        for v in versions.split():
            if v not in order:
                order.append(v)
    sets = []
    for v in order:
        ident = v.replace(".", "")
        if not ident.isalnum():
            raise DataError(f"{man_path}: version {v!r} is not a plain version number")
        found = {}
        for t in tables:
            if v in t[4].split():
                if t[1] in found:
                    raise DataError(f"{man_path}: version {v} reads two {t[1]} tables")
                found[t[1]] = t
        if "single" not in found or ("pair" in found) != ("secondary" in found):
            raise DataError(f"{man_path}: version {v} needs a single-code table, and a "
                            "secondary table exactly when it has a pair table")
        sets.append((ident, found["single"], found.get("pair"), found.get("secondary")))
    return sets


def cstr(text):
    return '"' + text + '"'


def sort_key(code):
    return code.encode("ascii")


def generate(data_dir, out_h, out_cpp):
    man_path = os.path.join(data_dir, "tables.csv")
    header, manifest = read_csv(man_path)
    if header != ["table", "kind", "codes", "expected_rows", "versions"]:
        raise DataError(f"{man_path}:1: unexpected header")
    tables = []
    for n, line in enumerate(manifest, start=2):
        if len(line) != 5:
            raise DataError(f"{man_path}:{n}: bad table line")
        name, kind, codes, expected, versions = line
        if kind not in KINDS or codes not in ("icd9", "icd10") or not name.isalnum():
            raise DataError(f"{man_path}:{n}: bad table line")
        if not expected.isdigit():
            raise DataError(f"{man_path}:{n}: bad table line")
        tables.append((name, kind, codes == "icd10", int(expected), versions,
                       load_table(data_dir, name, kind, codes == "icd10")))

    h = ["// Generated by tools/gen_tier_tables.py from grouper/tiertables. Do not edit.",
         "#ifndef TOVREL_GROUPER_TIER_TABLES_DATA_H", "#define TOVREL_GROUPER_TIER_TABLES_DATA_H",
         "", "namespace tovrel {", "", "enum TierTableId : int {"]
    h += [f"  kTable{name}," for name, *_ in tables]
    h += ["  kTierTableCount", "};"]
    version_sets(tables, man_path)  # every version reads a sound set
    h += ["", "}  // namespace tovrel", "", "#endif", ""]

    c = ["// Generated by tools/gen_tier_tables.py from grouper/tiertables. Do not edit.",
         '#include "tier_tables.h"', "", "namespace tovrel {", "", "namespace {", ""]
    for name, kind, icd10, expected, versions, rows in tables:
        if not rows:
            continue
        if kind == "pair":
            c.append(f"const PairRow kRows{name}[] = {{")
            c += [f"    {{{cstr(r['code1'])}, {cstr(r['code2'])}, {cstr(r['ric'])}, '{r['tier']}'}},"
                  for r in rows]
            c += ["};", ""]
        else:
            c.append(f"const TierRow kRows{name}[] = {{")
            c += [f"    {{{cstr(r['code'])}, {cstr(r['ric'])}, '{r['tier']}'"
                  + (", true" if r.get("note", "").startswith("inferred") else "") + "},"
                  for r in rows]
            c += ["};", ""]
            if kind == "secondary":
                continue
            # Row numbers ordered by code, then by row: the first usable row
            # of a code is the first one met in this order.
            order = sorted(range(len(rows)), key=lambda i: (sort_key(rows[i]["code"]), i))
            c.append(f"const unsigned short kIndex{name}[] = {{")
            c += ["    " + ", ".join(str(i) for i in order[k:k + 16]) + ","
                  for k in range(0, len(order), 16)]
            c += ["};", ""]
    c += ["}  // namespace", "", "const TierTable kTierTables[kTierTableCount] = {"]
    for name, kind, icd10, expected, versions, rows in tables:
        kind_c = {"single": "TableKind::kSingle", "pair": "TableKind::kPair",
                  "secondary": "TableKind::kSecondary"}[kind]
        single = f"kRows{name}" if rows and kind != "pair" else "nullptr"
        pairs = f"kRows{name}" if rows and kind == "pair" else "nullptr"
        index = f"kIndex{name}" if rows and kind == "single" else "nullptr"
        c.append(f"    {{{cstr(name)}, {kind_c}, {'true' if icd10 else 'false'}, {cstr(versions)}, "
                 f"{expected}, {len(rows)}, {single}, {pairs}, {index}}},")
    c += ["};", ""]

    c += ["}  // namespace tovrel", ""]
    for path, lines in ((out_h, h), (out_cpp, c)):
        text = "\n".join(lines)
        old = None
        if os.path.exists(path):
            with open(path) as f:
                old = f.read()
        if old != text:  # keep the timestamp when nothing changed
            with open(path, "w") as f:
                f.write(text)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        generate(argv[1], argv[2], argv[3])
    except DataError as e:
        print(f"gen_tier_tables: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
