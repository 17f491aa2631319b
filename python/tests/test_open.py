"""sdcfilter.open: the document as Python objects, checked value by value and
against the command's JSON of the same documents."""

import datetime
import io
import pathlib

import pytest

import sdcfilter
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


def test_encoding_decodes_the_documents_texts(docs):
    assert sdcfilter.open(docs / "values.sdc").sheets[0].rows[1][1] == "Caf\u00e9"
    assert sdcfilter.open(docs / "values.sdc", encoding="ISO-8859-7").sheets[0].rows[1][1] == "Caf\u03b9"
    with pytest.raises(LookupError):
        sdcfilter.open(docs / "values.sdc", encoding="no-such-charset")


def test_wrong_kinds_of_source_are_type_errors(docs):
    with pytest.raises(TypeError):
        sdcfilter.open(42)
    with open(docs / "sample.sdc", encoding="latin-1") as text_file:
        with pytest.raises(TypeError):
            sdcfilter.open(text_file)
