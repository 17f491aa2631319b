"""sdcfilter.dask on a distributed.LocalCluster of worker processes (loopback
only, no dashboard): the partitions are the serial frames."""

import distributed
import pandas as pd
import pytest

import sdcfilter
import sdcfilter.dask

BIG = ["big0.sdc", "big1.sdc", "big2.sdc", "big3.sdc"]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, scheduler_port=0) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_read_sdc_has_a_partition_per_document(docs, client):
    paths = [str(docs / name) for name in BIG]
    frame = sdcfilter.dask.read_sdc(paths, include_path_column=True)
    assert frame.npartitions == len(paths)
    serial = [sdcfilter.read_sdc(path) for path in paths]
    expected = pd.concat([part.assign(path=pd.Categorical([path] * len(part), categories=paths))
                          for part, path in zip(serial, paths)])
    computed = frame.compute()
    pd.testing.assert_frame_equal(computed, expected)
    pd.testing.assert_frame_equal(frame.get_partition(2).compute().drop(columns="path"), serial[2])
    # A glob and the folder name the same documents; meta= sets the columns.
    by_glob = sdcfilter.dask.read_sdc(str(docs / "big*.sdc"), usecols=[0, 1], nrows=5)
    assert by_glob.npartitions == 4 and len(by_glob.compute()) == 20
    assert sdcfilter.dask.read_sdc(docs, sheet_name=0, header=None).npartitions == len(
        list(docs.glob("*.sdc")))
    meta = sdcfilter.read_sdc(paths[0], usecols=[0]).iloc[:0].rename(columns={"c0": "first"})
    renamed = sdcfilter.dask.read_sdc(paths, usecols=[0], names=["first"], meta=meta)
    assert list(renamed.compute().columns) == ["first"]


def test_a_failing_document_fails_the_compute(docs, client):
    frame = sdcfilter.dask.read_sdc([str(docs / "big0.sdc"), str(docs / "protected.sdc")])
    with pytest.raises(sdcfilter.ProtectedDocument, match="protected.sdc"):
        frame.compute()
