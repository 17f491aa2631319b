"""The ways a document can fail to be read, one class for each exit status of
the ``sdcfilter`` command. Missing, unreadable files and directories raise
Python's own FileNotFoundError, PermissionError and IsADirectoryError."""


class Error(Exception):
    """A document sdcfilter cannot read. ``path`` names it (or stands for the
    bytes it came from); ``status`` is the command's exit status for it."""

    status = None

    def __init__(self, message, path=None):
        super().__init__(message)
        self.path = path


class NotACompoundFile(Error):
    """Not a compound (structured storage) file, or not a regular file."""

    status = 2


class NotAStarCalcDocument(Error):
    """A compound file without a stream a StarOffice Calc document must have,
    or one whose document information cannot be read."""

    status = 3


class NoSheet(Error):
    """No sheet holds cell data."""

    status = 4


class ProtectedDocument(Error):
    """The document was saved with a password."""

    status = 5


class DamagedDocument(Error):
    """Reading stopped part way through a damaged document. ``document`` holds
    what could be read before the damage (sheets up to it), or None."""

    status = 3

    def __init__(self, message, path=None, document=None):
        super().__init__(message, path)
        self.document = document


_BY_STATUS = {cls.status: cls for cls in (NotACompoundFile, NotAStarCalcDocument, NoSheet, ProtectedDocument)}


def error_for(status, message, path):
    """The exception for a failed read with the command's exit status."""
    return _BY_STATUS.get(status, Error)(message, path)
