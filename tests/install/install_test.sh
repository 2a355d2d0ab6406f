#!/usr/bin/env bash
# Installs the library (static, then shared) into a temporary prefix and
# builds the examples against it as an outside project would: with
# find_package and with pkg-config; runs them, and the Python example on the
# shared library. Usage: install_test.sh SOURCE_DIR WORK_DIR SONG CLI
set -euo pipefail
src=$1 work=$2 song=$3 cli=$4
rm -rf "$work"
mkdir -p "$work"
expected=$("$cli" info --json "$song" | python3 -c 'import json,sys; print(round(json.load(sys.stdin)["durationSeconds"], 3))')
check_duration() {  # the example's line must give the measured length
  local line
  line=$("$@")
  echo "  $line"
  python3 - "$line" "$expected" <<'PY'
import re, sys
line, expected = sys.argv[1], float(sys.argv[2])
m = re.search(r"([0-9.]+) s \((\d+) frames rendered, (\d+) measured\)", line)
assert m and m.group(2) == m.group(3), "rendered and measured frames differ"
assert abs(float(m.group(1)) - expected) < 0.002, f"{m.group(1)} s, info says {expected} s"
PY
}
for kind in static shared; do
  shared=OFF
  [ $kind = shared ] && shared=ON
  prefix=$work/prefix-$kind
  echo "== $kind library"
  cmake -S "$src" -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXMLOOP_PROGRAMS=OFF \
    -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure-$kind.log"
  cmake --build "$work/build-$kind" -j "${JOBS:-4}" >"$work/build-$kind.log"
  cmake --install "$work/build-$kind" >"$work/install-$kind.log"
  for f in include/xmloop/xmloop.h include/xmloop/xmloop.hpp include/xmloop/version.h \
           lib/cmake/xmloop/xmloopConfig.cmake lib/cmake/xmloop/xmloopConfigVersion.cmake \
           lib/pkgconfig/xmloop.pc lib/pkgconfig/xmloop-player.pc; do
    [ -f "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
  done

  echo "-- find_package"
  cmake -S "$src/tests/install/consumer" -B "$work/consumer-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXAMPLES_DIR="$src/examples" >"$work/consumer-configure-$kind.log"
  cmake --build "$work/consumer-$kind" >"$work/consumer-build-$kind.log"
  check_duration "$work/consumer-$kind/consumer-duration" "$song"
  "$work/consumer-$kind/consumer-render-wav" "$song" "$work/example-$kind.wav" >/dev/null
  "$cli" render "$song" -o "$work/cli.wav" 2>/dev/null
  python3 - "$work/example-$kind.wav" "$work/cli.wav" <<'PY'
import sys
def audio(path):
    data = open(path, "rb").read()
    at = data.index(b"data")
    return data[at + 8:]
assert audio(sys.argv[1]) == audio(sys.argv[2]), "the example's WAV audio differs from xmloop-cli render's"
PY
  echo "  render_wav: the same audio bytes as xmloop-cli render"
  echo | SDL_AUDIODRIVER=dummy "$work/consumer-$kind/consumer-play" "$song" >/dev/null
  echo "  play: started and stopped on the dummy audio driver"

  echo "-- pkg-config"
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  static_flag=--static
  [ $kind = shared ] && static_flag=
  # shellcheck disable=SC2046
  cc -o "$work/pc-duration-$kind" "$src/examples/duration.c" $(pkg-config --cflags --libs $static_flag xmloop)
  LD_LIBRARY_PATH=$prefix/lib check_duration "$work/pc-duration-$kind" "$song"
  # shellcheck disable=SC2046
  cc -o "$work/pc-play-$kind" "$src/examples/play.c" $(pkg-config --cflags --libs $static_flag xmloop-player)
  echo | SDL_AUDIODRIVER=dummy LD_LIBRARY_PATH=$prefix/lib "$work/pc-play-$kind" "$song" >/dev/null
  echo "  both built and ran"
done
echo "== add_subdirectory"
cmake -S "$src/tests/install/consumer" -B "$work/consumer-subdir" -G Ninja -DXMLOOP_SOURCE_DIR="$src" \
  -DEXAMPLES_DIR="$src/examples" >"$work/consumer-configure-subdir.log"
cmake --build "$work/consumer-subdir" -j "${JOBS:-4}" >"$work/consumer-build-subdir.log"
[ ! -e "$work/consumer-subdir/xmloop/cli" ] || { echo "the subproject built its programs"; exit 1; }
check_duration "$work/consumer-subdir/consumer-duration" "$song"
echo "== Python (ctypes) on the shared library"
python3 "$src/examples/peak.py" "$work/prefix-shared/lib/libxmloop.so" "$song"
soname=$(objdump -p "$work/prefix-shared/lib/libxmloop.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libxmloop.so.1" ] || { echo "unexpected soname: $soname"; exit 1; }
echo "  soname $soname"
echo "install test: passed"
