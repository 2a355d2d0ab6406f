"""The package against the library's promises and the CLI's bytes."""
import ctypes
import io
import json
import math
import os
import re
import shutil
import subprocess
import sys

from pathlib import Path

import pytest

import xmloop
from conftest import corpus_songs

SECOND = 44100


def render_all(song, chunk=40000):
    out = bytearray()
    while True:
        got = song.render(chunk)
        out += got
        if len(got) < chunk * 4:
            return bytes(out)


def test_the_package_uses_the_library_it_was_given():
    given = os.environ.get("XMLOOP_LIBRARY")
    if given:
        assert os.path.samefile(xmloop.library_path, given)
    assert xmloop.version() == xmloop.__version__
    assert xmloop.version_number() >> 16 == 1
    assert xmloop.mixer_path() in ("plain", "sse2", "avx2", "avx512", "neon", "simd128")


@pytest.mark.parametrize("path", [None] + corpus_songs(), ids=lambda p: "xmloop.xm" if p is None else p.name)
def test_a_rendered_second_is_the_cli_s(path, song_path, cli_render):
    path = path or song_path
    with xmloop.Song(path) as song:
        assert song.render(SECOND) == cli_render(path, "--seconds", "1")


def test_a_mod_says_what_it_is_and_plays_as_the_cli_renders_it(cli_render):
    path = Path(__file__).resolve().parents[2] / "tests" / "fuzz" / "corpus" / "seed-mod-effects.mod"
    assert xmloop.probe(path.read_bytes()) == xmloop.PROBE_YES
    with xmloop.Song(path) as song:
        info = song.info()
        assert (info.format, info.signature, info.channels, info.instruments) == (xmloop.FORMAT_MOD, "M.K.", 4, 31)
        assert song.render(SECOND) == cli_render(path, "--seconds", "1")


def test_one_pass_and_two_passes_are_the_cli_s(song_path, cli_render):
    with xmloop.Song(song_path) as song:
        song.repeat_count = 0
        one = render_all(song)
        assert len(one) == song.duration_frames * 4
        assert song.render(100) == b"", "the end stays the end"
        assert one == cli_render(song_path)
        song.restart()
        song.repeat_count = 1
        assert song.repeat_count == 1
        song.repeat_count = math.inf
        assert song.repeat_count == math.inf
        song.repeat_count = 1
        assert render_all(song) == cli_render(song_path, "--loops", "2")


def test_a_muted_channel_is_the_cli_s(song_path, cli_render):
    with xmloop.Song(song_path) as song:
        song.set_muted(0)
        assert song.is_muted(0) and not song.is_muted(1)
        assert song.render(SECOND) == cli_render(song_path, "--seconds", "1", "--mute", "1")
        for channel in range(song.info().channels):
            song.set_muted(channel)
        # The block being played and the voices' ramps may still sound: after them, nothing.
        assert song.render(SECOND)[-4000:] == bytes(4000)
        with pytest.raises(xmloop.Error):
            song.set_muted(xmloop.MAX_CHANNELS)


def test_bytes_a_stream_and_a_path_open_the_same_song(song_path):
    data = song_path.read_bytes()
    with xmloop.Song(song_path) as by_path, xmloop.Song(data) as by_bytes:
        expected = by_path.render(20000)
        assert by_bytes.render(20000) == expected
        assert by_bytes.title == by_path.title
    with xmloop.Song(memoryview(data)) as by_view:
        assert by_view.render(20000) == expected


def test_a_stream_opens_the_same_song(song_path):
    with xmloop.Song(song_path) as by_path:
        expected = by_path.render(20000)
    with open(song_path, "rb") as stream, xmloop.Song(stream) as song:
        assert song.render(20000) == expected


class _Failing(io.RawIOBase):
    """A stream whose read raises, after the header's first bytes."""

    def __init__(self, data, exception):
        self.data, self.exception, self.reads = data, exception, 0

    def readable(self):
        return True

    def read(self, size=-1):
        self.reads += 1
        if self.reads > 1:
            raise self.exception
        return self.data[:size]


@pytest.mark.parametrize("exception", [KeyboardInterrupt(), SystemExit(3)], ids=["KeyboardInterrupt", "SystemExit"])
def test_an_interrupt_in_a_stream_s_read_comes_through(song_path, exception):
    with pytest.raises(type(exception)):
        xmloop.Song(_Failing(song_path.read_bytes(), exception))


def test_a_stream_s_own_failure_refuses_the_song_with_it_as_the_cause(song_path):
    with pytest.raises(xmloop.Error) as refused:
        xmloop.Song(_Failing(song_path.read_bytes(), OSError("the disk went away")))
    assert refused.value.code == xmloop.ERROR_IO
    assert isinstance(refused.value.__cause__, OSError)


def test_a_path_with_a_nul_raises_value_error_as_open_does(tmp_path):
    (tmp_path / "a").write_bytes(b"")
    for path in (str(tmp_path / "a\0b"), tmp_path / "a\0b"):
        with pytest.raises(ValueError):
            open(path, "rb")
        with pytest.raises(ValueError):
            xmloop.Song(path)


@pytest.mark.parametrize("source, code, reason", [
    (b"this is not a song at all, nor anything like one" * 2, xmloop.ERROR_NOT_XM, "not an XM or MOD module"),
    (b"", xmloop.ERROR_NOT_XM, "not an XM or MOD module"),
    ("/nonexistent/song.xm", xmloop.ERROR_IO, "No such file or directory"),
    ("/", xmloop.ERROR_IO, "is a directory"),
])
def test_a_refused_song_raises_with_its_reason_and_code(source, code, reason):
    with pytest.raises(xmloop.Error) as refused:
        xmloop.Song(source)
    assert refused.value.code == code
    assert refused.value.reason.startswith(reason), refused.value.reason
    assert refused.value.reason in str(refused.value)


def test_a_closed_song_raises_instead_of_reaching_the_library(song_path):
    with xmloop.Song(song_path) as song:
        pass
    assert song.closed
    with pytest.raises(xmloop.Error, match="closed"):
        song.render(10)
    song.close()  # twice is fine
    with pytest.raises(xmloop.Error):
        xmloop.Song(12)


def test_what_the_song_holds(song_path):
    with xmloop.Song(song_path) as song:
        info = song.info()
        assert song.title == "xmloop" and song.tracker.startswith("xmloop")
        instruments = song.instruments()
        assert len(instruments) == info.instruments
        assert sum(len(i.samples) for i in instruments) == info.samples
        first = next(i.samples[0] for i in instruments if i.samples)
        assert first.bits in (8, 16) and first.length > 0
        orders = song.orders()
        assert len(orders) == info.song_length
        rows = song.pattern(orders[0])
        assert len(rows) > 0 and len(rows[0]) == info.channels
        assert all(0 <= cell.note <= 97 for row in rows for cell in row)
        with pytest.raises(xmloop.Error):
            song.pattern(info.pattern_count)


def test_a_file_that_ends_early_says_what_it_loses_as_the_cli_does(song_path, cli, tmp_path):
    whole = open(song_path, "rb").read()
    assert xmloop.Song(whole).info().cut_in == xmloop.CUT_NONE
    for size in (400, len(whole) // 2, len(whole) - 1):
        path = tmp_path / f"cut-{size}.xm"
        path.write_bytes(whole[:size])
        with xmloop.Song(str(path)) as song:
            info = song.info()
        said = json.loads(subprocess.run([str(cli), "info", "--json", str(path)], check=True,
                                         capture_output=True).stdout)

        def from_one(index):
            return None if index < 0 else index + 1
        assert info.missing_bytes == said["missingBytes"] > 0
        assert bool(info.missing_at_least) == said["missingAtLeast"]
        assert info.cut_in != xmloop.CUT_NONE
        assert (None if info.first_incomplete_pattern < 0 else info.first_incomplete_pattern) == \
            said["firstIncompletePattern"]
        assert from_one(info.first_incomplete_instrument) == said["firstIncompleteInstrument"]
        assert from_one(info.first_incomplete_samples) == said["firstIncompleteSamples"]


def test_probe_reads_the_header_alone(song_path):
    data = song_path.read_bytes()
    assert xmloop.probe(data) == xmloop.PROBE_YES
    assert xmloop.probe(data[:10]) == xmloop.PROBE_NEED_MORE
    not_xm = b"Extended Modulo: and more than enough bytes to tell what it is not"
    assert xmloop.probe(not_xm) == xmloop.PROBE_NEED_MORE  # a MOD says what it is at byte 1080
    assert xmloop.probe(not_xm.ljust(xmloop.PROBE_SIZE, b"\0")) == xmloop.PROBE_NO
    assert xmloop.probe(bytes(1080) + b"M.K.") == xmloop.PROBE_YES


def test_render_array_holds_the_same_frames(song_path):
    numpy = pytest.importorskip("numpy")
    with xmloop.Song(song_path) as ints, xmloop.Song(song_path) as floats, xmloop.Song(song_path) as raw:
        array = ints.render_array(SECOND)
        assert array.shape == (SECOND, 2) and array.dtype == numpy.int16
        assert array.tobytes() == raw.render(SECOND)
        values = floats.render_array(SECOND, "float32")
        assert values.dtype == numpy.float32
        # The 16-bit frame is the float times 32,768, rounded to nearest (ties to even) and clamped.
        scaled = numpy.clip(numpy.rint(values.astype(numpy.float64) * 32768), -32768, 32767)
        assert numpy.array_equal(scaled.astype(numpy.int16), array)
        with pytest.raises(xmloop.Error):
            ints.render_array(10, "int32")


# ---- Settings and position, as the header says the C calls behave

def test_settings_take_their_range_and_refuse_the_rest(song_path):
    with xmloop.Song(song_path) as song:
        assert (song.sample_rate, song.interpolation, song.stereo_separation, song.gain) == \
            (44100, "linear", 100, 0.0)
        cases = [("sample_rate", xmloop.SAMPLE_RATE_MIN, xmloop.SAMPLE_RATE_MAX),
                 ("stereo_separation", 0, xmloop.STEREO_SEPARATION_MAX),
                 ("gain", xmloop.GAIN_MILLIBEL_MIN / 100, xmloop.GAIN_MILLIBEL_MAX / 100)]
        for name, low, high in cases:
            before = getattr(song, name)
            # A value beyond 32 bits is refused here: ctypes would pass on its low bits.
            for wrong in (low - 1, high + 1, (1 << 32) + before, "44100"):
                with pytest.raises(xmloop.Error) as refused:
                    setattr(song, name, wrong)
                assert refused.value.code in (xmloop.ERROR_RANGE, xmloop.ERROR_ARGUMENT) and refused.value.reason
                assert getattr(song, name) == before, (name, wrong)
            for right in (low, high):
                setattr(song, name, right)
                assert getattr(song, name) == right
        # The library's refusal, as the library says it.
        with pytest.raises(xmloop.Error) as refused:
            song.sample_rate = 7999
        assert refused.value.code == xmloop.ERROR_RANGE and "sample rate" in refused.value.reason
        for name in ("none", "linear", "cubic", "sinc"):
            song.interpolation = name
            assert song.interpolation == name
        for wrong in ("best", "toString", 3, None):
            with pytest.raises(xmloop.Error):
                song.interpolation = wrong
            assert song.interpolation == "sinc"
        song.gain = -3.456
        assert song.gain == -3.46, "a gain is kept to a hundredth of a decibel"


@pytest.mark.parametrize("rate", [44100, 48000, 8000])
def test_one_pass_lasts_the_same_at_every_rate(song_path, rate):
    with xmloop.Song(song_path) as song:
        seconds = song.duration
        song.sample_rate = rate
        song.repeat_count = 0
        frames = len(render_all(song, 50000)) // 4
        assert frames == song.duration_frames
        tick = 2.5 / 32  # the longest tick there is (tempo 32)
        assert abs(frames / rate - seconds) < tick
        assert song.duration == seconds


def render_with(song_path, **settings):
    """A second from 5 s on, the settings given before the first frame."""
    numpy = pytest.importorskip("numpy")
    with xmloop.Song(song_path) as song:
        for name, value in settings.items():
            setattr(song, name, value)
        song.render(5 * SECOND)
        return song.render_array(SECOND).astype(numpy.int32)


def test_separation_and_gain_change_the_frames(song_path):
    numpy = pytest.importorskip("numpy")
    linear = render_with(song_path)
    mono = render_with(song_path, stereo_separation=0)
    assert numpy.array_equal(mono[:, 0], mono[:, 1]) and not numpy.array_equal(linear[:, 0], linear[:, 1])
    quieter = render_with(song_path, gain=-6)
    assert 0 < numpy.abs(quieter).max() < numpy.abs(linear).max()
    # Given mid-song, a setting takes effect with the next block the song
    # mixes (884 frames at most later), as the header says.
    with xmloop.Song(song_path) as song:
        song.render(5 * SECOND)
        song.stereo_separation = 0
        later = song.render_array(SECOND)[884:]
        assert numpy.array_equal(later[:, 0], later[:, 1])


@pytest.mark.parametrize("kind", ["none", "cubic", "sinc"])
def test_each_interpolation_changes_the_frames(song_path, kind):
    numpy = pytest.importorskip("numpy")
    assert not numpy.array_equal(render_with(song_path, interpolation=kind), render_with(song_path))


@pytest.mark.parametrize("rate", [44100, 48000])
def test_a_seek_gives_a_whole_render_s_frames(song_path, rate):
    with xmloop.Song(song_path) as whole, xmloop.Song(song_path) as seeking:
        whole.sample_rate = seeking.sample_rate = rate
        expected = whole.render(40 * rate)
        # 12.345 s is half way between two frames at 44,100 Hz: the later one.
        for seconds in (30.0, 12.345, 0.0):
            seeking.seek(seconds)
            start = math.floor(seconds * rate + 0.5)
            assert seeking.position.frame == start
            assert seeking.render(rate // 2) == expected[start * 4:(start + rate // 2) * 4], seconds


def test_a_seek_outside_the_song_is_refused(song_path):
    with xmloop.Song(song_path) as song:
        song.repeat_count = 0
        song.render(1000)
        for seconds in (-1.0, song.duration + 10, math.nan, math.inf):
            with pytest.raises(xmloop.Error) as refused:
                song.seek(seconds)
            assert refused.value.code == xmloop.ERROR_RANGE and refused.value.reason, seconds
            assert song.position.frame == 1000, seconds


def test_set_position_moves_to_an_order_and_row(song_path):
    with xmloop.Song(song_path) as song:
        song.set_position(2, 0)
        position = song.position
        assert (position.order, position.row) == (2, 0) and position.frame > 0
        with pytest.raises(xmloop.Error):
            song.set_position(song.info().song_length, 0)


def test_subsongs(song_path):
    with xmloop.Song(song_path) as song:
        subsongs = song.subsongs()
        assert len(subsongs) == song.subsong_count >= 1
        assert subsongs[0].first_order == 0 and subsongs[0].duration == song.duration
        assert sum(s.orders for s in subsongs) <= song.info().song_length
        song.subsong = song.subsong_count - 1
        assert song.subsong == song.position.subsong == song.subsong_count - 1
        with pytest.raises(xmloop.Error):
            song.subsong = song.subsong_count


# ---- The package's own parts

def test_every_constant_of_the_header_is_the_package_s(header):
    # The package takes them from the generated _header.py; here only that
    # each reaches the package's own namespace with the header's value.
    defined = re.findall(r"#define XMLOOP_(\w+) \(?(-?\d+)u?\)?[ \t]*(?:\/\*.*)?$", header.read_text(), re.M)
    assert len(defined) > 30
    for name, value in defined:
        assert getattr(xmloop, name) == int(value), name
    assert xmloop.LARGEST_FILE == 256 << 20


def test_names_beyond_ascii_are_the_cli_s(names_song, cli):
    said = json.loads(subprocess.run([str(cli), "info", "--json", "--instruments", str(names_song)], check=True,
                                     capture_output=True).stdout)
    with xmloop.Song(names_song) as song:
        assert song.title == said["title"] == "Caf\u00e9 \u00bd \u2591\u2592\u2593"
        instruments = song.instruments()
        assert [i.name for i in instruments] == [i["name"] for i in said["instrumentList"]]
        assert [[s.name for s in i.samples] for i in instruments] == \
            [[s["name"] for s in i["samples"]] for i in said["instrumentList"]]
        assert instruments[1].name == "\u00a2[2J"
        # The bytes as the file stores them, beside the text.
        assert song.name_bytes("title") == b"Caf\x82 \xab \xb0\xb1\xb2"
        assert song.name_bytes("sample", 0, 0).endswith(b"\xc3\xa9\xc3")
        with pytest.raises(xmloop.Error) as refused:
            song.name_bytes("instrument", 2)
        assert refused.value.code == xmloop.ERROR_RANGE


def test_the_library_is_found_beside_the_package_and_a_wrong_path_says_so(tmp_path):
    package = tmp_path / "xmloop"
    shutil.copytree(os.path.dirname(xmloop.__file__), package)
    shutil.copy(xmloop.library_path, package / "libxmloop.so.1")
    env = {k: v for k, v in os.environ.items() if k != "XMLOOP_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path)
    found = subprocess.run([sys.executable, "-c", "import xmloop; print(xmloop.library_path)"], env=env,
                           capture_output=True, text=True, check=True, cwd=tmp_path).stdout.strip()
    assert found == str(package / "libxmloop.so.1")
    env["XMLOOP_LIBRARY"] = str(tmp_path / "missing.so")
    wrong = subprocess.run([sys.executable, "-c", "import xmloop"], env=env, capture_output=True, text=True,
                           cwd=tmp_path)
    assert wrong.returncode != 0 and "XMLOOP_LIBRARY=" in wrong.stderr
