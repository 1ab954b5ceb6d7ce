#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   bash scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
dir=${INKWEAVE_BUILD_ROOT:-$repo/build}/fuzz
bash "$repo/scripts/setup.sh"
command -v clang++ >/dev/null || apt-get install -y --no-install-recommends clang
cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKWEAVE_BUILD_FUZZ=ON -DINKWEAVE_BUILD_TESTS=OFF
cmake --build "$dir" --target fuzz_line_calls fuzz_stream_decoder
for target in fuzz_line_calls fuzz_stream_decoder; do
  mkdir -p "$dir/corpus/$target"
  echo "=== $target: $seconds s"
  "$dir/fuzz/$target" -max_total_time="$seconds" -max_len=4096 "$dir/corpus/$target"
done
