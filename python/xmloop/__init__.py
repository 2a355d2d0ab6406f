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
from __future__ import annotations

import ctypes
import enum
import errno
import math
import os
from collections import namedtuple
from typing import IO, Iterator, List, Union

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

_NAME_KINDS = {"title": _header.NAME_TITLE, "tracker": _header.NAME_TRACKER,
               "instrument": _header.NAME_INSTRUMENT, "sample": _header.NAME_SAMPLE}

_INT32 = (-(1 << 31), (1 << 31) - 1)


class ArgumentError(Error, ValueError):
    """A value the library does not take (out of range, a place the song
    never reaches, a closed song): an Error, and the ValueError Python code
    expects. code is ERROR_RANGE, ERROR_NOT_FOUND or ERROR_ARGUMENT."""


class ArgumentTypeError(Error, TypeError):
    """An argument of a type the call does not take: an Error and a TypeError."""


class SongNotFoundError(Error, FileNotFoundError):
    """A song's file that is not there: an Error (code ERROR_IO) and a FileNotFoundError."""


class SongIsADirectoryError(Error, IsADirectoryError):
    """A song's path that names a folder: an Error (code ERROR_IO) and an IsADirectoryError."""


def _file_refusal(reason, code, path):
    """The refusal of a path, as the OSError that Python's open would
    raise where the file is missing or a folder; Error otherwise."""
    kind = None
    if code == _header.ERROR_IO:
        if os.path.isdir(path):
            kind, number = SongIsADirectoryError, errno.EISDIR
        elif not os.path.lexists(path):
            kind, number = SongNotFoundError, errno.ENOENT
    if kind is None:
        return Error(reason, code)
    refusal = kind(reason, code)
    refusal.errno, refusal.strerror, refusal.filename = number, reason, os.fsdecode(path)
    return refusal


class Interpolation(str, enum.Enum):
    """How samples are read between their points. A member is its name, so
    it equals "none", "linear", "cubic" or "sinc"; Song.interpolation takes
    a member or the name."""
    NONE = "none"
    LINEAR = "linear"
    CUBIC = "cubic"
    SINC = "sinc"

    def __str__(self) -> str:
        return self.value


INTERPOLATIONS = tuple(member.value for member in Interpolation)
_INTERPOLATION_VALUES = {"none": _header.INTERPOLATION_NONE, "linear": _header.INTERPOLATION_LINEAR,
                         "cubic": _header.INTERPOLATION_CUBIC, "sinc": _header.INTERPOLATION_SINC}
_INTERPOLATION_OF = {value: Interpolation(name) for name, value in _INTERPOLATION_VALUES.items()}


class LoopKind(enum.IntEnum):
    """A sample's loop: Sample.loop_kind."""
    NONE = _header.LOOP_NONE
    FORWARD = _header.LOOP_FORWARD
    PINGPONG = _header.LOOP_PINGPONG


def version() -> str:
    """The library's version, such as "1.0.0"."""
    return _c["xmloop_version"]().decode()


def version_number() -> int:
    """The library's version as major << 16 | minor << 8 | patch."""
    return _c["xmloop_version_number"]()


def mixer_path() -> str:
    """The instruction set the mixer runs here: "plain", "sse2", "avx2",
    "avx512", "neon" or "simd128" (all give the same frames)."""
    return _c["xmloop_mixer_path"]().decode()


def probe(data: bytes) -> int:
    """PROBE_YES, PROBE_NO or PROBE_NEED_MORE: whether the bytes begin an XM
    or a MOD song, from its header alone (the first PROBE_SIZE bytes)."""
    data = bytes(data[:_header.PROBE_SIZE])
    return _c["xmloop_probe"](data, len(data))


def _integer(value, what, low=_INT32[0], high=_INT32[1]):
    """An int the C call can take unchanged (ctypes would cut a larger one
    to its low bits and pass on another value)."""
    try:
        number = value.__index__()
    except AttributeError:
        raise ArgumentTypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ArgumentError(f"{what} {number} is outside {low}..{high}")
    return number


def _is_buffer(source) -> bool:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return True
    try:
        memoryview(source).release()
        return True
    except TypeError:
        return False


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

    def __init__(self, source: Union[str, os.PathLike, bytes, bytearray, memoryview, IO[bytes]]) -> None:
        self._handle = None
        error = ctypes.c_int32(_header.OK)
        reason = ctypes.create_string_buffer(_header.REASON_SIZE)
        if isinstance(source, (str, os.PathLike)):
            path = os.fsencode(source)
            # ctypes would cut the name at the NUL and open another file.
            if b"\0" in path:
                raise ValueError("embedded null byte")
            handle = _c["xmloop_open_file"](path, ctypes.byref(error), reason, len(reason))
        elif _is_buffer(source):
            # Any bytes-like object (bytes, bytearray, memoryview, array,
            # mmap, a NumPy array): its bytes, read during the call only.
            data = memoryview(source).cast("B").tobytes()
            handle = _c["xmloop_open_memory"](data, len(data), ctypes.byref(error), reason, len(reason))
        elif hasattr(source, "read"):
            handle = _open_stream(source, error, reason)
        else:
            raise ArgumentTypeError(f"a song is opened from a path, bytes or a binary file, not {type(source).__name__}")
        if not handle:
            if isinstance(source, (str, os.PathLike)):
                raise _file_refusal(_text(reason.value), error.value, path)
            raise Error(_text(reason.value), error.value)
        self._handle = handle

    # ---- Life
    def close(self) -> None:
        """Releases the song; later calls raise Error. Closing twice is fine."""
        handle, self._handle = self._handle, None
        if handle:
            _c["xmloop_close"](handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> Song:
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    def __repr__(self) -> str:
        if self._handle is None:
            return "<xmloop.Song (closed)>"
        length = f"{self.duration:.3f} s" if self.duration else "no end"
        return (f"<xmloop.Song {self.title!r}: {self.info().channels} channels, {length},"
                f" {self.sample_rate} Hz, {self.interpolation}>")

    def _song(self):
        if self._handle is None:
            raise ArgumentError("the song is closed")
        return self._handle

    def _refused(self):
        """The song's last refusal, as the library says it."""
        handle = self._song()
        code = _c["xmloop_song_error"](handle)
        # A value or a place the song does not take is also the ValueError
        # Python code expects; the other refusals are Error alone.
        kind = ArgumentError if code in (_header.ERROR_ARGUMENT, _header.ERROR_RANGE, _header.ERROR_NOT_FOUND) else Error
        return kind(_text(_c["xmloop_song_reason"](handle)), code)

    def _must(self, status):
        if not status:
            raise self._refused()

    # ---- Rendering
    def render(self, frames: int) -> bytes:
        """The next frames (at most `frames`) as 16-bit stereo, left then
        right, in the machine's byte order: 4 bytes a frame. Fewer at the
        end of the song, b"" once it has ended."""
        count = _integer(frames, "a frame count", 0, 1 << 40)
        buffer = ctypes.create_string_buffer(count * 4)
        got = _c["xmloop_render"](self._song(), buffer, count)
        return buffer.raw[:got * 4]

    def render_float(self, frames: int) -> bytes:
        """The same frames as 32-bit floats (8 bytes a frame), 1.0 the 16-bit
        full scale, not clipped."""
        count = _integer(frames, "a frame count", 0, 1 << 40)
        buffer = ctypes.create_string_buffer(count * 8)
        got = _c["xmloop_render_float"](self._song(), buffer, count)
        return buffer.raw[:got * 8]

    def render_into(self, target) -> int:
        """Renders into a writable bytes-like object (bytearray, array,
        memoryview, NumPy array) as many frames as it holds and returns the
        frames written, fewer only at the song's end. A buffer of floats
        (format "f": array("f"), float32) gets render_float's frames, 8
        bytes each; any other, 16-bit frames, 4 bytes each."""
        try:
            view = memoryview(target)
        except TypeError:
            raise ArgumentTypeError(f"render_into takes a writable bytes-like object, not {type(target).__name__}") from None
        with view:
            if view.readonly:
                raise ArgumentTypeError("render_into needs a writable buffer")
            if not view.c_contiguous:
                raise ArgumentError("render_into needs a contiguous buffer")
            floats = view.format == "f"
            size = 8 if floats else 4
            count = view.nbytes // size
            if count == 0:
                return 0
            call = _c["xmloop_render_float" if floats else "xmloop_render"]
            with view.cast("B") as raw:
                # Held while the library writes, and let go before raw is.
                block = (ctypes.c_char * raw.nbytes).from_buffer(raw)
                try:
                    return call(self._song(), ctypes.addressof(block), count)
                finally:
                    del block

    def render_array(self, frames: int, dtype: str = "int16"):  # -> numpy.ndarray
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
            raise ArgumentError(f"frames are int16 or float32, not {kind}")
        out = numpy.empty((count, _header.CHANNELS_OUT), dtype=kind)
        got = call(self._song(), out.ctypes.data, count)
        return out[:got]

    def frames(self, block: int = 4096, kind: str = "int16") -> Iterator[bytes]:
        """The song's frames in blocks of `block` frames, until it ends (the
        last block may be shorter): bytes by render, or render_float for
        kind "float32". A song whose repeat count is math.inf does not end."""
        count = _integer(block, "a block of frames", 1, 1 << 40)
        if kind not in ("int16", "float32"):
            raise ArgumentError(f"frames are int16 or float32, not {kind}")
        self._song()
        render = self.render if kind == "int16" else self.render_float
        size = count * (4 if kind == "int16" else 8)

        def blocks():
            while True:
                data = render(count)
                if data:
                    yield data
                if len(data) < size:
                    return
        return blocks()

    # ---- Settings, from the next frame on
    def _set(self, param, value, what):
        self._must(_c["xmloop_set_param"](self._song(), param, _integer(value, what)))

    def _get(self, param):
        value = ctypes.c_int32()
        self._must(_c["xmloop_get_param"](self._song(), param, ctypes.byref(value)))
        return value.value

    @property
    def sample_rate(self) -> int:
        """Frames per second, SAMPLE_RATE_MIN..SAMPLE_RATE_MAX (44,100)."""
        return self._get(_header.PARAM_SAMPLE_RATE)

    @sample_rate.setter
    def sample_rate(self, rate: int) -> None:
        self._set(_header.PARAM_SAMPLE_RATE, rate, "a sample rate")

    @property
    def interpolation(self) -> Interpolation:
        """An Interpolation, which is its name: "none", "linear" (the
        default), "cubic" or "sinc". Set it to a member or its name."""
        return _INTERPOLATION_OF[self._get(_header.PARAM_INTERPOLATION)]

    @interpolation.setter
    def interpolation(self, name: Union[Interpolation, str]) -> None:
        if not isinstance(name, str) or name not in _INTERPOLATION_VALUES:
            raise ArgumentError(f"an interpolation is one of {', '.join(INTERPOLATIONS)}, not {name!r}")
        self._set(_header.PARAM_INTERPOLATION, _INTERPOLATION_VALUES[name], "an interpolation")

    @property
    def stereo_separation(self) -> int:
        """0 (mono) to STEREO_SEPARATION_MAX percent (100)."""
        return self._get(_header.PARAM_STEREO_SEPARATION)

    @stereo_separation.setter
    def stereo_separation(self, percent: int) -> None:
        self._set(_header.PARAM_STEREO_SEPARATION, percent, "a stereo separation")

    @property
    def gain(self) -> float:
        """Decibels, -60..+12 to a hundredth (0.0), applied before the conversion to 16 bits."""
        return self._get(_header.PARAM_GAIN_MILLIBEL) / 100

    @gain.setter
    def gain(self, decibels: float) -> None:
        if isinstance(decibels, bool) or not isinstance(decibels, (int, float)):
            raise ArgumentTypeError(f"a gain is a number of decibels, not {type(decibels).__name__}")
        if not math.isfinite(decibels):
            raise ArgumentError(f"a gain is a number of decibels, not {decibels!r}")
        self._set(_header.PARAM_GAIN_MILLIBEL, max(min(round(decibels * 100), 1 << 30), -(1 << 30)), "a gain")

    def set_muted(self, channel: int, muted: bool = True) -> None:
        """Leaves a channel out of the mix (its effects run on) or back in."""
        number = _integer(channel, "a channel")
        self._must(_c["xmloop_set_channel_muted"](self._song(), number, 1 if muted else 0))

    def is_muted(self, channel: int) -> bool:
        muted = _c["xmloop_get_channel_muted"](self._song(), _integer(channel, "a channel"))
        if muted < 0:
            raise self._refused()
        return bool(muted)

    def channel_level(self, channel: int) -> float:
        """How loud the channel sounds now, 0.0 to about 1.0."""
        level = _c["xmloop_channel_level"](self._song(), _integer(channel, "a channel"))
        if level < 0:
            raise self._refused()
        return level

    # ---- Length and position
    @property
    def repeat_count(self) -> Union[int, float]:
        """Passes after the one being played: math.inf (the default) plays
        without end, 0 the pass being played, N that and N more."""
        count = _c["xmloop_get_repeat_count"](self._song())
        return math.inf if count < 0 else count

    @repeat_count.setter
    def repeat_count(self, count: Union[int, float]) -> None:
        if count == math.inf:
            count = -1
        self._must(_c["xmloop_set_repeat_count"](self._song(), _integer(count, "a repeat count")))

    @property
    def duration(self) -> float:
        """One pass of the selected subsong in seconds; 0.0 when it has no end."""
        return _c["xmloop_duration_seconds"](self._song())

    @property
    def duration_frames(self) -> int:
        """One pass in frames at the current sample rate."""
        return _c["xmloop_duration_frames"](self._song())

    @property
    def position(self) -> Position:
        p = _struct(_header.Position)
        self._must(_c["xmloop_get_position"](self._song(), ctypes.byref(p)))
        return Position(*(getattr(p, name) for name in Position._fields))

    def restart(self) -> None:
        """Back to the selected subsong's first frame (settings kept)."""
        _c["xmloop_restart"](self._song())

    def seek(self, seconds: float) -> None:
        """Renders next exactly what a render from the start gives from
        seconds * rate on, rounded to the nearest frame, half a frame up.
        Error for a negative time or one past the end of the passes the
        repeat count allows."""
        try:
            time = float(seconds)
        except (TypeError, ValueError):
            raise ArgumentTypeError(f"a time is a number of seconds, not {type(seconds).__name__}") from None
        self._must(_c["xmloop_set_position_seconds"](self._song(), time))

    def set_position(self, order: int, row: int = 0) -> None:
        """Moves to the first time the subsong's first pass starts that row of that order."""
        o, r = _integer(order, "an order"), _integer(row, "a row")
        self._must(_c["xmloop_set_position_order_row"](self._song(), o, r))

    @property
    def subsong_count(self) -> int:
        return _c["xmloop_subsong_count"](self._song())

    @property
    def subsong(self) -> int:
        """The selected subsong; setting it restarts the song at its first order."""
        return _c["xmloop_selected_subsong"](self._song())

    @subsong.setter
    def subsong(self, subsong: int) -> None:
        self._must(_c["xmloop_select_subsong"](self._song(), _integer(subsong, "a subsong")))

    def subsongs(self) -> List[Subsong]:
        """Every subsong: Subsong(first_order, orders, duration)."""
        result = []
        info = _struct(_header.SubsongInfo)
        for subsong in range(self.subsong_count):
            self._must(_c["xmloop_get_subsong_info"](self._song(), subsong, ctypes.byref(info)))
            result.append(Subsong(info.first_order, info.orders, info.duration_seconds))
        return result

    # ---- What the song holds
    @property
    def title(self) -> str:
        return _text(_c["xmloop_title"](self._song()))

    @property
    def tracker(self) -> str:
        return _text(_c["xmloop_tracker"](self._song()))

    def name_bytes(self, kind: str = "title", instrument: int = 0, sample: int = 0) -> bytes:
        """The bytes a name is decoded from, as the file stores them: kind
        "title", "tracker", "instrument" or "sample"."""
        if not isinstance(kind, str) or kind not in _NAME_KINDS:
            raise ArgumentError(f"a name is one of {', '.join(_NAME_KINDS)}, not {kind!r}")
        raw = ctypes.POINTER(ctypes.c_uint8)()
        count = _c["xmloop_get_name_bytes"](self._song(), _NAME_KINDS[kind], _integer(instrument, "an instrument"),
                                            _integer(sample, "a sample"), ctypes.byref(raw))
        if count < 0:
            raise self._refused()
        return ctypes.string_at(raw, count) if count else b""

    def info(self) -> SongInfo:
        i = _struct(_header.SongInfo)
        self._must(_c["xmloop_get_song_info"](self._song(), ctypes.byref(i)))
        # The signature as text ("M.K."), as the names are.
        return SongInfo(*(_text(i.signature) if name == "signature" else getattr(i, name)
                          for name in SongInfo._fields))

    def instruments(self) -> List[Instrument]:
        """Every instrument: Instrument(name, samples), each sample a Sample."""
        song = self._song()
        result = []
        info = _struct(_header.SampleInfo)
        for instrument in range(self.info().instruments):
            samples = []
            for sample in range(_c["xmloop_instrument_samples"](song, instrument)):
                self._must(_c["xmloop_get_sample_info"](song, instrument, sample, ctypes.byref(info)))
                values = {name: getattr(info, name) for name in Sample._fields}
                values["name"] = _text(values["name"])
                if "loop_kind" in values:
                    values["loop_kind"] = LoopKind(values["loop_kind"])
                samples.append(Sample(**values))
            result.append(Instrument(_text(_c["xmloop_instrument_name"](song, instrument)), samples))
        return result

    def orders(self) -> List[int]:
        """The pattern each order plays."""
        song = self._song()
        return [_c["xmloop_order_pattern"](song, order) for order in range(self.info().song_length)]

    def pattern(self, pattern: int) -> List[List[Cell]]:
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
    read error of the library's (-1), so the song is refused with ERROR_IO,
    the exception its cause. A KeyboardInterrupt or SystemExit is not the
    stream's failure: it ends the opening and comes through as it is."""
    raised = []

    def failed(exception):
        raised.append(exception)
        return -1

    def read(_, buffer, size):
        try:
            data = stream.read(size)
        except BaseException as exception:  # noqa: BLE001: held and raised once the library returns
            return failed(exception)
        if not isinstance(data, (bytes, bytearray)) or len(data) > size:
            return -1
        ctypes.memmove(buffer, bytes(data), len(data))
        return len(data)

    def seek(_, offset, whence):
        try:
            stream.seek(offset, whence)
            return 0
        except BaseException as exception:  # noqa: BLE001
            return failed(exception)

    def tell(_):
        try:
            return stream.tell()
        except BaseException as exception:  # noqa: BLE001
            return failed(exception)

    seekable = getattr(stream, "seekable", lambda: False)()
    io = _header.Io(read=_header.IO_READ(read), seek=_header.IO_SEEK(seek) if seekable else _header.IO_SEEK(),
                    tell=_header.IO_TELL(tell) if seekable else _header.IO_TELL())
    handle = _c["xmloop_open_io"](ctypes.byref(io), None, ctypes.byref(error), reason, len(reason))
    stop = next((e for e in raised if not isinstance(e, Exception)), None)
    if stop is not None:
        if handle:
            _c["xmloop_close"](handle)
        raise stop
    if not handle and raised:
        raise Error(_text(reason.value), error.value) from raised[0]
    return handle
