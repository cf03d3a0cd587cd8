#!/usr/bin/env python3
"""Pads the tier tables and checks the copy: every single-code table at its
published size, held rows unchanged and in order, synthetic codes unlike any
held code and in table order, the other tables untouched, and the tier table
generator accepting the result.

Usage: pad_tier_tables_test.py TOOLS_DIR DATA_DIR OUT_DIR
"""
import csv
import filecmp
import os
import subprocess
import sys


def rows_of(path):
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    return rows[0], [r for r in rows[1:] if r]


def main(tools, data, out):
    failures = []
    subprocess.run([sys.executable, os.path.join(tools, "pad_tier_tables.py"), data, out],
                   check=True)
    _, manifest = rows_of(os.path.join(data, "tables.csv"))
    held_codes = set()
    for name, *_ in manifest:
        header, rows = rows_of(os.path.join(data, name + ".csv"))
        for r in rows:
            for col, cell in zip(header, r):
                if col.startswith("code"):
                    held_codes.add(cell)
    for name, kind, codes, expected, _versions in manifest:
        held_path, pad_path = os.path.join(data, name + ".csv"), os.path.join(out, name + ".csv")
        if kind != "single":
            if not filecmp.cmp(held_path, pad_path, shallow=False):
                failures.append(f"{name}: a {kind} table changed")
            continue
        header, held = rows_of(held_path)
        pad_header, padded = rows_of(pad_path)
        c, t = header.index("code"), header.index("tier")
        if pad_header != header:
            failures.append(f"{name}: header changed")
        if len(padded) != int(expected):
            failures.append(f"{name}: {len(padded)} rows, published {expected}")
        kept = [r for r in padded if r[c] in held_codes]
        if kept != held:
            failures.append(f"{name}: held rows changed or reordered")
        keys = [(r[t], r[c]) for r in padded]
        if keys != sorted(keys) or len(set(r[c] for r in padded)) != len(padded):
            failures.append(f"{name}: rows not in tier and code order, or a code twice")
        for r in padded:
            if r[c] in held_codes:
                continue
            real_shape = (r[c][0].isalpha() and r[c][1].isdigit() if codes == "icd10"
                          else r[c][0] in "0123456789VE")
            if real_shape:
                failures.append(f"{name}: synthetic code {r[c]} could be a real code")
                break
    gen = subprocess.run([sys.executable, os.path.join(tools, "gen_tier_tables.py"), out,
                          os.path.join(out, "gen.h"), os.path.join(out, "gen.cpp")],
                         capture_output=True, text=True)
    if gen.returncode != 0:
        failures.append("generator refused the padded tables: " + gen.stderr.strip())
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
