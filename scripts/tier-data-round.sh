#!/usr/bin/env bash
# The tier table round of the install checks: a full-size SYNTHETIC tier list
# for grouper version 4.00 is imported into a data directory of an installed
# `tovrel`, which then reads it; results may change only for records whose
# tier the compiled tables left uncertain (tier_certain false).
# The list is tools/pad_tier_tables.py's padding of the held table (synthetic
# codes that no assessment holds), with a few synthetic rows replaced by tier
# "D" rows for real codes that the generated records hold and the 4.00 tables
# lack, so that some results do change. It is test data, not a published list.
# usage: scripts/tier-data-round.sh TOVREL_COMMAND WORK_DIR
# Leaves WORK_DIR/tier-data (the data directory), WORK_DIR/tier-records.txt and
# WORK_DIR/tier-changed.csv (the rows that changed, as loaded) for further checks.
set -euo pipefail
cd "$(dirname "$0")/.."
tovrel=${1:?usage: $0 TOVREL_COMMAND WORK_DIR}
work=${2:?usage: $0 TOVREL_COMMAND WORK_DIR}
fail() { echo "tier-data-round: $*" >&2; exit 1; }

python3 tools/pad_tier_tables.py grouper/tiertables "$work/tier-padded" >/dev/null
python3 - "$work/tier-padded/400s1.csv" "$work/tier-list.csv" <<'PY'
import csv, sys
added = ["A04.7", "I63.8", "K35.2", "K56.60", "T81.4XXA", "Z99.89"]
with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f))
header, body = rows[0], rows[1:]
out = [["Code", "Description", "Tier", "RIC exclusions"]]
for code, ric, tier, note in body:
    if note.startswith("synthetic") and tier == "D" and added:
        code, ric, note = added.pop(), " ", "SYNTHETIC test row: real code given tier D"
    out.append([code, note or "held row", tier, "" if ric == " " else ric])
with open(sys.argv[2], "w", newline="") as f:
    csv.writer(f).writerows(out)
PY
python3 postgresql/test/make_records.py 10000 20261213 >"$work/tier-records.txt"

data=$work/tier-data
"$tovrel" tables import --version 4.00 --data-dir "$data" "$work/tier-list.csv" >"$work/tier-import.log" 2>&1 ||
  { cat "$work/tier-import.log" >&2; fail "the synthetic list was not imported"; }
[ -f "$data/400s1.csv" ] || fail "nothing written to $data"
TOVREL_DATA_DIR=$data "$tovrel" tables --format csv >"$work/tier-tables.csv"
grep -q "^400s1,single-code,4.00,$data/400s1.csv,1167,1167,true,[0-9a-f]\{64\},\$" "$work/tier-tables.csv" ||
  fail "tovrel tables does not show the file: $(grep ^400s1 "$work/tier-tables.csv")"
TOVREL_DATA_DIR= "$tovrel" group --format csv "$work/tier-records.txt" >"$work/tier-compiled.csv" 2>/dev/null || true
TOVREL_DATA_DIR=$data "$tovrel" group --format csv "$work/tier-records.txt" >"$work/tier-loaded.csv" 2>/dev/null || true
[ "$(wc -l <"$work/tier-compiled.csv")" -eq "$(wc -l <"$work/tier-loaded.csv")" ] || fail "row counts differ"
# Rows that changed: the same record, a tier "A" CMG become "D" of 4.00, nothing else.
python3 - "$work/tier-compiled.csv" "$work/tier-loaded.csv" "$work/tier-changed.csv" <<'PY'
import csv, sys
compiled = list(csv.DictReader(open(sys.argv[1], newline="")))
loaded = list(csv.DictReader(open(sys.argv[2], newline="")))
changed, bad = [], []
# The tier flag and the warnings follow the tables (a complete table makes
# tiers certain); the grouping itself is compared without them.
flags = ("cmg", "tier_certain", "warnings")
for c, l in zip(compiled, loaded):
    same = {k: v for k, v in c.items() if k not in flags} == {k: v for k, v in l.items() if k not in flags}
    if c["cmg"] == l["cmg"]:
        if not same:
            bad.append((c, l))
        continue
    changed.append(l)
    if not (same and c["cmg"][:1] == "A" and l["cmg"][:1] == "D" and c["cmg"][1:] == l["cmg"][1:]
            and l.get("grouper_version") == "4.00" and c.get("tier_certain") == "false"):
        bad.append((c, l))
if bad:
    print("tier-data-round: changed otherwise than A to D of a tier flagged uncertain:", bad[:3],
          file=sys.stderr)
    sys.exit(1)
if not changed:
    print("tier-data-round: no result changed with the loaded table", file=sys.stderr)
    sys.exit(1)
with open(sys.argv[3], "w", newline="") as f:
    w = csv.DictWriter(f, fieldnames=list(loaded[0].keys()))
    w.writeheader()
    w.writerows(changed)
if "tier_certain" not in compiled[0]:
    print("tier-data-round: the rows carry no tier_certain column", file=sys.stderr)
    sys.exit(1)
print(f"tier-data-round: {len(changed)} of {len(loaded)} results changed, each from tier A to D "
      "and each flagged uncertain with the compiled tables")
PY
