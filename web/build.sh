#!/usr/bin/env bash
# make web: the engine as WebAssembly, the npm package xmloop (package/ and
# its tarball) and the player page, in one folder.
#   web/build.sh [WEB_BUILD_DIR] [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-web}
jobs=${2:-4}
# emscripten's own JavaScript tools need Debian's node modules, also when
# another node is first on the PATH.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
# Quiet unless the configuration fails.
if ! log=$(emcmake cmake -S "$root/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1); then
  echo "$log" >&2
  exit 1
fi
cmake --build "$build" -j "$jobs"
# The npm package's tarball beside it, as npm pack makes it: xmloop-VERSION.tgz.
(cd "$build" && npm pack ./package --silent --loglevel=error >/dev/null)
