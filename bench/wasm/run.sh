#!/usr/bin/env bash
# The WebAssembly mixing loops alone in Node (bench/wasm/KernelBench.cpp):
# builds the browser build's tree (make web) and the benchmark in it, then
# runs it.
#   bench/wasm/run.sh [WEB_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
web_build=${1:-$root/build-web}
"$root/web/build.sh" "$web_build" "${JOBS:-4}" >/dev/null
# emscripten's own JavaScript tools need Debian's node modules (as in
# web/build.sh). Quiet unless the build fails.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
if ! log=$(cmake --build "$web_build" --target xmloop-kernel-bench 2>&1); then
  echo "$log" >&2
  exit 1
fi
# This emscripten's loader reads the module through fetch() where Node has
# one, which takes no file path: without it, it reads the file.
node --no-experimental-fetch "$web_build/bench/xmloop-kernel-bench.js"
