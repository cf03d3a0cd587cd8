"""Shared fixtures: the source tree's examples and the `tovrel` command the
package is held against (TOVREL_CLI, else the usual build directories)."""
from __future__ import annotations

import json
import os
import random
import subprocess
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def _find_cli() -> Optional[Path]:
    named = os.environ.get("TOVREL_CLI")
    if named:
        return Path(named)
    for build in ("test", "release", "h"):
        candidate = ROOT / "build" / build / "cli" / "tovrel"
        if candidate.exists():
            return candidate
    return None


@pytest.fixture(scope="session")
def cli() -> Path:
    path = _find_cli()
    if path is None:
        pytest.fail("no tovrel command to compare with: set TOVREL_CLI to the built cli/tovrel")
    return path


def run_jsonl(cli: Path, *args: str, stdin: Optional[bytes] = None) -> List[Dict[str, Any]]:
    """The rows `tovrel group --format jsonl ARGS` writes, without file and line."""
    done = subprocess.run([str(cli), "group", "--format", "jsonl", "--quiet", *args],
                          input=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=False)
    assert done.returncode == 0, f"tovrel group {' '.join(args)} exited {done.returncode}"
    rows = []
    for line in done.stdout.splitlines():
        row = json.loads(line)
        row.pop("file", None)
        row.pop("line", None)
        rows.append(row)
    return rows


@pytest.fixture(scope="session")
def example_records() -> List[bytes]:
    return (EXAMPLES / "records.txt").read_bytes().splitlines()


def expected_tuple(row: Dict[str, Any]) -> Tuple[Any, ...]:
    """A JSON Lines row as the tuple of a result frame's columns."""
    return (row["status"], row.get("cmg"), row.get("motor_score"), row.get("cog_score"),
            row.get("age"), row.get("grouper_version"), row.get("program_version"),
            row.get("tier_certain"), row.get("message"),
            ";".join(w["code"] for w in row.get("warnings", [])))


def result_tuple(r: Any) -> Tuple[Any, ...]:
    """A tovrel.Result as the tuple of a result frame's columns."""
    return (r.status, r.cmg, r.motor_score, r.cog_score, r.age, r.grouper_version,
            r.program_version, r.tier_certain, r.message, ";".join(c for c, _ in r.warnings))


def frame_tuples(frame: Any) -> List[Tuple[Any, ...]]:
    """A result frame's rows as plain tuples (pandas' NA as None)."""
    import pandas as pd
    import tovrel
    out = []
    for row in frame[list(tovrel.COLUMNS)].itertuples(index=False, name=None):
        out.append(tuple(None if v is pd.NA or v is None else
                         (int(v) if hasattr(v, "dtype") and v.dtype.kind in "iu" else
                          bool(v) if hasattr(v, "dtype") and v.dtype.kind == "b" else v)
                         for v in row))
    return out


# Bytes a generated record may take in a changed position: digits, letters,
# blanks, a NUL and bytes past ASCII; never a line end, which would split it.
_BYTES = b"0123456789 0123456789    ABCDGIVWXYZ.-\x00\xe9\xff"


def generated_records(count: int, seed: int) -> List[bytes]:
    """Records made from the bundled ones: dates, codes, ratings and other
    positions changed, some cut short, some made longer."""
    base = (EXAMPLES / "records.txt").read_bytes().splitlines()
    # Positions the grouper reads: dates, impairment group, codes, ratings.
    hot = list(range(0, 11)) + list(range(656, 664)) + list(range(687, 695)) + \
        list(range(719, 728)) + list(range(753, 834)) + list(range(881, 1004)) + \
        list(range(1131, 1252)) + list(range(1461, 1615))
    rng = random.Random(seed)
    out = [base[0]]  # a plain first line: the command reads the file as records
    while len(out) < count:
        rec = bytearray(rng.choice(base))
        for _ in range(rng.randrange(0, 8)):
            rec[rng.choice(hot)] = rng.choice(_BYTES)
        shape = rng.random()
        if shape < 0.05:
            del rec[rng.randrange(0, 1700):]
        elif shape < 0.08:
            rec += bytes(rng.choice(b"AB 9") for _ in range(rng.randrange(1, 40)))
        out.append(bytes(rec))
    return out
