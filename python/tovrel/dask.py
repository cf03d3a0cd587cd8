"""Grouping Dask collections: each partition is grouped by tovrel.group_frame
or tovrel.group_many on the worker that holds it.

    import dask.dataframe as dd, tovrel.dask
    items = dd.read_csv("items-*.csv", dtype=str, keep_default_na=False)
    grouped = tovrel.dask.group_frame(items, keys=["id"])
    grouped.groupby("cmg").size().compute()

Every worker needs the tovrel package (and so its library); the results are
the rows that tovrel.group_frame gives for the whole frame, partition by
partition, with the index kept.
"""
from __future__ import annotations

from typing import Any, Hashable, Optional, Sequence

import pandas as pd

from . import _core


def _meta_frame(key_meta: Optional[pd.DataFrame]) -> pd.DataFrame:
    result = _core.empty_result_frame()
    if key_meta is None or key_meta.shape[1] == 0:
        return result
    keys = key_meta.iloc[:0].reset_index(drop=True)
    return pd.concat([keys, result], axis=1)


def group_frame(frame: Any, keys: Optional[Sequence[Hashable]] = None,
                jobs: Optional[int] = None) -> Any:
    """tovrel.group_frame for a Dask DataFrame: the columns named after items
    are grouped, the others (or those named in `keys`) kept as keys, the index
    kept. Which columns are keys is settled once, here, from the frame's
    columns, so every partition is read alike."""
    import dask.dataframe as dd

    if not isinstance(frame, dd.DataFrame):
        raise TypeError(f"takes a Dask DataFrame, not {type(frame).__name__}")
    key_columns, _ = _core.split_columns(frame.columns, keys)
    meta = _meta_frame(frame._meta[key_columns])
    meta.index = frame._meta.index[:0]
    return frame.map_partitions(_core.group_frame, keys=key_columns, jobs=jobs, meta=meta)


def group_many(records: Any, jobs: Optional[int] = None) -> Any:
    """tovrel.group_many for a Dask Series of fixed-width records (bytes or
    str): a Dask DataFrame of the result columns, with the Series' index."""
    import dask.dataframe as dd

    if not isinstance(records, dd.Series):
        raise TypeError(f"takes a Dask Series, not {type(records).__name__}")
    meta = _core.empty_result_frame()
    meta.index = records._meta.index[:0]
    return records.map_partitions(_core.group_many, jobs=jobs, meta=meta)
