"""What the tests are given: the library (XMLOOP_LIBRARY, as the package
finds it), the CLI whose bytes they compare against (XMLOOP_CLI), the
project's own song (XMLOOP_SONG), the real songs beside the clone
(XMLOOP_CORPUS, skipped when absent), the C header (XMLOOP_HEADER) and the
writer's song of names beyond ASCII (XMLOOP_NAMES_SONG)."""
import os
import subprocess
from pathlib import Path

import pytest


def _path(variable):
    value = os.environ.get(variable)
    return Path(value) if value else None


@pytest.fixture(scope="session")
def cli():
    path = _path("XMLOOP_CLI")
    if path is None:
        pytest.skip("XMLOOP_CLI is not set")
    return path


@pytest.fixture(scope="session")
def song_path():
    path = _path("XMLOOP_SONG")
    if path is None:
        pytest.skip("XMLOOP_SONG is not set")
    return path


@pytest.fixture(scope="session")
def names_song():
    path = _path("XMLOOP_NAMES_SONG")
    if path is None:
        pytest.skip("XMLOOP_NAMES_SONG is not set")
    return path


@pytest.fixture(scope="session")
def header():
    path = _path("XMLOOP_HEADER")
    if path is None:
        pytest.skip("XMLOOP_HEADER is not set")
    return path


def corpus_songs():
    """The real XM songs and, beside them, the real MODs."""
    corpus = _path("XMLOOP_CORPUS")
    if not corpus or not corpus.is_dir():
        return []
    return sorted(corpus.glob("*/*.xm")) + sorted((corpus.parent / "corpus-mod").glob("*/*.mod"))


@pytest.fixture(scope="session")
def cli_render(cli):
    """xmloop-cli render's raw frames for a song and options."""
    def render(path, *options):
        return subprocess.run([str(cli), "render", *options, "-o", "-", str(path)], check=True,
                              capture_output=True).stdout
    return render
