"""The shared library and the C declarations of xmloop/xmloop.h, through
ctypes. The constants and structs mirror the header (a test compares
them); the package's own interface is in __init__.py."""
import ctypes
import ctypes.util
import os
import sys

# ---- Constants of the header
DEFAULT_SAMPLE_RATE = 44100
CHANNELS_OUT = 2
MAX_CHANNELS = 32
MAX_INSTRUMENTS = 128
MAX_ORDERS = 256
LARGEST_FILE = 256 << 20
REASON_SIZE = 200

OK = 0
ERROR_NOT_XM = 1
ERROR_TOO_MANY_CHANNELS = 2
ERROR_TOO_MANY_SAMPLES = 3
ERROR_TOO_LARGE = 4
ERROR_NO_MEMORY = 5
ERROR_IO = 6
ERROR_ARGUMENT = 7

PROBE_SIZE = 1084
PROBE_NO = 0
PROBE_YES = 1
PROBE_NEED_MORE = 2

PARAM_SAMPLE_RATE = 1
PARAM_INTERPOLATION = 2
PARAM_STEREO_SEPARATION = 3
PARAM_GAIN_MILLIBEL = 4

SAMPLE_RATE_MIN = 8000
SAMPLE_RATE_MAX = 192000
STEREO_SEPARATION_MAX = 200
GAIN_MILLIBEL_MIN = -6000
GAIN_MILLIBEL_MAX = 1200

INTERPOLATION_NONE = 0
INTERPOLATION_LINEAR = 1
INTERPOLATION_CUBIC = 2
INTERPOLATION_SINC = 3

LOOP_NONE = 0
LOOP_FORWARD = 1
LOOP_PINGPONG = 2

CUT_NONE = 0
CUT_HEADER = 1
CUT_PATTERN = 2
CUT_INSTRUMENT = 3
CUT_SAMPLES = 4
CUT_BETWEEN = 5

FORMAT_XM = 0
FORMAT_MOD = 1

# The players' lowest volume and their log's levels (the package does not
# play: the header's constants are all here all the same).
PLAYBACK_VOLUME_MIN = -6000
LOG_ERROR = 1
LOG_DETAIL = 2


class Error(Exception):
    """A refusal of the library: .reason says why in plain words, .code is
    one of the ERROR_* codes (ERROR_ARGUMENT for a value the library does
    not take, or a closed song)."""

    def __init__(self, reason, code=ERROR_ARGUMENT):
        super().__init__(reason)
        self.reason = reason
        self.code = code


# ---- Structs of the header
class Position(ctypes.Structure):
    _fields_ = [("order", ctypes.c_int32), ("pattern", ctypes.c_int32), ("row", ctypes.c_int32),
                ("speed", ctypes.c_int32), ("tempo", ctypes.c_int32), ("subsong", ctypes.c_int32),
                ("passes", ctypes.c_uint32), ("reserved", ctypes.c_uint32), ("frame", ctypes.c_uint64),
                ("seconds", ctypes.c_double)]


class SubsongInfo(ctypes.Structure):
    _fields_ = [("first_order", ctypes.c_int32), ("orders", ctypes.c_int32), ("duration_seconds", ctypes.c_double)]


class SongInfo(ctypes.Structure):
    _fields_ = [("channels", ctypes.c_int32), ("song_length", ctypes.c_int32), ("restart_position", ctypes.c_int32),
                ("patterns", ctypes.c_int32), ("pattern_count", ctypes.c_int32), ("instruments", ctypes.c_int32),
                ("samples", ctypes.c_int32), ("linear", ctypes.c_int32), ("speed", ctypes.c_int32),
                ("tempo", ctypes.c_int32), ("missing_bytes", ctypes.c_uint64), ("header_complete", ctypes.c_int32),
                ("missing_at_least", ctypes.c_int32), ("cut_in", ctypes.c_int32),
                ("first_incomplete_pattern", ctypes.c_int32), ("first_incomplete_instrument", ctypes.c_int32),
                ("first_incomplete_samples", ctypes.c_int32), ("format", ctypes.c_int32),
                ("signature", ctypes.c_char * 8), ("reserved", ctypes.c_int32)]


class Cell(ctypes.Structure):
    _fields_ = [("note", ctypes.c_uint8), ("instrument", ctypes.c_uint8), ("volume", ctypes.c_uint8),
                ("effect", ctypes.c_uint8), ("param", ctypes.c_uint8)]


class SampleInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("length", ctypes.c_uint32), ("loop_start", ctypes.c_uint32),
                ("loop_length", ctypes.c_uint32), ("loop_kind", ctypes.c_int32), ("bits", ctypes.c_int32),
                ("volume", ctypes.c_int32), ("finetune", ctypes.c_int32), ("panning", ctypes.c_int32),
                ("relative_note", ctypes.c_int32)]


READ = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SEEK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)
TELL = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)


class Io(ctypes.Structure):
    _fields_ = [("read", READ), ("seek", SEEK), ("tell", TELL)]


# ---- The calls
_song = ctypes.c_void_p
_int = ctypes.c_int
_i32 = ctypes.c_int32
_size = ctypes.c_size_t
_reason = [ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_size_t]
CALLS = {
    "xmloop_version": (ctypes.c_char_p, []),
    "xmloop_version_number": (ctypes.c_uint32, []),
    "xmloop_mixer_path": (ctypes.c_char_p, []),
    "xmloop_probe": (_int, [ctypes.c_void_p, _size]),
    "xmloop_open_memory": (_song, [ctypes.c_void_p, _size] + _reason),
    "xmloop_open_file": (_song, [ctypes.c_char_p] + _reason),
    "xmloop_open_io": (_song, [ctypes.POINTER(Io), ctypes.c_void_p] + _reason),
    "xmloop_close": (None, [_song]),
    "xmloop_render": (_size, [_song, ctypes.c_void_p, _size]),
    "xmloop_render_float": (_size, [_song, ctypes.c_void_p, _size]),
    "xmloop_set_param": (_int, [_song, _int, _i32]),
    "xmloop_get_param": (_i32, [_song, _int]),
    "xmloop_set_channel_muted": (_int, [_song, _int, _int]),
    "xmloop_get_channel_muted": (_int, [_song, _int]),
    "xmloop_channel_level": (ctypes.c_float, [_song, _int]),
    "xmloop_set_repeat_count": (None, [_song, _i32]),
    "xmloop_get_repeat_count": (_i32, [_song]),
    "xmloop_duration_seconds": (ctypes.c_double, [_song]),
    "xmloop_duration_frames": (ctypes.c_uint64, [_song]),
    "xmloop_get_position": (None, [_song, ctypes.POINTER(Position)]),
    "xmloop_restart": (None, [_song]),
    "xmloop_seek_seconds": (_int, [_song, ctypes.c_double]),
    "xmloop_set_position_order_row": (_int, [_song, _int, _int]),
    "xmloop_subsong_count": (_int, [_song]),
    "xmloop_select_subsong": (_int, [_song, _int]),
    "xmloop_selected_subsong": (_int, [_song]),
    "xmloop_get_subsong_info": (_int, [_song, _int, ctypes.POINTER(SubsongInfo)]),
    "xmloop_title": (ctypes.c_char_p, [_song]),
    "xmloop_tracker": (ctypes.c_char_p, [_song]),
    "xmloop_get_info": (None, [_song, ctypes.POINTER(SongInfo)]),
    "xmloop_order_pattern": (_int, [_song, _int]),
    "xmloop_pattern_rows": (_int, [_song, _int]),
    "xmloop_get_pattern_cell": (_int, [_song, _int, _int, _int, ctypes.POINTER(Cell)]),
    "xmloop_instrument_name": (ctypes.c_char_p, [_song, _int]),
    "xmloop_instrument_samples": (_int, [_song, _int]),
    "xmloop_get_sample_info": (_int, [_song, _int, _int, ctypes.POINTER(SampleInfo)]),
}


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
