"""Dask: grouped on a two-process local cluster, equal to the pandas run."""
from __future__ import annotations

import pandas as pd
import pytest

import tovrel
import tovrel.dask
from conftest import EXAMPLES, generated_records

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def _items_frame(copies: int) -> pd.DataFrame:
    base = pd.read_csv(EXAMPLES / "items.csv", dtype=str, keep_default_na=False)
    frame = pd.concat([base] * copies, ignore_index=True)
    frame["id"] = [f"{i:06d}" for i in range(len(frame))]
    # Vary the assessments: discharge dates and an impairment group moved.
    frame.loc[frame.index % 7 == 3, "R40"] = "20191005"
    frame.loc[frame.index % 11 == 5, "R21A"] = "  99.9"
    frame.index = frame.index * 10 + 3
    return frame


def test_group_frame_on_a_cluster_equals_pandas(client):
    frame = _items_frame(300)
    local = tovrel.group_frame(frame)
    ddf = dd.from_pandas(frame, npartitions=6)
    lazy = tovrel.dask.group_frame(ddf)
    assert list(lazy.columns) == list(local.columns)
    distributed_result = lazy.compute()
    pd.testing.assert_frame_equal(distributed_result, local)
    # The meta promised the dtypes the partitions have.
    assert dict(lazy.dtypes) == dict(distributed_result.dtypes)
    keyed = tovrel.dask.group_frame(ddf, keys=["id"]).compute()
    pd.testing.assert_frame_equal(keyed, tovrel.group_frame(frame, keys=["id"]))


def test_group_many_on_a_cluster_equals_pandas(client):
    records = pd.Series(generated_records(6000, seed=7),
                        index=pd.Index(range(0, 12000, 2), name="n"))
    local = tovrel.group_many(records)
    lazy = tovrel.dask.group_many(dd.from_pandas(records, npartitions=4))
    got = lazy.compute()
    pd.testing.assert_frame_equal(got, local)
    assert dict(lazy.dtypes) == dict(got.dtypes)


def test_wrong_collections_raise():
    with pytest.raises(TypeError):
        tovrel.dask.group_frame(pd.DataFrame({"R40": ["1"]}))
    with pytest.raises(TypeError):
        tovrel.dask.group_many(pd.Series([b"x"]))
