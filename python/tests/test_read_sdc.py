"""sdcfilter.read_sdc: typed columns, sheet_name in every form, and header,
names, usecols, skiprows, nrows and dtype checked against pandas.read_csv on
the command's CSV of the same sheet (the two share those arguments' meaning)."""

import datetime
import io
import subprocess

import numpy as np
import pandas as pd
import pytest

import sdcfilter


def test_columns_are_typed_by_what_they_hold(docs):
    frame = sdcfilter.read_sdc(docs / "values.sdc")
    assert list(frame.columns) == ["number", "text", "date", "time", "datetime", "mixed", "empty", "far dates",
                                   "number.1"]
    assert frame.dtypes.to_dict() == {
        "number": np.float64, "text": object, "date": np.dtype("datetime64[ns]"), "time": object,
        "datetime": np.dtype("datetime64[ns]"), "mixed": object, "empty": np.float64, "far dates": object,
        "number.1": np.float64}
    np.testing.assert_array_equal(frame["number"].to_numpy(), [1.5, np.nan, -2.0, 1e21])
    assert list(frame["date"]) == [pd.Timestamp("2008-12-31"), pd.NaT, pd.Timestamp("2008-12-31"),
                                   pd.Timestamp("1899-12-29")]
    assert list(frame["datetime"]) == [pd.Timestamp("2008-12-31 09:30"), pd.NaT, pd.Timestamp("2009-01-01"), pd.NaT]
    assert frame["time"][0] == datetime.time(9, 30) and pd.isna(frame["time"][1])
    assert list(frame["text"][[0, 2, 3]]) == ["Caf\u00e9", "two\nlines", "tab\tinside"]
    assert frame["mixed"][0] == 7.0 and frame["mixed"][2] == "seven"
    # Dates among other values are datetimes at midnight, as a workbook reader gives them.
    assert type(frame["mixed"][3]) is datetime.datetime and frame["mixed"][3] == datetime.datetime(2008, 12, 31)
    # Beyond datetime64[ns]: a Python datetime; beyond any calendar: the number.
    assert frame["far dates"][0] == datetime.datetime(3000, 1, 1) and frame["far dates"][2] == 3.0e6
    assert frame["empty"].isna().all()
    assert isinstance(frame.index, pd.RangeIndex)


def test_sheet_name_as_pandas_read_excel_takes_it(docs):
    path = docs / "sheets.sdc"
    first = pd.DataFrame({"n": [1, 2]})
    second = pd.DataFrame({"n": [10, 20, 30]})
    third = pd.DataFrame({"n": [100], "m": ["x"]})
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path), first)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, sheet_name=1), second)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, sheet_name=np.int64(2)), third)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, sheet_name="Second"), second)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, sheet_name="First"), first)
    frames = sdcfilter.read_sdc(path, sheet_name=[2, "Second", 0])
    assert list(frames) == [2, "Second", 0]
    for frame, expected in zip(frames.values(), [third, second, first]):
        pd.testing.assert_frame_equal(frame, expected)
    every = sdcfilter.read_sdc(path, sheet_name=None)
    # Keyed by name as pandas does: of two sheets with one name the last stays.
    assert list(every) == ["First", "Second"]
    pd.testing.assert_frame_equal(every["First"], third)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, sheet_name=-1), third)
    for wrong in (3, -4, "Third", [0, "Third"]):
        with pytest.raises(ValueError, match="sheets.sdc"):
            sdcfilter.read_sdc(path, sheet_name=wrong)
    for wrong in (1.0, True, [None]):
        with pytest.raises(TypeError):
            sdcfilter.read_sdc(path, sheet_name=wrong)


def _command_csv(docs, command, tmp_path_factory, name):
    """The command's CSV of the document NAME.sdc."""
    csv = tmp_path_factory.mktemp("csv") / f"{name}.csv"
    csv.write_bytes(subprocess.run([command, "csv", str(docs / f"{name}.sdc")], capture_output=True,
                                   check=True).stdout)
    return csv


@pytest.fixture(scope="module")
def table_csv(docs, command, tmp_path_factory):
    return _command_csv(docs, command, tmp_path_factory, "table")


def _comparable_value(value):
    if isinstance(value, datetime.datetime) and value.time() == datetime.time():
        value = value.date()
    if isinstance(value, datetime.date):
        return value.isoformat()
    try:
        return float(value)
    except ValueError:
        return value


def _comparable(frame):
    """Dates as their ISO text and every number as a double: what CSV keeps.
    (Without rows, read_csv has no values to type its columns by.)"""
    frame = frame.copy() if len(frame) else frame.astype(object)
    for name in frame.columns:
        if pd.api.types.is_datetime64_any_dtype(frame[name]):
            frame[name] = frame[name].dt.strftime("%Y-%m-%d").astype(object)
        elif pd.api.types.is_numeric_dtype(frame[name]):
            frame[name] = frame[name].astype(np.float64)
        else:
            frame[name] = frame[name].map(_comparable_value)
    return frame


ARGUMENT_CASES = [
    dict(header=2),
    dict(header=None),
    dict(skiprows=2),
    dict(skiprows=[0, 1]),
    dict(skiprows=lambda row: row < 2 or row % 5 == 0),
    dict(skiprows=2, nrows=7),
    dict(skiprows=2, nrows=0),
    dict(header=2, usecols=[0, 2]),
    dict(header=2, usecols=["label", "id"]),
    dict(header=2, usecols=lambda name: name != "square"),
    dict(header=None, skiprows=3, usecols=[1, 3], nrows=5),
    dict(header=1),
    dict(header=0, skiprows=[2]),
]


@pytest.mark.parametrize("arguments", ARGUMENT_CASES, ids=repr)
def test_arguments_mean_what_they_mean_to_pandas(docs, table_csv, arguments):
    ours = sdcfilter.read_sdc(docs / "table.sdc", **arguments)
    theirs = pd.read_csv(table_csv, **arguments)
    pd.testing.assert_frame_equal(_comparable(ours), _comparable(theirs), check_column_type=False,
                                  check_index_type=False)


@pytest.fixture(scope="module")
def numbers_csv(docs, command, tmp_path_factory):
    return _command_csv(docs, command, tmp_path_factory, "numbers")


# Adjacent columns of plain numbers over a run of rows are framed on the
# sheet's own cells; a date, a text, a gap in the columns or in the rows
# sends the frame the long way. Both must read the same.
@pytest.mark.parametrize("arguments", [
    dict(usecols=[0, 1, 2]),
    dict(usecols=[1, 2]),
    dict(usecols=[0, 1, 2], skiprows=[1, 2, 3], nrows=10),
    dict(header=None, skiprows=1, usecols=[0, 1, 2]),
    dict(),
    dict(usecols=[0, 2]),
    dict(skiprows=[3], usecols=[0, 1]),
    dict(header=None),
], ids=repr)
def test_tables_of_numbers_read_alike_either_way(docs, numbers_csv, arguments):
    ours = sdcfilter.read_sdc(docs / "numbers.sdc", **arguments)
    theirs = pd.read_csv(numbers_csv, **arguments)
    pd.testing.assert_frame_equal(_comparable(ours), _comparable(theirs), check_column_type=False,
                                  check_index_type=False)


def test_a_frame_on_the_sheets_cells_is_its_own(docs):
    native = sdcfilter._native.read(str(docs / "numbers.sdc"), None, "windows-1252", None)
    assert native.number_block(0, 1, 29, [0, 1, 2]) is not None
    assert native.number_block(0, 0, 30, [0, 1, 2]) is None, "a header of texts"
    assert native.number_block(0, 1, 29, [2, 3]) is None, "a date in D"
    del native
    frames = sdcfilter.read_sdc(docs / "numbers.sdc", sheet_name=[0, "Numbers"], usecols=[0, 1, 2])
    first, second = frames[0], frames["Numbers"]
    first.iloc[0, 0] = -1.0
    assert second.iloc[0, 0] == 0.5, "the same sheet asked for twice gives frames that share nothing"
    # Whole numbers beside fractions: int64 copies, the fractions still on the cells.
    native = sdcfilter._native.read(str(docs / "gaps.sdc"), None, "windows-1252", None)
    assert native.number_block(1, 1, 6, [0, 1, 2]) is not None
    del native
    frames = sdcfilter.read_sdc(docs / "gaps.sdc", sheet_name=[1, "Full"], usecols="A:C")
    first, second = frames[1], frames["Full"]
    assert first.dtypes.tolist() == [np.int64, np.float64, np.int64]
    first.iloc[0, 1] = -1.0
    assert second["share"].tolist() == [row * 0.25 + 0.125 for row in range(1, 7)]
    assert second["id"].tolist() == list(range(1, 7)) and second["big"][5] == 10 ** 15 + 6
    frame = sdcfilter.read_sdc(docs / "numbers.sdc", usecols=[0, 1, 2])
    import gc
    gc.collect()
    assert frame["c"].tolist() == [row * 0.5 + 200 for row in range(1, 30)]


def test_usecols_as_column_letters(docs):
    table = docs / "table.sdc"
    expected = sdcfilter.read_sdc(table, header=2, usecols=[0, 2, 3])
    for letters in ("A,C:D", "a,c,d", "A, C:D", "C:D,A", "A,C:Z"):
        pd.testing.assert_frame_equal(sdcfilter.read_sdc(table, header=2, usecols=letters), expected)


def test_names_and_dtype(docs):
    frame = sdcfilter.read_sdc(docs / "table.sdc", header=2, names=["a", "b", "c", "d"], nrows=3,
                               dtype={"a": "int64", "c": "string"})
    assert list(frame.columns) == ["a", "b", "c", "d"]
    assert frame["a"].dtype == np.int64 and list(frame["a"]) == [1, 2, 3]
    assert frame["c"].dtype == "string" and list(frame["c"]) == ["row 1", "row 2", "row 3"]
    frame = sdcfilter.read_sdc(docs / "table.sdc", header=None, skiprows=3, names=["id", "sq"], usecols=[0, 1])
    assert list(frame.columns) == ["id", "sq"] and len(frame) == 40 and frame["sq"][39] == 1600.0
    assert sdcfilter.read_sdc(docs / "table.sdc", header=2, dtype="string")["id"][0] == "1"
    with pytest.raises(ValueError, match="(?i)usecols"):
        sdcfilter.read_sdc(docs / "table.sdc", header=2, usecols=["nothing"])
    with pytest.raises(ValueError, match="header"):
        sdcfilter.read_sdc(docs / "table.sdc", header=100)


def test_bytes_and_file_objects(docs):
    path = docs / "table.sdc"
    expected = sdcfilter.read_sdc(path, header=2)
    data = path.read_bytes()
    with open(path, "rb") as file:
        pd.testing.assert_frame_equal(sdcfilter.read_sdc(file, header=2), expected)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(data, header=2), expected)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(io.BytesIO(data), header=2), expected)
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(str(path), header=2), expected)


def test_sheets_without_values_are_empty_frames(docs):
    frames = sdcfilter.read_sdc(docs / "emptysheets.sdc", sheet_name=None)
    assert list(frames) == ["Filled", "Blank", "Header only"]
    assert frames["Blank"].empty and frames["Blank"].shape == (0, 0)
    assert list(frames["Header only"].columns) == ["a", "b"] and len(frames["Header only"]) == 0
    assert sdcfilter.read_sdc(docs / "emptysheets.sdc", sheet_name="Blank", header=None, index_col=0).empty
    assert sdcfilter.open(docs / "emptysheets.sdc")["Blank"].to_frame().empty


def test_keywords_of_workbook_readers_that_do_not_apply(docs):
    path = docs / "sample.sdc"
    expected = sdcfilter.read_sdc(path)
    for keywords in (dict(engine="openpyxl"), dict(engine="xlrd"), dict(engine_kwargs={"read_only": True})):
        pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, **keywords), expected)
        pd.testing.assert_frame_equal(sdcfilter.open(path)["Budget"].to_frame(**keywords), expected)
    with pytest.raises(ValueError, match="storage_options"):
        sdcfilter.read_sdc(path, storage_options={"anon": True})
    with pytest.raises(ValueError, match="engine"):
        sdcfilter.read_sdc(path, engine=3)
    # Positional, as read_excel still takes them: header, names, index_col.
    pd.testing.assert_frame_equal(sdcfilter.read_sdc(path, 0, 0, None, 0), sdcfilter.read_sdc(path, index_col=0))


def test_whole_number_columns_are_told_as_numpy_tells_them():
    """The int64 test of a block's columns against numpy's reading of the same
    rule: whole everywhere (NaN is not), and below 2^63 either way or left to
    pandas' parser."""
    below = np.nextafter(2.0 ** 63, 0)
    columns = [[1, 2, 3], [1, 2.5, 3], [2.5, 1, 1], [1, np.nan, 3], [-0.0, 0, 7], [below, -below, 0],
               [np.inf, 1, 2], [-(2.0 ** 63), 0, 1], [1e21, 2e21, 3e21], [0.5, 1e300, np.nan]]

    def numpy_reading(block):
        whole = [slot for slot in range(block.shape[1])
                 if np.array_equal(block[:, slot], np.trunc(block[:, slot]))]
        if not all(np.all(np.abs(block[:, slot]) < 2.0 ** 63) for slot in whole):
            return None
        return whole, [block[:, slot].astype(np.int64) for slot in whole]

    for chosen in ([0, 1, 2], [0, 4, 5, 1], [6], [7, 0], [8], [9, 3], [0, 1, 2, 3, 4, 5, 9]):
        block = np.array([columns[slot] for slot in chosen], dtype=np.float64).T
        for laid in (block, np.asfortranarray(block), np.vstack([block, block])[::2]):
            found, expected = sdcfilter._native.whole_columns(laid), numpy_reading(laid)
            assert (found is None) == (expected is None), (chosen, laid.strides)
            if expected is not None:
                whole, integers = expected
                assert found[0] == whole and found[1].dtype == np.int64
                np.testing.assert_array_equal(
                    found[1], np.array(integers, dtype=np.int64).reshape(len(whole), laid.shape[0]))
