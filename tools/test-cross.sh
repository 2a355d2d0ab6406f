#!/usr/bin/env bash
# Cross-builds xmloop for one Linux target with Debian's cross compiler,
# runs its unit tests under qemu-user (a 32-bit x86 build on a 64-bit x86
# machine runs as it is) and renders the corpus there, on the
# plain path and on the fastest one the target has: every song's digest
# must be the native build's.
#   tools/test-cross.sh TARGET NATIVE-BUILD [JOBS]
# TARGET is aarch64, armhf, i686 or s390x (cmake/linux-TARGET.cmake); the
# tree is build-cross-TARGET, its CLI build-cross-TARGET/cli/xmloop-cli.
set -euo pipefail
target=${1:?usage: test-cross.sh TARGET NATIVE-BUILD [JOBS]}
native=${2:?usage: test-cross.sh TARGET NATIVE-BUILD [JOBS]}
jobs=${3:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/linux-$target.cmake
[[ -f $toolchain ]] || { echo "test-cross: no toolchain file for $target ($toolchain)" >&2; exit 2; }
triple=$(sed -n 's/^set(XMLOOP_CROSS_TRIPLE \(.*\))$/\1/p' "$toolchain")
qemu=$(sed -n 's/^set(XMLOOP_CROSS_QEMU_NAME \(.*\))$/\1/p' "$toolchain")
build=$root/build-cross-$target
# Under make test each step notes its time (tools/lane-time.sh).
step() {
  local name=$1
  shift
  if [[ -n ${XMLOOP_LANE_TIMES:-} ]]; then "$root/tools/lane-time.sh" "$XMLOOP_LANE_TIMES" "cross $target: $name" "$@"; else "$@"; fi
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
step build cmake --build "$build" -j "$jobs"
step "unit tests" ctest --test-dir "$build" -j "$jobs" --output-on-failure

# The corpus: the native plain path is the reference for every path here.
run="$qemu -L /usr/$triple"
# A 64-bit x86 kernel runs 32-bit x86 programs itself (as the toolchain file's tests do).
[[ $target == i686 && $(uname -m) == x86_64 ]] && run=""
fastest=$($run "$build/cli/xmloop-cli" --version | sed -n 's/.*(mixer path \(.*\))$/\1/p')
paths=plain
[[ -n $fastest && $fastest != plain ]] && paths="plain $fastest"
expected=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT
failed=0
# Both corpora beside the clone: the XM songs and the MOD ones.
for corpus in "$root/../shared/corpus" "$root/../shared/corpus-mod"; do
  [[ -d $corpus ]] || continue
  XMLOOP_PATHS=plain JOBS=$jobs step "native digests" "$root/tools/render-digests.sh" "$native/cli/xmloop-cli" "$corpus" > "$expected"
  XMLOOP_RUN=$run XMLOOP_PATHS=$paths JOBS=$jobs step "corpus under qemu" "$root/tools/render-digests.sh" "$build/cli/xmloop-cli" "$corpus" > "$actual"
  songs=$(wc -l < "$expected")
  [[ $songs -gt 0 ]] || { echo "test-cross: no songs rendered from $corpus" >&2; exit 1; }
  if awk 'NR == FNR { want[$3] = $2; next }
          $2 != want[$3] { printf "%s: %s on %s gives %s, natively %s\n", target, $3, $1, $2, want[$3]; bad = 1 }
          END { exit bad }' target="$target" "$expected" "$actual"; then
    echo "$target: $songs songs of $(basename "$corpus") on $paths, every digest the native build's"
  else
    failed=1
  fi
done
exit $failed
