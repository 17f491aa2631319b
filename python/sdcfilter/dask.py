"""Whole archives on Dask: ``read_sdc`` makes one data frame partition of
each document, ``convert`` runs the documents' conversions as tasks on a
``distributed`` cluster, a small group of documents to a task. Dask
schedules; nothing here does."""

import contextlib
import functools
import glob
import json
import re
import os
import secrets
import shutil
import signal
import threading
import time
import warnings

import pandas as pd

from . import _native
from .document import open as _open
from .errors import Error
from .frames import read_sdc as _read_frame
from .sources import DEFAULT_ENCODING

_DOCUMENT_SUFFIX = ".sdc"
# The members of a manifest row, in the command's order.
_MANIFEST_COLUMNS = ["path", "status", "exitStatus", "message", "outputs", "sheets", "cells", "bytes", "seconds"]
# Options of `sdcfilter convert` that the cluster takes the place of.
_NOT_FOR_A_CLUSTER = ("jobs", "files_from", "null", "manifest", "to", "output_dir")


def document_paths(paths):
    """The documents named by a list of paths, a glob pattern or a directory
    (its .sdc files, sorted by name). Names come as Python gives the file
    system's own (os.fsdecode: bytes that are not UTF-8 kept as surrogates),
    so that every name, UTF-8 or not, reaches the file it names."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        path = os.fsdecode(paths)
        if os.path.isdir(path):
            return sorted(os.path.join(path, name) for name in os.listdir(path)
                          if name.lower().endswith(_DOCUMENT_SUFFIX) and os.path.isfile(os.path.join(path, name)))
        if glob.has_magic(path):
            matched = sorted(glob.glob(path))
            if not matched:
                raise FileNotFoundError(f"no document matches {path!r}")
            return matched
        return [path]
    return [os.fsdecode(path) for path in paths]


# What on_error takes.
_ON_ERROR = ("raise", "skip", "collect")
# The columns of the frame of documents that failed, with on_error="collect".
_FAILURE_COLUMNS = {"path": "object", "error": "object", "status": "int64", "message": "object"}
# A failed document's partition (empty) says why in its attrs under this key.
_FAILURE_ATTRIBUTE = "sdcfilter.failure"
_NO_SHEET_STATUS = _native.EXIT_STATUSES["no_sheet"]


def _lacks_sheet(path, sheet_name, encoding):
    """Whether the document (which reads) has no sheet of that name or position."""
    names = [sheet.name for sheet in _open(path, encoding=encoding)]
    if isinstance(sheet_name, str):
        return sheet_name not in names
    return isinstance(sheet_name, int) and not 0 <= sheet_name < len(names)


def _document_frame(path, sheet_name, options):
    """The document's frame: its sheet's, or with sheet_name=None all its
    sheets' one after another, a "sheet" column naming each row's sheet."""
    if sheet_name is not None:
        return _read_frame(path, sheet_name=sheet_name, **options)
    frames = [frame.assign(sheet=name) for name, frame in _read_frame(path, sheet_name=None, **options).items()]
    return pd.concat(frames) if frames else pd.DataFrame({"sheet": pd.Series([], dtype=object)})


def _partition(path, sheet_name, options, path_column, categories, on_error, meta=None):
    """A document's partition. With on_error "skip" or "collect", a document
    that fails (or lacks the sheet) gives an empty one of the meta's columns,
    the failure in its attrs; only the failure's class, status and message
    are kept, so nothing that cannot cross between processes travels."""
    try:
        frame = _document_frame(path, sheet_name, options)
    except (Error, OSError, ValueError) as error:
        if on_error == "raise":
            raise
        failure, status = error, getattr(error, "status", None)
        if isinstance(error, ValueError):
            try:
                lacking = _lacks_sheet(path, sheet_name, options.get("encoding", DEFAULT_ENCODING))
                status = _NO_SHEET_STATUS
            except (Error, OSError) as opening:  # a damaged document: the damage is the failure
                failure, status, lacking = opening, getattr(opening, "status", None), True
            if not lacking:
                raise  # a keyword that does not fit, not the document
        frame = meta.iloc[:0].copy() if meta is not None else pd.DataFrame()
        frame.attrs[_FAILURE_ATTRIBUTE] = {"path": path, "error": type(failure).__name__,
                                           "status": -1 if status is None else int(status), "message": str(failure)}
        return frame
    if path_column is not None:
        frame[path_column] = pd.Categorical([path] * len(frame), categories=categories)
    if meta is None:
        return frame
    # What dask's own check of partitions does (which would take a failed
    # document's empty partition for any other and drop its attrs).
    if not len(frame):
        return meta.iloc[:0].copy()
    from dask.dataframe.utils import check_matching_columns

    check_matching_columns(meta, frame)
    frame.columns = meta.columns
    return frame


def _failures_of(partition):
    """The failure row of a partition: none for a document that read."""
    failure = partition.attrs.get(_FAILURE_ATTRIBUTE)
    frame = pd.DataFrame([failure] if failure else [], columns=list(_FAILURE_COLUMNS))
    return frame.astype(_FAILURE_COLUMNS)


def _without_failures(partitions):
    """The partitions of a computed frame read with on_error="skip", the
    documents left out counted in one warning."""
    skipped = [part.attrs.pop(_FAILURE_ATTRIBUTE)["path"] for part in partitions if _FAILURE_ATTRIBUTE in part.attrs]
    if skipped:
        warnings.warn(f"sdcfilter.dask.read_sdc left out {len(skipped)} document"
                      f"{'' if len(skipped) == 1 else 's'} that failed or lack the sheet, the first {skipped[0]}",
                      SkippedDocuments, stacklevel=2)
    return partitions


class SkippedDocuments(UserWarning):
    """Documents that read_sdc(..., on_error="skip") left out of the frame."""


def _skipping(frame):
    """The frame, computed, warns of the documents it left out: a DataFrame
    whose finalizing step (on the client, after the partitions are in) counts
    them. A frame made from it by further operations does not warn."""
    import dask.dataframe as dd

    class Skipping(dd.DataFrame):
        def __dask_postcompute__(self):
            finalize, extra = super().__dask_postcompute__()
            return (lambda parts, *args: finalize(_without_failures(parts), *args)), extra

    return Skipping(frame.dask, frame._name, frame._meta, frame.divisions)


def read_sdc(paths, sheet_name=0, header=0, names=None, usecols=None, skiprows=None, nrows=None, dtype=None, *,
             encoding=DEFAULT_ENCODING, meta=None, include_path_column=False, on_error="raise", **options):
    """A dask.dataframe.DataFrame with one partition per document, each the
    frame sdcfilter.read_sdc reads from it (``sheet_name`` one sheet, by
    position or name, or None for every sheet one after another with a
    "sheet" column naming each row's sheet); further keywords go to
    sdcfilter.read_sdc. Columns and dtypes come from the first document that
    reads unless ``meta`` gives them. ``include_path_column`` (True for
    "path", or a name) adds each row's document as a categorical column, as
    dask.dataframe.read_csv does.

    ``on_error`` says what a document that fails, or lacks the sheet, does:
    "raise" (its error comes from compute()), "skip" (it is left out, and
    computing the frame warns once, a SkippedDocuments warning with their
    count) or "collect": the call returns (frame, failures), failures a
    dask DataFrame of one row per such document ("path"; "error", the
    exception's class name; "status", the command's exit status for it;
    "message"). dask.compute(frame, failures) reads each document once."""
    # Imported here: a worker that only converts never loads dask.dataframe.
    import dask.dataframe as dd

    if on_error not in _ON_ERROR:
        raise ValueError(f"on_error: one of {', '.join(map(repr, _ON_ERROR))}, not {on_error!r}")
    documents = document_paths(paths)
    if not documents:
        raise ValueError("no documents to read")
    if isinstance(sheet_name, (list, tuple)):
        raise ValueError("sheet_name: one sheet per document (a position from 0 or a name), or None for all")
    options = dict(options, header=header, names=names, usecols=usecols, skiprows=skiprows, nrows=nrows,
                   dtype=dtype, encoding=encoding)
    path_column = "path" if include_path_column is True else include_path_column or None
    read = functools.partial(_partition, sheet_name=sheet_name, options=options, path_column=path_column,
                             categories=documents, on_error=on_error)
    if meta is None:
        meta = _first_meta(read, documents, on_error)
    frame = dd.from_map(functools.partial(read, meta=meta), documents, meta=meta, label="read-sdc",
                        enforce_metadata=False)
    if on_error == "skip":
        return _skipping(frame)
    if on_error == "collect":
        return frame, frame.map_partitions(_failures_of, meta=_failures_of(pd.DataFrame()),
                                           enforce_metadata=False)
    return frame


def _first_meta(read, documents, on_error):
    """The columns of the first document that reads: a document that fails
    first does not make every partition's meta wrong. When none reads, the
    first one's error (on_error="raise") or a frame without columns."""
    first_error = None
    for path in documents:
        try:
            frame = read(path, on_error="raise")
        except (Error, OSError, ValueError) as error:
            first_error = first_error or error
            continue
        return frame.iloc[:0]
    if on_error == "raise":
        raise first_error
    return pd.DataFrame()


def _command_line(to, output_dir, options):
    """The run's options as the command spells them, one word each:
    skip_existing=True is --skip-existing, max_cells=1000 is
    --max-cells=1000 (so that no value can pass for a document). The native
    module checks them with the engine's table of options, as the command
    checks its own."""
    arguments = [f"--to={to}", b"--output-dir=" + os.fsencode(output_dir)]
    for key, value in options.items():
        if key in _NOT_FOR_A_CLUSTER or not key.isidentifier():
            raise TypeError(f"convert() takes no keyword {key!r} on a cluster")
        flag = "--" + key.replace("_", "-")
        if value is True:
            arguments.append(flag)
        elif value is not False and value is not None:
            arguments.append(f"{flag}={value}")
    return arguments


_OPTION = re.compile(r"--([a-z][a-z0-9-]*)")


def _keyword_error(error, options):
    """The engine's complaint about an option, in the Python keywords it
    came from: "--max-cells needs a positive number" becomes "max_cells
    needs a positive number"."""
    message = str(error)
    unknown = re.fullmatch(r"unknown option --([a-z][a-z0-9-]*)", message)
    if unknown and unknown.group(1).replace("-", "_") in options:
        return TypeError(f"convert() got an unexpected keyword argument {unknown.group(1).replace('-', '_')!r}")
    message = re.sub(r"--to (csv|json|text|xlsx|ods)\b", r"to='\1'", message)
    return ValueError(_OPTION.sub(lambda flag: flag.group(1).replace("-", "_"), message))


# A task converts a group of documents one after another: Dask's own cost per
# task (the scheduler's round trip; a LocalCluster's client and scheduler
# manage some 1,000 tasks a second in all) outweighs a small document's
# conversion, and the client's process (which on a LocalCluster holds the
# scheduler too) competes with the workers for the machine's cores: 32
# documents a task halve its work against 16. Groups stay small enough that
# every thread of the cluster gets many of them, so that none waits idle at
# the end of a run.
_MOST_DOCUMENTS_PER_TASK = 32
_TASKS_PER_THREAD = 8
# The row of a document whose conversion ended the worker process that ran it
# as often as the scheduler allows (its memory exhausted, or a crash).
_WORKER_ENDED_STATUS = _native.EXIT_STATUSES["failed"]
_WORKER_ENDED_MESSAGE = "the conversion ended the worker process that ran it"
# How often a run that waits for its tasks checks its limits.
_WATCH_SECONDS = 1.0
# Time a run waits for a cluster without workers to get one again: far more
# than a nanny takes to start a worker again (a few seconds).
_NO_WORKERS_SECONDS = 120


def _groups(plan, threads):
    """The planned documents, numbered in the list's order, in groups for tasks."""
    size = max(1, min(_MOST_DOCUMENTS_PER_TASK, len(plan) // (max(threads, 1) * _TASKS_PER_THREAD)))
    numbered = [(index, *planned) for index, planned in enumerate(plan)]
    return [numbered[start:start + size] for start in range(0, len(numbered), size)]


def _noted_lines(notes, name):
    """The lines noted in a file of notes, by document number; a note cut
    short by a worker's death is left out."""
    lines = {}
    try:
        with open(os.path.join(notes, name), encoding="utf-8") as noted:
            for entry in noted:
                number, tab, line = entry.partition("\t")
                if tab and line.endswith("\n"):
                    lines[int(number)] = line
    except (OSError, ValueError):
        pass
    return lines


def _convert_group(arguments, notes, group, name=None, earlier=()):
    """The manifest lines of a group of documents, converted one after another.
    Dask runs a task again when a worker that held its result dies; the
    conversion, run again, would find a document's own files and report it
    failed. So each line is noted, as soon as it is made, in the task's file
    of notes (in the folder of notes in the output folder, which every worker
    sees: one file a task, so that noting costs no directory change), and a
    document already noted there or in the `earlier` files is answered from
    the note. The line is the command's manifest line as it is: one string is
    serialized, sized and sent in a fraction of the time a dict takes."""
    name = name or f"group-{group[0][0]}"
    noted = {}
    noting = None  # unnoted, a run again converts again
    if notes is not None:
        for other in (*earlier, name):
            noted.update(_noted_lines(notes, other))
        try:
            noting = open(os.path.join(notes, name), "a", encoding="utf-8")
        except OSError:
            pass
    lines = []
    try:
        for number, path, folder, target in group:
            if notes is not None and not os.path.isdir(notes):
                break  # the run is over (its notes are gone): what is left is no longer asked for
            line = noted.get(number)
            if line is None:
                line = _native.convert_document(arguments + ["--", path], path, folder, target)
                if noting is not None:
                    try:
                        noting.write(f"{number}\t{line}")
                        noting.flush()
                    except OSError:
                        pass
            lines.append(line)
    finally:
        if noting is not None:
            try:
                noting.close()
            except OSError:
                pass
    return lines


def _notes_folder(output):
    """A folder for the run's notes in the output folder, made as the output
    folder's own (the workers write there), under a name no other run takes;
    None where this process may not make one (the run goes without notes)."""
    while True:
        notes = os.path.join(output, f".sdcfilter-rows-{secrets.token_hex(8)}")
        try:
            os.mkdir(notes)
            return notes
        except FileExistsError:
            continue
        except OSError:
            return None


def _row(line, path):
    """A document's row from its manifest line, its path the file system's
    own: the line's path is text, with U+FFFD where a name is not UTF-8."""
    row = json.loads(line)
    row["path"] = os.fsdecode(path)
    return row


def _failed_line(path, message):
    """The row of a document that no conversion answered, in the command's form."""
    path = os.fsdecode(path)
    return json.dumps({"path": path, "status": "failed", "exitStatus": _WORKER_ENDED_STATUS,
                       "message": f"{path}: {message}", "outputs": [], "sheets": 0, "cells": 0, "bytes": 0,
                       "seconds": 0})


class _RunEnded(Exception):
    """The run stopped waiting for its documents; the message says why, in
    the rows of the documents it left."""


class _Watch:
    """The run's limits: its whole time, and the time its cluster may go
    without a worker (distributed may fail to start a worker again after a
    memory-limit kill, and its tasks then wait forever)."""

    def __init__(self, client, run_timeout, no_workers_timeout):
        self.client = client
        self.run_timeout = run_timeout
        self.no_workers_timeout = no_workers_timeout
        self.deadline = None if run_timeout is None else time.monotonic() + run_timeout
        self.without_workers_since = None

    def seconds_to_wait(self):
        if self.deadline is None:
            return _WATCH_SECONDS
        return max(0.0, min(_WATCH_SECONDS, self.deadline - time.monotonic()))

    def check(self):
        now = time.monotonic()
        if self.deadline is not None and now >= self.deadline:
            raise _RunEnded(f"not converted: the run reached its run_timeout of {self.run_timeout:g} seconds")
        if self.no_workers_timeout is None:
            return
        if self.client.scheduler_info().get("workers"):
            self.without_workers_since = None
        elif self.without_workers_since is None:
            self.without_workers_since = now
        elif now - self.without_workers_since >= self.no_workers_timeout:
            raise _RunEnded(f"not converted: the cluster had no worker for {self.no_workers_timeout:g} seconds")


def _finished(done, watch):
    """Some of the futures the as_completed `done` follows, once they are
    done (finished, failed or cancelled), the watch checked while none is.
    (distributed.wait, called again for each, follows every pending future
    anew each time: the client's process then spends more on it than on
    the whole rest of the run.)"""
    while True:
        with done.thread_condition:
            if not done.has_ready():
                done.thread_condition.wait(timeout=watch.seconds_to_wait())
        batch = done.next_batch(block=False)
        if batch:
            return batch
        watch.check()


def _result(future):
    """A done future's lines, or None where its worker died (or the task was
    cancelled): the notes then answer for what it converted."""
    from distributed import CancelledError, KilledWorker

    try:
        return future.result()
    except (KilledWorker, CancelledError):
        return None


def _gathered(client, futures):
    """The lines of finished futures, None for one whose result was lost
    with its worker (and whose rerun then died too)."""
    from distributed import CancelledError, KilledWorker

    try:
        return client.gather(futures) if futures else []
    except (KilledWorker, CancelledError):
        return [_result(future) for future in futures]


def _noted_in(notes, names):
    lines = {}
    if notes is not None:
        for name in names:
            lines.update(_noted_lines(notes, name))
    return lines


def _run(client, arguments, notes, groups, watch, lines, pending):
    """Fills `lines` (by document number) with every planned document's line.
    A group whose task died with its workers is answered from its notes, and
    the documents it had not noted run again one to a task. Dask counts a
    death against every task its worker held, queued or running, so a
    document whose own task died too may only have shared a worker with the
    one that ended it: those run once more at the end, one at a time with
    nothing beside them, and only a document that then ends its worker again
    fails. `pending` holds the futures still out, for the caller to cancel."""
    import distributed

    done = distributed.as_completed(loop=client.loop)

    def submit(group, name, earlier):
        future = client.submit(_convert_group, arguments, notes, group, name, earlier, pure=False)
        pending[future] = (group, (*earlier, name))
        done.add(future)

    futures = client.map(_convert_group, [arguments] * len(groups), [notes] * len(groups), groups, pure=False)
    for group, future in zip(groups, futures):
        pending[future] = (group, (f"group-{group[0][0]}",))
    done.update(futures)
    del futures  # a future the run is done with is released, so that Dask never runs its task again
    suspects = []
    while pending:
        batch = _finished(done, watch)
        # The rows of all that finished come in one gather: a round trip for
        # each would hold a large cluster's client up.
        finished = [future for future in batch if future.status == "finished"]
        gathered = dict(zip(finished, _gathered(client, finished)))
        for future in batch:
            group, names = pending.pop(future)
            got = gathered[future] if future in gathered else _result(future)
            future.release()
            if got is not None:
                lines.update((planned[0], line) for planned, line in zip(group, got))
                continue
            noted = _noted_in(notes, names)
            for planned in group:
                if planned[0] in noted:
                    lines[planned[0]] = noted[planned[0]]
                elif len(group) > 1:
                    submit([planned], f"document-{planned[0]}", names)
                else:
                    suspects.append((planned, names))
    for planned, names in suspects:
        submit([planned], f"alone-{planned[0]}", names)
        (future,) = pending
        _finished(done, watch)
        del pending[future]
        got = _result(future)
        future.release()
        if got is None:
            noted = _noted_in(notes, (*names, f"alone-{planned[0]}"))
            got = [noted.get(planned[0]) or _failed_line(planned[1], _WORKER_ENDED_MESSAGE)]
        lines[planned[0]] = got[0]


def _removed(notes):
    """Removes the folder of notes. It is renamed first: a task still running
    (or run again by Dask after the run) then finds no folder to write in,
    where it could otherwise make a file in it while it is being removed."""
    gone = f"{notes}-gone"
    try:
        os.rename(notes, gone)
    except OSError:
        gone = notes
    shutil.rmtree(gone, ignore_errors=True)


@contextlib.contextmanager
def _interrupted_on_sigterm():
    """SIGTERM, left to its default, would end the process without running
    the run's cleanup (SIGINT raises KeyboardInterrupt and does): while the
    run waits, SIGTERM raises, and after the cleanup the signal is raised
    again with its default action, so the process still ends by it."""
    if threading.current_thread() is not threading.main_thread() or \
            signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL:
        yield
        return

    class Terminated(BaseException):
        pass

    def terminate(signum, frame):
        raise Terminated()

    signal.signal(signal.SIGTERM, terminate)
    try:
        yield
    except Terminated:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTERM)
        raise
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)


def convert(paths, to, output_dir, client=None, *, as_frame=False, run_timeout=None,
            no_workers_timeout=_NO_WORKERS_SECONDS, **options):
    """Converts the documents (a list, a glob or a directory) as tasks on a
    distributed cluster: the given client's, else the current one. Each
    document gets the command's own conversion, so the files are those
    `sdcfilter convert --to TO --output-dir OUTPUT_DIR` writes for the same
    list, named in the list's order; a task converts a small group of them.
    Further options are the command's (force=True, skip_existing=True,
    max_cells=N, timeout=SECONDS, recursive=True, encoding="cp850", ...).
    Paths and the folder are made absolute: on a real cluster every worker
    must see them under the same names. Returns one row per document in the
    list's order, the objects --manifest writes ("path", "status",
    "exitStatus", "message", "outputs", "sheets", "cells", "bytes",
    "seconds"), or those rows as a DataFrame. The run gives up on the
    documents left, each with a failed row saying why, after `run_timeout`
    seconds (None: no limit), or once the cluster has had no worker for
    `no_workers_timeout` seconds (None: it waits for one)."""
    import distributed

    walked = options.get("recursive") and isinstance(paths, (str, bytes, os.PathLike)) and os.path.isdir(paths)
    # With recursive=True the command walks a directory itself, mirroring its folders.
    documents = [os.fsencode(os.path.abspath(path))
                 for path in ([os.fsdecode(paths)] if walked else document_paths(paths))]
    output = os.path.abspath(os.fsdecode(output_dir))
    arguments = _command_line(to, output, options)
    try:
        plan = _native.plan_conversion(arguments + ["--"] + documents) if documents else []
    except ValueError as error:
        raise _keyword_error(error, options) from None
    rows = []
    if plan:
        client = client if client is not None else distributed.get_client()
        groups = _groups(plan, sum(client.nthreads().values()))
        lines = {}
        pending = {}
        with _interrupted_on_sigterm():
            # The planning made the output folder; the notes live beside the
            # outputs under a name no other run takes, and go when the run ends.
            notes = _notes_folder(output)
            try:
                _run(client, arguments, notes, groups, _Watch(client, run_timeout, no_workers_timeout), lines,
                     pending)
            except _RunEnded as ended:
                noted = _noted_in(notes, os.listdir(notes)) if notes is not None else {}
                for number, (path, _, _) in enumerate(plan):
                    if number not in lines:
                        lines[number] = noted.get(number) or _failed_line(path, str(ended))
            finally:
                if pending:
                    client.cancel(list(pending))
                if notes is not None:
                    _removed(notes)
        rows = [_row(lines[number], path) for number, (path, _, _) in enumerate(plan)]
    return pd.DataFrame(rows, columns=_MANIFEST_COLUMNS) if as_frame else rows
