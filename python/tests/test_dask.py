"""sdcfilter.dask on a distributed.LocalCluster of worker processes (loopback
only, no dashboard): the partitions are the serial frames."""

import json
import os
import signal
import subprocess
import sys
import time

import dask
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


def test_documents_that_fail_are_raised_skipped_or_collected(docs, client, tmp_path):
    (tmp_path / "sample.sdc").write_bytes((docs / "sample.sdc").read_bytes())
    good = [str(docs / "sample.sdc"), str(tmp_path / "sample.sdc")]
    # The first document fails: the columns still come from one that reads.
    paths = [str(docs / "protected.sdc"), good[0], str(docs / "lastrow.sdc"), str(docs / "table.sdc"), good[1]]
    budget = sdcfilter.read_sdc(good[0], sheet_name="Budget")
    raising = sdcfilter.dask.read_sdc(paths[:2], sheet_name="Budget")
    pd.testing.assert_frame_equal(raising._meta, budget.iloc[:0])
    with pytest.raises(sdcfilter.ProtectedDocument):
        raising.compute()

    expected = pd.concat([budget.assign(path=pd.Categorical([path] * len(budget), categories=paths))
                          for path in good])
    skipping = sdcfilter.dask.read_sdc(paths, sheet_name="Budget", on_error="skip", include_path_column=True)
    with pytest.warns(sdcfilter.dask.SkippedDocuments, match="left out 3 documents that failed or lack the sheet"):
        pd.testing.assert_frame_equal(skipping.compute(), expected)

    frame, failures = sdcfilter.dask.read_sdc(paths, sheet_name="Budget", on_error="collect",
                                              include_path_column=True)
    frame, failures = dask.compute(frame, failures)
    pd.testing.assert_frame_equal(frame, expected)
    assert list(failures.dtypes) == [object, object, "int64", object]
    assert [tuple(row) for row in failures[["path", "error", "status"]].itertuples(index=False)] == [
        (paths[0], "ProtectedDocument", 5), (paths[2], "DamagedDocument", 7), (paths[3], "ValueError", 4)]
    assert "no sheet named 'Budget'" in failures["message"].iloc[2]
    with pytest.raises(ValueError, match="on_error"):
        sdcfilter.dask.read_sdc(paths, on_error="ignore")


def test_every_sheet_with_its_name(docs, client):
    paths = [str(docs / "sample.sdc"), str(docs / "table.sdc")]
    frame = sdcfilter.dask.read_sdc(paths, sheet_name=None, header=None)
    expected = pd.concat([sheet.assign(sheet=name) for path in paths
                          for name, sheet in sdcfilter.read_sdc(path, sheet_name=None, header=None).items()])
    pd.testing.assert_frame_equal(frame.compute(), expected)
    assert list(frame.get_partition(1).compute()["sheet"].unique()) == ["Table"]


def _files(folder):
    return {path.relative_to(folder).as_posix(): path.read_bytes() for path in sorted(folder.rglob("*"))
            if path.is_file() and path.name != ".sdcfilter-record"}  # the command's record of what it wrote


def _comparable_row(row):
    """A manifest row with its outputs by file name and without its times."""
    row = dict(row)
    for timing in ("seconds", "started", "ended"):
        row.pop(timing)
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


@pytest.mark.parametrize("to,options,error,message", [
    ("csv", {"no_such_option": True}, TypeError, "unexpected keyword argument 'no_such_option'"),
    ("csv", {"jobs": 4}, TypeError, "no keyword 'jobs'"),
    ("csv", {"max_cells": "abc"}, ValueError, "^max_cells needs a positive number, not 'abc'$"),
    ("csv", {"force": "yes"}, ValueError, "^force takes no value$"),  # a value is never a document
    ("csv", {"lines": True}, ValueError, "^lines goes with to='json' only$"),
    ("csv", {"quiet": True, "verbose": True}, ValueError, "^quiet and verbose exclude each other$"),
    ("csv", {"output": "x.csv"}, TypeError, "unexpected keyword argument 'output'"),  # the command's own
    ("nothing", {}, ValueError, "^to takes csv"),
])
def test_convert_takes_the_commands_options_by_their_keywords(docs, client, tmp_path, to, options, error, message):
    with pytest.raises(error, match=message):
        sdcfilter.dask.convert([str(docs / "sample.sdc")], to, tmp_path, client=client, **options)


def test_a_group_converted_again_after_a_lost_result_keeps_its_rows(docs, tmp_path):
    # Dask runs a task again when the worker holding its result dies; the
    # rows are then those its first conversions noted, and a note cut short
    # by the death is converted again.
    out, notes = tmp_path / "out", tmp_path / "notes"
    notes.mkdir()
    arguments = sdcfilter.dask._command_line("csv", str(out), {})
    plan = sdcfilter._native.plan_conversion(arguments + ["--", str(docs / "sample.sdc"), str(docs / "table.sdc")])
    group = [(number, *planned) for number, planned in enumerate(plan)]
    first = sdcfilter.dask._convert_group(arguments, str(notes), group)
    assert [json.loads(line)["status"] for line in first] == ["converted", "converted"]
    assert sdcfilter.dask._convert_group(arguments, str(notes), group) == first
    (notes / "group-0").write_text(f"0\t{first[0]}1\t{first[1][:20]}")  # the second note cut short
    again = sdcfilter.dask._convert_group(arguments, str(notes), group)
    assert again[0] == first[0] and json.loads(again[1])["status"] == "failed", "converted again: as the command"
    single = sdcfilter.dask._convert_group(arguments, str(notes), group[:1], "document-0", ["group-0"])
    assert single == first[:1], "a document run by itself finds its group's note"


class _EndOnDocument(distributed.WorkerPlugin):
    """Makes the conversion of a document named ender.sdc end its worker
    process, on every worker the cluster starts."""

    def setup(self, worker):
        import sdcfilter.dask as tasks

        native = tasks._native

        class Ending:
            def __getattr__(self, name):
                return getattr(native, name)

            @staticmethod
            def convert_document(arguments, path, folder, target):
                if os.path.basename(path) == b"ender.sdc":
                    os._exit(1)
                return native.convert_document(arguments, path, folder, target)

        tasks._native = Ending()


# One worker holds every task queued beside the one that ends it; two share them.
@pytest.mark.parametrize("workers", [1, 2])
def test_a_document_that_ends_its_workers_fails_alone(docs, tmp_path, workers):
    folders = [tmp_path / f"in{n}" for n in range(40)]
    for folder in folders:
        folder.mkdir()
        (folder / "sample.sdc").write_bytes((docs / "sample.sdc").read_bytes())
    paths = [str(folder / "sample.sdc") for folder in folders]
    paths[21] = str(tmp_path / "in21" / "ender.sdc")
    os.rename(tmp_path / "in21" / "sample.sdc", paths[21])
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None, scheduler_port=0) as cluster:
            with distributed.Client(cluster) as ending:
                ending.register_worker_plugin(_EndOnDocument())
                rows = sdcfilter.dask.convert(paths, "csv", tmp_path / "out", client=ending)
    assert len(sdcfilter.dask._groups(paths, workers)[0]) == {1: 5, 2: 2}[workers], "the documents went in groups"
    assert [row["path"] for row in rows] == paths
    assert [row["status"] for row in rows] == ["converted"] * 21 + ["failed"] + ["converted"] * 18
    assert rows[21]["exitStatus"] == 9 and "ended the worker process" in rows[21]["message"]
    assert len(_files(tmp_path / "out")) == 39 * 3, "every other document's files, and nothing else"


class _StuckOnDocument(distributed.WorkerPlugin):
    """Holds the conversion of a document named stuck.sdc until a file named
    release appears beside it (a minute at most)."""

    def setup(self, worker):
        import sdcfilter.dask as tasks

        native = tasks._native

        class Stuck:
            def __getattr__(self, name):
                return getattr(native, name)

            @staticmethod
            def convert_document(arguments, path, folder, target):
                if os.path.basename(path) == b"stuck.sdc":
                    release = os.path.join(os.path.dirname(path), b"release")
                    for _ in range(1200):
                        if os.path.exists(release):
                            break
                        time.sleep(0.05)
                return native.convert_document(arguments, path, folder, target)

        tasks._native = Stuck()


def _hidden(folder):
    """Hidden files left, but the command's record of what it wrote."""
    return [path.name for path in folder.iterdir() if path.name.startswith(".") and path.name != ".sdcfilter-record"]


def test_a_run_without_workers_or_past_its_time_fails_the_documents_left(docs, tmp_path):
    paths = []
    for name in ("a", "b", "stuck"):
        (tmp_path / name).mkdir()
        path = tmp_path / name / ("stuck.sdc" if name == "stuck" else "sample.sdc")
        path.write_bytes((docs / "sample.sdc").read_bytes())
        paths.append(str(path))
    cluster_of = dict(processes=True, host="127.0.0.1", dashboard_address=None, scheduler_port=0)
    # A cluster that has lost its workers for good: the run does not wait forever.
    with distributed.LocalCluster(n_workers=0, **cluster_of) as cluster, distributed.Client(cluster) as empty:
        rows = sdcfilter.dask.convert(paths, "csv", tmp_path / "none", client=empty, no_workers_timeout=0.5)
    assert [(row["status"], row["exitStatus"]) for row in rows] == [("failed", 9)] * 3
    assert all(row["message"] == f"{path}: not converted: the cluster had no worker for 0.5 seconds"
               for row, path in zip(rows, paths))
    assert _hidden(tmp_path / "none") == []
    # A document that does not end within the run's time; the others, on the other thread, do.
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, **cluster_of) as cluster, \
            distributed.Client(cluster) as stuck:
        stuck.register_worker_plugin(_StuckOnDocument())
        rows = sdcfilter.dask.convert(paths, "csv", tmp_path / "out", client=stuck, run_timeout=5)
        assert [row["status"] for row in rows] == ["converted", "converted", "failed"]
        assert rows[2]["message"].endswith("not converted: the run reached its run_timeout of 5 seconds")
        assert _hidden(tmp_path / "out") == []
        (tmp_path / "stuck" / "release").touch()


_TERMINATED_CLIENT = """
import sys, threading, distributed, sdcfilter.dask as tasks
native = tasks._native
class Held:
    def __getattr__(self, name):
        return getattr(native, name)
    @staticmethod
    def convert_document(arguments, path, folder, target):
        print("converting", flush=True)
        threading.Event().wait(60)
tasks._native = Held()
with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False, dashboard_address=None) as cluster:
    with distributed.Client(cluster) as client:
        tasks.convert([sys.argv[1]], "csv", sys.argv[2], client=client)
"""


def test_sigterm_to_the_client_removes_the_notes(docs, tmp_path):
    out = tmp_path / "out"
    client = subprocess.Popen([sys.executable, "-c", _TERMINATED_CLIENT, str(docs / "sample.sdc"), str(out)],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert client.stdout.readline() == "converting\n"
        assert len(_hidden(out)) == 1, "the run's notes"
        client.send_signal(signal.SIGTERM)
        assert client.wait(timeout=60) == -signal.SIGTERM, "the client still ends by the signal"
    finally:
        client.kill()
        client.wait()
    assert _hidden(out) == []


def test_names_that_are_not_utf8_reach_their_files(docs, client, tmp_path):
    archive = tmp_path / "archive"
    (archive / "sub").mkdir(parents=True)
    name = os.fsdecode(b"bad\xff\xfe.sdc")  # as os.listdir gives it
    for place in (archive / name, archive / "sub" / name):
        place.write_bytes((docs / "sample.sdc").read_bytes())
    expected = sdcfilter.read_sdc(docs / "sample.sdc")
    for paths, options, converted in [(archive, {}, [archive / name]),
                                      (archive, {"recursive": True}, [archive / name, archive / "sub" / name]),
                                      ([os.fsencode(archive / "sub" / name)], {}, [archive / "sub" / name])]:
        out = tmp_path / f"out{len(os.listdir(tmp_path))}"
        rows = sdcfilter.dask.convert(paths, "csv", out, client=client, **options)
        assert [(row["path"], row["status"]) for row in rows] == [(str(path), "converted") for path in converted]
        assert len(_files(out)) == 3 * len(converted)
    frame = sdcfilter.dask.read_sdc(archive, include_path_column=True).compute()
    pd.testing.assert_frame_equal(frame.drop(columns="path"), expected)
    assert list(frame["path"].unique()) == [str(archive / name)]
