#!/usr/bin/python3
"""Speed of the Python package against the command and the C library.

usage: /usr/bin/python3 python/bench.py [--cli PATH] [--records N] [--jobs N] [--rounds N]

Run with the python of a venv where the wheel is installed (or with
PYTHONPATH set to an installed copy). Prints, each the best of --rounds runs:

- group_many on N records in memory against `tovrel group --jobs J FILE`
  on the same records in a file, at the same number of jobs, as records per
  second and their ratio (the goal is at least 0.8); and, for information,
  group_many with the file read and split in Python first;
- for information, group_frame on rows of items against
  `tovrel group --items` on the same rows as CSV;
- the cost of one tovrel.group call against one TOVREL call from C on the
  same records (a small C program compiled here against the same library),
  as nanoseconds per call and their ratio.
"""
from __future__ import annotations

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, List

# The installed package, not the source beside this script (it has no compiled part).
if sys.path and Path(sys.path[0]).resolve() == Path(__file__).resolve().parent:
    del sys.path[0]
import tovrel  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent

C_TIMER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "tovrel/tovrel.h"
/* usage: timer FILE CALLS: the nanoseconds of one TOVREL call, over CALLS
   calls cycling through the file's records. */
int main(int argc, char** argv) {
  FILE* f = fopen(argv[1], "rb");
  long calls = atol(argv[2]);
  static char line[4096];
  char** recs = NULL;
  size_t n = 0;
  while (f && fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    recs = realloc(recs, (n + 1) * sizeof *recs);
    recs[n++] = strdup(line);
  }
  if (n == 0) return 1;
  char cmg[6], motor[7], gv[5], pv[5];
  int code, cog, age;
  long sum = 0;
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (long i = 0; i < calls; ++i) sum += TOVREL(recs[i % n], cmg, &code, motor, &cog, &age, gv, pv);
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.1f %ld\n", ((b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec)) / calls, sum);
  return 0;
}
"""


def make_records(count: int, seed: int = 1) -> List[bytes]:
    """The bundled records with a few positions changed each: a mix of
    grouper versions, tiers and failed checks."""
    base = (ROOT / "examples" / "records.txt").read_bytes().splitlines()
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        rec = bytearray(rng.choice(base))
        for _ in range(rng.randrange(0, 6)):
            rec[rng.randrange(0, 1615)] = rng.choice(b"0123456789 ABCDEFV.")
        out.append(bytes(rec))
    return out


def best(rounds: int, run: Callable[[], None]) -> float:
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def find_cli() -> Path:
    for build in ("release", "test", "h"):
        candidate = ROOT / "build" / build / "cli" / "tovrel"
        if candidate.exists():
            return candidate
    sys.exit("no tovrel command found: pass --cli")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", type=Path)
    parser.add_argument("--records", type=int, default=200_000)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--items", type=int, default=100_000, help="rows of items")
    args = parser.parse_args()
    cli = args.cli or find_cli()
    records = make_records(args.records)
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "records.txt"
        path.write_bytes(b"\n".join(records) + b"\n")
        out = Path(tmp) / "out.csv"

        def command() -> None:
            with open(out, "wb") as sink:
                subprocess.run([str(cli), "group", "--quiet", "--jobs", str(args.jobs), str(path)],
                               stdout=sink, stderr=subprocess.DEVNULL, check=True)

        def in_memory() -> None:
            tovrel.group_many(records, jobs=args.jobs)

        def from_file() -> None:
            tovrel.group_many(path.read_bytes().splitlines(), jobs=args.jobs)

        t_cli = best(args.rounds, command)
        t_py = best(args.rounds, in_memory)
        t_file = best(args.rounds, from_file)
        n = len(records)
        print(f"records {n}, jobs {args.jobs}, best of {args.rounds}; library {tovrel.library_path()}")
        print(f"tovrel group FILE:              {n / t_cli:12.0f} records/s")
        print(f"group_many(list in memory):     {n / t_py:12.0f} records/s  ratio {t_cli / t_py:.2f}"
              " (goal >= 0.8)")
        print(f"group_many(file read in Python):{n / t_file:12.0f} records/s  ratio {t_cli / t_file:.2f}")

        # Items, for information: group_frame on a frame in memory against
        # `tovrel group --items` on the same rows as CSV.
        import pandas as pd
        base = pd.read_csv(ROOT / "examples" / "items.csv", dtype=str, keep_default_na=False)
        frame = pd.concat([base] * max(1, args.items // len(base)), ignore_index=True)
        items_csv = Path(tmp) / "items.csv"
        frame.to_csv(items_csv, index=False)

        def items_command() -> None:
            with open(out, "wb") as sink:
                subprocess.run([str(cli), "group", "--quiet", "--items", "--key", "id", "--jobs",
                                str(args.jobs), str(items_csv)],
                               stdout=sink, stderr=subprocess.DEVNULL, check=True)

        t_items_cli = best(args.rounds, items_command)
        t_items_py = best(args.rounds, lambda: tovrel.group_frame(frame, jobs=args.jobs))
        m = len(frame)
        print(f"tovrel group --items CSV:       {m / t_items_cli:12.0f} rows/s")
        print(f"group_frame(frame in memory):   {m / t_items_py:12.0f} rows/s  ratio "
              f"{t_items_cli / t_items_py:.2f}")

        # One call: Python against C, on the same records.
        sample = records[:10_000]
        (Path(tmp) / "sample.txt").write_bytes(b"\n".join(sample) + b"\n")
        timer = Path(tmp) / "timer"
        (Path(tmp) / "timer.c").write_text(C_TIMER)
        library = Path(tovrel.library_path()).resolve()
        subprocess.run(["cc", "-O2", "-I", str(ROOT / "libtovrel" / "include"), "-o", str(timer),
                        str(Path(tmp) / "timer.c"), str(library), f"-Wl,-rpath,{library.parent}"],
                       check=True)
        c_ns = min(float(subprocess.run([str(timer), str(Path(tmp) / "sample.txt"),
                                         str(args.calls)], stdout=subprocess.PIPE, check=True,
                                        text=True).stdout.split()[0])
                   for _ in range(args.rounds))
        group = tovrel.group
        cycle = (sample * (args.calls // len(sample) + 1))[:args.calls]

        def calls() -> None:
            for rec in cycle:
                group(rec)

        py_ns = best(args.rounds, calls) / args.calls * 1e9
        print(f"one call: TOVREL from C {c_ns:.0f} ns, tovrel.group {py_ns:.0f} ns, "
              f"ratio {py_ns / c_ns:.2f}")


if __name__ == "__main__":
    main()
