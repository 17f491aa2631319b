"""sdcfilter.open: the document as Python objects, checked value by value and
against the command's JSON of the same documents."""

import datetime
import io
import os
import pathlib
import pickle
import shutil
import subprocess

import pandas as pd
import pytest

import sdcfilter
import sdcfilter.sources
from helpers import as_json_cell, command_json

D = datetime.date
T = datetime.time
DT = datetime.datetime


def test_every_value_type(docs):
    doc = sdcfilter.open(docs / "values.sdc")
    assert doc.file_type == "StarOffice Calc"
    assert [sheet.name for sheet in doc] == ["Values"]
    sheet = doc.sheets[0]
    assert (sheet.number, sheet.used_range) == (1, "A1:I5")
    assert sheet.rows == [
        ["number", "text", "date", "time", "datetime", "mixed", "empty", "far dates", "number"],
        [1.5, "Caf\u00e9", D(2008, 12, 31), T(9, 30), DT(2008, 12, 31, 9, 30), 7.0, None, D(3000, 1, 1), 3.0],
        [None] * 9,
        # A date shows its day only; a time shows the time of day, to the millisecond.
        [-2.0, "two\nlines", D(2008, 12, 31), T(12, 0, 0, 250000), DT(2009, 1, 1), "seven", None, 3.0e6, None],
        # A day number before the base is a date too; 1e21 stays a number.
        [1e21, "tab\tinside", D(1899, 12, 29), T(9, 30), None, D(2008, 12, 31), None, None, None],
    ]
    types = {type(value) for row in sheet.rows for value in row}
    assert types == {float, str, D, T, DT, type(None)}


@pytest.mark.parametrize("name", ["sample.sdc", "values.sdc", "sheets.sdc", "table.sdc", "big1.sdc"])
def test_the_same_document_as_the_command_reads(docs, command, name):
    expected = command_json(command, docs / name)
    doc = sdcfilter.open(docs / name)
    assert doc.path == str(docs / name) == expected["path"]
    assert doc.file_type == expected["fileType"]
    assert [(s.number, s.name, s.used_range) for s in doc] == [
        (s["index"], s["name"], s["usedRange"]) for s in expected["sheets"]]
    for sheet, expected_sheet in zip(doc, expected["sheets"]):
        assert [[as_json_cell(v) for v in row] for row in sheet.rows] == expected_sheet["rows"]


def test_properties_and_versions_have_the_commands_names(docs, command):
    expected = command_json(command, docs / "sample.sdc")
    doc = sdcfilter.open(docs / "sample.sdc")
    assert set(doc.properties) == set(expected["properties"])
    assert doc.properties["author"] == "Ann Example"
    assert doc.properties["created"] == D(2008, 12, 31)
    assert doc.properties["modified"] == D(2009, 1, 15)
    assert doc.properties["printed"] == D(2009, 1, 16)
    assert doc.properties["revision"] == 7
    assert doc.properties["editingTime"] == "00:42:10"
    assert doc.properties["userFields"] == [{"field": 1, "name": "Project", "value": "Demo"},
                                            {"field": 2, "name": "Reviewed", "value": "yes"}]
    assert doc.versions == [{"name": "Draft", "comment": "First draft for review", "date": D(2009, 1, 10)}]


def test_sheets_by_name_number_and_iteration(docs):
    doc = sdcfilter.open(docs / "sample.sdc")
    assert len(doc) == len(doc.sheets) == 3
    assert [sheet.number for sheet in doc] == [1, 2, 3]
    assert doc["Notes"] is doc.sheet(2) is doc.sheets[1]
    assert doc["Notes"].rows[1] == ["Caf\u00e9 au lait, \"strong\"", None, "tab\tinside"]
    with pytest.raises(KeyError):
        doc["Nothing"]
    for number in (0, 4, -1, "1", True):
        with pytest.raises(IndexError):
            doc.sheet(number)
    # Sheets of the same name: the first is found by name, every one by number.
    doc = sdcfilter.open(docs / "sheets.sdc")
    assert [s.name for s in doc] == ["First", "Second", "First"]
    assert doc["First"].rows == [["n"], [1.0], [2.0]]
    assert doc.sheet(3).rows == [["n", "m"], [100.0, "x"]]


def test_paths_bytes_and_file_objects_read_the_same(docs):
    path = docs / "sample.sdc"
    data = path.read_bytes()
    expected = [sheet.rows for sheet in sdcfilter.open(str(path))]
    with open(path, "rb") as file:
        from_file = sdcfilter.open(file)
    # bytes are a document's contents, never a path.
    sources = [path, pathlib.PurePath(path), data, bytearray(data), memoryview(data), io.BytesIO(data)]
    for doc in [from_file] + [sdcfilter.open(source) for source in sources]:
        assert [sheet.rows for sheet in doc] == expected
        assert doc.properties["title"] == "Sample budget"
    assert from_file.path == str(path)
    assert sdcfilter.open(data).path == "<bytes>"
    assert sdcfilter.open(io.BytesIO(data)).path == "<file object>"


def test_encoding_takes_what_the_command_takes(docs, command):
    assert sdcfilter.open(docs / "values.sdc").sheets[0].rows[1][1] == "Caf\u00e9"
    assert sdcfilter.open(docs / "values.sdc", encoding="ISO-8859-7").sheets[0].rows[1][1] == "Caf\u03b9"
    assert sdcfilter.read_sdc(docs / "values.sdc", encoding="cp850")["text"][0] == "Caf\u00da"
    with pytest.raises(LookupError, match="no-such-charset"):
        sdcfilter.open(docs / "values.sdc", encoding="no-such-charset")
    # Sets that join bytes into characters would garble every text: refused
    # by open, by read_sdc and by the command alike.
    for name in ("UTF-16", "utf-8", "shift_jis"):
        for read in (sdcfilter.open, sdcfilter.read_sdc):
            with pytest.raises(LookupError, match=f"single-byte character set.*{name}"):
                read(docs / "values.sdc", encoding=name)
        refused = subprocess.run([command, "csv", "--encoding", name, str(docs / "values.sdc")], capture_output=True)
        assert refused.returncode != 0 and b"single-byte" in refused.stderr


def test_wrong_kinds_of_source_are_type_errors(docs):
    with pytest.raises(TypeError):
        sdcfilter.open(42)
    for read in (sdcfilter.open, sdcfilter.read_sdc):
        with open(docs / "sample.sdc", encoding="latin-1") as text_file:
            with pytest.raises(TypeError, match="binary mode"):
                read(text_file)
        with pytest.raises(TypeError, match="binary mode"):
            read(io.StringIO("not a document"))


def test_a_path_with_a_tilde_is_the_users(docs, tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    shutil.copy(docs / "sample.sdc", tmp_path / "home.sdc")
    assert sdcfilter.open("~/home.sdc").path == str(tmp_path / "home.sdc")
    assert len(sdcfilter.read_sdc(pathlib.Path("~") / "home.sdc")) == 4


def test_a_file_object_is_held_to_the_commands_bound(docs, monkeypatch):
    data = (docs / "sample.sdc").read_bytes()
    monkeypatch.setattr(sdcfilter.sources, "MOST_STREAM_BYTES", len(data))
    assert sdcfilter.open(io.BytesIO(data)).sheet_names == ["Budget", "Notes", "Sparse"]
    monkeypatch.setattr(sdcfilter.sources, "MOST_STREAM_BYTES", len(data) - 1)
    with pytest.raises(sdcfilter.NotACompoundFile, match="<file object>: more than"):
        sdcfilter.open(io.BytesIO(data))
    # A stream that gives a few bytes at a time is read to its end.
    class Trickle(io.RawIOBase):
        def __init__(self):
            self.left = memoryview(data)

        def readable(self):
            return True

        def readinto(self, buffer):
            count = min(len(buffer), 1000, len(self.left))
            buffer[:count], self.left = self.left[:count], self.left[count:]
            return count

    monkeypatch.setattr(sdcfilter.sources, "MOST_STREAM_BYTES", len(data))
    assert sdcfilter.open(Trickle()).sheet_names == ["Budget", "Notes", "Sparse"]
    # Bytes already in memory are read as they are.
    assert len(sdcfilter.open(data)) == 3


def test_file_names_that_are_not_utf8_stay_as_the_os_gives_them(docs, tmp_path):
    folder = os.fsencode(tmp_path)
    good = os.path.join(folder, b"bad\xff\xfe.sdc")
    damaged = os.path.join(folder, b"damaged\xff.sdc")
    shutil.copy(docs / "sample.sdc", good)
    shutil.copy(docs / "lastrow.sdc", damaged)
    name = os.fsdecode(good)
    doc = sdcfilter.open(name)
    assert doc.path == name and os.fsencode(doc.path) == good and doc.sheet_names[0] == "Budget"
    assert sdcfilter.read_sdc(name)["Amount"][0] == 1200
    with pytest.raises(sdcfilter.DamagedDocument) as raised:
        sdcfilter.open(os.fsdecode(damaged))
    assert os.fsencode(raised.value.path) == damaged and str(raised.value).startswith(raised.value.path)
    assert raised.value.document.sheet_names == ["Tall", "After"]
    with pytest.raises(sdcfilter.DamagedDocument):
        sdcfilter.read_sdc(os.fsdecode(damaged), sheet_name="Tall")
    with pytest.raises(FileNotFoundError):
        sdcfilter.open(os.fsdecode(os.path.join(folder, b"missing\xff.sdc")))


def test_document_habits(docs, command):
    version = subprocess.run([command, "--version"], capture_output=True, check=True, text=True).stdout.split()[-1]
    assert sdcfilter.__version__ == version
    with sdcfilter.open(docs / "sample.sdc") as doc:
        assert doc.sheet_names == ["Budget", "Notes", "Sparse"]
        assert "Budget" in doc and "Missing" not in doc and doc["Notes"] in doc
        assert [sheet.name for sheet in doc] == doc.sheet_names and len(doc) == 3
        assert repr(doc) == (f"<sdcfilter.Document {str(docs / 'sample.sdc')!r}: StarOffice Calc, 3 sheets "
                             "['Budget', 'Notes', 'Sparse']>")
        assert repr(doc["Budget"]) == "<sdcfilter.Sheet 1 'Budget' A1:D5>"
        for keywords in ({}, dict(header=None, dtype=str), dict(index_col=0, nrows=2)):
            pd.testing.assert_frame_equal(doc["Budget"].to_frame(**keywords),
                                          sdcfilter.read_sdc(docs / "sample.sdc", **keywords))
        pd.testing.assert_frame_equal(doc.sheet(3).to_frame(header=None),
                                      sdcfilter.read_sdc(docs / "sample.sdc", sheet_name=2, header=None))
        with pytest.raises(ValueError, match="sheet_name"):
            doc["Budget"].to_frame(sheet_name=1)
        kept = doc["Notes"].rows
    assert doc.closed and repr(doc).startswith("<closed sdcfilter.Document")
    assert kept[1][0] == "Caf\u00e9 au lait, \"strong\""
    for use in (lambda: doc["Budget"].rows, lambda: doc["Notes"].to_frame()):
        with pytest.raises(ValueError, match="closed"):
            use()
    # Of two sheets of one name, to_frame is the sheet's own.
    doc = sdcfilter.open(docs / "sheets.sdc")
    assert list(doc.sheet(3).to_frame().columns) == ["n", "m"]
