"""xmloop: XM (Extended Module) tracker music rendered exactly, through the
xmloop shared library.

    import xmloop
    with xmloop.Song("song.xm") as song:
        song.sample_rate = 48000
        song.interpolation = "sinc"          # by name: none, linear, cubic, sinc
        song.gain = -3.0                     # decibels
        song.repeat_count = 0                # one pass (math.inf: without end)
        pcm = song.render(48000)             # 16-bit stereo frames as bytes

The library is found through XMLOOP_LIBRARY (a path) first, then beside
this package, then the system's search. A song is used by one thread at a
time; several songs may be used at once from their own threads. Numbers
count from 0 (channels, orders, patterns, instruments, samples, subsongs).
Every refusal raises Error with the library's code and reason; names are
the library's UTF-8 text (name_bytes gives the bytes the file stores).
"""
import ctypes
import math
import os
from collections import namedtuple

from . import _header, _library
from ._library import Error
from ._version import __version__

# The header's constants, all of them, as the package's own.
globals().update({name: value for name, value in vars(_header).items() if name.isupper() and isinstance(value, int)})

library_path, _c = _library.load()


def _fields(struct):
    return [name for name, _ in struct._fields_ if name not in ("struct_size", "reserved")]


Position = namedtuple("Position", _fields(_header.Position))
Position.__doc__ = "Where the song is: the next frame's order, pattern and row, and frames since the start."
Subsong = namedtuple("Subsong", "first_order orders duration")
Subsong.__doc__ = "A subsong: its first order, the orders its first pass reaches, its length in seconds."
SongInfo = namedtuple("SongInfo", _fields(_header.SongInfo))
Cell = namedtuple("Cell", _fields(_header.Cell))
Sample = namedtuple("Sample", _fields(_header.SampleInfo))
Instrument = namedtuple("Instrument", "name samples")

INTERPOLATIONS = ("none", "linear", "cubic", "sinc")
_INTERPOLATION_VALUES = {"none": _header.INTERPOLATION_NONE, "linear": _header.INTERPOLATION_LINEAR,
                         "cubic": _header.INTERPOLATION_CUBIC, "sinc": _header.INTERPOLATION_SINC}
_NAME_KINDS = {"title": _header.NAME_TITLE, "tracker": _header.NAME_TRACKER,
               "instrument": _header.NAME_INSTRUMENT, "sample": _header.NAME_SAMPLE}

_INT32 = (-(1 << 31), (1 << 31) - 1)


def version():
    """The library's version, such as "1.0.0"."""
    return _c["xmloop_version"]().decode()


def version_number():
    """The library's version as major << 16 | minor << 8 | patch."""
    return _c["xmloop_version_number"]()


def mixer_path():
    """The instruction set the mixer runs here: "plain", "sse2", "avx2",
    "avx512", "neon" or "simd128" (all give the same frames)."""
    return _c["xmloop_mixer_path"]().decode()


def probe(data):
    """PROBE_YES, PROBE_NO or PROBE_NEED_MORE: whether the bytes begin an XM
    or a MOD song, from its header alone (the first PROBE_SIZE bytes)."""
    data = bytes(data[:PROBE_SIZE])
    return _c["xmloop_probe"](data, len(data))


def _integer(value, what, low=_INT32[0], high=_INT32[1]):
    """An int the C call can take unchanged (ctypes would cut a larger one
    to its low bits and pass on another value)."""
    try:
        number = value.__index__()
    except AttributeError:
        raise Error(f"{what} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise Error(f"{what} {number} is outside {low}..{high}")
    return number


def _text(raw):
    # The library gives every name as UTF-8, decoded by its one rule.
    return raw.decode("utf-8", "replace") if raw else ""


def _struct(kind):
    """A struct of the header, its struct_size set."""
    return kind()


class Song:
    """An open song: Song(path), Song(bytes) or Song(binary file object).

    Raises Error (with .reason and .code) when the song is refused. Closed by
    close(), at the end of a with block, or when no longer referenced."""

    def __init__(self, source):
        self._handle = None
        error = ctypes.c_int32(_header.OK)
        reason = ctypes.create_string_buffer(_header.REASON_SIZE)
        if isinstance(source, (str, os.PathLike)):
            handle = _c["xmloop_open_file"](os.fsencode(source), ctypes.byref(error), reason, len(reason))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            handle = _c["xmloop_open_memory"](data, len(data), ctypes.byref(error), reason, len(reason))
        elif hasattr(source, "read"):
            handle = _open_stream(source, error, reason)
        else:
            raise Error(f"a song is opened from a path, bytes or a binary file, not {type(source).__name__}")
        if not handle:
            raise Error(_text(reason.value), error.value)
        self._handle = handle

    # ---- Life
    def close(self):
        """Releases the song; later calls raise Error. Closing twice is fine."""
        handle, self._handle = self._handle, None
        if handle:
            _c["xmloop_close"](handle)

    @property
    def closed(self):
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    def _song(self):
        if self._handle is None:
            raise Error("the song is closed")
        return self._handle

    def _refused(self):
        """The song's last refusal, as the library says it."""
        handle = self._song()
        return Error(_text(_c["xmloop_song_reason"](handle)), _c["xmloop_song_error"](handle))

    def _must(self, status):
        if not status:
            raise self._refused()

    # ---- Rendering
    def render(self, frames):
        """The next frames (at most `frames`) as 16-bit stereo, left then
        right, in the machine's byte order: 4 bytes a frame. Fewer at the
        end of the song, b"" once it has ended."""
        count = _integer(frames, "a frame count", 0, 1 << 40)
        buffer = ctypes.create_string_buffer(count * 4)
        got = _c["xmloop_render"](self._song(), buffer, count)
        return buffer.raw[:got * 4]

    def render_float(self, frames):
        """The same frames as 32-bit floats (8 bytes a frame), 1.0 the 16-bit
        full scale, not clipped."""
        count = _integer(frames, "a frame count", 0, 1 << 40)
        buffer = ctypes.create_string_buffer(count * 8)
        got = _c["xmloop_render_float"](self._song(), buffer, count)
        return buffer.raw[:got * 8]

    def render_array(self, frames, dtype="int16"):
        """The next frames as a NumPy array of shape (frames, 2): int16, or
        float32 for the float frames. Needs NumPy."""
        import numpy  # only this call needs it

        count = _integer(frames, "a frame count", 0, 1 << 40)
        kind = numpy.dtype(dtype)
        if kind == numpy.int16:
            call = _c["xmloop_render"]
        elif kind == numpy.float32:
            call = _c["xmloop_render_float"]
        else:
            raise Error(f"frames are int16 or float32, not {kind}")
        out = numpy.empty((count, CHANNELS_OUT), dtype=kind)
        got = call(self._song(), out.ctypes.data, count)
        return out[:got]

    # ---- Settings, from the next frame on
    def _set(self, param, value, what):
        self._must(_c["xmloop_set_param"](self._song(), param, _integer(value, what)))

    def _get(self, param):
        value = ctypes.c_int32()
        self._must(_c["xmloop_get_param"](self._song(), param, ctypes.byref(value)))
        return value.value

    @property
    def sample_rate(self):
        """Frames per second, SAMPLE_RATE_MIN..SAMPLE_RATE_MAX (44,100)."""
        return self._get(_header.PARAM_SAMPLE_RATE)

    @sample_rate.setter
    def sample_rate(self, rate):
        self._set(_header.PARAM_SAMPLE_RATE, rate, "a sample rate")

    @property
    def interpolation(self):
        """"none", "linear" (the default), "cubic" or "sinc"."""
        return INTERPOLATIONS[self._get(_header.PARAM_INTERPOLATION)]

    @interpolation.setter
    def interpolation(self, name):
        if not isinstance(name, str) or name not in _INTERPOLATION_VALUES:
            raise Error(f"an interpolation is one of {', '.join(INTERPOLATIONS)}, not {name!r}")
        self._set(_header.PARAM_INTERPOLATION, _INTERPOLATION_VALUES[name], "an interpolation")

    @property
    def stereo_separation(self):
        """0 (mono) to STEREO_SEPARATION_MAX percent (100)."""
        return self._get(_header.PARAM_STEREO_SEPARATION)

    @stereo_separation.setter
    def stereo_separation(self, percent):
        self._set(_header.PARAM_STEREO_SEPARATION, percent, "a stereo separation")

    @property
    def gain(self):
        """Decibels, -60..+12 to a hundredth (0.0), applied before the conversion to 16 bits."""
        return self._get(_header.PARAM_GAIN_MILLIBEL) / 100

    @gain.setter
    def gain(self, decibels):
        if isinstance(decibels, bool) or not isinstance(decibels, (int, float)) or not math.isfinite(decibels):
            raise Error(f"a gain is a number of decibels, not {decibels!r}")
        self._set(_header.PARAM_GAIN_MILLIBEL, max(min(round(decibels * 100), 1 << 30), -(1 << 30)), "a gain")

    def set_muted(self, channel, muted=True):
        """Leaves a channel out of the mix (its effects run on) or back in."""
        number = _integer(channel, "a channel")
        self._must(_c["xmloop_set_channel_muted"](self._song(), number, 1 if muted else 0))

    def is_muted(self, channel):
        muted = _c["xmloop_get_channel_muted"](self._song(), _integer(channel, "a channel"))
        if muted < 0:
            raise self._refused()
        return bool(muted)

    def channel_level(self, channel):
        """How loud the channel sounds now, 0.0 to about 1.0."""
        level = _c["xmloop_channel_level"](self._song(), _integer(channel, "a channel"))
        if level < 0:
            raise self._refused()
        return level

    # ---- Length and position
    @property
    def repeat_count(self):
        """Passes after the one being played: math.inf (the default) plays without end."""
        count = _c["xmloop_get_repeat_count"](self._song())
        return math.inf if count < 0 else count

    @repeat_count.setter
    def repeat_count(self, count):
        if count == math.inf:
            count = -1
        self._must(_c["xmloop_set_repeat_count"](self._song(), _integer(count, "a repeat count")))

    @property
    def duration(self):
        """One pass of the selected subsong in seconds; 0.0 when it has no end."""
        return _c["xmloop_duration_seconds"](self._song())

    @property
    def duration_frames(self):
        """One pass in frames at the current sample rate."""
        return _c["xmloop_duration_frames"](self._song())

    @property
    def position(self):
        p = _struct(_header.Position)
        self._must(_c["xmloop_get_position"](self._song(), ctypes.byref(p)))
        return Position(*(getattr(p, name) for name in Position._fields))

    def restart(self):
        """Back to the selected subsong's first frame (settings kept)."""
        _c["xmloop_restart"](self._song())

    def seek(self, seconds):
        """Renders next exactly what a render from the start gives from
        seconds * rate on, rounded to the nearest frame, half a frame up.
        Error for a negative time or one past the end of the passes the
        repeat count allows."""
        self._must(_c["xmloop_set_position_seconds"](self._song(), float(seconds)))

    def set_position(self, order, row=0):
        """Moves to the first time the subsong's first pass starts that row of that order."""
        o, r = _integer(order, "an order"), _integer(row, "a row")
        self._must(_c["xmloop_set_position_order_row"](self._song(), o, r))

    @property
    def subsong_count(self):
        return _c["xmloop_subsong_count"](self._song())

    @property
    def subsong(self):
        """The selected subsong; setting it restarts the song at its first order."""
        return _c["xmloop_selected_subsong"](self._song())

    @subsong.setter
    def subsong(self, subsong):
        self._must(_c["xmloop_select_subsong"](self._song(), _integer(subsong, "a subsong")))

    def subsongs(self):
        """Every subsong: Subsong(first_order, orders, duration)."""
        result = []
        info = _struct(_header.SubsongInfo)
        for subsong in range(self.subsong_count):
            self._must(_c["xmloop_get_subsong_info"](self._song(), subsong, ctypes.byref(info)))
            result.append(Subsong(info.first_order, info.orders, info.duration_seconds))
        return result

    # ---- What the song holds
    @property
    def title(self):
        return _text(_c["xmloop_title"](self._song()))

    @property
    def tracker(self):
        return _text(_c["xmloop_tracker"](self._song()))

    def name_bytes(self, kind="title", instrument=0, sample=0):
        """The bytes a name is decoded from, as the file stores them: kind
        "title", "tracker", "instrument" or "sample"."""
        if kind not in _NAME_KINDS:
            raise Error(f"a name is one of {', '.join(_NAME_KINDS)}, not {kind!r}")
        raw = ctypes.POINTER(ctypes.c_uint8)()
        count = _c["xmloop_get_name_bytes"](self._song(), _NAME_KINDS[kind], _integer(instrument, "an instrument"),
                                            _integer(sample, "a sample"), ctypes.byref(raw))
        if count < 0:
            raise self._refused()
        return ctypes.string_at(raw, count) if count else b""

    def info(self):
        i = _struct(_header.SongInfo)
        self._must(_c["xmloop_get_song_info"](self._song(), ctypes.byref(i)))
        # The signature as text ("M.K."), as the names are.
        return SongInfo(*(_text(i.signature) if name == "signature" else getattr(i, name)
                          for name in SongInfo._fields))

    def instruments(self):
        """Every instrument: Instrument(name, samples), each sample a Sample."""
        song = self._song()
        result = []
        info = _struct(_header.SampleInfo)
        for instrument in range(self.info().instruments):
            samples = []
            for sample in range(_c["xmloop_instrument_samples"](song, instrument)):
                self._must(_c["xmloop_get_sample_info"](song, instrument, sample, ctypes.byref(info)))
                samples.append(Sample(*(_text(info.name) if name == "name" else getattr(info, name)
                                        for name in Sample._fields)))
            result.append(Instrument(_text(_c["xmloop_instrument_name"](song, instrument)), samples))
        return result

    def orders(self):
        """The pattern each order plays."""
        song = self._song()
        return [_c["xmloop_order_pattern"](song, order) for order in range(self.info().song_length)]

    def pattern(self, pattern):
        """A pattern's rows, each a list of one Cell per channel, as stored."""
        song = self._song()
        number = _integer(pattern, "a pattern")
        rows = _c["xmloop_pattern_rows"](song, number)
        if rows < 0:
            raise self._refused()
        cell = _struct(_header.Cell)
        result = []
        for row in range(rows):
            cells = []
            for channel in range(self.info().channels):
                self._must(_c["xmloop_get_pattern_cell"](song, number, row, channel, ctypes.byref(cell)))
                cells.append(Cell(*(getattr(cell, name) for name in Cell._fields)))
            result.append(cells)
        return result


def _open_stream(stream, error, reason):
    """Opens a song through xmloop_open_io from a binary file object; seek
    and tell only when the stream can seek. An exception in the stream is a
    read error of the library's (-1)."""
    def read(_, buffer, size):
        try:
            data = stream.read(size)
        except Exception:  # noqa: BLE001: the C side gets -1, the song is refused with ERROR_IO
            return -1
        if not isinstance(data, (bytes, bytearray)) or len(data) > size:
            return -1
        ctypes.memmove(buffer, bytes(data), len(data))
        return len(data)

    def seek(_, offset, whence):
        try:
            stream.seek(offset, whence)
            return 0
        except Exception:  # noqa: BLE001
            return -1

    def tell(_):
        try:
            return stream.tell()
        except Exception:  # noqa: BLE001
            return -1

    seekable = getattr(stream, "seekable", lambda: False)()
    io = _header.Io(read=_header.IO_READ(read), seek=_header.IO_SEEK(seek) if seekable else _header.IO_SEEK(),
                    tell=_header.IO_TELL(tell) if seekable else _header.IO_TELL())
    return _c["xmloop_open_io"](ctypes.byref(io), None, ctypes.byref(error), reason, len(reason))
