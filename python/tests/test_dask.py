"""sdcfilter.dask on a distributed.LocalCluster of worker processes (loopback
only, no dashboard): the partitions are the serial frames."""

import json
import os
import subprocess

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


def _files(folder):
    return {path.relative_to(folder).as_posix(): path.read_bytes() for path in sorted(folder.rglob("*"))
            if path.is_file()}


def _comparable_row(row):
    """A manifest row with its outputs by file name and without its time."""
    row = dict(row)
    row.pop("seconds")
    row["outputs"] = [os.path.basename(output) for output in row["outputs"]]
    return row


@pytest.mark.parametrize("to,options,flags", [("csv", {}, []), ("json", {"dates": "serial"}, ["--dates", "serial"])])
def test_convert_writes_what_the_command_writes(docs, command, client, tmp_path, to, options, flags):
    again = tmp_path / "again"
    again.mkdir()
    (again / "sample.sdc").write_bytes((docs / "sample.sdc").read_bytes())  # the same name: "sample-2"
    paths = [str(docs / name) for name in ("sample.sdc", "table.sdc", "protected.sdc", "values.sdc")]
    paths.insert(2, str(again / "sample.sdc"))
    manifest = tmp_path / "manifest.jsonl"
    by_command = subprocess.run([command, "convert", "--to", to, "--output-dir", str(tmp_path / "command"),
                                 "--manifest", str(manifest), *flags, *paths], capture_output=True, text=True)
    rows = sdcfilter.dask.convert(paths, to, tmp_path / "cluster", client=client, **options)
    assert _files(tmp_path / "cluster") == _files(tmp_path / "command")
    assert len(_files(tmp_path / "cluster")) == (8 if to == "csv" else 4)
    assert by_command.returncode == 5
    # Row for row what the command's manifest says, in the list's order.
    expected = sorted((json.loads(line) for line in manifest.read_text().splitlines()),
                      key=lambda row: paths.index(row["path"]))
    assert [_comparable_row(row) for row in rows] == [_comparable_row(row) for row in expected]
    assert [(row["path"], row["status"], row["exitStatus"]) for row in rows] == [
        (path, "failed" if status else "converted", status) for path, status in zip(paths, [0, 0, 0, 5, 0])]
    assert all(output.startswith(str(tmp_path / "cluster")) for row in rows for output in row["outputs"])
    # A second run skips what is there; without skip_existing nothing is replaced.
    skipped = sdcfilter.dask.convert(paths, to, tmp_path / "cluster", client=client, as_frame=True,
                                     skip_existing=True, **options)
    assert list(skipped["status"]) == ["skipped", "skipped", "skipped", "failed", "skipped"]
    refused = sdcfilter.dask.convert(paths, to, tmp_path / "cluster", client=client, **options)
    assert all(row["status"] == "failed" and row["outputs"] == [] for row in refused)
    assert _files(tmp_path / "cluster") == _files(tmp_path / "command")


def test_convert_walks_folders_as_the_command_does(docs, command, client, tmp_path):
    archive = tmp_path / "archive"
    (archive / "2008" / "q4").mkdir(parents=True)
    (archive / "2009").mkdir()
    for place in ("top.sdc", "2008/q4/budget.sdc", "2009/budget.sdc"):
        (archive / place).write_bytes((docs / "sample.sdc").read_bytes())
    (archive / "2009" / "notes.txt").write_text("not a document")
    subprocess.run([command, "convert", "--to", "json", "--recursive", "--output-dir", str(tmp_path / "command"),
                    str(archive)], check=True, capture_output=True)
    rows = sdcfilter.dask.convert(archive, "json", tmp_path / "cluster", client=client, recursive=True)
    assert sorted(_files(tmp_path / "cluster")) == ["2008/q4/budget.json", "2009/budget.json", "top.json"]
    assert _files(tmp_path / "cluster") == _files(tmp_path / "command")
    assert [row["status"] for row in rows] == ["converted"] * 3


def test_convert_takes_the_commands_options_only(docs, client, tmp_path):
    with pytest.raises(ValueError, match="--no-such-option"):
        sdcfilter.dask.convert([str(docs / "sample.sdc")], "csv", tmp_path, client=client, no_such_option=True)
    with pytest.raises(ValueError):
        sdcfilter.dask.convert([str(docs / "sample.sdc")], "nothing", tmp_path, client=client)
    with pytest.raises(TypeError):
        sdcfilter.dask.convert([str(docs / "sample.sdc")], "csv", tmp_path, client=client, jobs=4)
