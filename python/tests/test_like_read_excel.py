"""read_sdc(doc, **keywords) against pandas.read_excel(xlsx, **keywords), where
xlsx is the command's own XLSX of the document, read by openpyxl: a grid of
documents and keyword sets, frames compared with their dtypes, index and
labels. Where read_excel refuses a call, read_sdc refuses it alike."""

import datetime
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest

import sdcfilter

DOCUMENTS = ["sample", "gaps", "natexts", "dates", "emptysheets", "many", "table", "numbers"]

KEYWORD_SETS = [
    {},
    dict(sheet_name=None),
    dict(sheet_name=-1),
    dict(sheet_name=[1, 0]),
    dict(header=None),
    dict(header=1),
    dict(header=[0, 1]),
    dict(names=["A", "B", "C", "D"]),
    dict(index_col=0),
    dict(index_col=[0, 1]),
    dict(usecols="A:B"),
    dict(usecols=[0, 2]),
    dict(usecols=lambda label: not str(label).startswith("Unnamed")),
    dict(squeeze=True),
    dict(dtype=str),
    dict(dtype=object),
    dict(dtype={"id": "float64", "amount": str}),
    dict(converters={0: str}),
    dict(true_values=["yes"], false_values=["no"]),
    dict(skiprows=1),
    dict(skiprows=[1, 3]),
    dict(skiprows=lambda row: row % 3 == 2),
    dict(nrows=2),
    dict(na_values=["kept", 10]),
    dict(na_values={"digits": ["x"]}),
    dict(keep_default_na=False),
    dict(keep_default_na=False, na_values=["NA"]),
    dict(na_filter=False),
    dict(parse_dates=True),
    dict(parse_dates=[0]),
    dict(parse_dates=[0], date_parser=lambda texts: pd.to_datetime(texts, errors="coerce")),
    dict(verbose=True),
    dict(thousands=","),
    dict(decimal=","),
    dict(comment="#"),
    dict(skipfooter=1),
    dict(convert_float=False),
    dict(mangle_dupe_cols=True),
    dict(header=None, skiprows=1, nrows=3),
    dict(index_col=0, usecols="A:C", nrows=4),
    dict(dtype=str, keep_default_na=False),
    dict(header=2, index_col=0, parse_dates=[3]),
    dict(skiprows=[1], skipfooter=1, usecols=[0, 1]),
    dict(sheet_name=None, header=None, dtype=object),
    dict(sheet_name=-1, header=None),
]


@pytest.fixture(scope="module")
def workbooks(docs, command, tmp_path_factory):
    """The command's XLSX of each document of the grid."""
    folder = tmp_path_factory.mktemp("xlsx")
    for name in DOCUMENTS:
        (folder / f"{name}.xlsx").write_bytes(
            subprocess.run([command, "xlsx", str(docs / f"{name}.sdc")], capture_output=True, check=True).stdout)
    return folder


def _read(function, source, keywords):
    """(frame or dict of frames, None), or (None, the exception raised)."""
    with warnings.catch_warnings():
        # Deprecation notices of pandas' own (convert_float, squeeze) are not what is compared.
        warnings.simplefilter("ignore", FutureWarning)
        try:
            return function(source, **keywords), None
        except Exception as error:  # noqa: BLE001 - each side's failure is compared
            return None, error


def _assert_same(ours, theirs):
    if isinstance(theirs, dict):
        assert list(ours) == list(theirs)
        for key in theirs:
            pd.testing.assert_frame_equal(ours[key], theirs[key])
    elif isinstance(theirs, pd.Series):
        pd.testing.assert_series_equal(ours, theirs)
    else:
        pd.testing.assert_frame_equal(ours, theirs)


@pytest.mark.parametrize("keywords", KEYWORD_SETS, ids=repr)
@pytest.mark.parametrize("name", DOCUMENTS)
def test_read_sdc_reads_as_read_excel_reads_the_xlsx(docs, workbooks, name, keywords):
    theirs, their_error = _read(lambda path, **kw: pd.read_excel(path, engine="openpyxl", **kw),
                                workbooks / f"{name}.xlsx", keywords)
    ours, our_error = _read(sdcfilter.read_sdc, docs / f"{name}.sdc", keywords)
    if their_error is not None:
        assert our_error is not None, f"read_excel raised {their_error!r}, read_sdc did not"
        assert isinstance(our_error, type(their_error)), (our_error, their_error)
        return
    if our_error is not None:
        raise our_error
    _assert_same(ours, theirs)


# Cells where read_sdc is right and the XLSX differs: (column, row, what
# read_sdc gives, why). Everything else of the document reads alike.
VALUES_DIFFERENCES = [
    ("date", 2, pd.Timestamp("2008-12-31"),
     "a date format shows the day only, and read_sdc gives the day shown (as open() and the command's CSV do); "
     "the XLSX keeps the time of day of the day number"),
    ("time", 3, datetime.time(9, 30),
     "a time format shows the time of day only, and read_sdc gives it; the XLSX keeps the whole day number, "
     "which its reader makes a date and time"),
]


def test_where_the_xlsx_cannot_say_what_the_document_says(docs, command, tmp_path):
    xlsx = tmp_path / "values.xlsx"
    xlsx.write_bytes(subprocess.run([command, "xlsx", str(docs / "values.sdc")], capture_output=True,
                                    check=True).stdout)
    with warnings.catch_warnings():
        # The XLSX holds the day before the date base as a text (no workbook day number is negative).
        warnings.simplefilter("ignore", FutureWarning)
        theirs = pd.read_excel(xlsx, engine="openpyxl")
    ours = sdcfilter.read_sdc(docs / "values.sdc")
    for column, row, value, _why in VALUES_DIFFERENCES:
        assert ours.at[row, column] == value != theirs.at[row, column]
        theirs.at[row, column] = value
    pd.testing.assert_frame_equal(ours, theirs)

    # A workbook cannot hold two sheets of one name: the XLSX renames the
    # second "First (2)". By position they read alike; by name read_sdc keys
    # every sheet by its own name, the last of two such sheets kept, as
    # read_excel keys a workbook's.
    (tmp_path / "sheets.xlsx").write_bytes(subprocess.run([command, "xlsx", str(docs / "sheets.sdc")],
                                                          capture_output=True, check=True).stdout)
    for position in range(3):
        pd.testing.assert_frame_equal(sdcfilter.read_sdc(docs / "sheets.sdc", sheet_name=position),
                                      pd.read_excel(tmp_path / "sheets.xlsx", sheet_name=position))
    assert list(sdcfilter.read_sdc(docs / "sheets.sdc", sheet_name=None)) == ["First", "Second"]
