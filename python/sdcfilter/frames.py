"""Sheets as pandas data frames, with the arguments of pandas.read_excel.

The columns come from the extension already typed: a column of numbers is a
float64 array, one of dates and date-times a datetime64[ns] array, built
without a Python object per cell; any other column holds Python values."""

import re

import numpy as np
import pandas as pd

from .document import Document
from .sources import DEFAULT_ENCODING, read_native

_COLUMN_LETTERS = re.compile(r"^[A-Za-z]+$")
# A frame made on the sheet's cells keeps all of them; it may show no fewer
# than one in this many of them, or its numbers are copied out.
_MOST_CELLS_KEPT_FOR_EACH_SHOWN = 2


def _column_number(letters):
    number = 0
    for letter in letters.upper():
        number = number * 26 + (ord(letter) - ord("A") + 1)
    return number - 1


def _letter_columns(text, width):
    """"A:C,E" as column positions."""
    positions = []
    for part in text.split(","):
        ends = [end.strip() for end in part.split(":")]
        if len(ends) > 2 or not all(_COLUMN_LETTERS.match(end) for end in ends):
            raise ValueError(f"usecols: {text!r} is no list of columns and ranges such as 'A:C,E'")
        first, last = _column_number(ends[0]), _column_number(ends[-1])
        positions.extend(range(first, min(last, width - 1) + 1))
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
    """A header cell as a column label, as pandas.read_excel makes it."""
    if value is None or (isinstance(value, str) and value == ""):
        return f"Unnamed: {position}"
    if isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def _unique(labels):
    """Repeated labels numbered "x", "x.1", "x.2" as pandas does."""
    seen = {}
    unique = []
    taken = set(labels)
    for label in labels:
        if label not in seen:
            seen[label] = 0
            unique.append(label)
            continue
        while True:
            seen[label] += 1
            candidate = f"{label}.{seen[label]}"
            if candidate not in taken:
                break
        taken.add(candidate)
        unique.append(candidate)
    return unique


def _chosen_columns(usecols, labels, width):
    if usecols is None:
        return list(range(width))
    if isinstance(usecols, str):
        return _letter_columns(usecols, width)
    if callable(usecols):
        return [position for position in range(width) if usecols(labels[position])]
    usecols = list(usecols)
    if all(isinstance(item, (int, np.integer)) and not isinstance(item, bool) for item in usecols):
        outside = [item for item in usecols if not 0 <= item < width]
        if outside:
            raise ValueError(f"usecols: the sheet has {width} columns, not columns {outside}")
        return sorted(set(int(item) for item in usecols))
    missing = [item for item in usecols if item not in labels]
    if missing:
        raise ValueError(f"usecols do not match columns, columns expected but not found: {missing}")
    wanted = set(usecols)
    return [position for position in range(width) if labels[position] in wanted]


def _column_values(kind, values):
    if kind == "number":
        return values
    if kind == "timestamp":
        return values.view("datetime64[ns]")
    column = np.empty(len(values), dtype=object)
    column[:] = values
    return column


def _number_frame(native, position, rows, columns, sheet_cells):
    """The frame of adjacent columns of plain numbers over a run of rows, made
    on the sheet's own cells without a copy; None for any other shape. A
    frame of a small part of the sheet copies its numbers out, so that it
    does not keep the whole sheet in memory."""
    if len(rows) == 0 or int(rows[-1]) - int(rows[0]) + 1 != len(rows):
        return None
    block = native.number_block(position, int(rows[0]), len(rows), columns)
    if block is None:
        return None
    if block.size * _MOST_CELLS_KEPT_FOR_EACH_SHOWN < sheet_cells:
        block = block.copy(order="F")
    return pd.DataFrame(block, index=pd.RangeIndex(len(rows)), copy=False)


def sheet_frame(native, position, header=0, names=None, usecols=None, skiprows=None, nrows=None, dtype=None):
    """One sheet of a read document as a DataFrame."""
    info = native.sheet_info(position)
    width = info["width"]
    rows = _data_rows(info["row_count"], skiprows)
    if header is None:
        labels = list(range(width))
    else:
        if isinstance(header, bool) or not isinstance(header, (int, np.integer)) or header < 0:
            raise ValueError(f"header: a row number from 0 or None, not {header!r}")
        if header >= len(rows):
            raise ValueError(f"header={header}, but the sheet {info['name']!r} has only {len(rows)} rows to take it from")
        values = native.row(position, int(rows[header]))
        labels = _unique([_label(value, column) for column, value in enumerate(values)])
        rows = rows[header + 1:]
    if nrows is not None:
        if isinstance(nrows, bool) or not isinstance(nrows, (int, np.integer)) or nrows < 0:
            raise ValueError(f"nrows: a count of rows, not {nrows!r}")
        rows = rows[:nrows]
    columns = _chosen_columns(usecols, labels, width)
    chosen_labels = [labels[column] for column in columns]
    if names is not None:
        names = list(names)
        if len(names) != len(columns):
            raise ValueError(f"names: {len(names)} names for {len(columns)} columns")
        if len(set(names)) != len(names):
            raise ValueError("names: duplicate names are not allowed")
        chosen_labels = names
    frame = _number_frame(native, position, rows, columns, info["row_count"] * width)
    if frame is None:
        data = native.columns(position, rows, columns)
        frame = pd.DataFrame({slot: _column_values(kind, values) for slot, (kind, values) in enumerate(data)},
                             index=pd.RangeIndex(len(rows)))
    frame.columns = pd.Index(chosen_labels, dtype=object) if chosen_labels else pd.RangeIndex(0)
    if dtype is not None:
        frame = frame.astype(dtype)
    return frame


def _position_of(native, selector):
    """The position of a sheet named by a position from 0 or by its name."""
    count = native.sheet_count
    if isinstance(selector, (int, np.integer)) and not isinstance(selector, bool):
        if not 0 <= selector < count:
            raise ValueError(f"{native.name}: sheet index {selector} is invalid, {count} sheets found")
        return int(selector)
    if isinstance(selector, str):
        for position in range(count):
            if native.sheet_info(position)["name"] == selector:
                return position
        raise ValueError(f"{native.name}: no sheet named {selector!r}")
    raise TypeError(f"sheet_name: a position from 0, a name, a list of them or None, not {selector!r}")


def read_sdc(io, sheet_name=0, header=0, names=None, usecols=None, skiprows=None, nrows=None, dtype=None, *,
             encoding=DEFAULT_ENCODING):
    """A document's sheet as a pandas.DataFrame, as pandas.read_excel reads a
    workbook. ``io`` is a path, bytes or a binary file object; ``sheet_name``
    a position counting from 0, a name, a list of either (a dict of frames
    keyed by them) or None (every sheet, keyed by name). ``header`` is the row
    (after ``skiprows``) holding the column names, None for none; ``usecols``
    columns as "A:C,E", positions, names or a callable on the name."""
    many = sheet_name is None or isinstance(sheet_name, (list, tuple))
    selectors = None if sheet_name is None else list(sheet_name) if many else [sheet_name]
    if selectors is not None:
        for selector in selectors:
            if isinstance(selector, bool) or not isinstance(selector, (int, np.integer, str)):
                raise TypeError(f"sheet_name: a position from 0, a name, a list of them or None, not {selector!r}")
    wanted = None if selectors is None else [int(s) if isinstance(s, np.integer) else s for s in selectors]
    native = read_native(io, encoding, None if wanted is None else [s for s in wanted if not (isinstance(s, int) and s < 0)],
                         read_so_far=Document)
    options = dict(header=header, names=names, usecols=usecols, skiprows=skiprows, nrows=nrows, dtype=dtype)
    if selectors is None:
        return {native.sheet_info(position)["name"]: sheet_frame(native, position, **options)
                for position in range(native.sheet_count)}
    frames = {}
    shown = set()
    for selector in selectors:
        position = _position_of(native, selector)
        frame = sheet_frame(native, position, **options)
        # A frame may lie on the sheet's own cells: one sheet asked for twice
        # gets two frames that do not share them.
        frames[selector] = frame.copy() if position in shown else frame
        shown.add(position)
    return frames if many else frames[selectors[0]]
