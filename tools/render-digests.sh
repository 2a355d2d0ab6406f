#!/usr/bin/env bash
# Prints the sha256 of one pass of every corpus song (XM and MOD), raw 16-bit frames at
# the default settings, through every mixer path this machine has. Run it
# before and after a change and compare the two lists: at the defaults every
# song's frames must stay exactly as they were.
#   tools/render-digests.sh build/cli/xmloop-cli [corpus folder...] > digests.txt
# For a cross build, XMLOOP_RUN is the emulator's command line put before the
# program (qemu-aarch64 -L /usr/aarch64-linux-gnu), XMLOOP_PATHS the paths to
# render (default: plain sse2 avx2 avx512) and JOBS the renders run at once
# (default 1). XMLOOP_INTERPOLATION (none, linear, cubic or sinc) and
# XMLOOP_SECONDS (the first seconds of each song instead of one pass) render
# other than the defaults, for a shorter check of another kind. The lines
# come in the order of the list whatever the order the renders end in.
set -euo pipefail
cli=${1:?usage: render-digests.sh XMLOOP-CLI [CORPUS...]}
shift
corpora=("$@")
[[ ${#corpora[@]} -gt 0 ]] || corpora=("$(dirname "$0")/../../shared/corpus")
read -r -a run <<< "${XMLOOP_RUN:-}"
read -r -a paths <<< "${XMLOOP_PATHS:-plain sse2 avx2 avx512}"
jobs=${JOBS:-1}
options=()
[[ -n ${XMLOOP_INTERPOLATION:-} ]] && options+=(--interpolation "$XMLOOP_INTERPOLATION")
[[ -n ${XMLOOP_SECONDS:-} ]] && options+=(--seconds "$XMLOOP_SECONDS")
mapfile -t songs < <(for corpus in "${corpora[@]}"; do
  find "$corpus" \( -name '*.xm' -o -name '*.mod' \) | LC_ALL=C sort
done)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per path and song, into a file of its own numbered in list order.
render() {
  local number=$1 path=$2 song=$3 digest
  digest=$(XMLOOP_MIXER_PATH=$path "${run[@]}" "$cli" render "${options[@]}" "$song" -o - 2>/dev/null | sha256sum | cut -c1-16)
  printf '%s %s %s\n' "$path" "$digest" "$(basename "$song")" > "$work/$number"
}
export -f render
export cli work
export XMLOOP_RUN_LINE="${run[*]:-}"
export XMLOOP_OPTIONS_LINE="${options[*]:-}"

# The largest files, most often the longest songs, start first, so that
# the last render to end is a short one.
n=$((${#paths[@]} * ${#songs[@]}))
[[ $n -gt 0 ]] || exit 0
mapfile -t sizes < <(stat -c %s "${songs[@]}")
for ((i = 0; i < n; i++)); do
  printf '%s %06d\n' "${sizes[i % ${#songs[@]}]}" "$i"
done | sort -k1,1nr | while read -r _ number; do
  i=$((10#$number))
  printf '%s\0%s\0%s\0' "$number" "${paths[i / ${#songs[@]}]}" "${songs[i % ${#songs[@]}]}"
done | xargs -0 -n 3 -P "$jobs" bash -c 'read -r -a run <<< "$XMLOOP_RUN_LINE"; read -r -a options <<< "$XMLOOP_OPTIONS_LINE"; render "$@"' render
for ((i = 0; i < n; i++)); do cat "$work/$(printf '%06d' "$i")"; done
