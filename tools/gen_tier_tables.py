#!/usr/bin/env python3
"""Compiles the tier table CSV files into C++ sources.

Usage: gen_tier_tables.py DATA_DIR OUT_HEADER OUT_SOURCE

DATA_DIR holds tables.csv (one line per table: name, kind, code system,
expected rows, versions) and one NAME.csv per table. Cells are copied as
stored; the generator refuses cells that do not fit their fixed width or
that could not be written into a C string literal, so a bad edit fails the
build instead of producing a table that silently differs from its file.
Table contents (order, duplicates, lists) are checked by the tests.

Besides the rows it writes, for every version, the code map the tier step
searches (TierIndex in tier_tables.h): codes as 64-bit keys in an
open-addressing hash table with a bit filter in front of it, RIC lists as
bit masks, and for each code its single-code rows, code-pair rows and
secondary rows.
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
MAX_LOAD = 0.5           # of the code map's hash table
FILTER_BITS_PER_KEY = 32  # about one unknown code in 32 gets past the filter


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
        cells = dict(zip(cols, raw))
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


def code_key(code):
    """The code as the tier step compares it: its bytes packed into a 64-bit
    integer, first character in the low byte, zero after the last."""
    return sum(b << (8 * i) for i, b in enumerate(code.encode("ascii")))


def hash_slot(key, multiplier, shift):
    return ((key * multiplier) & 0xFFFFFFFFFFFFFFFF) >> shift


def multipliers():
    """Odd 64-bit multipliers from a fixed sequence (splitmix64), so the
    output only changes when the data does."""
    x = 0x9E3779B97F4A7C15
    for _ in range(48):
        x = (x + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = x
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        yield (z ^ (z >> 31)) | 1


def hash_table(keys):
    """Open addressing with linear probing; the multiplier with the fewest
    probes over the held keys wins. Returns (multiplier, shift, slots) with
    slots[i] the index into `keys` or None."""
    bits = 1
    while len(keys) > MAX_LOAD * (1 << bits):
        bits += 1
    size = 1 << bits
    best = None
    for mult in multipliers():
        slots = [None] * size
        probes = 0
        for i, key in enumerate(keys):
            h = hash_slot(key, mult, 64 - bits)
            while slots[h] is not None:
                h = (h + 1) & (size - 1)
                probes += 1
            slots[h] = i
        if best is None or probes < best[0]:
            best = (probes, mult, slots)
    return best[1], 64 - bits, best[2]


def probe_span(keys, multiplier, shift, slots):
    """Slots to compare from a key's first slot so that every held key is
    among them: its longest displacement plus one."""
    mask = len(slots) - 1
    span = 1
    for s, i in enumerate(slots):
        if i is not None:
            span = max(span, ((s - hash_slot(keys[i], multiplier, shift)) & mask) + 1)
    return span


def key_filter(keys, multiplier):
    """A bit per value of the top bits of key * multiplier, set for the held
    keys. Returns (shift, words): bit (key * multiplier) >> shift of the
    64-bit words, lowest bit first, is set for every held key."""
    bits = 6
    while (1 << bits) < FILTER_BITS_PER_KEY * len(keys):
        bits += 1
    words = [0] * ((1 << bits) // 64)
    for key in keys:
        b = hash_slot(key, multiplier, 64 - bits)
        words[b >> 6] |= 1 << (b & 63)
    return 64 - bits, words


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
            raise DataError(f"{man_path}: version {v!r} cannot name an index")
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


def index_source(prefix, single, pairs, secondary):
    """C++ lines of one code map; returns (lines, fields) where fields are
    the initialisers of TierIndex after its table pointers."""
    srows = single[5]
    prows = pairs[5] if pairs else []
    crows = secondary[5] if secondary else []
    codes = {}

    def entry(code):
        return codes.setdefault(code_key(code), {"single": [], "pair": [], "sec": 0})

    for r, row in enumerate(srows):
        entry(row["code"])["single"].append(r)
    for r, row in enumerate(prows):
        entry(row["code1"])["pair"].append((r, 0))
        entry(row["code2"])["pair"].append((r, 1))
    for r, row in enumerate(crows):
        entry(row["code"])["sec"] |= 1 << r
    keys = sorted(codes)
    if len(keys) > 65535:
        raise DataError(f"{prefix}: more codes than the code map can number")
    mult, shift, slots = hash_table(keys)

    out = []
    single_refs, pair_refs, entries = [], [], []
    for key in keys:
        e = codes[key]
        begin = len(single_refs)
        single_refs += [f"{{{hex(srows[r]['mask'])}u, {r}, '{srows[r]['tier']}'}}" for r in e["single"]]
        pbegin = len(pair_refs)
        pair_refs += [f"{{{r}, {side}}}" for r, side in sorted(e["pair"])]
        entries.append(f"{{{hex(e['sec'])}u, {begin}, {len(single_refs)}, {pbegin}, {len(pair_refs)}}}")

    def array(ctype, name, items, per_line=4):
        if not items:
            return "nullptr"
        out.append(f"const {ctype} {name}[] = {{")
        out.extend("    " + ", ".join(items[k:k + per_line]) + ","
                   for k in range(0, len(items), per_line))
        out.extend(["};", ""])
        return name

    slot_keys = array("TierKey", f"kSlotKeys{prefix}",
                      [hex(keys[i]) + "u" if i is not None else "0" for i in slots])
    slot_entries = array("unsigned short", f"kSlotEntries{prefix}",
                         [str(i) if i is not None else "0" for i in slots], 16)
    entry_arr = array("TierCodeEntry", f"kEntries{prefix}", entries, 2)
    single_arr = array("TierSingleRef", f"kSingleRefs{prefix}", single_refs)
    pair_arr = array("TierPairRef", f"kPairRefs{prefix}", pair_refs, 8)

    def first_secondary(code):
        for r, row in enumerate(crows):
            if row["code"] == code:
                return 1 << r
        return 0

    pair_rows = [f"{{{hex(code_key(row['code1']))}u, {hex(row['mask'])}u, "
                 f"{hex(first_secondary(row['code1']) | first_secondary(row['code2']))}u, '{row['tier']}'}}"
                 for row in prows]
    pair_info = array("TierPairInfo", f"kPairRows{prefix}", pair_rows, 2)
    sec_rics = array("RicMask", f"kSecondaryRics{prefix}", [hex(row["mask"]) + "u" for row in crows])
    span = probe_span(keys, mult, shift, slots)
    filter_shift, filter_words = key_filter(keys, mult)
    filter_arr = array("std::uint64_t", f"kFilter{prefix}", [hex(w) + "u" for w in filter_words])
    fields = (f"{hex(mult)}u, {shift}, {len(slots) - 1}u, {span}, {filter_shift}, {filter_arr}, "
              f"{slot_keys}, {slot_entries}, {entry_arr}, "
              f"{single_arr}, {pair_arr}, {pair_info}, {sec_rics}")
    return out, fields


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
    h += ["  kTierTableCount", "};", "", "// The code map of each version, named by its digits.",
          "struct TierIndex;"]
    sets = version_sets(tables, man_path)
    h += [f"extern const TierIndex kTierIndex{ident};" for ident, *_ in sets]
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
            c += [f"    {{{cstr(r['code'])}, {cstr(r['ric'])}, '{r['tier']}'}}," for r in rows]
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

    # Versions that read the same tables share one code map.
    c += ["namespace {", ""]
    made = {}
    for ident, single, pairs, secondary in sets:
        names = tuple(t[0] if t else "" for t in (single, pairs, secondary))
        if names not in made:
            lines, fields = index_source(ident, single, pairs, secondary)
            c += lines
            made[names] = fields
    c += ["}  // namespace", ""]
    for ident, single, pairs, secondary in sets:
        names = tuple(t[0] if t else "" for t in (single, pairs, secondary))
        ptrs = ", ".join(f"&kTierTables[kTable{n}]" if n else "nullptr" for n in names)
        c.append(f"const TierIndex kTierIndex{ident} = {{{ptrs}, {made[names]}}};")
    c += ["", f"const char kTierDataDir[] = {cstr(os.path.abspath(data_dir))};", "",
          "}  // namespace tovrel", ""]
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
