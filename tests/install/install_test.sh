#!/usr/bin/env bash
# Builds the tree (static, then shared) and installs it as the README says,
# `cmake --install BUILD --prefix DIR` with the prefix chosen at install
# time, then uses the installed copy as an outside program would: the
# installed xmloop-cli, the C example of doc/embedding.md through pkg-config, the
# examples through find_package, the shared libraries' exports, Python's
# ctypes. Usage: install_test.sh SOURCE_DIR WORK_DIR SONG CLI
set -euo pipefail
src=$1 work=$2 song=$3 cli=$4
rm -rf "$work"
mkdir -p "$work"
# Nothing may find the libraries but the installed files themselves.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH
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
same_audio() {  # two WAV files hold the same frames
  python3 - "$1" "$2" <<'PY'
import sys
def audio(path):  # the data chunk alone: tags may follow it
    data = open(path, "rb").read()
    at = data.index(b"data")
    return data[at + 8:at + 8 + int.from_bytes(data[at + 4:at + 8], "little")]
assert audio(sys.argv[1]) == audio(sys.argv[2]), f"{sys.argv[1]} differs from {sys.argv[2]}"
PY
}
# The C example of the embedding page the README links, as it stands.
python3 - "$src/doc/embedding.md" "$work/readme.c" <<'PY'
import re, sys
section = open(sys.argv[1], encoding="utf-8").read()
code = re.search(r"```c\n(.*?)```", section, re.S)
assert code, "no C example in doc/embedding.md"
open(sys.argv[2], "w").write(code.group(1))
PY
"$cli" render "$song" -o "$work/cli.wav" 2>/dev/null

# The static, shared and subproject trees build side by side, then each is
# installed and used in turn.
build_tree() {  # KIND SOURCE BUILD [cmake options]
  local kind=$1 source=$2 build=$3
  shift 3
  cmake -S "$source" -B "$build" -G Ninja "$@" >"$work/configure-$kind.log" &&
    cmake --build "$build" -j "${JOBS:-4}" >"$work/build-$kind.log" ||
    { echo "the $kind tree does not build (see $work/build-$kind.log)"; return 1; }
}
builds=()
for kind in static shared; do
  shared=OFF
  [ $kind = shared ] && shared=ON
  build_tree $kind "$src" "$work/build-$kind" -DCMAKE_BUILD_TYPE=Release -DXMLOOP_TESTS=OFF \
    -DBUILD_SHARED_LIBS=$shared &
  builds+=($!)
done
build_tree subdir "$src/tests/install/consumer" "$work/consumer-subdir" -DXMLOOP_SOURCE_DIR="$src" \
  -DEXAMPLES_DIR="$src/examples" &
builds+=($!)
for build in "${builds[@]}"; do wait "$build"; done

for kind in static shared; do
  build=$work/build-$kind prefix=$work/prefix-$kind
  echo "== $kind libraries"
  cmake --install "$build" --prefix "$prefix" >"$work/install-$kind.log"
  for f in include/xmloop/xmloop.h include/xmloop/xmloop.hpp include/xmloop/version.h \
           lib/cmake/xmloop/xmloopConfig.cmake lib/cmake/xmloop/xmloopConfigVersion.cmake \
           lib/pkgconfig/xmloop.pc lib/pkgconfig/xmloop-player.pc bin/xmloop-cli; do
    [ -f "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
  done
  if grep -rq "$work" "$prefix/lib/pkgconfig"; then
    echo "a package file names a folder of the build:"; grep -r "$work" "$prefix/lib/pkgconfig"; exit 1
  fi

  echo "-- the installed xmloop-cli"
  version=$("$prefix/bin/xmloop-cli" --version)
  [ "$version" = "$("$cli" --version)" ] || { echo "installed: $version"; exit 1; }
  "$prefix/bin/xmloop-cli" render "$song" -o "$work/installed-$kind.wav" 2>/dev/null
  same_audio "$work/installed-$kind.wav" "$work/cli.wav"
  SDL_AUDIODRIVER=dummy "$prefix/bin/xmloop-cli" play --seconds 0.2 "$song" >/dev/null
  if [ $kind = shared ]; then
    # ldd's whole answer first: grep -q stops reading at its match, and a
    # pipe into it (under pipefail) fails whenever ldd had more to write.
    libraries=$(ldd "$prefix/bin/xmloop-cli")
    grep -q "libxmloop.so.1 => $prefix/bin/../lib/" <<< "$libraries" ||
      { echo "the installed xmloop-cli does not use the installed libxmloop.so.1:"
        echo "$libraries"; exit 1; }
    libraries=$(ldd "$prefix/bin/xmloop-cli-play")
    grep -q "libxmloop_player.so.1 => $prefix/bin/../lib/" <<< "$libraries" ||
      { echo "the installed xmloop-cli-play does not use the installed libxmloop_player.so.1:"
        echo "$libraries"; exit 1; }
  fi
  echo "  $version: render gives the build's frames, play starts (dummy audio driver)"

  echo "-- pkg-config, as the README says"
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  static_flag=--static
  [ $kind = shared ] && static_flag=
  # shellcheck disable=SC2046
  cc -o "$work/readme-$kind" "$work/readme.c" $(pkg-config --cflags --libs $static_flag xmloop)
  line=$(LD_LIBRARY_PATH=$prefix/lib "$work/readme-$kind" "$song")
  python3 -c "import sys; assert abs(float(sys.argv[1].split()[0]) - float(sys.argv[2])) < 0.002, sys.argv[1]" \
    "$line" "$expected"
  echo "  the README's example: $line"
  # Each example's own build line, as its comment writes it, in a copy of
  # the folder (the lines name their sources and outputs relative to it).
  rm -rf "$work/examples-$kind"
  cp -r "$src/examples" "$work/examples-$kind"
  for example in duration.c play.c render_wav.cpp; do
    build_line=$(grep -oP '^\s*(\*|//)\s*\K(cc|c\+\+) .*?(?=\s*(\*/)?$)' "$src/examples/$example")
    [ -n "$build_line" ] || { echo "$example has no build line"; exit 1; }
    (cd "$work/examples-$kind" && sh -c "$build_line") || { echo "$example: its build line fails: $build_line"; exit 1; }
  done
  LD_LIBRARY_PATH=$prefix/lib check_duration "$work/examples-$kind/duration" "$song"
  echo | SDL_AUDIODRIVER=dummy LD_LIBRARY_PATH=$prefix/lib "$work/examples-$kind/play" "$song" >/dev/null
  LD_LIBRARY_PATH=$prefix/lib "$work/examples-$kind/render_wav" "$song" "$work/line-$kind.wav" >/dev/null
  same_audio "$work/line-$kind.wav" "$work/cli.wav"
  echo "  the examples' build lines as written: built and ran"
  # shellcheck disable=SC2046
  cc -o "$work/promises-$kind" "$src/tests/install/consumer/promises.c" $(pkg-config --cflags --libs $static_flag xmloop)
  echo "  $(LD_LIBRARY_PATH=$prefix/lib "$work/promises-$kind" "$song")"
  unset PKG_CONFIG_PATH

  echo "-- find_package"
  cmake -S "$src/tests/install/consumer" -B "$work/consumer-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXAMPLES_DIR="$src/examples" >"$work/consumer-configure-$kind.log"
  cmake --build "$work/consumer-$kind" >"$work/consumer-build-$kind.log"
  check_duration "$work/consumer-$kind/consumer-duration" "$song"
  "$work/consumer-$kind/consumer-render-wav" "$song" "$work/example-$kind.wav" >/dev/null
  same_audio "$work/example-$kind.wav" "$work/cli.wav"
  echo "  render_wav: the same audio bytes as xmloop-cli render"
  echo | SDL_AUDIODRIVER=dummy "$work/consumer-$kind/consumer-play" "$song" >/dev/null
  echo "  play: started and stopped on the dummy audio driver"
  # A C-only project, with SDL2 out of its sight: the core library needs
  # neither a C++ compiler's link nor the player's dependencies.
  cmake -S "$src/tests/install/c-consumer" -B "$work/c-consumer-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DEXAMPLES_DIR="$src/examples" >"$work/c-consumer-configure-$kind.log"
  cmake --build "$work/c-consumer-$kind" >"$work/c-consumer-build-$kind.log" ||
    { cat "$work/c-consumer-build-$kind.log"; exit 1; }
  LD_LIBRARY_PATH=$prefix/lib check_duration "$work/c-consumer-$kind/c-duration" "$song"
  echo "  a C-only project (project(... C)) links xmloop::xmloop without SDL2"
done

echo "== the installed shared libraries"
python3 "$src/tests/abi/exports.py" "$prefix/include/xmloop/xmloop.h" "$prefix/lib/libxmloop.so" \
  "$prefix/lib/libxmloop_player.so"
soname=$(objdump -p "$prefix/lib/libxmloop.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libxmloop.so.1" ] || { echo "unexpected soname: $soname"; exit 1; }
echo "  soname $soname"
PYTHONPATH=$src/python XMLOOP_LIBRARY=$prefix/lib/libxmloop.so.1 python3 "$src/examples/peak.py" "$song"

echo "== add_subdirectory"
[ ! -e "$work/consumer-subdir/xmloop/cli" ] || { echo "the subproject built its programs"; exit 1; }
check_duration "$work/consumer-subdir/consumer-duration" "$song"
echo "install test: passed"
