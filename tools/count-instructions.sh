#!/usr/bin/env bash
# Counts the instructions the mixer executes per voice-frame on a cross
# target under qemu-user, where a time would mean nothing: the 32 voices of
# BM_Mix32Voices mixed on the plain path and on the target's fastest one, in
# every interpolation kind. Each figure is the difference of two runs of
# bench/count's xmloop-mixcount (8 and 8 + BLOCKS blocks of 884 frames), so
# that start-up and the sinc's weights made on first use fall out.
#   tools/count-instructions.sh TARGET [BLOCKS]
# TARGET is a cross build's (cmake/linux-TARGET.cmake) already built into
# build-cross-TARGET (tools/test-cross.sh, or cmake --build); BLOCKS
# defaults to 32. The counting plugin (tools/insn-count) is built with the
# build machine's c++ into a temporary folder.
set -euo pipefail
target=${1:?usage: count-instructions.sh TARGET [BLOCKS]}
blocks=${2:-32}
[[ $blocks =~ ^[1-9][0-9]*$ ]] || { echo "count-instructions: BLOCKS must be a positive number" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/linux-$target.cmake
[[ -f $toolchain ]] || { echo "count-instructions: no toolchain file for $target ($toolchain)" >&2; exit 2; }
triple=$(sed -n 's/^set(XMLOOP_CROSS_TRIPLE \(.*\))$/\1/p' "$toolchain")
qemu=$(sed -n 's/^set(XMLOOP_CROSS_QEMU_NAME \(.*\))$/\1/p' "$toolchain")
build=$root/build-cross-$target
program=$build/bench/count/xmloop-mixcount
[[ -x $program ]] || { echo "count-instructions: $program is missing: build $build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -O2 -shared -fPIC -o "$work/insn-count.so" "$root/tools/insn-count/insn-count.cpp"

# The guest instructions of one run.
count() {
  "$qemu" -L "/usr/$triple" -plugin "$work/insn-count.so" -d plugin -D "$work/log" "$program" "$@" >/dev/null
  sed -n 's/^instructions \([0-9]*\)$/\1/p' "$work/log"
}

fastest=$("$qemu" -L "/usr/$triple" "$build/cli/xmloop-cli" --version | sed -n 's/.*(mixer path \(.*\))$/\1/p')
paths=plain
[[ -n $fastest && $fastest != plain ]] && paths="plain $fastest"
voiceFrames=$((blocks * 884 * 32))
echo "instructions per voice-frame on $target ($blocks blocks of 884 frames, 32 voices):"
echo
echo "| path | none | linear | cubic | sinc |"
echo "|---|---:|---:|---:|---:|"
for path in $paths; do
  row="| $path |"
  for kind in none linear cubic sinc; do
    short=$(count "$path" "$kind" 8)
    long=$(count "$path" "$kind" $((8 + blocks)))
    row+=" $(awk -v a="$short" -v b="$long" -v n="$voiceFrames" 'BEGIN { printf "%.1f", (b - a) / n }') |"
  done
  echo "$row"
done
