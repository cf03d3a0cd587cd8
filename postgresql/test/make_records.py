#!/usr/bin/env python3
"""Writes COUNT fixed-width assessment records, one per line, for comparing the
PostgreSQL functions with the batch command.

Each record starts from one of the bundled example records and gets random
dates, impairment group, comorbidity codes and ratings, so that every grouper
version, most checks and the tier step are reached. Some records are damaged
(wrong system code, bad dates, short or over-long lines) on purpose.

usage: make_records.py COUNT SEED > records.txt
"""
import csv
import datetime
import glob
import os
import random
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RECORD_LENGTH = 2785


def item_positions():
    """(position, width) of every item, read from the grouper's item table."""
    with open(os.path.join(ROOT, "grouper", "record.cpp"), encoding="utf-8") as f:
        text = f.read()
    items = {name: (int(pos), int(width))
             for name, pos, width in re.findall(r'\{"(\w+)", (\d+), (\d+)\}', text)}
    if len(items) != 66:
        sys.exit("make_records.py: found %d items in grouper/record.cpp, not 66" % len(items))
    return items


def impairment_groups():
    with open(os.path.join(ROOT, "grouper", "partition_tables.cpp"), encoding="utf-8") as f:
        return sorted(set(re.findall(r'\{"(\d\d\.\d+)",\s*"\d\d"\}', f.read())))


def tier_codes():
    codes = set()
    for path in glob.glob(os.path.join(ROOT, "grouper", "tiertables", "*.csv")):
        with open(path, newline="", encoding="utf-8") as f:
            for row in csv.DictReader(f):
                for key in ("code", "code1", "code2"):
                    if row.get(key):
                        codes.add(row[key])
    return sorted(codes)


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    items = item_positions()
    codes = tier_codes() + ["Z99.89^^", "I10^^^^^", "401.9^^^", "        "]
    with open(os.path.join(ROOT, "examples", "records.txt"), encoding="ascii") as f:
            # The examples that group; the damage below makes the failures.
        templates = [line.rstrip("\r\n") for line in f][:6]
    fim = [n for n in items if n.startswith("R39")]
    gg = [n for n in items if n.startswith("GG")]
    dx = [n for n in items if n.startswith("R24")]
    groups = ["  " + g for g in impairment_groups()]

    def put(rec, name, value):
        pos, width = items[name]
        if name == "R21A":
            width = 9  # the longest groups run one character past the item
        value = value[:width].ljust(width)
        return rec[:pos - 1] + value + rec[pos - 1 + width:]

    day = datetime.date(2009, 6, 1)  # the earliest discharge grouped is in 2009
    span = (datetime.date(2025, 12, 31) - day).days
    for _ in range(count):
        rec = rng.choice(templates).ljust(RECORD_LENGTH)[:RECORD_LENGTH]
        admitted = day + datetime.timedelta(days=rng.randrange(span))
        discharged = admitted + datetime.timedelta(days=rng.randrange(0, 60))
        born = admitted - datetime.timedelta(days=rng.randrange(365 * 10, 365 * 110))
        rec = put(rec, "R12", admitted.strftime("%Y%m%d"))
        rec = put(rec, "R40", discharged.strftime("%Y%m%d"))
        rec = put(rec, "R6", born.strftime("%Y%m%d"))
        rec = put(rec, "R21A", rng.choice(groups) if rng.random() < 0.97 else "  99.9")
        for name in dx:
            rec = put(rec, name, rng.choice(codes) if rng.random() < 0.3 else "")
        for name in fim:
            rec = put(rec, name, "%02d" % rng.randint(1, 7) if rng.random() < 0.97 else "  ")
        for name in gg:
            rec = put(rec, name, rng.choice(["01", "02", "03", "04", "05", "06", "07", "09", "10", "88", "^^"]))
        rec = put(rec, "H0350", rng.choice("12"))
        rec = put(rec, "H0400", rng.choice("0123"))
        damage = rng.random()
        if damage < 0.02:
            rec = put(rec, "ASMT_SYS_CD", "IRF-PAX")
        elif damage < 0.04:
            rec = put(rec, "TRANS_TYPE_CD", "2")
        elif damage < 0.06:
            rec = put(rec, rng.choice(["R12", "R40", "R6"]),
                      rng.choice(["2013-4-1", "20131340", "        ", "19990101", "20990101"]))
        elif damage < 0.08:
            rec = rec[:rng.randrange(0, RECORD_LENGTH)]
        elif damage < 0.09:
            rec = rec + "X" * rng.randrange(1, 500)
        sys.stdout.write(rec + "\n")


if __name__ == "__main__":
    main()
