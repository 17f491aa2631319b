"""What a document may be given as: a path (str, bytes or os.PathLike), the
bytes of the file, or a binary file object."""

import errno
import os
import stat

from . import _native
from .errors import DamagedDocument, NotACompoundFile, error_for

DEFAULT_ENCODING = "windows-1252"
_BYTES_NAME = "<bytes>"
_FILE_OBJECT_NAME = "<file object>"


def _check_file(path):
    """Raises what Python raises for a file that cannot be opened; refuses
    anything but a regular file (a FIFO would block the reader)."""
    info = os.stat(path)
    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if not stat.S_ISREG(info.st_mode):
        raise NotACompoundFile(f"{os.fsdecode(path)}: not a regular file", os.fsdecode(path))
    os.close(os.open(path, os.O_RDONLY | os.O_CLOEXEC))


def resolve(source):
    """(name, bytes or None): the path to read, or the image and its name."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _BYTES_NAME, bytes(source)
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        _check_file(path)
        return os.fsdecode(path), None
    read = getattr(source, "read", None)
    if callable(read):
        data = read()
        if isinstance(data, str):
            raise TypeError("sdcfilter reads documents from files opened in binary mode")
        name = getattr(source, "name", None)
        return (name if isinstance(name, str) else _FILE_OBJECT_NAME), bytes(data)
    raise TypeError(f"a path, bytes or a binary file object is needed, not {type(source).__name__}")


def read_native(source, encoding=DEFAULT_ENCODING, sheets=None, read_so_far=None):
    """The document read by the extension (with the interpreter's lock
    released); raises the error its exit status stands for. A damaged
    document raises DamagedDocument carrying read_so_far(native)."""
    name, image = resolve(source)
    native = _native.read(os.fsencode(name) if image is None else name, image, encoding, sheets)
    if native.status == DamagedDocument.status:
        raise DamagedDocument(native.message, name, read_so_far(native) if read_so_far else None)
    if native.status != 0:
        raise error_for(native.status, native.message, name)
    return native
