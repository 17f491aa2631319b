"""The ways a document can fail to be read, one class for each exit status of
the ``sdcfilter`` command. Missing, unreadable files and directories raise
Python's own FileNotFoundError, PermissionError and IsADirectoryError.

Every class pickles: an error raised in a worker process of a cluster reaches
the client as the same class with its message, ``path`` and ``status``."""

from ._native import EXIT_STATUSES


def _restored(cls, message, path, status):
    """The error as it was pickled (see Error.__reduce__)."""
    error = cls.__new__(cls)
    Exception.__init__(error, message)
    error.path = path
    error.status = status
    if issubclass(cls, DamagedDocument):
        error.document = None
    return error


class Error(Exception):
    """A document sdcfilter cannot read. ``path`` names it (or stands for the
    bytes it came from); ``status`` is the command's exit status for it."""

    status = None

    def __init__(self, message, path=None, status=None):
        super().__init__(message)
        self.path = path
        if status is not None:
            self.status = status

    def __reduce__(self):
        # The message, the path and the status are the whole error; anything
        # else an instance holds may not pickle (a document read in part).
        return _restored, (type(self), str(self), self.path, self.status)


class NotACompoundFile(Error):
    """Not a compound (structured storage) file, or not a regular file, or a
    file object of more than the command's 1 GiB for standard input."""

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
    number). ``document`` is a Document of what could be read. A pickled
    DamagedDocument leaves the document behind: unpickled, ``document`` is
    None (the cells stay in the process that read them)."""

    status = EXIT_STATUSES["damaged"]

    def __init__(self, message, path=None, document=None):
        super().__init__(message, path)
        self.document = document


class DamageWarning(UserWarning):
    """read_sdc(..., on_damage="warn") read a damaged document as far as it
    could: the message is the command's (it names the document and the
    damage), ``path`` names the document and ``status`` is DamagedDocument's."""

    status = EXIT_STATUSES["damaged"]

    def __init__(self, message, path=None):
        super().__init__(message)
        self.path = path

    def __reduce__(self):
        return type(self), (str(self), self.path)


_BY_STATUS = {cls.status: cls for cls in (NotACompoundFile, NotAStarCalcDocument, NoSheet, ProtectedDocument)}


def error_for(status, message, path):
    """The exception for a failed read with the command's exit status: one of
    the classes above, or Error itself with the status (a limit reached, a
    conversion that failed)."""
    cls = _BY_STATUS.get(status)
    return cls(message, path) if cls is not None else Error(message, path, status)
