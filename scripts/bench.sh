#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them, and prints each speed goal
# against the ratio measured in this run. Absolute times differ between
# machines, so only ratios of figures taken in the same run are reported.
#
#   scripts/bench.sh                 all goals (3 to 6 minutes on 2 cores)
#   BENCH_ROUNDS=1 BENCH_MIN_TIME=0.2 scripts/bench.sh a quicker, noisier run
#   BENCH_RECORDS=50000 scripts/bench.sh               a smaller batch file
#
# Exits 0 whether or not the goals are met; the table says which are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=build/bench
rounds="${BENCH_ROUNDS:-3}"
reps="${BENCH_REPS:-3}"
min_time="${BENCH_MIN_TIME:-0.5}"
records="${BENCH_RECORDS:-200000}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVREL_BUILD_TESTS=OFF \
  -DTOVREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" \
  --target tovrel_bench tovrel_bench_padded make_records tovrel >/dev/null

bench_args=(--benchmark_repetitions="$reps" --benchmark_display_aggregates_only=true
            --benchmark_min_time="$min_time" --benchmark_format=console
            --benchmark_enable_random_interleaving=true)
# Held and padded runs take turns, so that both meet the same spells of
# load from other work on the machine.
rm -f "$build"/held-*.json "$build"/padded-*.json
for round in $(seq "$rounds"); do
  echo "== round $round of $rounds: held tier tables" >&2
  "$build/bench/tovrel_bench" "${bench_args[@]}" \
    --benchmark_out="$build/held-$round.json" --benchmark_out_format=json >&2
  echo "== round $round of $rounds: tier tables padded to their published sizes" >&2
  "$build/bench/tovrel_bench_padded" "${bench_args[@]}" \
    --benchmark_out="$build/padded-$round.json" --benchmark_out_format=json >&2
done

# The batch: a generated file, grouped to a file, against counting its lines.
file="$build/records-$records.txt"
trap 'rm -f "$file" "$build/group.out"' EXIT
echo "== batch: $records generated records" >&2
"$build/bench/make_records" "$records" >"$file"

python3 - "$build" "$file" "$((rounds * reps))" <<'EOF'
import glob
import json
import os
import subprocess
import sys
import time

build, records, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])

# XML documents per second over floor records per second, as this script
# measured them (best of 5, four runs) before any work on speed; the XML goal
# is twice this. Taken on a loaded 2-core machine, where the floor runs
# slower than on a quiet one, so it errs on the strict side.
XML_BASELINE = 0.0078


# The best repetition of each benchmark: on a shared machine other work only
# ever slows a run down, and the memory-bound floor suffers most from it.
def best(pattern):
    out = {}
    for path in glob.glob(pattern):
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate":
                continue
            name = b.get("run_name", b["name"])
            out[name] = max(out.get(name, 0), b["items_per_second"])
    return out


def timed(cmd, stdout):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


held = best(os.path.join(build, "held-*.json"))
padded = best(os.path.join(build, "padded-*.json"))

tovrel = os.path.join(build, "cli", "tovrel")
out_path = os.path.join(build, "group.out")
timed(["wc", "-l", records], subprocess.DEVNULL)  # the file into the page cache
wc_times, group_times = [], []
for _ in range(5):
    wc_times.append(timed(["wc", "-l", records], subprocess.DEVNULL))
    with open(out_path, "wb") as out:
        group_times.append(timed([tovrel, "group", records], out))
batch = min(group_times) / min(wc_times)

floor = held["BM_Floor"]
rows = [
    ("1", "core: TOVREL mix / floor", ">= 0.333", held["BM_TovrelMix"] / floor,
     held["BM_TovrelMix"] / floor >= 1 / 3),
    ("1", "core: TOVREL worst case / floor", ">= 0.200", held["BM_TovrelNoMatch"] / floor,
     held["BM_TovrelNoMatch"] / floor >= 1 / 5),
    ("2", "padded: TierStep / TierStepScan, worst case", ">= 50",
     padded["BM_TierStepNoMatch"] / padded["BM_TierStepScanNoMatch"],
     padded["BM_TierStepNoMatch"] / padded["BM_TierStepScanNoMatch"] >= 50),
    ("2", "padded: TOVREL mix slowdown vs held", "< 0.10",
     held["BM_TovrelMix"] / padded["BM_TovrelMix"] - 1,
     held["BM_TovrelMix"] / padded["BM_TovrelMix"] - 1 < 0.10),
    ("3", "batch: tovrel group time / wc -l time", "<= 3", batch, batch <= 3),
    ("5", "loaded tables: TOVREL mix slowdown", "< 0.05",
     padded["BM_TovrelMix"] / padded["BM_TovrelMixLoaded"] - 1,
     padded["BM_TovrelMix"] / padded["BM_TovrelMixLoaded"] - 1 < 0.05),
    ("5", "loaded tables: TierStep worst case slowdown", "< 0.05",
     padded["BM_TierStepNoMatch"] / padded["BM_TierStepNoMatchLoaded"] - 1,
     padded["BM_TierStepNoMatch"] / padded["BM_TierStepNoMatchLoaded"] - 1 < 0.05),
    ("4", "XML: (docs/s / floor) / baseline", ">= 2",
     held["BM_TovrelXml"] / floor / XML_BASELINE,
     held["BM_TovrelXml"] / floor / XML_BASELINE >= 2),
]
info = [
    ("held: TierStep / TierStepScan, worst case",
     held["BM_TierStepNoMatch"] / held["BM_TierStepScanNoMatch"]),
    ("padded: TOVREL worst case slowdown vs held",
     held["BM_TovrelNoMatch"] / padded["BM_TovrelNoMatch"] - 1),
    ("XML docs/s / floor (baseline %.4f)" % XML_BASELINE, held["BM_TovrelXml"] / floor),
]

print()
print("%-2s %-46s %-9s %-9s %s" % ("#", "goal", "target", "measured", "met"))
for number, name, target, value, met in rows:
    print("%-2s %-46s %-9s %-9.4g %s" % (number, name, target, value, "yes" if met else "NO"))
print()
for name, value in info:
    print(("   %-46s %-9s %.4g" % (name, "", value)).rstrip())
print()
print("best of %d repetitions (CPU time); batch: best of %d runs on %s" %
      (reps, len(group_times), os.path.basename(records)))
EOF
