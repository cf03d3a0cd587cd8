"""Records through group and group_many, held against `tovrel group`."""
from __future__ import annotations

import threading
from pathlib import Path
from typing import List

import numpy as np
import pandas as pd
import pytest

import tovrel
from conftest import (EXAMPLES, expected_tuple, frame_tuples, generated_records, result_tuple,
                      run_jsonl)


@pytest.fixture(scope="module")
def generated() -> List[bytes]:
    return generated_records(10_000, seed=20261213)


@pytest.fixture(scope="module")
def generated_expected(cli, generated, tmp_path_factory):
    path: Path = tmp_path_factory.mktemp("records") / "generated.txt"
    path.write_bytes(b"\n".join(generated) + b"\n")
    rows = run_jsonl(cli, str(path))
    assert len(rows) == len(generated)
    return rows


def test_examples_match_the_command(cli, example_records):
    rows = run_jsonl(cli, str(EXAMPLES / "records.txt"))
    expected = [expected_tuple(r) for r in rows]
    assert [result_tuple(tovrel.group(r)) for r in example_records] == expected
    assert frame_tuples(tovrel.group_many(example_records)) == expected
    # Warnings carry their text as the command writes it.
    for rec, row in zip(example_records, rows):
        assert tovrel.group(rec).warnings == tuple((w["code"], w["text"])
                                                   for w in row.get("warnings", []))


def test_generated_records_match_the_command(generated, generated_expected):
    expected = [expected_tuple(r) for r in generated_expected]
    got = frame_tuples(tovrel.group_many(generated, jobs=4))
    assert len(got) == len(expected)
    mismatches = [(i, g, e) for i, (g, e) in enumerate(zip(got, expected)) if g != e]
    assert not mismatches, f"{len(mismatches)} rows differ, first: {mismatches[:3]}"
    # One at a time gives the same rows, warnings with their text included.
    for rec, row, want in zip(generated[:2000], generated_expected[:2000], expected):
        r = tovrel.group(rec)
        assert result_tuple(r) == want
        assert r.warnings == tuple((w["code"], w["text"]) for w in row.get("warnings", []))


# A NUL within the record and text after it past the record's length: both
# the command and the library tell that it holds a NUL and is too long.
def test_nul_in_a_long_line(cli, tmp_path):
    record = (EXAMPLES / "records.txt").read_bytes().splitlines()[0][:100] + b"\0" + b"x" * 3000
    path = tmp_path / "nul.txt"
    path.write_bytes(record + b"\n")
    row = run_jsonl(cli, str(path))[0]
    assert result_tuple(tovrel.group(record)) == expected_tuple(row)


def test_jobs_do_not_change_the_rows(generated):
    one = tovrel.group_many(generated, jobs=1)
    four = tovrel.group_many(generated, jobs=4)
    pd.testing.assert_frame_equal(one, four)
    pd.testing.assert_frame_equal(one, tovrel.group_many(generated))


def test_every_input_shape_gives_the_same_frame(generated):
    records = generated[:5000]
    ref = tovrel.group_many(records, jobs=2)
    as_str = [r.decode("utf-8", "surrogateescape") for r in records]
    index = pd.Index([f"id{i}" for i in range(len(records))])
    shapes = {
        "tuple": tuple(records),
        "str": as_str,
        "numpy object": np.array(records, dtype=object),
        "generator": (r for r in records),
    }
    for name, shape in shapes.items():
        got = tovrel.group_many(shape, jobs=2)
        pd.testing.assert_frame_equal(got, ref, obj=name)
    # numpy's fixed-width strings cannot hold trailing NULs: its records are
    # those without them.
    stripped = tovrel.group_many([r.rstrip(b"\0") for r in records], jobs=2)
    pd.testing.assert_frame_equal(tovrel.group_many(np.array(records), jobs=2), stripped)
    pd.testing.assert_frame_equal(tovrel.group_many(np.array(as_str), jobs=2), stripped)
    series = tovrel.group_many(pd.Series(records, index=index), jobs=2)
    assert list(series.index) == list(index)
    pd.testing.assert_frame_equal(series.reset_index(drop=True), ref)
    repeated = tovrel.group_many(pd.Series(records, index=[7] * len(records)), jobs=2)
    assert list(repeated.index) == [7] * len(records)
    series_s = tovrel.group_many(pd.Series(np.array(records), index=index), jobs=2)
    pd.testing.assert_frame_equal(series_s.reset_index(drop=True), stripped)


def test_numpy_fixed_width_padding_is_not_read():
    # A shorter record in an "S" array is padded with NULs up to the longest;
    # it must be grouped as the record itself, warnings included: short, with
    # a NUL inside, or padded past a record's length beside a long one.
    full = (EXAMPLES / "records.txt").read_bytes().splitlines()[0]
    records = [full, full[:1000], full[:100] + b"\0x", full[:2000] + b"\0", full + b"AB" * 30]
    arr = np.array(records)
    assert arr.dtype.itemsize == len(records[-1])
    stripped = [r.rstrip(b"\0") for r in records]
    assert frame_tuples(tovrel.group_many(arr)) == frame_tuples(tovrel.group_many(stripped))
    warned = tovrel.group_many(stripped)["warnings"]
    assert list(warned) == ["", "short_record", "short_record;nul_in_record", "",
                            "long_record"]


def test_group_many_matches_group(generated):
    records = generated[:3000]
    frame = tovrel.group_many(records, jobs=3)
    assert frame_tuples(frame) == [result_tuple(tovrel.group(r)) for r in records]


def test_missing_records_are_blank_records():
    blank = result_tuple(tovrel.group(b""))
    assert blank[0] == 1
    frame = tovrel.group_many([None, float("nan"), pd.NA, b""])
    assert frame_tuples(frame) == [blank] * 4
    assert frame_tuples(tovrel.group_many(pd.Series([None, "x"]))) == [
        blank, result_tuple(tovrel.group("x"))]


@pytest.mark.parametrize("record", [
    b"", b"IRF-PAI", b"\x00" * 3000, b"\xff" * 2785, b"IRF-PAI   1" + b"\x00garbage" * 400,
    "IRF-PAI   1 caf\u00e9", "bad \udcff surrogate", b"x" * 100_000,
])
def test_bad_records_are_statuses_not_exceptions(record):
    r = tovrel.group(record)
    assert r.status in (1, 2, 3, 5, 6, 7, 9)
    assert r.cmg == "     "
    assert frame_tuples(tovrel.group_many([record])) == [result_tuple(r)]


def test_str_is_read_as_utf8_and_surrogates_as_their_bytes():
    raw = (EXAMPLES / "records.txt").read_bytes()
    rec = bytearray(raw.splitlines()[0])
    rec[1700:1702] = b"\xc3\xa9"  # past what the grouper reads: result unchanged, length kept
    text = bytes(rec).decode("utf-8")
    assert tovrel.group(text) == tovrel.group(bytes(rec))
    odd = bytes(rec[:1700]) + b"\xff"
    assert tovrel.group(odd.decode("utf-8", "surrogateescape")) == tovrel.group(odd)


@pytest.mark.parametrize("call, arg, error", [
    (tovrel.group, 42, TypeError),
    (tovrel.group, None, TypeError),
    (tovrel.group, [b"x"], TypeError),
    (tovrel.group_many, b"one record", TypeError),
    (tovrel.group_many, "one record", TypeError),
    (tovrel.group_many, 5, TypeError),
    (tovrel.group_many, {"a": b"x"}, TypeError),
    (tovrel.group_many, [b"x", 3], TypeError),
    (tovrel.group_many, [b"x", [b"y"]], TypeError),
    (tovrel.group_many, np.zeros(3), TypeError),
    (tovrel.group_many, np.array([[b"x"]]), ValueError),
    (tovrel.group_many, pd.DataFrame({"a": [b"x"]}), TypeError),
])
def test_wrong_types_raise(call, arg, error):
    with pytest.raises(error):
        call(arg)


@pytest.mark.parametrize("jobs, error", [(0, ValueError), (-2, ValueError), ("2", TypeError),
                                         (True, TypeError), (1.5, TypeError)])
def test_bad_jobs_raise(jobs, error):
    with pytest.raises(error):
        tovrel.group_many([b"x"], jobs=jobs)


def test_more_jobs_than_threads_is_no_error():
    # The helper starts no more threads than it has chunks of work for.
    records = [b"x", None]
    ref = tovrel.group_many(records, jobs=1)
    pd.testing.assert_frame_equal(tovrel.group_many(records, jobs=2**40), ref)
    frame = pd.DataFrame({"R40": ["20130420", None]})
    pd.testing.assert_frame_equal(tovrel.group_frame(frame, jobs=2**40),
                                  tovrel.group_frame(frame, jobs=1))


def test_python_threads_group_alike(generated):
    records = generated[:4000]
    ref = tovrel.group_many(records, jobs=1)
    singles = [tovrel.group(r) for r in records[:500]]
    failures: List[str] = []

    def work(k: int) -> None:
        for _ in range(3):
            got = tovrel.group_many(records, jobs=2)
            if not got.equals(ref):
                failures.append(f"thread {k}: group_many differs")
            if [tovrel.group(r) for r in records[:500]] != singles:
                failures.append(f"thread {k}: group differs")

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


def test_empty_inputs_give_empty_frames():
    for empty in ([], np.array([], dtype="S10"), pd.Series([], dtype=object)):
        frame = tovrel.group_many(empty)
        assert list(frame.columns) == list(tovrel.COLUMNS)
        assert len(frame) == 0
