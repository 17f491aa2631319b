"""Whole archives on Dask: ``read_sdc`` makes one data frame partition of
each document, ``convert`` runs each document's conversion as a task on a
``distributed`` cluster. Dask schedules; nothing here does."""

import functools
import glob
import os

import dask.dataframe as dd
import pandas as pd

from .frames import read_sdc as _read_frame
from .sources import DEFAULT_ENCODING

_DOCUMENT_SUFFIX = ".sdc"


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
