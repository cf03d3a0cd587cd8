#!/usr/bin/env python3
"""Copies the tier table data with every single-code table padded to its
published row count, for measuring the tier step at full table size.

Usage: pad_tier_tables.py DATA_DIR OUT_DIR

The held tables are far smaller than the published ones, so timings on them
say little about a full table. The added rows carry synthetic codes that no
assessment can hold:
  ICD-10: the category's second character is a letter ("ZZ7.0007");
          every ICD-10 category has a digit there. The import takes
          such codes, so a padded list can stand in for a published one.
  ICD-9:  "X" and digits ("X000.7"); ICD-9 codes are digits, or begin with
          "V" or "E".
The rows are merged into table order (tier, then code) so the padded table
passes the same checks as a held one, and the held rows keep their order.
Pair and secondary tables are copied unchanged. The output is for the
benchmark build only and must never replace the product's data.
"""
import csv
import os
import sys


class PadError(Exception):
    pass


def read_csv(path):
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    if not rows:
        raise PadError(f"{path}: empty file")
    return rows[0], [r for r in rows[1:] if r and r != [""]]


def write_csv(path, header, rows):
    with open(path, "w", newline="", encoding="ascii") as f:
        w = csv.writer(f, quoting=csv.QUOTE_ALL, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def synthetic_code(i, icd10):
    if icd10:
        return f"ZZ{i % 10}.{i:04d}"  # eight characters
    return f"X{i // 10:03d}.{i % 10}"


def pad_rows(name, header, rows, expected, icd10):
    col = {c: k for k, c in enumerate(header)}
    for needed in ("code", "ric", "tier"):
        if needed not in col:
            raise PadError(f"{name}: no {needed} column")
    missing = expected - len(rows)
    if missing <= 0:
        return rows
    if expected > 9999:
        raise PadError(f"{name}: {expected} rows is more than the synthetic codes can number")

    # Synthetic tiers in the proportions of the held rows.
    counts = {t: sum(1 for r in rows if r[col["tier"]] == t) for t in "BCD"}
    held = sum(counts.values())
    tiers = []
    for t in "BCD":
        share = missing * counts[t] // held if held else 0
        tiers += [t] * share
    tiers += ["D"] * (missing - len(tiers))

    real_codes = {r[col["code"]] for r in rows}
    extra = []
    for i, tier in enumerate(tiers):
        code = synthetic_code(i, icd10)
        if code in real_codes:
            raise PadError(f"{name}: synthetic code {code} is a held code")
        row = [""] * len(header)
        row[col["code"]] = code
        row[col["ric"]] = " "
        row[col["tier"]] = tier
        if "note" in col:
            row[col["note"]] = "synthetic (benchmark padding)"
        extra.append(row)

    def key(r):
        return (r[col["tier"]], r[col["code"]].encode("ascii"))

    # Merge: held rows stay in their order, synthetic rows go where table
    # order (tier, then code) puts them.
    extra.sort(key=key)
    out, k = [], 0
    for r in rows:
        while k < len(extra) and key(extra[k]) < key(r):
            out.append(extra[k])
            k += 1
        out.append(r)
    out += extra[k:]
    return out


def pad(data_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    man_header, manifest = read_csv(os.path.join(data_dir, "tables.csv"))
    col = {c: k for k, c in enumerate(man_header)}
    for needed in ("table", "kind", "codes", "expected_rows"):
        if needed not in col:
            raise PadError(f"tables.csv: no {needed} column")
    for line in manifest:
        name = line[col["table"]]
        header, rows = read_csv(os.path.join(data_dir, name + ".csv"))
        if line[col["kind"]] == "single":
            rows = pad_rows(name, header, rows, int(line[col["expected_rows"]]),
                            line[col["codes"]] == "icd10")
        write_csv(os.path.join(out_dir, name + ".csv"), header, rows)
    # The manifest last: the build treats it as the sign that the copy is done.
    write_csv(os.path.join(out_dir, "tables.csv"), man_header, manifest)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if os.path.abspath(argv[1]) == os.path.abspath(argv[2]):
        print("pad_tier_tables: OUT_DIR must differ from DATA_DIR", file=sys.stderr)
        return 2
    try:
        pad(argv[1], argv[2])
    except (OSError, UnicodeDecodeError, ValueError, PadError) as e:
        print(f"pad_tier_tables: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
