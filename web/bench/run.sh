#!/usr/bin/env bash
# The browser engine's speed against libopenmpt's WebAssembly in Node: builds
# the package (make web), installs chiptune3 from npm into a temporary folder
# for this run only, and compares the two on the given songs (default: every
# XM song of the corpus).
#   web/bench/run.sh [WEB_BUILD_DIR] [SONG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
web_build=${1:-$root/build-web}
shift || true
"$root/web/build.sh" "$web_build" "${JOBS:-4}" >/dev/null
peer=$(mktemp -d)
trap 'rm -rf "$peer"' EXIT
(cd "$peer" && npm init -y >/dev/null && npm install chiptune3 --no-audit --no-fund --loglevel=error >/dev/null)
if [[ $# -eq 0 ]]; then
  mapfile -t songs < <(find "$root/../shared/corpus" -name '*.xm' | LC_ALL=C sort)
  set -- "${songs[@]}"
fi
node "$root/web/bench/compare.mjs" "$web_build/package" "$peer/node_modules/chiptune3/libopenmpt.worklet.js" \
  --rounds "${ROUNDS:-5}" "$@"
