"""The grouping calls; tovrel/__init__.py documents them."""

import json
import os
from typing import (Any, Dict, Hashable, Iterable, List, Mapping, NamedTuple, Optional, Sequence,
                    Tuple, Union)

import numpy as np
import pandas as pd

from . import _lib, _native

Record = Union[bytes, str]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The columns of group_many and group_frame, in the order of a JSON Lines row.
COLUMNS = ("status", "cmg", "motor_score", "cog_score", "age", "grouper_version",
           "program_version", "tier_certain", "message", "warnings")

# Objects that stand for a missing value in pandas columns.
_MISSING = (pd.NA, pd.NaT)


class Result(NamedTuple):
    """One assessment's result: the fields of a `tovrel group --format jsonl`
    row, its warnings and whether its tier is certain.

    status: 0 grouped; 1, 2, 3, 5, 6, 7 or 9 the check the assessment failed;
        99 an XML document or items that could not be read (`message` says why;
        the other outputs are then None).
    cmg: tier letter and CMG, e.g. "B0105" (five blanks after a failed check).
    motor_score: as the grouper writes it, e.g. "34.8" or " 0.0".
    warnings: (code, text) pairs, e.g. ("tier_uncertain", ...); a warning never
        changes the result.
    tier_certain: True when the tier is certain, False when it may be D once
        the published comorbidity tier list is loaded (an "A" with a code that
        no table of the version holds), None when there is no tier.
    """

    status: int
    cmg: Optional[str]
    motor_score: Optional[str]
    cog_score: Optional[int]
    age: Optional[int]
    grouper_version: Optional[str]
    program_version: Optional[str]
    tier_certain: Optional[bool]
    message: Optional[str]
    warnings: Tuple[Tuple[str, str], ...]


_warnings_cache: Dict[int, Tuple[Tuple[str, str], ...]] = {}


def _warnings(mask: int) -> Tuple[Tuple[str, str], ...]:
    found = _warnings_cache.get(mask)
    if found is None:
        bits = _lib.get().warning_bits
        found = tuple(bits.get(1 << s, ("warning_bit_%d" % s, "")) for s in range(32)
                      if mask & (1 << s))
        _warnings_cache[mask] = found
    return found


def _record_bytes(record: object, what: str = "record") -> bytes:
    if isinstance(record, bytes):
        return record
    if isinstance(record, str):
        return record.encode("utf-8", "surrogateescape")
    if isinstance(record, (bytearray, memoryview)):
        return bytes(record)
    raise TypeError(f"a {what} is bytes or str, not {type(record).__name__}")


def group(record: Record) -> Result:
    """Groups one fixed-width record (bytes, or str taken as UTF-8).

    A record is read as `tovrel group` reads a line: it ends at its first NUL,
    a shorter one reads as blank after its end, and a longer one is grouped on
    its first 2785 characters (each with a warning). A bad record gives a
    status, never an exception.

    >>> tovrel.group(open("examples/records.txt", "rb").readline().rstrip(b"\\n")).cmg
    'B0105'
    """
    if type(record) is not bytes:
        record = _record_bytes(record)
    result = _native.group_one(_batch_call or _load_batch_call(), record)  # type: ignore[arg-type]
    if any(code == "code_form" for code, _ in result.warnings):
        # The library names each such code; warning bits cannot carry that.
        return _group_json(_lib.FORM_RECORD, record)  # type: ignore[arg-type]
    return result


_batch_call: Optional[int] = None


def _load_batch_call() -> Optional[int]:
    global _batch_call
    _batch_call = _lib.get().batch_checked
    return _batch_call


_native.setup(Result, _warnings)


def _from_json(row: Mapping[str, Any]) -> Result:
    return Result(row["status"], row.get("cmg"), row.get("motor_score"), row.get("cog_score"),
                  row.get("age"), row.get("grouper_version"), row.get("program_version"),
                  row.get("tier_certain"), row.get("message"),
                  tuple((w["code"], w["text"]) for w in row.get("warnings", ())))


def _group_json(form: int, data: bytes) -> Result:
    lib = _lib.get()
    text = lib.sized_json(lib.cdll.TOVREL_GROUP_JSON, form, data, len(data))
    return _from_json(json.loads(text))


def group_xml(text: Union[str, bytes]) -> Result:
    """Groups an XML assessment given as its text (str is taken as UTF-8).

    A document that cannot be read gives status 99 with the reason in
    `message`, never an exception.
    """
    return _group_json(_lib.FORM_XML, _record_bytes(text, "document"))


def _file_name(path: PathLike) -> bytes:
    """The name of a file that can be opened; OSError with the system's
    reason when it cannot."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"a file name is str, bytes or a path, not {type(path).__name__}")
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("a file name holds a NUL byte")
    with open(name, "rb"):
        pass
    return name


def group_xml_file(path: PathLike) -> Result:
    """Groups the XML assessment in a file, read as `tovrel group --xml` reads
    it (CR LF made LF). A file that cannot be opened raises OSError; a document
    that cannot be used gives status 99 with the reason in `message`.
    """
    return _group_json(_lib.FORM_XML_FILE, _file_name(path))


def _items_text(call: int, items: Mapping[str, object]) -> str:
    """The text a JSON call of the library (its address) gives for items, read
    as group_frame reads one row of them."""
    if not isinstance(items, Mapping):
        raise TypeError(f"items are a mapping of item name to text, not {type(items).__name__}")
    names = list(items)
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"an item name is str, not {type(name).__name__}")
    return _native.items_batch(call, names, [[v] for v in items.values()], 1, 1, _MISSING)[0]


def group_items(items: Mapping[str, Optional[str]]) -> Result:
    """Groups an assessment given as items: a mapping of item name to text,
    e.g. {"R40": "20130420", "R21A": "  01.2", ...}.

    Names match without regard to case; a name that is no item is reported as
    an "unknown_item" warning; None (or NaN) leaves an item out. Values must
    be text: a number would lose the leading zero of "04".
    """
    return _from_json(json.loads(_items_text(_lib.get().group_json, items)))


_FORMS = {"record": _lib.FORM_RECORD, "xml": _lib.FORM_XML, "items": _lib.FORM_ITEMS,
          "xml_file": _lib.FORM_XML_FILE}


def explain(assessment: Union[Record, Mapping[str, Optional[str]], PathLike],
            form: str = "record") -> Dict[str, Any]:
    """How an assessment is grouped: the object of `tovrel explain --format
    json` without "file" and "line" ("result", "steps", "cmg_row", "tier").

    form: "record" (bytes or str), "xml" (document text), "xml_file" (a file
    name) or "items" (a mapping of item name to text).
    """
    if form not in _FORMS:
        raise ValueError(f"form is one of {', '.join(sorted(_FORMS))}, not {form!r}")
    lib = _lib.get()
    if form == "items":
        return json.loads(_items_text(lib.explain_json, assessment))  # type: ignore[arg-type]
    if form == "xml_file":
        data = _file_name(assessment)  # type: ignore[arg-type]
    else:
        data = _record_bytes(assessment, "document" if form == "xml" else "record")
    return json.loads(lib.sized_json(lib.cdll.TOVREL_EXPLAIN_JSON, _FORMS[form], data, len(data)))


def tables() -> List[Dict[str, Any]]:
    """The comorbidity tier tables as `tovrel tables` reports them: one dict
    per table with table, kind, versions, source, rows, published_rows,
    complete, fingerprint and problem."""
    lib = _lib.get()
    return json.loads(lib.sized_json(lib.cdll.TOVREL_TABLES_JSON))


def _jobs(jobs: Optional[int]) -> int:
    if jobs is None:
        try:
            return max(1, len(os.sched_getaffinity(0)))
        except (AttributeError, OSError):
            return os.cpu_count() or 1
    if isinstance(jobs, bool) or not isinstance(jobs, (int, np.integer)):
        raise TypeError(f"jobs is an int or None, not {type(jobs).__name__}")
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
    # The helper takes a C int and starts no more threads than it has work for.
    return min(int(jobs), 2**31 - 1)


def _text_column(values: List[str]) -> np.ndarray:
    column = np.empty(len(values), dtype=object)
    column[:] = values
    return column


def _warnings_column(masks: np.ndarray) -> np.ndarray:
    """Each row's warning codes joined by ";" ("" for none), as the CSV rows
    of `tovrel group` write them."""
    if not masks.any():
        return np.full(len(masks), "", dtype=object)
    unique, inverse = np.unique(masks, return_inverse=True)
    texts = np.array([";".join(code for code, _ in _warnings(int(m))) for m in unique],
                     dtype=object)
    return texts[inverse]


def _frame(columns: Tuple[Any, ...], index: Optional[pd.Index]) -> pd.DataFrame:
    status, cmg, motor, cog, age, grouper, program, masks, tier = columns
    n = len(cmg)
    tier_codes = np.frombuffer(tier, dtype=np.int8)
    no_mask = np.zeros(n, dtype=bool)
    data = {
        "status": np.frombuffer(status, dtype=np.int32).copy(),
        "cmg": _text_column(cmg),
        "motor_score": _text_column(motor),
        "cog_score": pd.arrays.IntegerArray(np.frombuffer(cog, dtype=np.int32).copy(), no_mask),
        "age": pd.arrays.IntegerArray(np.frombuffer(age, dtype=np.int32).copy(), no_mask.copy()),
        "grouper_version": _text_column(grouper),
        "program_version": _text_column(program),
        "tier_certain": pd.arrays.BooleanArray(tier_codes == 1, tier_codes < 0),
        "message": np.full(n, None, dtype=object),
        "warnings": _warnings_column(np.frombuffer(masks, dtype=np.uint32)),
    }
    return pd.DataFrame(data, index=index if index is not None else pd.RangeIndex(n), copy=False)


def _fixed_width(values: np.ndarray, jobs: int) -> Tuple[Any, ...]:
    """The columns of a numpy "S" array's records, read in place."""
    if values.dtype.itemsize == 0:
        values = values.astype("S1")
    return _native.batch_fixed(_lib.get().batch_fixed_checked, np.ascontiguousarray(values),
                               values.dtype.itemsize, jobs)


def group_many(records: Union[Sequence[Record], "pd.Series[Any]", np.ndarray],
               jobs: Optional[int] = None) -> pd.DataFrame:
    """Groups many fixed-width records at once: a list or tuple, a pandas
    Series or a numpy array of bytes or str (a numpy "S" array is read in
    place; numpy's fixed-width strings drop trailing NULs, so its records are
    those without them). Returns a DataFrame with one row per record, in
    order (a Series' index is kept), and the columns status, cmg,
    motor_score, cog_score, age, grouper_version, program_version,
    tier_certain, message and warnings (codes joined by ";").

    The records are grouped in the library on `jobs` threads (default: one per
    core; small inputs use one) with the GIL released; the result is the same
    whatever the number. A missing record (None, NaN, pd.NA) is grouped as a
    blank one (status 1).
    """
    n_jobs = _jobs(jobs)
    lib = _lib.get()
    index: Optional[pd.Index] = None
    if isinstance(records, (str, bytes, bytearray, memoryview)):
        raise TypeError("group_many takes a list of records; group() takes one")
    if isinstance(records, pd.DataFrame):
        raise TypeError("group_many takes records; group_frame() takes a DataFrame of items")
    if isinstance(records, pd.Series):
        index = records.index
        values = records.to_numpy()
        if values.dtype.kind == "S":
            return _frame(_fixed_width(values, n_jobs), index)
        return _frame(_native.batch(lib.batch_checked, values.tolist(), n_jobs, _MISSING), index)
    if isinstance(records, np.ndarray):
        if records.ndim != 1:
            raise ValueError(f"records must be a one-dimensional array, not {records.ndim}-dimensional")
        if records.dtype.kind == "S":
            return _frame(_fixed_width(records, n_jobs), None)
        if records.dtype.kind not in "UO":
            raise TypeError(f"records are bytes or str, not an array of {records.dtype}")
        return _frame(_native.batch(lib.batch_checked, records.tolist(), n_jobs, _MISSING), None)
    if isinstance(records, Mapping) or not isinstance(records, Iterable):
        raise TypeError(f"records are a list, a Series or an array, not {type(records).__name__}")
    return _frame(_native.batch(lib.batch_checked, records, n_jobs, _MISSING), None)


_item_names: Dict[str, bool] = {}


def is_item(name: str) -> bool:
    """True when `name` is an item name (without regard to case), as the
    library reads items."""
    known = _item_names.get(name)
    if known is None:
        result = group_items({name: ""})
        known = not any(code == "unknown_item" for code, _ in result.warnings)
        _item_names[name] = known
    return known


def split_columns(columns: Sequence[Hashable],
                  keys: Optional[Sequence[Hashable]]) -> Tuple[List[Hashable], List[str]]:
    """(key columns, item columns) of a frame's columns: with `keys` given,
    those are the keys and every other column is an item; without, the columns
    named after items are the items and the others the keys."""
    names = list(columns)
    if len(set(names)) != len(names):
        raise ValueError("the frame has columns of the same name")
    if keys is None:
        key_columns = [c for c in names if not (isinstance(c, str) and is_item(c))]
    else:
        if isinstance(keys, (str, bytes)) or not isinstance(keys, Iterable):
            keys = [keys]  # type: ignore[list-item]
        key_columns = list(keys)
        missing = [k for k in key_columns if k not in names]
        if missing:
            raise ValueError(f"no column {missing[0]!r} in the frame")
    clash = [k for k in key_columns if k in COLUMNS]
    if clash:
        raise ValueError(f"key column {clash[0]!r} has the name of a result column")
    items = [c for c in names if c not in key_columns]
    for c in items:
        if not isinstance(c, str):
            raise TypeError(f"column {c!r}: an item column is named by a str")
    return key_columns, items  # type: ignore[return-value]


def _item_column(name: str, column: "pd.Series[Any]") -> List[Any]:
    """One item column's values, refused when they cannot be text."""
    dtype = column.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        column = column.astype(object)
    elif not (dtype == object or isinstance(dtype, pd.StringDtype)):
        raise TypeError(f"column {name!r} holds {dtype}; an item's value is text (a number loses "
                        "its leading zeros: read files with dtype=str)")
    return column.tolist()


def _json_rows(texts: List[str], index: pd.Index) -> pd.DataFrame:
    """The result frame of JSON result rows. Rows repeat (a few hundred
    distinct results in a large batch), so each distinct text is read once."""
    codes: Dict[str, int] = {}
    row_codes = np.fromiter((codes.setdefault(t, len(codes)) for t in texts), dtype=np.intp,
                            count=len(texts))
    rows = [json.loads(t) for t in codes]
    n = len(rows)

    def ints(key: str) -> pd.arrays.IntegerArray:
        values = [r.get(key) for r in rows]
        mask = np.fromiter((v is None for v in values), dtype=bool, count=n)
        data = np.fromiter((0 if v is None else v for v in values), dtype=np.int32, count=n)
        return pd.arrays.IntegerArray(data[row_codes], mask[row_codes])

    def texts_of(key: str) -> np.ndarray:
        return _text_column([r.get(key) for r in rows])[row_codes]

    tier = [r.get("tier_certain") for r in rows]
    data = {
        "status": np.fromiter((r["status"] for r in rows), dtype=np.int32, count=n)[row_codes],
        "cmg": texts_of("cmg"),
        "motor_score": texts_of("motor_score"),
        "cog_score": ints("cog_score"),
        "age": ints("age"),
        "grouper_version": texts_of("grouper_version"),
        "program_version": texts_of("program_version"),
        "tier_certain": pd.arrays.BooleanArray(
            np.fromiter((t is True for t in tier), dtype=bool, count=n)[row_codes],
            np.fromiter((t is None for t in tier), dtype=bool, count=n)[row_codes]),
        "message": texts_of("message"),
        "warnings": _text_column([";".join(w["code"] for w in r.get("warnings", ()))
                                  for r in rows])[row_codes],
    }
    return pd.DataFrame(data, index=index, copy=False)


def group_frame(frame: pd.DataFrame, keys: Optional[Sequence[Hashable]] = None,
                jobs: Optional[int] = None) -> pd.DataFrame:
    """Groups a DataFrame of assessments as items, one row each: columns named
    after items (any case) hold their text; the other columns (or those named
    in `keys`) are copied as keys before the result columns, and the index is
    kept. With `keys` given, every other column is read as an item, and one
    that is no item gives an "unknown_item" warning. Missing values (None,
    NaN, pd.NA) leave an item out; a column of numbers is refused (TypeError),
    as "04" read as 4 would change the result.
    """
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"group_frame takes a pandas DataFrame, not {type(frame).__name__}")
    n_jobs = _jobs(jobs)
    key_columns, item_columns = split_columns(frame.columns, keys)
    values = [_item_column(c, frame[c]) for c in item_columns]
    texts = _native.items_batch(_lib.get().group_json, list(item_columns), values, len(frame),
                                n_jobs, _MISSING)
    result = _json_rows(texts, frame.index)
    if key_columns:
        # Side by side by position: an index with repeated labels stays as it was.
        result = pd.concat([frame[key_columns].reset_index(drop=True),
                            result.reset_index(drop=True)], axis=1)
        result.index = frame.index
    return result


def empty_result_frame() -> pd.DataFrame:
    """The result columns with their dtypes and no row (a Dask `meta`)."""
    return _json_rows([], pd.RangeIndex(0))
