#!/usr/bin/env bash
# make fuzz: runs a fuzz target over a copy of the saved corpus and merges
# what it finds into a work folder outside the repository.
#   tools/run-fuzz.sh BUILD_DIR [SECONDS [TARGET [WORKERS]]]
# SECONDS: wall-clock length (default 300). TARGET: play (load and play
# every song, the default) or load (the loader alone). WORKERS: processes
# fuzzing side by side (default 1). The work folder is $XMLOOP_FUZZ_WORK, or
# ~/.cache/xmloop-fuzz; each target keeps its corpus in TARGET/corpus there.
# Inputs that found a fault land in its crashes/ folder: fix the fault, then
# copy the input into tests/fuzz/corpus/ so that every test run replays it.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 4 ]]; then
  echo "usage: tools/run-fuzz.sh BUILD_DIR [SECONDS [play|load [WORKERS]]]" >&2
  exit 2
fi
build=$1
seconds=${2:-300}
name=${3:-play}
workers=${4:-1}
if [[ ! $seconds =~ ^[0-9]+$ || $seconds -eq 0 ]]; then
  echo "run-fuzz: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
if [[ $name != play && $name != load ]]; then
  echo "run-fuzz: TARGET must be play or load, not '$name'" >&2
  exit 2
fi
if [[ ! $workers =~ ^[0-9]+$ || $workers -eq 0 ]]; then
  echo "run-fuzz: WORKERS must be a positive whole number, not '$workers'" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
target=$(cd "$build" 2>/dev/null && pwd)/tests/fuzz/fuzz_$name
if [[ ! -x $target ]]; then
  echo "run-fuzz: $build/tests/fuzz/fuzz_$name is missing: configure $build with -DXMLOOP_FUZZ=ON (clang) and build it" >&2
  exit 1
fi

work=${XMLOOP_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/xmloop-fuzz}
mkdir -p "$work/$name/corpus" "$work/crashes"
run=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
mkdir "$run/corpus"

# This run starts from the saved corpus and from every find of earlier runs.
cp -R "$repo/tests/fuzz/corpus/." "$run/corpus/"
cp -R "$work/$name/corpus/." "$run/corpus/"
touch "$run/started"

log=$work/last-run-$name.log
echo "run-fuzz: fuzz_$name for $seconds s with $workers worker(s) over $(ls "$run/corpus" | wc -l) inputs; work folder $work"
options=(-max_total_time="$seconds" -max_len=65536 -timeout=25 -rss_limit_mb=2048
         -artifact_prefix="$work/crashes/")
status=0
start=$(date +%s)
if [[ $workers -eq 1 ]]; then
  "$target" "${options[@]}" -print_final_stats=1 "$run/corpus" 2>"$log" || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' "$log" || true
else
  # Fork mode: the workers share one corpus and a fault in one of them does
  # not stop the others; every faulting input is still kept.
  (cd "$run" && "$target" "${options[@]}" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 "$run/corpus") 2>"$log" || status=$?
  grep -E '^#[0-9]+: cov' "$log" | tail -1 || true
  grep -E '==[0-9]+==ERROR|^SUMMARY|fuzz_play: |fuzz_load: |loaded module is not playable|refused without' "$log" | sort | uniq -c || true
fi
echo "run-fuzz: $(( $(date +%s) - start )) s of wall-clock time"

# Keep the inputs that add coverage.
"$target" -merge=1 "$work/$name/corpus" "$run/corpus" >>"$log" 2>&1 || true
echo "run-fuzz: the work corpus holds $(ls "$work/$name/corpus" | wc -l) inputs"

found=$(find "$work/crashes" -type f -newer "$run/started" | wc -l)
if [[ $status -ne 0 || $found -ne 0 ]]; then
  echo "run-fuzz: the target found a fault (exit $status, $found new input(s) in $work/crashes); the log is $log" >&2
  exit 1
fi
echo "run-fuzz: no fault found"
