"""Every way a document fails: Python's own errors for files that cannot be
opened, and sdcfilter's classes for documents, with the command's exit status
and message for the same file."""

import errno
import os
import pickle

import pytest

import sdcfilter
from helpers import command_failure

DOCUMENT_FAILURES = [
    ("text.sdc", sdcfilter.NotACompoundFile, "not a compound file"),
    ("other.sdc", sdcfilter.NotAStarCalcDocument, "not a StarOffice Calc document"),
    ("nostyles.sdc", sdcfilter.NotAStarCalcDocument, "not a StarOffice Calc document"),
    ("nosheets.sdc", sdcfilter.NoSheet, "no sheet holds cell data"),
    ("protected.sdc", sdcfilter.ProtectedDocument, "the document is password-protected"),
    ("lastrow.sdc", sdcfilter.DamagedDocument, "damaged: sheet 1 Tall has a cell in the last possible row"),
]


@pytest.mark.parametrize("name,error,words", DOCUMENT_FAILURES)
def test_each_document_failure_mirrors_the_command(docs, command, name, error, words):
    path = docs / name
    status, message = command_failure(command, path)
    for read in (sdcfilter.open, sdcfilter.read_sdc):
        with pytest.raises(error) as raised:
            read(path)
        assert isinstance(raised.value, sdcfilter.Error)
        assert raised.value.status == status
        assert str(raised.value) == message
        assert message.startswith(f"{path}: ") and words in message
        assert raised.value.path == str(path)
    # The same from the bytes, named as such.
    with pytest.raises(error, match=f"^<bytes>: {words}"):
        sdcfilter.open(path.read_bytes())


def test_files_that_cannot_be_opened_raise_pythons_errors(docs, tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        sdcfilter.open(tmp_path / "missing.sdc")
    assert missing.value.errno == errno.ENOENT and missing.value.filename == str(tmp_path / "missing.sdc")
    with pytest.raises(IsADirectoryError) as directory:
        sdcfilter.read_sdc(tmp_path)
    assert directory.value.errno == errno.EISDIR and directory.value.filename == str(tmp_path)
    with pytest.raises(NotADirectoryError):
        sdcfilter.open(docs / "sample.sdc" / "inside.sdc")


@pytest.mark.skipif(os.geteuid() == 0, reason="file permissions do not hold back root")
def test_an_unreadable_file_raises_permission_error(docs, tmp_path):
    locked = tmp_path / "locked.sdc"
    locked.write_bytes((docs / "sample.sdc").read_bytes())
    locked.chmod(0)
    with pytest.raises(PermissionError):
        sdcfilter.open(locked)


def test_a_fifo_is_refused_without_blocking(tmp_path):
    fifo = tmp_path / "pipe.sdc"
    os.mkfifo(fifo)
    with pytest.raises(sdcfilter.NotACompoundFile, match="pipe.sdc: not a regular file"):
        sdcfilter.open(fifo)


def test_hostile_bytes_fail_cleanly(docs):
    sample = (docs / "sample.sdc").read_bytes()
    hostile = [b"", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", sample[:700], sample[:len(sample) // 2],
               sample[:512] + bytes(len(sample) - 512), bytes(range(256)) * 64]
    for data in hostile:
        with pytest.raises(sdcfilter.Error):
            sdcfilter.open(data)
    # Flipped bytes all over the document: read or refused, never a crash.
    for start in range(512, len(sample), 97):
        damaged = bytearray(sample)
        damaged[start:start + 8] = b"\xff" * 8
        try:
            doc = sdcfilter.open(bytes(damaged))
            frames = sdcfilter.read_sdc(bytes(damaged), sheet_name=None)
        except sdcfilter.Error:
            continue
        assert len(frames) <= len(doc.sheets)


def test_a_damaged_document_carries_what_could_be_read(docs):
    with pytest.raises(sdcfilter.DamagedDocument) as raised:
        sdcfilter.open(docs / "lastrow.sdc")
    doc = raised.value.document
    assert [sheet.name for sheet in doc] == ["Tall", "After"]
    assert doc["Tall"].rows[0] == ["top"] and len(doc["Tall"].rows) == 65536
    assert doc["After"].rows == [["after"]]
    # read_sdc reads the cells of the sheets asked for only, and finds the
    # damage where it reads them, as `sdcfilter csv --sheet` does.
    with pytest.raises(sdcfilter.DamagedDocument) as raised:
        sdcfilter.read_sdc(docs / "lastrow.sdc", sheet_name="Tall")
    assert raised.value.document.sheet(1).rows[0] == ["top"]
    with pytest.raises(ValueError, match="not read"):
        raised.value.document.sheet(2).rows
    assert list(sdcfilter.read_sdc(docs / "lastrow.sdc", sheet_name="After", header=None)[0]) == ["after"]


def test_every_error_pickles_as_itself(docs):
    """A worker process of a cluster hands its errors to the client pickled."""
    raised = []
    for name, error, _words in DOCUMENT_FAILURES:
        with pytest.raises(error) as caught:
            sdcfilter.read_sdc(docs / name)
        raised.append(caught.value)
    raised += [sdcfilter.Error("x.sdc: a limit reached", "x.sdc", 8),
               sdcfilter.DamageWarning("x.sdc: damaged: a stream ends early", "x.sdc")]
    classes = {cls for cls in vars(sdcfilter).values()
               if isinstance(cls, type) and issubclass(cls, (sdcfilter.Error, sdcfilter.DamageWarning))}
    assert {type(error) for error in raised} == classes
    for error in raised:
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error)
        assert (str(copy), copy.path, copy.status) == (str(error), error.path, error.status)
    damaged = raised[[type(e) for e in raised].index(sdcfilter.DamagedDocument)]
    assert damaged.document is not None and pickle.loads(pickle.dumps(damaged)).document is None


def test_on_damage_warn_gives_what_was_read(docs):
    path = docs / "lastrow.sdc"
    with pytest.warns(sdcfilter.DamageWarning, match="lastrow.sdc: damaged: sheet 1 Tall has a cell") as caught:
        frame = sdcfilter.read_sdc(path, sheet_name="Tall", on_damage="warn")
    assert [w.message.path for w in caught] == [str(path)]
    assert list(frame.columns) == ["top"] and len(frame) == 65535 and frame["top"].iloc[-1] == 1
    with pytest.warns(sdcfilter.DamageWarning):
        assert list(sdcfilter.read_sdc(path, sheet_name=None, on_damage="warn")) == ["Tall", "After"]
    with pytest.raises(ValueError, match="on_damage"):
        sdcfilter.read_sdc(path, on_damage="ignore")
