#!/usr/bin/env bash
# make run: the main job, as far as this machine allows.
#   tools/run.sh [BUILD_DIR]
# With a display: the window program, which plays its embedded song until it
# is closed. Without one: the same song in the terminal with xmloop-cli play
# (Ctrl-C stops it). Without an audio device either: one pass of the song
# rendered to BUILD_DIR/xmloop.wav.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
song=$root/assets/xmloop.xm
app=$build/app/xmloop
cli=$build/cli/xmloop-cli

say() { echo "xmloop: $*"; }

if [[ ! -x $cli ]]; then
  say "$cli is not built; run make run (or make build) from $root"
  exit 1
fi

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  if [[ -x $app ]]; then
    # It says itself when it cannot reach the display, and exits 1; every
    # other way out of it is 0.
    "$app"
    status=$?
    [[ $status -eq 1 ]] || exit $status
    say "the window cannot open on this display; playing the song in the terminal instead"
  else
    say "the window program is not built (it needs GTK 3); playing the song in the terminal instead"
  fi
else
  say "no display here (neither DISPLAY nor WAYLAND_DISPLAY is set); playing the song in the terminal instead"
fi

# It plays until Ctrl-C and then exits 0; it exits 1 at once, having said
# why, when the machine has no audio output device.
"$cli" play "$song"
status=$?
[[ $status -eq 1 ]] || exit $status

wav=$build/xmloop.wav
say "no audio to play on; rendering one pass of the song instead"
"$cli" render "$song" --loops 1 -o "$wav" || exit 1
say "the song is in $wav"
