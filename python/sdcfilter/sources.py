"""What a document may be given as: a path (str or os.PathLike, "~" expanded),
the bytes of the file (bytes, bytearray, memoryview), or a binary file object.

File names stay as the OS gives them: a path goes to the reader as
os.fsencode makes it, and names and messages come back through os.fsdecode,
so a name that is not UTF-8 round-trips (as surrogate escapes in a str)."""

import errno
import io
import os
import stat
import warnings

from . import _native
from .errors import DamagedDocument, DamageWarning, NotACompoundFile, error_for

DEFAULT_ENCODING = "windows-1252"
_BYTES_NAME = "<bytes>"
_FILE_OBJECT_NAME = "<file object>"
# A file object is read into memory, so it is held to the command's bound for
# its standard input.
MOST_STREAM_BYTES = _native.MOST_STREAM_BYTES
_BINARY_NEEDED = "sdcfilter reads documents from files opened in binary mode ('rb'), not from text files"


def _check_file(path):
    """Raises what Python raises for a file that cannot be opened; refuses
    anything but a regular file (a FIFO would block the reader)."""
    info = os.stat(path)
    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), os.fsdecode(path))
    if not stat.S_ISREG(info.st_mode):
        raise NotACompoundFile(f"{os.fsdecode(path)}: not a regular file", os.fsdecode(path))
    os.close(os.open(path, os.O_RDONLY | os.O_CLOEXEC))


def _stream_name(source):
    name = getattr(source, "name", None)
    if isinstance(name, (str, bytes)):
        return os.fsdecode(name)
    return _FILE_OBJECT_NAME


def _read_stream(source, read):
    if isinstance(source, io.TextIOBase):
        raise TypeError(_BINARY_NEEDED)
    name = _stream_name(source)
    # A raw stream may give fewer bytes than asked for before its end: read
    # until it gives none, or until one more than the bound.
    chunks = []
    size = 0
    while size <= MOST_STREAM_BYTES:
        chunk = read(MOST_STREAM_BYTES + 1 - size)
        if isinstance(chunk, str):
            raise TypeError(_BINARY_NEEDED)
        if chunk is None:
            raise TypeError(f"{name}: the file object gave no bytes (a non-blocking stream); a blocking binary "
                            "file is needed")
        if not chunk:
            break
        chunks.append(chunk)
        size += len(chunk)
    data = b"".join(chunks)
    if size > MOST_STREAM_BYTES:
        raise NotACompoundFile(f"{name}: more than {MOST_STREAM_BYTES >> 20} MiB, the most read from a file object "
                               "(give the file's path instead)", name)
    return name, data


def _message(native):
    """The command's message with the document's name as the OS gives it: the
    message shows a name that is not UTF-8 with replacement characters."""
    name, message = native.name, native.message
    shown = name.decode("utf-8", "replace").encode()
    if shown != name and message.startswith(shown):
        message = name + message[len(shown):]
    return os.fsdecode(message)


def resolve(source):
    """(path as bytes, None) for a file, or (name, image) for bytes in memory."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _BYTES_NAME, bytes(source)
    if isinstance(source, (str, os.PathLike)):
        path = os.path.expanduser(os.fspath(source))
        _check_file(path)
        return os.fsencode(path), None
    read = getattr(source, "read", None)
    if callable(read):
        return _read_stream(source, read)
    raise TypeError(f"a path, bytes or a binary file object is needed, not {type(source).__name__}")


def read_native(source, encoding=DEFAULT_ENCODING, sheets=None, read_so_far=None, on_damage="raise"):
    """The document read by the extension (with the interpreter's lock
    released); raises the error its exit status stands for. A damaged
    document raises DamagedDocument carrying read_so_far(native), or with
    on_damage="warn" issues a DamageWarning and is returned as read."""
    if on_damage not in ("raise", "warn"):
        raise ValueError(f"on_damage: 'raise' or 'warn', not {on_damage!r}")
    if not isinstance(encoding, str):
        raise TypeError(f"encoding: the name of a character set, not {type(encoding).__name__}")
    name, image = resolve(source)
    native = _native.read(name, image, encoding, sheets)
    path = os.fsdecode(native.name)
    message = _message(native)
    if native.status == DamagedDocument.status:
        if on_damage == "warn":
            warnings.warn(DamageWarning(message, path), stacklevel=3)
            return native
        raise DamagedDocument(message, path, read_so_far(native) if read_so_far else None)
    if native.status != 0:
        raise error_for(native.status, message, path)
    return native
