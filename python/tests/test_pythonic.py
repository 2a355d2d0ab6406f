"""The package as Python code expects it: the built-in exceptions, enums,
repr, block iteration and python -m xmloop."""
import errno
import subprocess
import sys
import wave

import pytest

import xmloop


@pytest.mark.parametrize("make, builtin, number", [
    (lambda tmp: tmp / "missing.xm", FileNotFoundError, errno.ENOENT),
    (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
], ids=["missing", "folder"])
def test_a_path_refused_raises_the_oserror_open_would(tmp_path, make, builtin, number):
    path = make(tmp_path)
    with pytest.raises(builtin) as refused:
        xmloop.Song(path)
    assert isinstance(refused.value, xmloop.Error)
    assert refused.value.code == xmloop.ERROR_IO and refused.value.errno == number
    assert refused.value.filename == str(path)


def test_a_file_that_is_no_song_is_an_error_but_no_oserror(tmp_path):
    path = tmp_path / "text.xm"
    path.write_bytes(b"plain words, no song" * 10)
    with pytest.raises(xmloop.Error) as refused:
        xmloop.Song(path)
    assert refused.value.code == xmloop.ERROR_NOT_XM and not isinstance(refused.value, OSError)


def test_values_refused_are_value_errors_and_types_type_errors(song_path):
    with xmloop.Song(song_path) as song:
        for name, value in [("sample_rate", 1000), ("stereo_separation", 201), ("interpolation", "best"),
                            ("interpolation", 9), ("gain", 999.0), ("subsong", 7)]:
            with pytest.raises(ValueError) as refused:
                setattr(song, name, value)
            assert isinstance(refused.value, xmloop.Error), name
        with pytest.raises(ValueError):
            song.seek(float("nan"))
        with pytest.raises(TypeError):
            song.sample_rate = "fast"
        with pytest.raises(TypeError):
            xmloop.Song(3.5)
    with pytest.raises(ValueError):
        song.render(10)


def test_interpolation_is_an_enum_that_is_its_name(song_path):
    with xmloop.Song(song_path) as song:
        assert song.interpolation is xmloop.Interpolation.LINEAR and song.interpolation == "linear"
        rendered = []
        for kind in (xmloop.Interpolation.SINC, "sinc"):
            song.restart()
            song.interpolation = kind
            assert song.interpolation is xmloop.Interpolation.SINC
            rendered.append(song.render(4000))
        assert rendered[0] == rendered[1]
        # By name only, as in the npm package: the header's number is no name.
        with pytest.raises(ValueError):
            song.interpolation = xmloop.INTERPOLATION_CUBIC
        assert {s.loop_kind for i in song.instruments() for s in i.samples} <= set(xmloop.LoopKind)


def test_repr_says_what_the_song_is(song_path):
    song = xmloop.Song(song_path)
    assert repr(song).startswith(f"<xmloop.Song {song.title!r}: {song.info().channels} channels")
    song.close()
    assert repr(song) == "<xmloop.Song (closed)>"


def test_frames_gives_blocks_that_make_the_whole_render(song_path):
    with xmloop.Song(song_path) as whole, xmloop.Song(song_path) as blocks:
        whole.repeat_count = blocks.repeat_count = 0
        expected = whole.render(whole.duration_frames + 1)
        parts = list(blocks.frames(10000))
        assert b"".join(parts) == expected
        assert all(len(p) == 40000 for p in parts[:-1]) and 0 < len(parts[-1]) <= 40000
        with pytest.raises(ValueError):
            blocks.frames(0)


def _module(*args, cwd):
    return subprocess.run([sys.executable, "-m", "xmloop", *map(str, args)], capture_output=True, text=True, cwd=cwd)


def test_python_m_xmloop_info_and_render(song_path, cli_render, tmp_path):
    shown = _module("info", song_path, cwd=tmp_path)
    assert shown.returncode == 0, shown.stderr
    with xmloop.Song(song_path) as song:
        assert song.title in shown.stdout and f"channels     {song.info().channels}" in shown.stdout
    made = _module("render", song_path, "-o", "out.wav", "--seconds", "2", "--interpolation", "cubic", cwd=tmp_path)
    assert made.returncode == 0, made.stderr
    with wave.open(str(tmp_path / "out.wav"), "rb") as out:
        assert (out.getnchannels(), out.getsampwidth(), out.getframerate()) == (2, 2, 44100)
        frames = out.readframes(out.getnframes())
    assert frames == cli_render(song_path, "--seconds", "2", "--interpolation", "cubic")
    # Not over an existing file without --force, and never over the song.
    again = _module("render", song_path, "-o", "out.wav", cwd=tmp_path)
    assert again.returncode != 0 and "exists" in again.stderr
    itself = _module("render", song_path, "-o", song_path, "--force", cwd=tmp_path)
    assert itself.returncode != 0 and "the song itself" in itself.stderr


def test_python_m_xmloop_says_why_in_one_line(tmp_path):
    missing = _module("info", tmp_path / "none.xm", cwd=tmp_path)
    assert missing.returncode == 1
    assert missing.stderr.count("\n") == 1 and "No such file" in missing.stderr
    assert list(tmp_path.iterdir()) == []


def test_any_bytes_like_source_opens_the_song(song_path):
    import array
    import mmap

    data = song_path.read_bytes()
    with xmloop.Song(data) as song:
        expected = song.render(5000)
    with open(song_path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for source in (array.array("B", data), mapped, memoryview(data)[::1]):
            with xmloop.Song(source) as song:
                assert song.render(5000) == expected, type(source).__name__


def test_render_into_fills_a_buffer_with_the_frames_render_gives(song_path):
    import array

    with xmloop.Song(song_path) as by_render, xmloop.Song(song_path) as into:
        expected = by_render.render(3000)
        floats = by_render.render_float(1000)
        target = bytearray(3000 * 4)
        assert into.render_into(target) == 3000 and bytes(target) == expected
        samples = array.array("f", bytes(1000 * 8))
        assert into.render_into(samples) == 1000 and samples.tobytes() == floats
        with pytest.raises(TypeError):
            into.render_into(b"read only")
        into.repeat_count = 0
        into.seek(into.duration - 0.01)
        assert 0 < into.render_into(bytearray(4 * 44100)) < 44100
