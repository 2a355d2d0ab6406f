#!/usr/bin/env bash
# The Python package as a user gets it: a fresh virtual environment from
# the system's Python (with its packages, for setuptools, wheel, pytest and
# NumPy from Debian), then `pip install ./python` from a copy of the
# project, offline with the README's flags. The package's build step builds
# the library into the wheel; no XMLOOP_LIBRARY is set anywhere here.
# Then the sdist: it carries the licence and builds a wheel on its own.
#   python_test.sh SOURCE_DIR WORK_DIR CLI SONG CORPUS_DIR
set -euo pipefail
src=$1 work=$2 cli=$3 song=$4 corpus=$5
# Debian's packages belong to the system's Python; another one first on the
# PATH (pyenv, a venv) would not see them.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
unset XMLOOP_LIBRARY
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
rm -rf "$work"
mkdir -p "$work/project"
# The project as a clone has it: building leaves nothing in the source tree.
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./.cache --exclude=node_modules \
    --exclude=./python/build --exclude='*.egg-info' --exclude=./python/engine -cf - . | tar -C "$work/project" -xf -
"$python" -m venv --system-site-packages "$work/venv"
(cd "$work/project" && "$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation ./python)

site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
platform=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')
wheel_tag() { sed -n 's/^Tag: //p' "$1"; }
tag=$(wheel_tag "$site"/xmloop-*.dist-info/WHEEL)
if [ "$tag" != "py3-none-$platform" ]; then
  echo "the installed wheel is tagged '$tag', not py3-none-$platform"; exit 1
fi
# Imported from anywhere, without XMLOOP_LIBRARY: the library inside the package.
loaded=$(cd "$work" && "$work/venv/bin/python" -c 'import xmloop; print(xmloop.library_path)')
case $loaded in
  "$site/xmloop/"*) ;;
  *) echo "import xmloop loaded $loaded, not the library inside the installed package"; exit 1 ;;
esac

# The sdist, as PyPI would get it: its licence, and a platform wheel built
# from it alone (outside the project).
(cd "$work/project/python" && "$work/venv/bin/python" setup.py -q sdist -d "$work/dist" >/dev/null 2>&1)
sdist=$(ls "$work"/dist/xmloop-*.tar.gz)
listing=$(tar -tzf "$sdist")
grep -qx 'xmloop-[0-9.]*/LICENSE' <<<"$listing" || { echo "the sdist has no LICENSE"; exit 1; }
mkdir -p "$work/alone"
(cd "$work/alone" && "$work/venv/bin/python" -m pip wheel --quiet --no-index --no-build-isolation "$sdist" -w "$work/wheels")
case $(ls "$work/wheels") in
  "xmloop-"*"-py3-none-$platform.whl") ;;
  *) echo "the sdist built $(ls "$work/wheels"), not a py3-none-$platform wheel"; exit 1 ;;
esac

cd "$work"
export PYTHONDONTWRITEBYTECODE=1
XMLOOP_CLI=$cli XMLOOP_SONG=$song XMLOOP_CORPUS=$corpus XMLOOP_HEADER=$src/include/xmloop/xmloop.h \
  XMLOOP_NAMES_SONG=$src/tests/fuzz/corpus/seed-names.xm \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider --rootdir "$src/python/tests" "$src/python/tests"
