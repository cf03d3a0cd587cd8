"""XML documents, items, explain and the tier tables, held against the command."""
from __future__ import annotations

import json
import subprocess

import pandas as pd
import pytest

import tovrel
from conftest import EXAMPLES, expected_tuple, frame_tuples, result_tuple, run_jsonl

XML = sorted((EXAMPLES / "xml").glob("*.xml"))


def test_bundled_documents_match_the_command(cli):
    assert XML
    rows = run_jsonl(cli, "--xml", *map(str, XML))
    for path, row in zip(XML, rows):
        assert result_tuple(tovrel.group_xml_file(path)) == expected_tuple(row), path
        assert result_tuple(tovrel.group_xml(path.read_bytes())) == expected_tuple(row), path
        assert result_tuple(tovrel.group_xml(path.read_text())) == expected_tuple(row), path
        # Each document describes the record beside it.
        record = path.with_suffix(".txt").read_bytes().rstrip(b"\r\n")
        assert tovrel.group(record)[:7] == tovrel.group_xml_file(str(path))[:7]


@pytest.mark.parametrize("text", [b"", b"<bad", b"<ASSESSMENT><R40>1</R40>", b"<a>\x00</a>",
                                  b"<" * 2_000_000, "<ASSESSMENT>\u00e9</ASSESSMENT"])
def test_unreadable_documents_are_status_99(cli, tmp_path, text):
    r = tovrel.group_xml(text)
    assert r.status == 99 and r.message
    assert r.cmg is None and r.age is None
    path = tmp_path / "doc.xml"
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    assert tovrel.group_xml_file(path).status == 99


@pytest.mark.parametrize("name, error", [
    (lambda d: d / "missing.xml", FileNotFoundError),
    (lambda d: d, IsADirectoryError),
    (lambda d: "a\0b.xml", ValueError),
    (lambda d: 3, TypeError),
])
def test_files_that_cannot_be_opened_raise(tmp_path, name, error):
    for call in (tovrel.group_xml_file, lambda p: tovrel.explain(p, form="xml_file")):
        with pytest.raises(error):
            call(name(tmp_path))


def _items_rows():
    return pd.read_csv(EXAMPLES / "items.csv", dtype=str, keep_default_na=False)


def test_items_match_the_command(cli):
    rows = run_jsonl(cli, "--items", "--key", "id", str(EXAMPLES / "items.csv"))
    frame = _items_rows()
    assert len(rows) == len(frame)
    for (_, item_row), row in zip(frame.iterrows(), rows):
        items = {k: v for k, v in item_row.items() if k != "id"}
        assert result_tuple(tovrel.group_items(items)) == expected_tuple(row)
    grouped = tovrel.group_frame(frame, jobs=2)
    assert list(grouped["id"]) == [r["id"] for r in rows]
    assert frame_tuples(grouped) == [expected_tuple(r) for r in rows]
    # Items are the records cut into fields: the same results.
    records = (EXAMPLES / "records.txt").read_bytes().splitlines()
    assert frame_tuples(grouped) == frame_tuples(tovrel.group_many(records))


def test_group_frame_keeps_index_and_keys_and_reports_other_columns():
    frame = _items_rows()
    frame.index = pd.Index([f"row{i}" for i in range(len(frame))], name="rid")
    frame["note"] = "x"
    plain = tovrel.group_frame(frame)
    assert list(plain.index) == list(frame.index) and plain.index.name == "rid"
    assert list(plain.columns) == ["id", "note", *tovrel.COLUMNS]
    assert not plain["warnings"].str.contains("unknown_item").any()
    named = tovrel.group_frame(frame, keys=["id"])
    assert list(named.columns) == ["id", *tovrel.COLUMNS]
    assert named["warnings"].str.contains("unknown_item").all()
    cols = list(tovrel.COLUMNS[:7])
    pd.testing.assert_frame_equal(named[cols], plain[cols])
    # Repeated index labels are kept as they are, row by row.
    repeated = frame.set_index(pd.Index(["same"] * len(frame)))
    again = tovrel.group_frame(repeated)
    assert list(again.index) == ["same"] * len(frame)
    pd.testing.assert_frame_equal(again.reset_index(drop=True), plain.reset_index(drop=True))
    # Names match without regard to case.
    lower = _items_rows().rename(columns=str.lower)
    pd.testing.assert_frame_equal(tovrel.group_frame(lower)[cols].reset_index(drop=True),
                                  plain[cols].reset_index(drop=True))


def test_group_frame_without_item_columns_groups_empty_assessments():
    frame = pd.DataFrame({"id": ["a", "b", "c"], "note": ["x", None, "z"]}, index=[5, 5, 9])
    got = tovrel.group_frame(frame)
    assert list(got.index) == [5, 5, 9] and list(got["id"]) == ["a", "b", "c"]
    assert frame_tuples(got) == [result_tuple(tovrel.group_items({}))] * 3
    assert len(tovrel.group_frame(frame.iloc[:0])) == 0


def test_group_frame_missing_values_leave_items_out():
    frame = _items_rows().drop(columns=["id"])
    with_gaps = frame.copy().astype(object)
    blank_cols = [c for c in frame.columns if (frame[c].str.strip() == "").all()]
    assert blank_cols
    for c in blank_cols:
        with_gaps[c] = [None, float("nan"), pd.NA] * (len(frame) // 3) + [None] * (len(frame) % 3)
    pd.testing.assert_frame_equal(tovrel.group_frame(with_gaps), tovrel.group_frame(frame))


@pytest.mark.parametrize("frame, kwargs, error", [
    (pd.DataFrame({"R40": [20130420]}), {}, TypeError),
    (pd.DataFrame({"R40": [2013.5]}), {}, TypeError),
    (pd.DataFrame({"R40": ["20130420"], "status": ["x"]}), {}, ValueError),
    (pd.DataFrame({"R40": ["20130420"]}), {"keys": ["nope"]}, ValueError),
    (pd.DataFrame([["1", "2"]], columns=["R40", "R40"]), {}, ValueError),
    (pd.DataFrame({"R40": [b"\xff"]}), {}, ValueError),
    (pd.DataFrame({"R40": [object()]}), {}, TypeError),
    ([{"R40": "1"}], {}, TypeError),
])
def test_group_frame_refuses_what_it_cannot_read(frame, kwargs, error):
    with pytest.raises(error):
        tovrel.group_frame(frame, **kwargs)


@pytest.mark.parametrize("items, error", [
    ({"R40": 20130420}, TypeError), ({1: "x"}, TypeError), (["R40"], TypeError),
])
def test_group_items_refuses_wrong_types(items, error):
    with pytest.raises(error):
        tovrel.group_items(items)


@pytest.mark.parametrize("value", ["\udcff", "a\ud800b", b"\xff"])
def test_items_that_cannot_be_utf8_raise_alike(value):
    # One reading of items for a mapping, a frame's row and explain.
    with pytest.raises(ValueError):
        tovrel.group_items({"R40": value})
    with pytest.raises(ValueError):
        tovrel.explain({"R40": value}, form="items")
    with pytest.raises(ValueError):
        tovrel.group_frame(pd.DataFrame({"R40": [value]}, dtype=object))


def test_unreadable_items_and_unknown_names():
    r = tovrel.group_items({"NOT_AN_ITEM": "1", "R40": None})
    assert ("unknown_item" in [c for c, _ in r.warnings]) and r.status == 1
    assert tovrel.is_item("r40") and tovrel.is_item("R40") and not tovrel.is_item("id")


def _explain_command(cli, *args):
    done = subprocess.run([str(cli), "explain", "--format", "json", *args],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    out = []
    for line in done.stdout.splitlines():
        obj = json.loads(line)
        obj.pop("file", None)
        obj.pop("line", None)
        out.append(obj)
    return out


def test_explain_matches_the_command(cli):
    records = (EXAMPLES / "records.txt").read_bytes().splitlines()
    expected = _explain_command(cli, str(EXAMPLES / "records.txt"))
    assert [tovrel.explain(r) for r in records] == expected
    docs = _explain_command(cli, "--xml", *map(str, XML))
    assert [tovrel.explain(p, form="xml_file") for p in XML] == docs
    assert [tovrel.explain(p.read_bytes(), form="xml") for p in XML] == docs
    items = _items_rows().drop(columns=["id"])
    explained = tovrel.explain(dict(items.iloc[0]), form="items")
    assert explained["result"] == expected[0]["result"]
    with pytest.raises(ValueError):
        tovrel.explain(records[0], form="csv")


def test_tables_match_the_command(cli):
    got = tovrel.tables()
    assert got and all({"table", "kind", "rows", "complete"} <= set(t) for t in got)
    listing = subprocess.run([str(cli), "tables"], stdout=subprocess.PIPE, check=True).stdout
    for table in got:
        assert table["table"].encode() in listing


def test_group_frame_reads_each_row_as_group_items():
    # Values that JSON must escape, text past ASCII, and missing cells: each
    # row of the frame is the mapping group_items takes.
    base = dict(_items_rows().drop(columns=["id"]).iloc[0])
    odd = ['"', "\\", "\x01", "\x00", "caf\u00e9", "\u20ac1", " ", "", None, "a\nb"]
    rows = []
    for i, value in enumerate(odd):
        for name in ("R24A", "ASMT_SYS_CD", "R39AA", "R21A"):
            row = dict(base)
            row[name] = value
            row["extra"] = value if i % 2 else None
            rows.append(row)
    frame = pd.DataFrame(rows, dtype=object)
    got = frame_tuples(tovrel.group_frame(frame, keys=[], jobs=3))
    assert got == [result_tuple(tovrel.group_items(r)) for r in rows]
    texts = frame.astype("string")
    assert frame_tuples(tovrel.group_frame(texts, keys=[], jobs=1)) == got
