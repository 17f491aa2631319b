"""The ways a document can fail to be read, one class for each exit status of
the ``sdcfilter`` command. Missing, unreadable files and directories raise
Python's own FileNotFoundError, PermissionError and IsADirectoryError."""

from ._native import EXIT_STATUSES


class Error(Exception):
    """A document sdcfilter cannot read. ``path`` names it (or stands for the
    bytes it came from); ``status`` is the command's exit status for it."""

    status = None

    def __init__(self, message, path=None, status=None):
        super().__init__(message)
        self.path = path
        if status is not None:
            self.status = status


class NotACompoundFile(Error):
    """Not a compound (structured storage) file, or not a regular file."""

    status = EXIT_STATUSES["unreadable"]


class NotAStarCalcDocument(Error):
    """A compound file without a stream a StarOffice Calc document must have,
    or one whose document information cannot be read."""

    status = EXIT_STATUSES["not_calc"]


class NoSheet(Error):
    """No sheet holds cell data."""

    status = EXIT_STATUSES["no_sheet"]


class ProtectedDocument(Error):
    """The document was saved with a password."""

    status = EXIT_STATUSES["protected"]


class DamagedDocument(Error):
    """The document is damaged and was read as far as it could be (a stream
    shorter than its storage says, a cell in the last row a sheet can
    number). ``document`` is a Document of what could be read."""

    status = EXIT_STATUSES["damaged"]

    def __init__(self, message, path=None, document=None):
        super().__init__(message, path)
        self.document = document


_BY_STATUS = {cls.status: cls for cls in (NotACompoundFile, NotAStarCalcDocument, NoSheet, ProtectedDocument)}


def error_for(status, message, path):
    """The exception for a failed read with the command's exit status: one of
    the classes above, or Error itself with the status (a limit reached, a
    conversion that failed)."""
    cls = _BY_STATUS.get(status)
    return cls(message, path) if cls is not None else Error(message, path, status)
