#!/usr/bin/env bash
# The Python package as a user gets it: a fresh virtual environment (with
# the system's packages, for setuptools, pytest and NumPy from Debian),
# `pip install ./python` into it without reaching any package index, then
# its tests on the shared library of this build.
#   python_test.sh SOURCE_DIR WORK_DIR LIBRARY CLI SONG CORPUS_DIR
set -euo pipefail
src=$1 work=$2 library=$3 cli=$4 song=$5 corpus=$6
# Debian's packages belong to the system's Python; another one first on the
# PATH (pyenv, a venv) would not see them.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
# A copy, so that building the package leaves nothing in the source tree.
cp -r "$src/python" "$work/python"
(cd "$work" && PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/python" -m pip install --quiet \
  --no-index --no-build-isolation ./python)
# The package imports only with a library; here it is told where.
installed=$(cd "$work" && XMLOOP_LIBRARY=$library "$work/venv/bin/python" -c \
  'import os, xmloop; print(os.path.dirname(xmloop.__file__))')
case $installed in
  "$work/venv/"*) ;;
  *) echo "the tests would import xmloop from $installed, not from the virtual environment"; exit 1 ;;
esac
cd "$work"
export PYTHONDONTWRITEBYTECODE=1
XMLOOP_LIBRARY=$library XMLOOP_CLI=$cli XMLOOP_SONG=$song XMLOOP_CORPUS=$corpus \
  XMLOOP_HEADER=$src/include/xmloop/xmloop.h XMLOOP_NAMES_SONG=$src/tests/fuzz/corpus/seed-names.xm \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider --rootdir "$src/python/tests" "$src/python/tests"
