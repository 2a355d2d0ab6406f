"""xmloop: XM (Extended Module) tracker music rendered exactly, through the
xmloop shared library.

    import xmloop
    with xmloop.Song("song.xm") as song:
        song.sample_rate = 48000
        song.repeat_count = 0                # one pass
        pcm = song.render(48000)             # 16-bit stereo frames as bytes

The library is found through XMLOOP_LIBRARY (a path) first, then beside
this package, then the system's search. A song is used by one thread at a
time; several songs may be used at once from their own threads. Numbers
count from 0 (channels, orders, patterns, instruments, samples, subsongs).
"""
import ctypes
import os
from collections import namedtuple

from . import _library
from ._library import (  # noqa: F401 (the header's constants, part of the interface)
    CHANNELS_OUT, CUT_BETWEEN, CUT_HEADER, CUT_INSTRUMENT, CUT_NONE, CUT_PATTERN, CUT_SAMPLES, DEFAULT_SAMPLE_RATE,
    ERROR_ARGUMENT, ERROR_IO, ERROR_NO_MEMORY, ERROR_NOT_XM, ERROR_TOO_LARGE, ERROR_TOO_MANY_CHANNELS,
    ERROR_TOO_MANY_SAMPLES, FORMAT_MOD, FORMAT_XM, GAIN_MILLIBEL_MAX, GAIN_MILLIBEL_MIN, INTERPOLATION_CUBIC,
    INTERPOLATION_LINEAR, INTERPOLATION_NONE, INTERPOLATION_SINC, LARGEST_FILE, LOOP_FORWARD, LOOP_NONE,
    LOOP_PINGPONG, MAX_CHANNELS, MAX_INSTRUMENTS, MAX_ORDERS, OK, PROBE_NEED_MORE, PROBE_NO, PROBE_SIZE,
    PROBE_YES, SAMPLE_RATE_MAX, SAMPLE_RATE_MIN, STEREO_SEPARATION_MAX, Error)
from ._version import __version__

library_path, _c = _library.load()

Position = namedtuple("Position", "order pattern row speed tempo subsong passes frame seconds")
Position.__doc__ = "Where the song is: the next frame's order, pattern and row, and frames since the start."
Subsong = namedtuple("Subsong", "first_order orders duration")
Subsong.__doc__ = "A subsong: its first order, the orders its first pass reaches, its length in seconds."
SongInfo = namedtuple("SongInfo", [name for name, _ in _library.SongInfo._fields_ if name != "reserved"])
Cell = namedtuple("Cell", "note instrument volume effect param")
Sample = namedtuple("Sample", [name for name, _ in _library.SampleInfo._fields_])
Instrument = namedtuple("Instrument", "name samples")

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
    # XM names are bytes in the trackers' own code page: every byte kept.
    return raw.decode("latin-1") if raw else ""


class Song:
    """An open song: Song(path), Song(bytes) or Song(binary file object).

    Raises Error (with .reason and .code) when the song is refused. Closed by
    close(), at the end of a with block, or when no longer referenced."""

    def __init__(self, source):
        self._handle = None
        error = ctypes.c_int(OK)
        reason = ctypes.create_string_buffer(_library.REASON_SIZE)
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
        number = _integer(value, what)
        if not _c["xmloop_set_param"](self._song(), param, number):
            raise Error(f"{what} {number} is out of range")

    def _get(self, param):
        return _c["xmloop_get_param"](self._song(), param)

    @property
    def sample_rate(self):
        """Frames per second, SAMPLE_RATE_MIN..SAMPLE_RATE_MAX (44,100)."""
        return self._get(_library.PARAM_SAMPLE_RATE)

    @sample_rate.setter
    def sample_rate(self, rate):
        self._set(_library.PARAM_SAMPLE_RATE, rate, "a sample rate")

    @property
    def interpolation(self):
        """INTERPOLATION_NONE, _LINEAR (the default), _CUBIC or _SINC."""
        return self._get(_library.PARAM_INTERPOLATION)

    @interpolation.setter
    def interpolation(self, kind):
        self._set(_library.PARAM_INTERPOLATION, kind, "an interpolation")

    @property
    def stereo_separation(self):
        """0 (mono) to STEREO_SEPARATION_MAX percent (100)."""
        return self._get(_library.PARAM_STEREO_SEPARATION)

    @stereo_separation.setter
    def stereo_separation(self, percent):
        self._set(_library.PARAM_STEREO_SEPARATION, percent, "a stereo separation")

    @property
    def gain_millibel(self):
        """GAIN_MILLIBEL_MIN..GAIN_MILLIBEL_MAX hundredths of a decibel (0)."""
        return self._get(_library.PARAM_GAIN_MILLIBEL)

    @gain_millibel.setter
    def gain_millibel(self, millibel):
        self._set(_library.PARAM_GAIN_MILLIBEL, millibel, "a gain")

    def set_muted(self, channel, muted=True):
        """Leaves a channel out of the mix (its effects run on) or back in."""
        number = _integer(channel, "a channel")
        if not _c["xmloop_set_channel_muted"](self._song(), number, 1 if muted else 0):
            raise Error(f"channel {number} is outside 0..{MAX_CHANNELS - 1}")

    def is_muted(self, channel):
        return bool(_c["xmloop_get_channel_muted"](self._song(), _integer(channel, "a channel")))

    def channel_level(self, channel):
        """How loud the channel sounds now, 0.0 to about 1.0."""
        return _c["xmloop_channel_level"](self._song(), _integer(channel, "a channel"))

    # ---- Length and position
    @property
    def repeat_count(self):
        """-1 without end (the default), 0 the pass being played, N that and N more."""
        return _c["xmloop_get_repeat_count"](self._song())

    @repeat_count.setter
    def repeat_count(self, count):
        _c["xmloop_set_repeat_count"](self._song(), _integer(count, "a repeat count"))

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
        p = _library.Position()
        _c["xmloop_get_position"](self._song(), ctypes.byref(p))
        return Position(p.order, p.pattern, p.row, p.speed, p.tempo, p.subsong, p.passes, p.frame, p.seconds)

    def restart(self):
        """Back to the selected subsong's first frame (settings kept)."""
        _c["xmloop_restart"](self._song())

    def seek(self, seconds):
        """Renders next exactly what a render from the start gives from
        seconds * rate on, rounded to the nearest frame, half a frame up.
        Error for a negative time or one past the end of the passes the
        repeat count allows."""
        if not _c["xmloop_seek_seconds"](self._song(), float(seconds)):
            raise Error(f"{seconds} s is outside the song")

    def set_position(self, order, row=0):
        """Moves to the first time the subsong's first pass starts that row of that order."""
        o, r = _integer(order, "an order"), _integer(row, "a row")
        if not _c["xmloop_set_position_order_row"](self._song(), o, r):
            raise Error(f"the song's first pass never starts row {r} of order {o}")

    @property
    def subsong_count(self):
        return _c["xmloop_subsong_count"](self._song())

    @property
    def subsong(self):
        """The selected subsong; setting it restarts the song at its first order."""
        return _c["xmloop_selected_subsong"](self._song())

    @subsong.setter
    def subsong(self, subsong):
        number = _integer(subsong, "a subsong")
        if not _c["xmloop_select_subsong"](self._song(), number):
            raise Error(f"subsong {number} is beyond the song's {self.subsong_count}")

    def subsongs(self):
        """Every subsong: Subsong(first_order, orders, duration)."""
        result = []
        info = _library.SubsongInfo()
        for subsong in range(self.subsong_count):
            if _c["xmloop_get_subsong_info"](self._song(), subsong, ctypes.byref(info)):
                result.append(Subsong(info.first_order, info.orders, info.duration_seconds))
        return result

    # ---- What the song holds
    @property
    def title(self):
        return _text(_c["xmloop_title"](self._song()))

    @property
    def tracker(self):
        return _text(_c["xmloop_tracker"](self._song()))

    def info(self):
        i = _library.SongInfo()
        _c["xmloop_get_info"](self._song(), ctypes.byref(i))
        # The signature as text ("M.K."), as the names are.
        return SongInfo(*(_text(i.signature) if name == "signature" else getattr(i, name)
                          for name in SongInfo._fields))

    def instruments(self):
        """Every instrument: Instrument(name, samples), each sample a Sample."""
        song = self._song()
        result = []
        info = _library.SampleInfo()
        for instrument in range(self.info().instruments):
            samples = []
            for sample in range(_c["xmloop_instrument_samples"](song, instrument)):
                if _c["xmloop_get_sample_info"](song, instrument, sample, ctypes.byref(info)):
                    values = [getattr(info, name) for name in Sample._fields]
                    values[0] = _text(values[0])
                    samples.append(Sample(*values))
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
        if rows == 0:
            raise Error(f"pattern {number} is beyond the song's {self.info().pattern_count}")
        cell = _library.Cell()
        result = []
        for row in range(rows):
            cells = []
            for channel in range(self.info().channels):
                _c["xmloop_get_pattern_cell"](song, number, row, channel, ctypes.byref(cell))
                cells.append(Cell(cell.note, cell.instrument, cell.volume, cell.effect, cell.param))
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
    io = _library.Io(_library.READ(read), _library.SEEK(seek) if seekable else _library.SEEK(),
                     _library.TELL(tell) if seekable else _library.TELL())
    return _c["xmloop_open_io"](ctypes.byref(io), None, ctypes.byref(error), reason, len(reason))
