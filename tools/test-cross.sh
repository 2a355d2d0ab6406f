#!/usr/bin/env bash
# Cross-builds xmloop for one Linux target with Debian's cross compiler,
# runs its unit tests under qemu-user (a 32-bit x86 build on a 64-bit x86
# machine runs as it is) and renders the corpus there on the fastest path
# the target has, each song whole at the defaults and its first seconds at
# the sinc: every song's digest must be the native build's plain path's.
# (The unit tests compare that path with the plain one, song by song, at
# every interpolation.)
#   tools/test-cross.sh TARGET NATIVE-BUILD [JOBS]      all three steps
# or one step at a time, as make test runs them side by side:
#   tools/test-cross.sh --build TARGET [JOBS]
#   tools/test-cross.sh --unit TARGET [JOBS]
#   tools/test-cross.sh --native-digests NATIVE-BUILD OUT [JOBS]
#   tools/test-cross.sh --corpus TARGET NATIVE-DIGESTS [JOBS]
# TARGET is aarch64, armhf, i686 or s390x (cmake/linux-TARGET.cmake); the
# tree is build-cross-TARGET, its CLI build-cross-TARGET/cli/xmloop-cli.
# NATIVE-DIGESTS is what --native-digests wrote: the native plain path's
# digests of every song of both corpora, made once for every target.
# XMLOOP_SINC_SECONDS sets how many seconds the sinc check renders (10).
set -euo pipefail
usage="usage: test-cross.sh TARGET NATIVE-BUILD [JOBS] | --build TARGET [JOBS] | --unit TARGET [JOBS] |
       --native-digests NATIVE-BUILD OUT [JOBS] | --corpus TARGET NATIVE-DIGESTS [JOBS]"
root=$(cd "$(dirname "$0")/.." && pwd)
# Both corpora beside the clone: the XM songs and the MOD ones.
corpora=()
for corpus in "$root/../shared/corpus" "$root/../shared/corpus-mod"; do
  [[ -d $corpus ]] && corpora+=("$corpus")
done

fail() { echo "test-cross: $*" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sets toolchain, triple, qemu and build for $target.
for_target() {
  toolchain=$root/cmake/linux-$target.cmake
  [[ -f $toolchain ]] || fail "no toolchain file for $target ($toolchain)"
  triple=$(sed -n 's/^set(XMLOOP_CROSS_TRIPLE \(.*\))$/\1/p' "$toolchain")
  qemu=$(sed -n 's/^set(XMLOOP_CROSS_QEMU_NAME \(.*\))$/\1/p' "$toolchain")
  build=$root/build-cross-$target
}

build_tree() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
  cmake --build "$build" -j "$jobs"
}

unit_tests() {
  [[ -f $build/CTestTestfile.cmake ]] || fail "no cross build in $build: run test-cross.sh --build $target first"
  ctest --test-dir "$build" -j "$jobs" --output-on-failure
}

# The two checks: each song whole at the defaults; then its first seconds
# at the sinc, whose loops differ most between the paths (a whole corpus of
# them under qemu would take minutes).
sinc_seconds=${XMLOOP_SINC_SECONDS:-10}
sinc_check="sinc,first-${sinc_seconds}s"

# Every song of both corpora through CLI on PATH, in both checks: lines of
# check, path, digest and song.
render_checks() {
  local cli=$1 path=$2 run=${3:-}
  XMLOOP_RUN=$run XMLOOP_PATHS=$path JOBS=$jobs "$root/tools/render-digests.sh" "$cli" "${corpora[@]}" |
    sed 's/^/defaults /'
  XMLOOP_RUN=$run XMLOOP_PATHS=$path XMLOOP_INTERPOLATION=sinc XMLOOP_SECONDS=$sinc_seconds JOBS=$jobs \
    "$root/tools/render-digests.sh" "$cli" "${corpora[@]}" | sed "s/^/$sinc_check /"
}

# The plain path of the native build, the reference for every target. Written
# whole or not at all.
native_digests() {
  local cli=$1 out=$2
  [[ -x $cli ]] || fail "no native xmloop-cli at $cli"
  if [[ ${#corpora[@]} -gt 0 ]]; then
    render_checks "$cli" plain > "$out.part"
  else
    : > "$out.part"
  fi
  mv "$out.part" "$out"
}

corpus_digests() {
  local expected=$1
  [[ -x $build/cli/xmloop-cli ]] || fail "no cross build in $build: run test-cross.sh --build $target first"
  [[ -f $expected ]] || fail "no native digests at $expected"
  if [[ ${#corpora[@]} -eq 0 ]]; then
    echo "$target: no song corpus beside the clone, so no songs rendered"
    return 0
  fi
  local run="$qemu -L /usr/$triple"
  # A 64-bit x86 kernel runs 32-bit x86 programs itself (as the toolchain file's tests do).
  [[ $target == i686 && $(uname -m) == x86_64 ]] && run=""
  local path
  path=$($run "$build/cli/xmloop-cli" --version | sed -n 's/.*(mixer path \(.*\))$/\1/p')
  [[ -n $path ]] || path=plain
  local actual=$work/actual
  render_checks "$build/cli/xmloop-cli" "$path" "$run" > "$actual"
  local renders
  renders=$(wc -l < "$expected")
  [[ $renders -gt 0 ]] || { echo "test-cross: no songs rendered natively" >&2; return 1; }
  [[ $(wc -l < "$actual") -eq $renders ]] ||
    { echo "test-cross: $target made $(wc -l < "$actual") renders, natively $renders" >&2; return 1; }
  # Line by line: both lists have the same songs in the same order, check by
  # check (the song's own file name, not a name two folders may share).
  if awk 'NR == FNR { check[FNR] = $1; song[FNR] = $4; want[FNR] = $3; next }
          $1 != check[FNR] || $4 != song[FNR] { printf "%s: render %d is %s (%s), natively %s (%s)\n", target, FNR, $4, $1, song[FNR], check[FNR]; bad = 1; next }
          $3 != want[FNR] { printf "%s: %s on %s (%s) gives %s, natively %s\n", target, $4, $2, $1, $3, want[FNR]; bad = 1 }
          END { exit bad }' target="$target" "$expected" "$actual"; then
    local songs
    songs=$(grep -c '^defaults ' "$actual")
    echo "$target: $songs songs of $(for c in "${corpora[@]}"; do basename "$c"; done | paste -sd+) on $path," \
         "whole at the defaults and the first ${sinc_seconds} s at the sinc, every digest the native build's"
  else
    return 1
  fi
}

case ${1:-} in
  --build | --unit)
    step=$1
    target=${2:?$usage}
    jobs=${3:-4}
    for_target
    if [[ $step == --build ]]; then build_tree; else unit_tests; fi
    ;;
  --native-digests)
    native=${2:?$usage}
    out=${3:?$usage}
    jobs=${4:-4}
    native_digests "$native/cli/xmloop-cli" "$out"
    ;;
  --corpus)
    target=${2:?$usage}
    expected=${3:?$usage}
    jobs=${4:-4}
    for_target
    corpus_digests "$expected"
    ;;
  -* | "")
    echo "$usage" >&2
    exit 2
    ;;
  *)
    target=$1
    native=${2:?$usage}
    jobs=${3:-4}
    for_target
    build_tree
    unit_tests
    expected=$work/expected
    native_digests "$native/cli/xmloop-cli" "$expected"
    corpus_digests "$expected"
    ;;
esac
