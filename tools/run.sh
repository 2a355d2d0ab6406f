#!/usr/bin/env bash
# make run: the main job. Until the window program exists, it shows what the
# project's own song holds.
set -euo pipefail
build=${1:-build}
echo "xmloop: the window program is not built yet; showing the project's own song with xmloop-cli info"
exec "$build/cli/xmloop-cli" info assets/xmloop.xm
