"""A document as Python objects: its properties, versions and sheets, each
sheet's rows as lists of Python values."""

import datetime
import json
import os

from .sources import DEFAULT_ENCODING, read_native

# The properties the command's JSON gives as ISO dates.
_DATE_PROPERTIES = ("created", "modified", "printed")


def _as_date(text):
    """An ISO date as a datetime.date; any other text stays as it is."""
    try:
        return datetime.date.fromisoformat(text)
    except (TypeError, ValueError):
        return text


class Sheet:
    """One sheet: ``number`` counting from 1, ``name``, ``used_range`` ("A1:D5")
    and ``rows``, as wide as the sheet, of float, str, datetime.date,
    datetime.time, datetime.datetime or None. ``to_frame(**keywords)`` is
    the sheet as read_sdc makes it, with read_sdc's keywords."""

    def __init__(self, native, position):
        info = native.sheet_info(position)
        self._native = native
        self._position = position
        self._rows = None
        self.number = position + 1
        self.name = info["name"]
        self.used_range = info["used_range"]

    def _open_native(self):
        if self._native is None:
            raise ValueError(f"sheet {self.name!r}: its document is closed")
        return self._native

    @property
    def rows(self):
        if self._rows is None:
            self._rows = self._open_native().rows(self._position)
        return self._rows

    def to_frame(self, **keywords):
        """The sheet as a pandas.DataFrame: read_sdc's keywords but for
        sheet_name, encoding and on_damage, which belong to the document."""
        from .frames import sheet_frame  # pandas only for those who ask for frames

        for owned in ("sheet_name", "encoding", "on_damage"):
            if owned in keywords:
                raise ValueError(f"to_frame: {owned} belongs to the document (read_sdc or sdcfilter.open), "
                                 "not to one sheet")
        return sheet_frame(self._open_native(), self._position, self._position, **keywords)

    def _close(self):
        self._native = None
        self._rows = None

    def __repr__(self):
        return f"<sdcfilter.Sheet {self.number} {self.name!r} {self.used_range}>"


class Document:
    """A StarOffice Calc document read whole. ``properties`` has the names of
    the command's JSON (dates as datetime.date), ``versions`` is a list of
    dicts, ``sheets`` a list of Sheet in document order. ``len(doc)`` and
    iteration go over the sheets; ``doc["Name"]`` finds a sheet by name and
    ``doc.sheet(number)`` by its number from 1; ``"Name" in doc`` and
    ``doc.sheet_names`` say which there are. As a context manager (``with
    sdcfilter.open(path) as doc:``) it is closed at the end of the block:
    its cells are let go and its sheets' rows no longer read."""

    def __init__(self, native):
        header = json.loads(native.header_json)
        self.path = os.fsdecode(native.name)
        self.closed = False
        self.file_type = native.file_type
        self.properties = header["properties"]
        for name in _DATE_PROPERTIES:
            if name in self.properties:
                self.properties[name] = _as_date(self.properties[name])
        self.versions = header["versions"]
        for version in self.versions:
            if "date" in version:
                version["date"] = _as_date(version["date"])
        self.sheets = [Sheet(native, position) for position in range(native.sheet_count)]

    @property
    def sheet_names(self):
        """The sheets' names in document order."""
        return [sheet.name for sheet in self.sheets]

    def close(self):
        """Lets go of the document's cells; rows already read stay with whoever holds them."""
        for sheet in self.sheets:
            sheet._close()
        self.closed = True

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __contains__(self, item):
        if isinstance(item, Sheet):
            return any(sheet is item for sheet in self.sheets)
        return any(sheet.name == item for sheet in self.sheets)

    def __len__(self):
        return len(self.sheets)

    def __iter__(self):
        return iter(self.sheets)

    def __getitem__(self, name):
        for sheet in self.sheets:
            if sheet.name == name:
                return sheet
        raise KeyError(name)

    def sheet(self, number):
        """The sheet with this number, counting from 1."""
        if isinstance(number, bool) or not isinstance(number, int) or not 1 <= number <= len(self.sheets):
            raise IndexError(f"{self.path}: no sheet {number!r} (it has {len(self.sheets)})")
        return self.sheets[number - 1]

    def __repr__(self):
        state = "closed " if self.closed else ""
        names = ", ".join(repr(name) for name in self.sheet_names)
        count = f"{len(self.sheets)} sheet{'' if len(self.sheets) == 1 else 's'}"
        return f"<{state}sdcfilter.Document {self.path!r}: {self.file_type}, {count} [{names}]>"


def open(source, *, encoding=DEFAULT_ENCODING):  # noqa: A001 - the package's name for it
    """Reads a document: a path (str or os.PathLike; "~" expanded), its bytes
    (bytes, bytearray, memoryview), or a binary file object (read whole, up
    to 1 GiB). ``encoding`` is the single-byte character set of its 8-bit
    texts; an unknown set, or one that joins bytes into a character (UTF-8,
    UTF-16, Shift_JIS, ...), raises LookupError. A damaged document raises
    DamagedDocument, whose ``document`` is what could be read."""
    return Document(read_native(source, encoding, read_so_far=Document))
