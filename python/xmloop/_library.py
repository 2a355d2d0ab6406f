"""The shared library, found and declared through ctypes. The constants,
structs and call signatures come from _header.py, which
tools/make-bindings.py makes from xmloop/xmloop.h; the package's own
interface is in __init__.py."""
import ctypes
import ctypes.util
import os
import sys

from ._header import ERROR_ARGUMENT, CALLS  # noqa: F401 (the calls this module declares)


class Error(Exception):
    """A refusal: .reason says why in plain words, .code is one of the
    ERROR_* codes: the library's own for what it refused (ERROR_RANGE for a
    value or a position beyond what the song takes, ERROR_NOT_FOUND for a
    position it never reaches, ERROR_NOT_XM and the others for a song that
    does not open), ERROR_ARGUMENT for what the package cannot pass (not a
    whole number, a closed song)."""

    def __init__(self, reason, code=ERROR_ARGUMENT):
        super().__init__(reason)
        self.reason = reason
        self.code = code


def _names():
    """The library's file names on this system, the 1.0 ABI's first."""
    if sys.platform == "win32":
        return ["xmloop.dll", "libxmloop.dll"]
    if sys.platform == "darwin":
        return ["libxmloop.1.dylib", "libxmloop.dylib"]
    return ["libxmloop.so.1", "libxmloop.so"]


def _open():
    """XMLOOP_LIBRARY (a path) first, then a library beside this package,
    then the system's search."""
    path = os.environ.get("XMLOOP_LIBRARY")
    if path:
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            raise ImportError(f"xmloop: XMLOOP_LIBRARY={path} cannot be loaded: {error}") from None
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _names():
        beside = os.path.join(here, name)
        if os.path.exists(beside):
            return ctypes.CDLL(beside)
    for name in _names():
        try:
            return ctypes.CDLL(name)
        except OSError:
            pass
    found = ctypes.util.find_library("xmloop")
    if found:
        return ctypes.CDLL(found)
    raise ImportError("xmloop: the shared library libxmloop was not found; install it (cmake -DBUILD_SHARED_LIBS=ON)"
                      " where the system finds it, or set XMLOOP_LIBRARY to its path")


def _missing(name, library):
    def call(*_):
        raise Error(f"{library} has no {name}: it is older than this package")
    return call


def load():
    """The library's path and its calls, declared. The package works with
    every 1.x library: a call that an older one lacks raises Error when it
    is made."""
    lib = _open()
    major = None
    try:
        lib.xmloop_version_number.restype = ctypes.c_uint32
        major = lib.xmloop_version_number() >> 16
    except AttributeError:
        pass
    if major != 1:
        raise ImportError(f"xmloop: {lib._name} is not version 1 of the xmloop library")
    calls = {}
    for name, (restype, argtypes) in CALLS.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            calls[name] = _missing(name, lib._name)
            continue
        function.restype = restype
        function.argtypes = argtypes
        calls[name] = function
    return lib._name, calls
