#!/usr/bin/python3
"""Reads the workbooks `sdcfilter xlsx` and `sdcfilter ods` write back with
clients nobody here wrote, and compares them with what the command itself
says of the document (`json`, `csv`):

* openpyxl (XLSX): sheet names, every cell's value and type, is_date and the
  number format, wrapping, the document (core.xml: who made and who last
  changed it, when) and custom properties;
* pandas over odfpy (ODS), and odfpy itself where pandas drops a text's line
  breaks and tabs: sheet names, values and types, meta.xml;
* gnumeric's ssconvert (both): each sheet exported back to CSV equals what
  `sdcfilter csv` writes for it, numbers compared as numbers; the sample's
  author, last editor and dates as gnumeric reads them.

Run with Debian's python3, where those packages live."""

import argparse
import csv
import datetime
import gzip
import io
import json
import numbers
import os
import re
import shutil
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

import odf.opendocument
import odf.teletype
import openpyxl
import pandas
from odf.style import Style, TableCellProperties
from odf.table import CoveredTableCell, Table, TableCell, TableRow
from odf.text import P

FAILURES = []

XLSX_FORMATS = {"date": "yyyy-mm-dd", "time": "hh:mm:ss", "dateTime": "yyyy-mm-dd hh:mm:ss"}
SHOWN = {"date": "%Y-%m-%d", "time": "%H:%M:%S", "dateTime": "%Y-%m-%d %H:%M:%S"}
NOT_NUMBERS = ("NaN", "Infinity", "-Infinity")
NUMBER_ERROR = "#NUM!"
LONGEST_XLSX_TEXT = 32767
# What XLSX writes as _xHHHH_ (its carriage return too, which XML would read
# as a line feed) and what ODS replaces by U+FFFD (DEL too).
CONTROL = re.compile("[\x00-\x08\x0b-\x1f]")
ODS_CONTROL = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")
ESCAPE_FORM = re.compile("_(?=x[0-9A-Fa-f]{4}_)")

# Sheet names: those of the XLSX workbook where the format refuses the
# original (31 characters at most, none of []:*?/\, no apostrophe at either
# end, not blank, not History, unique without regard to case), and those of
# the ODS workbook, which keeps every original it can.
NAMES_XLSX = [
    "A sheet name that is longer tha",
    "A sheet name that is longer (2)",
    "a_b_c_d_e_f_g_h",
    "Case",
    "CASE (2)",
    "Sheet6",
    "History (2)",
    "_quoted_",
    "Überstunden Änderung",
    "überstunden änderung (2)",
    "Sheet6 (2)",
]
HOSTILE_NAMES = ["Q1_Q2", "_", "__"]
NAMES_ODS = [
    "A sheet name that is longer than thirty-one characters",
    "A sheet name that is longer than thirty-one characters as well",
    "a[b]c:d*e?f/g\\h",
    "Case",
    "CASE (2)",
    "Sheet6",
    "History",
    "'quoted'",
    "Überstunden Änderung",
    "überstunden änderung (2)",
    "Sheet6 (2)",
]


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def run(arguments, output=None):
    result = subprocess.run(arguments, stdout=subprocess.PIPE if output is None else output,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise SystemExit(f"{arguments}: status {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def date_kind(iso):
    """The display format a date or time text shows."""
    if " " in iso:
        return "dateTime"
    return "time" if ":" in iso else "date"


def shown(value, kind):
    """A date or time value as its ISO display format shows it, to the second."""
    if isinstance(value, datetime.time):
        value = datetime.datetime.combine(datetime.date(2000, 1, 1), value)
    elif not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    value = (value + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
    return value.strftime(SHOWN[kind])


def utf16_cut(text, units):
    out, used = [], 0
    for c in text:
        width = 2 if ord(c) > 0xFFFF else 1
        if used + width > units:
            break
        out.append(c)
        used += width
    return "".join(out)


class Command:
    """What the command says of a document: its JSON in both date styles and
    each sheet's CSV."""

    def __init__(self, sdcfilter, path):
        self.sdcfilter, self.path = sdcfilter, path
        self.iso = json.loads(run([sdcfilter, "json", path]))
        self.serial = json.loads(run([sdcfilter, "json", "--dates", "serial", path]))
        self.names = [sheet["name"] for sheet in self.iso["sheets"]]

    def cells(self, index):
        """(row, column, text as ISO, value as day numbers) of every place of the sheet."""
        iso_rows = self.iso["sheets"][index]["rows"]
        serial_rows = self.serial["sheets"][index]["rows"]
        for r, (iso_row, serial_row) in enumerate(zip(iso_rows, serial_rows)):
            for c, (iso, serial) in enumerate(zip(iso_row, serial_row)):
                yield r, c, iso, serial

    def csv(self, index, *options):
        text = run([self.sdcfilter, "csv", self.path, "--sheet", str(index + 1), *options]).decode()
        return list(csv.reader(io.StringIO(text, newline="")))


def is_date_cell(iso, serial):
    return isinstance(iso, str) and isinstance(serial, (int, float))


def is_number_error(iso, serial):
    return isinstance(serial, str) and serial in NOT_NUMBERS and iso == serial


# XLSX through openpyxl ------------------------------------------------------


def custom_properties(path):
    """docProps/custom.xml as name -> (type, text)."""
    with zipfile.ZipFile(path) as package:
        if "docProps/custom.xml" not in package.namelist():
            return {}
        root = ElementTree.fromstring(package.read("docProps/custom.xml"))
    found = {}
    for prop in root:
        value = prop[0]
        found[prop.get("name")] = (value.tag.split("}")[1], value.text or "")
    return found


def expected_xlsx_text(text):
    text = ESCAPE_FORM.sub("_x005F_", utf16_cut(text, LONGEST_XLSX_TEXT))
    return CONTROL.sub(lambda m: "_x%04X_" % ord(m.group()), text)


def check_xlsx_names(case, workbook, command, expected):
    names = workbook.sheetnames
    if expected is not None:
        check(names == expected, f"{case}: xlsx sheet names {names}")
    else:
        check(names == command.names, f"{case}: xlsx sheet names {names} != {command.names}")
    folded = set()
    for name in names:
        check(0 < len(name.encode("utf-16-le")) // 2 <= 31, f"{case}: xlsx name {name!r} too long or empty")
        check(not set(name) & set("[]:*?/\\"), f"{case}: xlsx name {name!r} has a refused character")
        check(name.strip() != "" and name.lower() != "history", f"{case}: xlsx name {name!r} is reserved or blank")
        check(not name.startswith("'") and not name.endswith("'"), f"{case}: xlsx name {name!r} apostrophe at an end")
        check(name.casefold() not in folded, f"{case}: xlsx name {name!r} repeated")
        folded.add(name.casefold())
    custom = custom_properties(workbook.path)
    for position, (written, original) in enumerate(zip(names, command.names)):
        key = f"sheet{position + 1}OriginalName"
        if written == original:
            check(key not in custom, f"{case}: {key} for a sheet whose name was kept")
        else:
            check(custom.get(key) == ("lpwstr", expected_xlsx_text(original)),
                  f"{case}: {key} is {custom.get(key)}, not {original!r}")


def check_xlsx_cells(case, workbook, command):
    for index, sheet in enumerate(workbook.worksheets):
        grid = command.iso["sheets"][index]["rows"]
        rows, width = len(grid), max((len(row) for row in grid), default=0)
        check(sheet.max_row <= max(rows, 1) and sheet.max_column <= max(width, 1),
              f"{case}: xlsx sheet {index + 1} extent {sheet.dimensions} beyond {rows}x{width}")
        for r, c, iso, serial in command.cells(index):
            cell = sheet.cell(row=r + 1, column=c + 1)
            where = f"{case}: xlsx sheet {index + 1} {cell.coordinate}"
            if serial is None or serial == "":  # an empty text is no value either
                check(cell.value is None, f"{where}: {cell.value!r} where there is no cell")
            elif is_number_error(iso, serial):
                check(cell.data_type == "f" and cell.value == "=" + NUMBER_ERROR, f"{where}: {cell.value!r} for {serial}")
            elif is_date_cell(iso, serial):
                kind = date_kind(iso)
                if cell.is_date:
                    check(cell.number_format == XLSX_FORMATS[kind], f"{where}: format {cell.number_format} for {iso}")
                    check(shown(cell.value, kind) == iso, f"{where}: {cell.value!r} shows as {shown(cell.value, kind)}, not {iso}")
                else:  # a day the 1900 date system has not: the date as text
                    check(cell.value == iso and iso < "1900-01-01", f"{where}: {cell.value!r} for the date {iso}")
            elif isinstance(serial, (int, float)):
                check(cell.data_type == "n" and not cell.is_date and isinstance(cell.value, (int, float))
                      and float(cell.value) == float(serial), f"{where}: {cell.value!r} for the number {serial!r}")
            else:
                check(cell.data_type == "s" and cell.value == expected_xlsx_text(serial),
                      f"{where}: {cell.value!r} for the text {serial!r}")
                check(bool(cell.alignment.wrap_text) == ("\n" in serial), f"{where}: wrapping of {serial!r}")


def check_xlsx_properties(path):
    workbook = openpyxl.load_workbook(path)
    p = workbook.properties
    check((p.title, p.subject, p.creator, p.keywords, p.description, p.lastModifiedBy, p.revision)
          == ("Sample budget", "Household", "Ann Example", "sample, budget",
              "Made by examples/make_sample\nfor the sdcfilter command", "Bob Example", "7"),
          f"sample: xlsx core properties {p}")
    check((p.created, p.modified, p.lastPrinted)
          == (datetime.datetime(2008, 12, 31), datetime.datetime(2009, 1, 15), datetime.datetime(2009, 1, 16)),
          f"sample: xlsx created {p.created}, modified {p.modified}, printed {p.lastPrinted}")
    custom = custom_properties(path)
    expected = {
        "editingTime": ("lpwstr", "00:42:10"),
        "Project": ("lpwstr", "Demo"),
        "Reviewed": ("lpwstr", "yes"),
        "version1Name": ("lpwstr", "Draft"),
        "version1Comment": ("lpwstr", "First draft for review"),
        "version1Date": ("filetime", "2009-01-10T00:00:00Z"),
    }
    check(custom == expected, f"sample: xlsx custom properties {custom}")


def ssconvert_properties(workbook, scratch):
    """The document's properties as gnumeric reads them from the workbook (its
    own file format holds them as meta.xml does)."""
    target = os.path.join(scratch, os.path.basename(workbook) + ".gnumeric")
    run(["ssconvert", workbook, target])
    with gzip.open(target) as f:
        root = ElementTree.fromstring(f.read())
    found = {}
    for element in root.iter():
        tag = element.tag.split("}")[-1]
        if tag in ("creator", "initial-creator", "date", "creation-date", "title"):
            found[tag] = (element.text or "")[:10] if "date" in tag else element.text
    return found


def check_ssconvert_properties(kind, workbook, scratch):
    found = ssconvert_properties(workbook, scratch)
    expected = {"title": "Sample budget", "initial-creator": "Ann Example", "creator": "Bob Example",
                "creation-date": "2008-12-31", "date": "2009-01-15"}
    check(found == expected, f"sample: ssconvert reads the {kind} properties as {found}")


def check_xlsx(case, path, command, names=None):
    workbook = openpyxl.load_workbook(path)
    workbook.path = path
    check_xlsx_names(case, workbook, command, names)
    check_xlsx_cells(case, workbook, command)
    # The stored result of an error, as a reader of values sees it.
    values = openpyxl.load_workbook(path, data_only=True)
    for index, sheet in enumerate(values.worksheets):
        for r, c, iso, serial in command.cells(index):
            if is_number_error(iso, serial):
                check(sheet.cell(row=r + 1, column=c + 1).value == NUMBER_ERROR, f"{case}: stored error value")


# ODS through pandas and odfpy -----------------------------------------------


def ods_grid(path):
    """Each sheet's cells as odfpy elements, repeats spread out: name -> rows."""
    document = odf.opendocument.load(path)
    sheets = {}
    for table in document.spreadsheet.getElementsByType(Table):
        rows = []
        for row in table.getElementsByType(TableRow):
            cells = []
            for cell in row.childNodes:
                if cell.qname not in (TableCell().qname, CoveredTableCell().qname):
                    continue
                cells.extend([cell] * int(cell.getAttribute("numbercolumnsrepeated") or 1))
            rows.extend([cells] * int(row.getAttribute("numberrowsrepeated") or 1))
        sheets[table.getAttribute("name")] = rows
    wrapped = set()
    for style in document.automaticstyles.getElementsByType(Style):
        for properties in style.getElementsByType(TableCellProperties):
            if properties.getAttribute("wrapoption") == "wrap":
                wrapped.add(style.getAttribute("name"))
    return document, sheets, wrapped


def expected_ods_text(text):
    return ODS_CONTROL.sub("\ufffd", text)


def check_ods(case, path, command, names=None):
    with zipfile.ZipFile(path) as package:
        first = package.infolist()[0]
        check(first.filename == "mimetype" and first.compress_type == zipfile.ZIP_STORED
              and package.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet",
              f"{case}: ods mimetype not first and stored")
    frames = pandas.read_excel(path, engine="odf", sheet_name=None, header=None)
    expected_names = names if names is not None else command.names
    check(list(frames) == expected_names, f"{case}: ods sheet names {list(frames)}")
    document, grids, wrapped = ods_grid(path)
    for index, name in enumerate(frames):
        frame, grid = frames[name], grids[name]
        for r, c, iso, serial in command.cells(index):
            where = f"{case}: ods sheet {index + 1} row {r + 1} column {c + 1}"
            value = frame.iat[r, c] if r < frame.shape[0] and c < frame.shape[1] else None
            element = grid[r][c] if r < len(grid) and c < len(grid[r]) else None
            if serial is None or serial == "":
                check(value is None or pandas.isna(value), f"{where}: {value!r} where there is no cell")
            elif is_number_error(iso, serial):
                check(value == NUMBER_ERROR, f"{where}: {value!r} for {serial}")
            elif is_date_cell(iso, serial):
                check(shown(value, date_kind(iso)) == iso, f"{where}: {value!r} for {iso}")
            elif isinstance(serial, (int, float)):
                check(isinstance(value, numbers.Real) and float(value) == float(serial), f"{where}: {value!r} for {serial!r}")
            else:
                # pandas joins a cell's paragraphs and drops its tabs; odfpy reads them.
                text = expected_ods_text(serial)
                check(value == text.replace("\n", "").replace("\t", ""), f"{where}: {value!r} for {serial!r}")
                if not check(element is not None, f"{where}: no cell for {serial!r}"):
                    continue
                read = "\n".join(odf.teletype.extractText(p) for p in element.getElementsByType(P))
                check(read == text, f"{where}: odfpy reads {read!r} for {serial!r}")
                check((element.getAttribute("stylename") in wrapped) == ("\n" in serial), f"{where}: wrapping")
    meta = {}
    for node in document.meta.childNodes:
        if node.tagName == "meta:user-defined":
            meta[node.getAttribute("name")] = (node.getAttribute("valuetype"), str(node))
        else:
            meta[node.tagName] = str(node)
    return meta


def check_ods_names(case, meta, command, names):
    for position, (written, original) in enumerate(zip(names, command.names)):
        key = f"sheet{position + 1}OriginalName"
        if written == original:
            check(key not in meta, f"{case}: {key} for a sheet whose name was kept")
        else:
            check(meta.get(key) == ("string", expected_ods_text(original)), f"{case}: ods {key} is {meta.get(key)}")


def check_ods_properties(meta):
    expected = {
        "meta:generator": "sdcfilter",
        "dc:title": "Sample budget",
        "dc:subject": "Household",
        "dc:description": "Made by examples/make_sample\nfor the sdcfilter command",
        "meta:keyword": "sample, budget",
        "meta:initial-creator": "Ann Example",
        "dc:creator": "Bob Example",
        "meta:creation-date": "2008-12-31T00:00:00",
        "dc:date": "2009-01-15T00:00:00",
        "meta:print-date": "2009-01-16T00:00:00",
        "meta:editing-duration": "PT00H42M10S",
        "meta:editing-cycles": "7",
        "Project": ("string", "Demo"),
        "Reviewed": ("string", "yes"),
        "version1Name": ("string", "Draft"),
        "version1Comment": ("string", "First draft for review"),
        "version1Date": ("date", "2009-01-10"),
    }
    check(meta == expected, f"sample: ods meta.xml {meta}")


def check_hostile_properties(xlsx, meta):
    """Control characters in properties: escaped in XLSX (a raw one leaves
    core.xml unreadable), replaced in ODS; a user field named as a renamed
    sheet's original takes its field's number instead."""
    p = openpyxl.load_workbook(xlsx).properties
    check((p.title, p.creator) == ("Budget_x000B_2009", "Ann_x0001_"), f"hostile: xlsx core properties {p}")
    custom = custom_properties(xlsx)
    for name, value in (("Note_x0002_", "a_x0003_b"), ("userField2", "forged"), ("version1Comment", "v_x0004_c"),
                        ("sheet1OriginalName", "Q1_x000B_Q2")):
        check(custom.get(name) == ("lpwstr", value), f"hostile: xlsx custom {name} is {custom.get(name)}")
    for name, value in (("Note\ufffd", "a\ufffdb"), ("userField2", "forged"), ("version1Comment", "v\ufffdc"),
                        ("sheet1OriginalName", "Q1\ufffdQ2")):
        check(meta.get(name) == ("string", value), f"hostile: ods {name} is {meta.get(name)}")
    check(meta.get("dc:title") == "Budget\ufffd2009", f"hostile: ods title {meta.get('dc:title')!r}")


def check_gnumeric_cells(ods, scratch, expected):
    """Texts as gnumeric reads them from the ODS, in its own file format (its
    bytes: gnumeric writes a carriage return raw, which an XML parser would
    read as a line feed)."""
    target = os.path.join(scratch, os.path.basename(ods) + ".cells.gnumeric")
    run(["ssconvert", ods, target])
    with gzip.open(target) as f:
        written = f.read()
    for text in expected:
        check((">" + text + "<").encode() in written, f"hostile: gnumeric reads no cell {text!r} in the ods")


# Both through ssconvert ------------------------------------------------------


def trimmed(rows):
    """The rows from the first to the last field that is not empty, each
    from the first such column to the last: ssconvert writes a sheet from its
    first cell that holds anything, the command from A1."""
    places = [(r, c) for r, row in enumerate(rows) for c, field in enumerate(row) if field != ""]
    if not places:
        return []
    top, bottom = min(r for r, _ in places), max(r for r, _ in places)
    left, right = min(c for _, c in places), max(c for _, c in places)
    return [[(row[c] if c < len(row) else "") for c in range(left, right + 1)] for row in rows[top:bottom + 1]]


def as_number(text):
    try:
        return float(text.replace("\u2212", "-"))
    except ValueError:
        return None


def ssconvert_sheets(workbook, scratch, style):
    """Each sheet of the workbook as ssconvert writes it to CSV, raw values or as the cells show them."""
    target = os.path.join(scratch, os.path.basename(workbook) + "." + style + ".csv")
    run(["ssconvert", "-S", "-T", "Gnumeric_stf:stf_assistant",
         "-O", f"separator=, format={style} eol=unix quoting-mode=auto", workbook, target])
    sheets, index = [], 0
    while os.path.exists(f"{target}.{index}"):
        with open(f"{target}.{index}", newline="", encoding="utf-8") as f:
            sheets.append(list(csv.reader(f)))
        index += 1
    return sheets


def check_ssconvert(case, kind, workbook, command, scratch):
    raw_sheets = ssconvert_sheets(workbook, scratch, "raw")
    shown_sheets = ssconvert_sheets(workbook, scratch, "preserve")
    check(len(raw_sheets) == len(command.names), f"{case}: ssconvert found {len(raw_sheets)} sheets in the {kind}")
    for index in range(min(len(raw_sheets), len(command.names))):
        serial, iso = trimmed(command.csv(index, "--dates", "serial")), trimmed(command.csv(index))
        raw, shown_cells = trimmed(raw_sheets[index]), trimmed(shown_sheets[index])
        where = f"{case}: ssconvert {kind} sheet {index + 1}"
        if kind == "ods" and any("\r" in field for row in serial for field in row):
            continue  # gnumeric's CSV leaves a carriage return unquoted; check_gnumeric_cells reads it
        if not check(len(raw) == len(serial) and all(len(a) == len(b) for a, b in zip(raw, serial)),
                     f"{where}: shape {[len(r) for r in raw]} != {[len(r) for r in serial]}"):
            continue
        for r, row in enumerate(serial):
            for c, ours in enumerate(row):
                theirs, ours_iso = raw[r][c], iso[r][c]
                at = f"{where} row {r + 1} column {c + 1}"
                if ours_iso != ours:  # a date or time: as the cell shows it
                    if kind == "ods" and ours_iso < "1900-01-01" and date_kind(ours_iso) != "time":
                        continue  # gnumeric's dates start in 1900
                    check(shown_cells[r][c] == ours_iso, f"{at}: {shown_cells[r][c]!r} for {ours_iso!r}")
                elif ours in NOT_NUMBERS:
                    check(theirs == NUMBER_ERROR, f"{at}: {theirs!r} for {ours}")
                elif as_number(ours) is not None and as_number(theirs) is not None:
                    check(as_number(ours) == as_number(theirs), f"{at}: {theirs!r} for {ours!r}")
                else:
                    expected = expected_xlsx_text(ours) if kind == "xlsx" else expected_ods_text(ours)
                    check(theirs == expected, f"{at}: {theirs!r} for {expected!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sdcfilter", required=True)
    parser.add_argument("--make-cases", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--scratch", required=True)
    arguments = parser.parse_args()
    shutil.rmtree(arguments.scratch, ignore_errors=True)
    os.makedirs(arguments.scratch)
    run([arguments.make_cases, arguments.scratch])
    shutil.copy(arguments.sample, os.path.join(arguments.scratch, "sample.sdc"))

    for case in ("sample", "names", "values", "empty", "hostile"):
        document = os.path.join(arguments.scratch, case + ".sdc")
        command = Command(arguments.sdcfilter, document)
        xlsx, ods = os.path.join(arguments.scratch, case + ".xlsx"), os.path.join(arguments.scratch, case + ".ods")
        with open(xlsx, "wb") as out:
            run([arguments.sdcfilter, "xlsx", document], output=out)
        with open(ods, "wb") as out:
            run([arguments.sdcfilter, "ods", document], output=out)
        names_xlsx, names_ods = {"names": (NAMES_XLSX, NAMES_ODS), "hostile": (HOSTILE_NAMES, HOSTILE_NAMES)}.get(
            case, (None, None))
        check_xlsx(case, xlsx, command, names_xlsx)
        meta = check_ods(case, ods, command, names_ods)
        if names_ods is not None:
            check_ods_names(case, meta, command, names_ods)
        if case == "hostile":
            check_hostile_properties(xlsx, meta)
            check_gnumeric_cells(ods, arguments.scratch, ["carriage\rreturn", "del\ufffdhere"])
        if case == "sample":
            check_xlsx_properties(xlsx)
            check_ods_properties(meta)
            check_ssconvert_properties("xlsx", xlsx, arguments.scratch)
            check_ssconvert_properties("ods", ods, arguments.scratch)
        check_ssconvert(case, "xlsx", xlsx, command, arguments.scratch)
        check_ssconvert(case, "ods", ods, command, arguments.scratch)

    for failure in FAILURES:
        print("FAIL:", failure)
    if FAILURES:
        return 1
    shutil.rmtree(arguments.scratch, ignore_errors=True)
    print("workbooks read back alike by openpyxl, pandas, odfpy and ssconvert")
    return 0


if __name__ == "__main__":
    sys.exit(main())
