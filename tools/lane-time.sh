#!/usr/bin/env bash
# Runs one part of the test run and notes how long it took, in wall time and
# in processor time (user + system of everything it started), so that the
# run can say at its end where its time went.
#   tools/lane-time.sh RECORD NAME COMMAND...   runs COMMAND, appends a line to RECORD
#   tools/lane-time.sh --report RECORD          prints the table, longest first
set -uo pipefail
seconds() { # "1m2.345s" -> 62.345
  local m=${1%%m*} s=${1#*m}
  awk -v m="$m" -v s="${s%s}" 'BEGIN { printf "%.1f", m * 60 + s }'
}
if [[ ${1:-} == --report ]]; then
  record=${2:?usage: lane-time.sh --report RECORD}
  [[ -s $record ]] || exit 0
  echo "xmloop: where the time went (wall, and processor time user+sys):"
  # A part noted in several steps (configure, then build) is one line.
  awk -F'|' '{ wall[$1] += $2; cpu[$1] += $3; if ($4 != 0) bad[$1] = 1 }
             END { for (n in wall) printf "%s|%.1f|%.1f|%d\n", n, wall[n], cpu[n], bad[n] }' "$record" |
    sort -t'|' -k2,2 -gr | awk -F'|' '
    function clock(t) { return sprintf("%d:%04.1f", int(t / 60), t - 60 * int(t / 60)) }
    { printf "  %-28s %8s wall %9s cpu%s\n", $1, clock($2), clock($3), $4 == 0 ? "" : "  (failed)" }'
  exit 0
fi
record=${1:?usage: lane-time.sh RECORD NAME COMMAND...}
name=${2:?usage: lane-time.sh RECORD NAME COMMAND...}
shift 2
start=$(date +%s.%N)
"$@"
status=$?
end=$(date +%s.%N)
# The second line of times: user and system time of the finished children
# (times itself in this shell, not in a pipe's subshell, which has none).
clock=$(mktemp)
times > "$clock"
read -r user sys < <(sed -n 2p "$clock")
rm -f "$clock"
mkdir -p "$(dirname "$record")"
awk -v n="$name" -v a="$start" -v b="$end" -v u="$(seconds "$user")" -v s="$(seconds "$sys")" -v st="$status" \
  'BEGIN { printf "%s|%.1f|%.1f|%d\n", n, b - a, u + s, st }' >> "$record"
exit $status
