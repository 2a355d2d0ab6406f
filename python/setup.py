"""The package's build step: the engine's shared library, built from this
project's sources with its own CMake, goes into the wheel beside the
package, and the wheel is tagged for the platform it was built on (the
library is native code, though the package is pure Python: any Python 3,
one operating system and processor).

The sources are the project around this folder (a checkout: pip install
./python) or the copy an sdist carries in engine/; XMLOOP_SOURCE_DIR
names another. CMAKE_BUILD_PARALLEL_LEVEL and CMAKE_GENERATOR are CMake's
own and are followed."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

try:  # setuptools 70.1 and later carry the wheel command themselves
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
# What CMake needs to build the library alone: the engine's folders and
# the build files, no programs, tests or assets.
ENGINE = ["CMakeLists.txt", "LICENSE", "cmake", "include", "module", "replay", "mixer", "song", "player", "api",
          "platform", "system"]


def _is_project(folder):
    lists = folder / "CMakeLists.txt"
    return lists.is_file() and "project(xmloop " in lists.read_text(encoding="utf-8", errors="replace")


def engine_source():
    named = os.environ.get("XMLOOP_SOURCE_DIR")
    candidates = [Path(named)] if named else [HERE / "engine", HERE.parent]
    for folder in candidates:
        if _is_project(folder):
            return folder.resolve()
    raise SystemExit("xmloop: the engine's sources were not found (" + ", ".join(map(str, candidates))
                     + "); build from the project's checkout or set XMLOOP_SOURCE_DIR")


def library_names():
    """The file the package loads first on this system (the 1.0 ABI's)."""
    if sys.platform == "win32":
        return ["xmloop.dll", "libxmloop.dll"]
    if sys.platform == "darwin":
        return ["libxmloop.1.dylib", "libxmloop.dylib"]
    return ["libxmloop.so.1", "libxmloop.so"]


class build_library(build_py):
    """build_py, then the shared library into the built package."""

    def run(self):
        super().run()
        source = engine_source()
        build = Path(self.get_finalized_command("build").build_temp).resolve() / "engine"
        configure = ["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_SHARED_LIBS=ON", "-DXMLOOP_PLAYER=OFF", "-DXMLOOP_PROGRAMS=OFF",
                     "-DXMLOOP_INSTALL=OFF"]
        try:
            subprocess.run(configure, check=True)
            subprocess.run(["cmake", "--build", str(build), "--config", "Release", "--target", "xmloop_shared"],
                           check=True)
        except FileNotFoundError:
            raise SystemExit("xmloop: building the package needs CMake and a C++17 compiler") from None
        except subprocess.CalledProcessError as error:
            raise SystemExit(f"xmloop: building the library failed ({' '.join(error.cmd[:2])} exited"
                             f" with {error.returncode})") from None
        built = None
        for name in library_names():
            found = sorted(build.rglob(name))
            if found:
                built = found[0]
                break
        if built is None:
            raise SystemExit(f"xmloop: CMake built no {library_names()[0]} in {build}")
        target = Path(self.build_lib) / "xmloop" / library_names()[0]
        # The file itself, not the link to it: a wheel holds no links.
        shutil.copyfile(built, target)
        os.chmod(target, 0o755)


class platform_wheel(bdist_wheel):
    """A wheel for this platform and any Python 3: the library is native,
    the package calls it through ctypes (no Python ABI)."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


class engine_sdist(sdist):
    """The sdist carries the licence and the engine's sources, so that it
    builds where the checkout is not."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        source = engine_source()
        shutil.copyfile(source / "LICENSE", Path(base_dir) / "LICENSE")
        engine = Path(base_dir) / "engine"
        for name in ENGINE:
            path = source / name
            if path.is_dir():
                shutil.copytree(path, engine / name, ignore=shutil.ignore_patterns("__pycache__"))
            elif path.is_file():
                engine.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, engine / name)


setup(cmdclass={"build_py": build_library, "bdist_wheel": platform_wheel, "sdist": engine_sdist})
