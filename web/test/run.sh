#!/usr/bin/env bash
# The web tests of make test: builds the package and the page, runs the
# module's vector loops against its plain ones in Node, installs
# puppeteer-core and typescript from the lock file, tests the npm package in
# Node and drives headless Chromium through the page.
#   web/test/run.sh WEB_BUILD_DIR NATIVE_BUILD_DIR [JOBS]
# Skips with a line, and succeeds, where emscripten, node or npm is missing;
# without Chromium only the browser test is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
web_build=$1
native_build=$2
jobs=${3:-4}

for tool in emcc node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web tests skipped: $tool is not installed"
    exit 0
  fi
done

"$root/web/build.sh" "$web_build" "$jobs"

# The module's vector loops against the plain ones, case by case (quiet
# unless the build fails; emscripten's tools need Debian's node modules). This
# emscripten's loader reads the module through fetch() where Node has one,
# which takes no file path: without it, it reads the file.
if ! log=$(NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs cmake --build "$web_build" --target xmloop-path-test 2>&1); then
  echo "$log" >&2
  exit 1
fi
node --no-experimental-fetch "$web_build/tests/xmloop-path-test.js"

# npm ci again only when the lock file changed since the last install.
stamp=$root/web/node_modules/.xmloop-installed-lock
if ! cmp -s "$root/web/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/web/package-lock.json" "$stamp"
fi

node "$root/web/test/package-test.mjs" "$web_build/package" "$native_build/cli/xmloop-cli"

status=0
node "$root/web/test/browser-test.mjs" "$web_build" "$native_build/cli/xmloop-cli" || status=$?
[[ $status -eq 77 ]] && exit 0
exit $status
