#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan, and runs
# each from its committed seed corpus (fuzz/corpus/<target>/) with its
# dictionary (fuzz/<target>.dict).
#
#   bash scripts/fuzz.sh [SECONDS]   the long run: SECONDS per target (default
#                                    300); new inputs are kept across runs in
#                                    the build tree's corpus/<target>/
#   bash scripts/fuzz.sh --ci        the short check: 20 s per target on a
#                                    temporary copy of the committed corpus
#   INKWEAVE_FUZZ_TARGETS="fuzz_round_trip" bash scripts/fuzz.sh 600
#                                    only the targets named
#
# The committed corpus is only read. Any crash, sanitizer report, leak or
# timeout fails the script, with the reproducer in the build tree's
# artifacts/<target>/. To replay one: build/fuzz/fuzz/<target> FILE.
# Regenerate the seeds after a change of input format or output with
#   build/fuzz/fuzz/make_corpus fuzz/corpus
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ci=0
seconds=300
for arg in "$@"; do
  case $arg in
    --ci) ci=1; seconds=20 ;;
    ''|*[!0-9]*) echo "usage: bash scripts/fuzz.sh [--ci] [seconds per target]" >&2; exit 2 ;;
    *) seconds=$arg ;;
  esac
done
targets=(${INKWEAVE_FUZZ_TARGETS:-fuzz_stream_decoder fuzz_line_calls fuzz_round_trip})
dir=${INKWEAVE_BUILD_ROOT:-$repo/build}/fuzz

# clang with the libFuzzer and sanitizer runtimes, CMake and Ninja.
packages=(clang libclang-rt-14-dev cmake ninja-build)
missing=()
for pkg in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: missing packages: ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  echo "fuzz: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get -y -q update
  DEBIAN_FRONTEND=noninteractive apt-get -y -q install --no-install-recommends "${missing[@]}"
fi

cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKWEAVE_BUILD_FUZZ=ON -DINKWEAVE_BUILD_TESTS=OFF -DINKWEAVE_WERROR=ON >/dev/null
cmake --build "$dir" --target "${targets[@]}"

if [ "$ci" -eq 1 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
else
  work=$dir
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target into its log; its status is the fuzzer's.
fuzz_target() {
  local target=$1
  local seeds=$repo/fuzz/corpus/$target
  local corpus=$work/corpus/$target
  local artifacts=$dir/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the first directory. In CI it starts as a copy of the
  # committed seeds; otherwise the seeds are read from their own directory.
  local dirs
  if [ "$ci" -eq 1 ]; then
    cp "$seeds"/* "$corpus"/
    dirs=("$corpus")
  else
    dirs=("$corpus" "$seeds")
  fi
  "$dir/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=30 -print_final_stats=1 \
    -dict="$repo/fuzz/$target.dict" -artifact_prefix="$artifacts/" "${dirs[@]}" >"$work/$target.log" 2>&1
}

# The targets run side by side, as many at once as there are cores (each is
# a single fuzzing process), in batches; the logs are read when a batch ends.
failed=()
cores=$(nproc)
for ((first = 0; first < ${#targets[@]}; first += cores)); do
  batch=("${targets[@]:first:cores}")
  pids=()
  for target in "${batch[@]}"; do
    echo "=== $target: $seconds s"
    fuzz_target "$target" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    target=${batch[$i]}
    log=$work/$target.log
    if wait "${pids[$i]}"; then
      echo "=== $target"
      grep -E 'DONE|stat::number_of_executed_units' "$log" || true
    else
      tail -n 60 "$log"
      echo "=== $target FAILED: reproducer in $dir/artifacts/$target/" >&2
      failed+=("$target")
    fi
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${targets[*]}: no findings"
