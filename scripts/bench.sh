#!/usr/bin/env bash
# Builds the benchmarks in Release (-O2) and runs them, printing their table.
#   INKWEAVE_BENCH_DIR  build tree (default: $INKWEAVE_BUILD_ROOT/bench, or
#                       build/bench in the checkout)
# Arguments are passed to both benchmark programs, e.g.
#   scripts/bench.sh --benchmark_filter=mode:3 --benchmark_repetitions=5
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${INKWEAVE_BUILD_ROOT:-$repo/build}
dir=${INKWEAVE_BENCH_DIR:-$build_root/bench}

echo "=== bench: configure ($dir)"
cmake -S "$repo" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DINKWEAVE_BUILD_BENCH=ON \
  -DINKWEAVE_BUILD_TESTS=OFF >/dev/null
echo "=== bench: build"
cmake --build "$dir" --parallel "$(nproc)" --target inkweave_page_bench inkweave_run_length_bench inkweave_host_bench

echo "=== bench: $(nproc) cores, $(uname -m)"
"$dir/bench/inkweave_run_length_bench" "$@"
"$dir/bench/inkweave_page_bench" "$@"
"$dir/bench/inkweave_host_bench" "$@"
