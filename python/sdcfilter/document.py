"""A document as Python objects: its properties, versions and sheets, each
sheet's rows as lists of Python values."""

import datetime
import json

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
    datetime.time, datetime.datetime or None."""

    def __init__(self, native, position):
        info = native.sheet_info(position)
        self._native = native
        self._position = position
        self._rows = None
        self.number = position + 1
        self.name = info["name"]
        self.used_range = info["used_range"]

    @property
    def rows(self):
        if self._rows is None:
            self._rows = self._native.rows(self._position)
        return self._rows

    def __repr__(self):
        return f"<sdcfilter.Sheet {self.number} {self.name!r} {self.used_range}>"


class Document:
    """A StarOffice Calc document read whole. ``properties`` has the names of
    the command's JSON (dates as datetime.date), ``versions`` is a list of
    dicts, ``sheets`` a list of Sheet in document order. ``len(doc)`` and
    iteration go over the sheets; ``doc["Name"]`` finds a sheet by name and
    ``doc.sheet(number)`` by its number from 1."""

    def __init__(self, native):
        header = json.loads(native.header_json)
        self.path = native.name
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
        return f"<sdcfilter.Document {self.path!r}: {len(self.sheets)} sheets>"


def open(source, *, encoding=DEFAULT_ENCODING):  # noqa: A001 - the package's name for it
    """Reads a document: a path (str or os.PathLike), its bytes, or a binary
    file object. ``encoding`` is the character set of its 8-bit texts. A
    damaged one raises DamagedDocument, whose ``document`` is what could be
    read."""
    return Document(read_native(source, encoding, read_so_far=Document))
