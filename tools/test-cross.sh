#!/usr/bin/env bash
# Cross-builds xmloop for one Linux target with Debian's cross compiler,
# runs its unit tests under qemu-user (a 32-bit x86 build on a 64-bit x86
# machine runs as it is) and renders the corpus there on the fastest path
# the target has: every song's digest must be the native build's. (The
# unit tests compare that path with the plain one, song by song, at every
# interpolation.)
#   tools/test-cross.sh TARGET NATIVE-BUILD [JOBS]      all three steps
# or one step at a time, as make test runs them side by side:
#   tools/test-cross.sh --build TARGET [JOBS]
#   tools/test-cross.sh --unit TARGET [JOBS]
#   tools/test-cross.sh --native-digests NATIVE-BUILD OUT [JOBS]
#   tools/test-cross.sh --corpus TARGET NATIVE-DIGESTS [JOBS]
# TARGET is aarch64, armhf, i686 or s390x (cmake/linux-TARGET.cmake); the
# tree is build-cross-TARGET, its CLI build-cross-TARGET/cli/xmloop-cli.
# NATIVE-DIGESTS is what --native-digests wrote: the native plain path's
# digest of every song of both corpora, made once for every target.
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

# The plain path of the native build, the reference for every target. Written
# whole or not at all.
native_digests() {
  local cli=$1 out=$2
  [[ -x $cli ]] || fail "no native xmloop-cli at $cli"
  [[ ${#corpora[@]} -gt 0 ]] || { : > "$out"; return 0; }
  XMLOOP_PATHS=plain JOBS=$jobs "$root/tools/render-digests.sh" "$cli" "${corpora[@]}" > "$out.part"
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
  XMLOOP_RUN=$run XMLOOP_PATHS=$path JOBS=$jobs "$root/tools/render-digests.sh" "$build/cli/xmloop-cli" "${corpora[@]}" > "$actual"
  local songs
  songs=$(wc -l < "$expected")
  [[ $songs -gt 0 ]] || { echo "test-cross: no songs rendered natively" >&2; return 1; }
  [[ $(wc -l < "$actual") -eq $songs ]] || { echo "test-cross: $target rendered $(wc -l < "$actual") songs of $songs" >&2; return 1; }
  if awk 'NR == FNR { want[$3] = $2; next }
          $2 != want[$3] { printf "%s: %s on %s gives %s, natively %s\n", target, $3, $1, $2, want[$3]; bad = 1 }
          END { exit bad }' target="$target" "$expected" "$actual"; then
    echo "$target: $songs songs of $(for c in "${corpora[@]}"; do basename "$c"; done | paste -sd+) on $path, every digest the native build's"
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
