#!/usr/bin/env bash
# Prints the sha256 of one pass of every corpus song, raw 16-bit frames at
# the default settings, through every mixer path this machine has. Run it
# before and after a change and compare the two lists: at the defaults every
# song's frames must stay exactly as they were.
#   tools/render-digests.sh build/cli/xmloop-cli [corpus folder] > digests.txt
set -euo pipefail
cli=${1:?usage: render-digests.sh XMLOOP-CLI [CORPUS]}
corpus=${2:-$(dirname "$0")/../../shared/corpus}
mapfile -t songs < <(find "$corpus" -name '*.xm' | LC_ALL=C sort)
for path in plain sse2 avx2 avx512; do
  for song in "${songs[@]}"; do
    digest=$(XMLOOP_MIXER_PATH=$path "$cli" render "$song" -o - 2>/dev/null | sha256sum | cut -c1-16)
    printf '%s %s %s\n' "$path" "$digest" "$(basename "$song")"
  done
done
