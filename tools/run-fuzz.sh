#!/usr/bin/env bash
# make fuzz: runs the load fuzz target over a copy of the saved corpus and
# merges what it finds into a work folder outside the repository.
#   tools/run-fuzz.sh BUILD_DIR [SECONDS]      (default 300 seconds)
# The work folder is $XMLOOP_FUZZ_WORK, or ~/.cache/xmloop-fuzz. Inputs that
# found a fault land in its crashes/ folder: fix the fault, then copy the
# input into tests/fuzz/corpus/ so that every test run replays it.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: tools/run-fuzz.sh BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-300}
if [[ ! $seconds =~ ^[0-9]+$ || $seconds -eq 0 ]]; then
  echo "run-fuzz: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
target=$build/tests/fuzz/fuzz_load
if [[ ! -x $target ]]; then
  echo "run-fuzz: $target is missing: configure $build with -DXMLOOP_FUZZ=ON (clang) and build it" >&2
  exit 1
fi

work=${XMLOOP_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/xmloop-fuzz}
mkdir -p "$work/corpus" "$work/crashes"
run=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$run"' EXIT

# This run starts from the saved corpus and from every find of earlier runs.
cp -R "$repo/tests/fuzz/corpus/." "$run/"
cp -R "$work/corpus/." "$run/"

echo "run-fuzz: fuzzing for $seconds s over $(ls "$run" | wc -l) inputs; work folder $work"
status=0
"$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$run" 2>"$work/last-run.log" || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' "$work/last-run.log" || true

# Keep the inputs that add coverage.
"$target" -merge=1 "$work/corpus" "$run" >>"$work/last-run.log" 2>&1 || true
echo "run-fuzz: the work corpus holds $(ls "$work/corpus" | wc -l) inputs"

if [[ $status -ne 0 ]]; then
  echo "run-fuzz: the target found a fault (exit $status); the input is in $work/crashes, the log in $work/last-run.log" >&2
  exit 1
fi
echo "run-fuzz: no fault found"
