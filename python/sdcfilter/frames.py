"""Sheets as pandas data frames, with every keyword of pandas.read_excel and
its meaning: a frame equals what read_excel gives for the command's XLSX of
the same document.

Two ways lead there. A sheet of number and date columns read with the
keywords that only choose cells (header, names, usecols, skiprows, nrows)
is typed in C++ without a Python object per cell: floats, int64 for columns
of whole numbers without a gap (read_excel's type for them), datetime64[ns];
adjacent columns of fractional numbers lie on the sheet's own cells. Any
other sheet or keyword goes the way read_excel goes: the cells as a workbook
reader hands them to pandas' own parser for workbooks, which applies every
keyword as read_excel does."""

import os
import re

import numpy as np
import pandas as pd
from pandas.io.excel._base import BaseExcelReader

try:  # pandas' way for libraries to hand it columns without a copy (pyarrow uses it)
    from pandas.core.internals import BlockManager as _BlockManager
    from pandas.core.internals.api import make_block as _make_block
except ImportError:
    _BlockManager = _make_block = None

from ._native import whole_columns
from .document import Document
from .sources import DEFAULT_ENCODING, read_native

_COLUMN_LETTERS = re.compile(r"^[A-Za-z]+$")
# A frame made on the sheet's cells keeps all of them; it may show no fewer
# than one in this many of them, or its numbers are copied out.
_MOST_CELLS_KEPT_FOR_EACH_SHOWN = 2
# Whole numbers from this size on are beyond int64: pandas' parser types them.
_INT64_BOUND = 2.0 ** 63

# The keywords of read_excel that pass on to pandas' parser, with their
# defaults: with all of them at their default a sheet may be typed directly.
_PARSER_DEFAULTS = dict(index_col=None, squeeze=None, converters=None, true_values=None, false_values=None,
                        na_values=None, keep_default_na=True, na_filter=True, verbose=False, parse_dates=False,
                        date_parser=None, thousands=None, decimal=".", comment=None, skipfooter=0,
                        convert_float=None, mangle_dupe_cols=True)


def _is_default(value, default):
    return value is default or (type(value) is type(default) and value == default)


def _column_number(letters):
    number = 0
    for letter in letters.upper():
        number = number * 26 + (ord(letter) - ord("A") + 1)
    return number - 1


def _letter_columns(text):
    """"A:C,E" as column positions; None for text of another shape."""
    positions = []
    for part in text.split(","):
        ends = [end.strip() for end in part.split(":")]
        if len(ends) > 2 or not all(_COLUMN_LETTERS.match(end) for end in ends):
            return None
        positions.extend(range(_column_number(ends[0]), _column_number(ends[-1]) + 1))
    return sorted(set(positions))


def _data_rows(row_count, skiprows):
    """The sheet's row numbers left after skiprows (an int, a list or a callable)."""
    rows = np.arange(row_count, dtype=np.uint32)
    if skiprows is None:
        return rows
    if callable(skiprows):
        return rows[[not skiprows(int(row)) for row in rows]] if row_count else rows
    if isinstance(skiprows, (int, np.integer)) and not isinstance(skiprows, bool):
        return rows[max(int(skiprows), 0):]
    return rows[~np.isin(rows, np.asarray(list(skiprows), dtype=np.int64))]


def _label(value, position):
    """A header cell as pandas' parser makes it a column label; None for a
    cell it may make another label of (a date)."""
    if value is None or (isinstance(value, str) and value == ""):
        return f"Unnamed: {position}"
    if isinstance(value, float):
        return int(value) if value.is_integer() else value
    return value if isinstance(value, str) else None


def _unique(labels, unnamed):
    """Repeated labels numbered "x", "x.1", "x.2" as pandas' parser numbers
    them: the named columns first, then those at the positions in unnamed."""
    counts = {}
    unique = list(labels)
    for position in [p for p in range(len(labels)) if p not in unnamed] + sorted(unnamed):
        label = original = unique[position]
        count = counts.get(label, 0)
        while count > 0:
            counts[original] = count + 1
            label = f"{original}.{count}"
            count = count + 1 if label in unique else counts.get(label, 0)
        unique[position] = label
        counts[label] = count + 1
    return unique


def _chosen_columns(usecols, labels, width):
    """The positions usecols chooses; None where pandas' parser is to judge
    (a shape it refuses or warns about)."""
    if usecols is None:
        return list(range(width))
    if isinstance(usecols, str):
        positions = _letter_columns(usecols)
        return positions if positions is not None and all(p < width for p in positions) else None
    if callable(usecols):
        return [position for position in range(width) if usecols(labels[position])]
    if isinstance(usecols, (int, np.integer)):
        return None
    usecols = list(usecols)
    if usecols and all(isinstance(item, (int, np.integer)) and not isinstance(item, bool) for item in usecols):
        if not all(0 <= item < width for item in usecols):
            return None
        return sorted(set(int(item) for item in usecols))
    if not all(isinstance(item, str) and item in labels for item in usecols):
        return None
    wanted = set(usecols)
    return [position for position in range(width) if labels[position] in wanted]


def _typed_column(kind, values):
    if kind == "timestamp":
        return values.view("datetime64[ns]")
    return _whole_as_int64(values)


class _BeyondInt64(Exception):
    """A column of whole numbers beyond int64: pandas' parser types it."""


def _whole_as_int64(numbers):
    """A column of whole numbers without a gap as int64, as read_excel types it."""
    if len(numbers) == 0 or not np.array_equal(numbers, np.trunc(numbers)):
        return numbers
    if not np.all(np.abs(numbers) < _INT64_BOUND):
        raise _BeyondInt64()
    return numbers.astype(np.int64)


def _number_frame(native, position, rows, columns, sheet_cells):
    """The frame of adjacent columns of plain numbers over a run of rows;
    None for any other shape. Made on the sheet's own cells without a copy
    when no column is of whole numbers and the frame shows enough of the
    sheet that keeping all of it is no waste."""
    if int(rows[-1]) - int(rows[0]) + 1 != len(rows):
        return None
    block = native.number_block(position, int(rows[0]), len(rows), columns)
    if block is None:
        return None
    if block.size * _MOST_CELLS_KEPT_FOR_EACH_SHOWN < sheet_cells:
        block = block.copy(order="F")
    found = whole_columns(block)
    if found is None:
        raise _BeyondInt64()
    whole, integers = found
    if not whole:
        return pd.DataFrame(block, index=pd.RangeIndex(len(rows)), copy=False)
    return _frame_of_blocks(block, whole, integers)


def _frame_of_blocks(block, whole, integers):
    """The frame of a block of numbers whose columns at the positions `whole`
    are int64 (the rows of `integers`): each run of the other columns stays
    on the block, without a copy (pandas' own frame constructors would copy
    them into one block)."""
    rows = pd.RangeIndex(block.shape[0])
    if _make_block is None:
        typed = {slot: block[:, slot] for slot in range(block.shape[1])}
        typed.update(zip(whole, integers))
        return pd.DataFrame(typed, index=rows)
    blocks = [_make_block(integers, placement=whole, ndim=2)]
    start = None
    for slot in range(block.shape[1] + 1):
        fractional = slot < block.shape[1] and slot not in whole
        if fractional and start is None:
            start = slot
        elif not fractional and start is not None:
            blocks.append(_make_block(block[:, start:slot].T, placement=range(start, slot), ndim=2))
            start = None
    return pd.DataFrame(_BlockManager(blocks, [pd.RangeIndex(block.shape[1]), rows]))


def _direct_frame(native, position, header, names, usecols, skiprows, nrows):
    """The frame of a sheet of numbers and dates typed in C++, or None where
    pandas' parser is to make it (texts, times, a shape of the keywords it
    alone decides)."""
    if header is not None and (isinstance(header, bool) or not isinstance(header, (int, np.integer)) or header < 0):
        return None
    if nrows is not None and (isinstance(nrows, bool) or not isinstance(nrows, (int, np.integer)) or nrows < 0):
        return None
    row_count, width = native.workbook_extent(position)
    rows = _data_rows(row_count, skiprows)
    if header is None:
        labels = list(range(width))
    else:
        if header >= len(rows):
            return None
        cells = native.row(position, int(rows[header]))[:width]
        labels = [_label(value, column) for column, value in enumerate(cells)]
        if any(label is None for label in labels):
            return None
        labels = _unique(labels, {column for column, value in enumerate(cells) if value is None or value == ""})
        rows = rows[header + 1:]
    if nrows is not None:
        rows = rows[:nrows]
    if len(rows) == 0:
        return None
    columns = _chosen_columns(usecols, labels, width)
    if not columns:
        return None
    chosen_labels = [labels[column] for column in columns]
    if names is not None:
        names = list(names)
        if usecols is not None or len(names) != width or len(set(names)) != len(names):
            return None
        chosen_labels = names
    try:
        frame = _number_frame(native, position, rows, columns, row_count * width)
        if frame is None:
            data = native.columns(position, rows, columns)
            if any(kind == "object" for kind, _ in data):
                return None
            frame = pd.DataFrame({slot: _typed_column(kind, values) for slot, (kind, values) in enumerate(data)},
                                 index=pd.RangeIndex(len(rows)))
    except _BeyondInt64:
        return None
    frame.columns = pd.RangeIndex(len(columns)) if header is None and names is None and usecols is None \
        else pd.Index(chosen_labels)
    return frame


class _SheetCells(BaseExcelReader):
    """A read document in the shape of pandas' workbook readers, so that
    pandas' own code for read_excel applies the keywords to its cells. A
    sheet is its position in the document."""

    def __init__(self, native):  # pylint: disable=super-init-not-called - nothing to open
        self._native = native

    @property
    def _workbook_class(self):
        return type(self._native)

    def load_workbook(self, filepath_or_buffer):
        raise NotImplementedError("the document is read already")

    def close(self):
        pass

    @property
    def sheet_names(self):
        return [self._native.sheet_info(position)["name"] for position in range(self._native.sheet_count)]

    def get_sheet_by_name(self, name):
        return _position_of(self._native, name)

    def get_sheet_by_index(self, index):
        return _position_of(self._native, index)

    def get_sheet_data(self, sheet, convert_float, file_rows_needed=None):
        return self._native.sheet_data(sheet, bool(convert_float), -1 if file_rows_needed is None
                                       else int(file_rows_needed))


def _check_source_keywords(engine, storage_options, engine_kwargs):
    if engine is not None and not isinstance(engine, str):
        raise ValueError(f"engine: the name of one of pandas' workbook readers or None, not {engine!r}")
    if storage_options is not None:
        raise ValueError("storage_options are for fsspec URLs; sdcfilter reads files by path, bytes and file "
                         "objects, which take none")
    if engine_kwargs is not None and not isinstance(engine_kwargs, dict):
        raise ValueError(f"engine_kwargs: a dict or None, not {engine_kwargs!r}")


def sheet_frame(native, position, selector, header=0, names=None, usecols=None, dtype=None, skiprows=None,
                nrows=None, engine=None, storage_options=None, engine_kwargs=None, **parser_keywords):
    """One sheet of a read document as a DataFrame; the keywords as read_excel's."""
    unknown = sorted(set(parser_keywords) - set(_PARSER_DEFAULTS))
    if unknown:
        raise ValueError(f"read_sdc takes the keywords of pandas.read_excel; {', '.join(map(repr, unknown))} "
                         "is none of them")
    _check_source_keywords(engine, storage_options, engine_kwargs)
    if dtype is None and all(_is_default(value, _PARSER_DEFAULTS[name]) for name, value in parser_keywords.items()):
        frame = _direct_frame(native, position, header, names, usecols, skiprows, nrows)
        if frame is not None:
            return frame
    return _SheetCells(native).parse(sheet_name=selector, header=header, names=names, usecols=usecols, dtype=dtype,
                                     skiprows=skiprows, nrows=nrows, **parser_keywords)


def _position_of(native, selector):
    """The position of a sheet named by a position from 0 (from the end when
    negative, as read_excel takes it) or by its name."""
    count = native.sheet_count
    if isinstance(selector, (int, np.integer)) and not isinstance(selector, bool):
        if not -count <= selector < count:
            raise ValueError(f"{os.fsdecode(native.name)}: sheet index {selector} is invalid, "
                             f"{count} sheets found")
        return int(selector) % count
    if isinstance(selector, str):
        for position in range(count):
            if native.sheet_info(position)["name"] == selector:
                return position
        raise ValueError(f"{os.fsdecode(native.name)}: no sheet named {selector!r}")
    raise TypeError(f"sheet_name: a position from 0, a name, a list of them or None, not {selector!r}")


def read_sdc(io, sheet_name=0, header=0, names=None, index_col=None, usecols=None, squeeze=None, dtype=None,
             engine=None, converters=None, true_values=None, false_values=None, skiprows=None, nrows=None,
             na_values=None, keep_default_na=True, na_filter=True, verbose=False, parse_dates=False,
             date_parser=None, thousands=None, decimal=".", comment=None, skipfooter=0, convert_float=None,
             mangle_dupe_cols=True, storage_options=None, *, engine_kwargs=None, encoding=DEFAULT_ENCODING,
             on_damage="raise"):
    """A document's sheet as a pandas.DataFrame, as pandas.read_excel reads
    the command's XLSX of it: the same keywords in the same order, with the
    same meaning and defaults, and the same values, dtypes, index and column
    labels. ``io`` is a path ("~" expanded), bytes or a binary file object.

    ``sheet_name`` a position from 0 (negative from the end), a name, a list
    of either (a dict of frames keyed by them) or None (every sheet, keyed by
    name); ``header``, ``names``, ``index_col``, ``usecols`` ("A:C,E",
    positions, names or a callable), ``squeeze``, ``dtype`` (``str`` gives
    whole numbers as "1200" and leaves empty cells NaN), ``converters``,
    ``true_values``, ``false_values``, ``skiprows``, ``nrows``,
    ``na_values``, ``keep_default_na``, ``na_filter``, ``verbose``,
    ``parse_dates``, ``date_parser``, ``comment``, ``skipfooter``,
    ``convert_float`` and ``mangle_dupe_cols`` as for read_excel.

    ``thousands`` and ``decimal`` apply, as in read_excel, to texts that
    look like numbers: numbers are stored as numbers and need neither.
    ``engine`` and ``engine_kwargs`` are accepted and have no effect: the
    document has one reader, sdcfilter's. ``storage_options`` (for fsspec
    URLs) must be None: a value raises ValueError.

    ``encoding`` is the single-byte character set of the document's 8-bit
    texts (LookupError for an unknown one or one that joins bytes, as UTF-8,
    UTF-16 or Shift_JIS). ``on_damage="warn"`` gives the frame of what a
    damaged document holds and issues a sdcfilter.DamageWarning naming the
    document and the damage; "raise" (the default) raises DamagedDocument."""
    keywords = dict(header=header, names=names, index_col=index_col, usecols=usecols, squeeze=squeeze, dtype=dtype,
                    engine=engine, converters=converters, true_values=true_values, false_values=false_values,
                    skiprows=skiprows, nrows=nrows, na_values=na_values, keep_default_na=keep_default_na,
                    na_filter=na_filter, verbose=verbose, parse_dates=parse_dates, date_parser=date_parser,
                    thousands=thousands, decimal=decimal, comment=comment, skipfooter=skipfooter,
                    convert_float=convert_float, mangle_dupe_cols=mangle_dupe_cols, storage_options=storage_options,
                    engine_kwargs=engine_kwargs)
    _check_source_keywords(engine, storage_options, engine_kwargs)
    many = sheet_name is None or isinstance(sheet_name, (list, tuple))
    selectors = None if sheet_name is None else list(sheet_name) if many else [sheet_name]
    if selectors is not None:
        for selector in selectors:
            if isinstance(selector, bool) or not isinstance(selector, (int, np.integer, str)):
                raise TypeError(f"sheet_name: a position from 0, a name, a list of them or None, not {selector!r}")
        selectors = list(dict.fromkeys(int(s) if isinstance(s, np.integer) else s for s in selectors))
    # Only the sheets asked for are read cell by cell; one asked for from
    # the end is found once the sheets are counted.
    wanted = None if selectors is None or any(isinstance(s, int) and s < 0 for s in selectors) else selectors
    native = read_native(io, encoding, wanted, read_so_far=Document, on_damage=on_damage)
    if selectors is None:
        return {native.sheet_info(position)["name"]: sheet_frame(native, position, position, **keywords)
                for position in range(native.sheet_count)}
    frames = {}
    shown = set()
    for selector in selectors:
        position = _position_of(native, selector)
        frame = sheet_frame(native, position, selector, **keywords)
        # A frame may lie on the sheet's own cells: one sheet asked for twice
        # gets two frames that do not share them.
        frames[selector] = frame.copy() if position in shown else frame
        shown.add(position)
    return frames if many else frames[selectors[0]]
