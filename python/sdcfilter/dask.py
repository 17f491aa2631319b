"""Whole archives on Dask: ``read_sdc`` makes one data frame partition of
each document, ``convert`` runs each document's conversion as a task on a
``distributed`` cluster. Dask schedules; nothing here does."""

import functools
import glob
import json
import os

import pandas as pd

from . import _native
from .frames import read_sdc as _read_frame
from .sources import DEFAULT_ENCODING

_DOCUMENT_SUFFIX = ".sdc"
# The members of a manifest row, in the command's order.
_MANIFEST_COLUMNS = ["path", "status", "exitStatus", "message", "outputs", "sheets", "cells", "bytes", "seconds"]
# Options of `sdcfilter convert` that the cluster takes the place of.
_NOT_FOR_A_CLUSTER = ("jobs", "files_from", "null", "manifest", "to", "output_dir")


def document_paths(paths):
    """The documents named by a list of paths, a glob pattern or a directory
    (its .sdc files, sorted by name)."""
    if isinstance(paths, (str, os.PathLike)):
        path = os.fspath(paths)
        if os.path.isdir(path):
            return sorted(os.path.join(path, name) for name in os.listdir(path)
                          if name.lower().endswith(_DOCUMENT_SUFFIX) and os.path.isfile(os.path.join(path, name)))
        if glob.has_magic(path):
            matched = sorted(glob.glob(path))
            if not matched:
                raise FileNotFoundError(f"no document matches {path!r}")
            return matched
        return [path]
    return [os.fspath(path) for path in paths]


def _partition(path, sheet_name, options, path_column, categories):
    frame = _read_frame(path, sheet_name=sheet_name, **options)
    if path_column is not None:
        frame[path_column] = pd.Categorical([path] * len(frame), categories=categories)
    return frame


def read_sdc(paths, sheet_name=0, header=0, names=None, usecols=None, skiprows=None, nrows=None, dtype=None, *,
             encoding=DEFAULT_ENCODING, meta=None, include_path_column=False):
    """A dask.dataframe.DataFrame with one partition per document, each the
    frame sdcfilter.read_sdc reads from it (``sheet_name`` one sheet, by
    position or name). Columns and dtypes come from the first document unless
    ``meta`` gives them. ``include_path_column`` (True for "path", or a name)
    adds each row's document as a categorical column, as
    dask.dataframe.read_csv does."""
    # Imported here: a worker that only converts never loads dask.dataframe.
    import dask.dataframe as dd

    documents = document_paths(paths)
    if not documents:
        raise ValueError("no documents to read")
    if sheet_name is None or isinstance(sheet_name, (list, tuple)):
        raise ValueError("sheet_name: one sheet per document (a position from 0 or a name)")
    options = dict(header=header, names=names, usecols=usecols, skiprows=skiprows, nrows=nrows, dtype=dtype,
                   encoding=encoding)
    path_column = "path" if include_path_column is True else include_path_column or None
    read = functools.partial(_partition, sheet_name=sheet_name, options=options, path_column=path_column,
                             categories=documents)
    if meta is None:
        meta = read(documents[0]).iloc[:0]
    return dd.from_map(read, documents, meta=meta, label="read-sdc", enforce_metadata=True)


def _command_line(to, output_dir, options):
    """The `sdcfilter convert` command line of the options, checked later by
    the command's own parser: skip_existing=True is --skip-existing,
    max_cells=1000 is --max-cells 1000."""
    arguments = ["convert", "--to", str(to), "--output-dir", output_dir]
    for key, value in options.items():
        if key in _NOT_FOR_A_CLUSTER or not key.isidentifier():
            raise TypeError(f"convert() takes no option {key!r} on a cluster")
        flag = "--" + key.replace("_", "-")
        if value is True:
            arguments.append(flag)
        elif value is not False and value is not None:
            arguments += [flag, str(value)]
    return arguments


def _convert_task(arguments, path, folder, target):
    # The manifest line comes back as it is: one string is serialized, sized and
    # sent by the worker in a fraction of the time a dict of nine members takes.
    return _native.convert_document(arguments + ["--", path], path, folder, target)


def convert(paths, to, output_dir, client=None, *, as_frame=False, **options):
    """Converts each document (a list, a glob or a directory) as a task on a
    distributed cluster: the given client's, else the current one. Each task
    runs the command's own conversion of one document, so the files are those
    `sdcfilter convert --to TO --output-dir OUTPUT_DIR` writes for the same
    list, named in the list's order. Further options are the command's
    (force=True, skip_existing=True, max_cells=N, timeout=SECONDS,
    recursive=True, encoding="cp850", ...). Paths and the folder are made
    absolute: on a real cluster every worker must see them under the same
    names. Returns one row per document in the list's order, the objects
    --manifest writes ("path", "status", "exitStatus", "message", "outputs",
    "sheets", "cells", "bytes", "seconds"), or those rows as a DataFrame."""
    import distributed

    walked = options.get("recursive") and isinstance(paths, (str, os.PathLike)) and os.path.isdir(paths)
    # With recursive=True the command walks a directory itself, mirroring its folders.
    documents = [os.path.abspath(path) for path in ([os.fspath(paths)] if walked else document_paths(paths))]
    arguments = _command_line(to, os.path.abspath(os.fspath(output_dir)), options)
    plan = _native.plan_conversion(arguments + ["--"] + documents) if documents else []
    rows = []
    if plan:
        client = client if client is not None else distributed.get_client()
        futures = client.map(_convert_task, [arguments] * len(plan), *zip(*plan), pure=False)
        rows = [json.loads(line) for line in client.gather(futures)]
    return pd.DataFrame(rows, columns=_MANIFEST_COLUMNS) if as_frame else rows
