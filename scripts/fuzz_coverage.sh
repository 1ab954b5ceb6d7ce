#!/usr/bin/env bash
# Line and function coverage the fuzz targets reach: builds them with clang's
# source-based coverage (besides the sanitizers of the fuzz build), runs each
# over its committed seeds and the inputs kept by earlier long runs of
# scripts/fuzz.sh, fuzzes it for SECONDS more, and prints llvm-cov's report
# for the files it exercises.
#
#   bash scripts/fuzz_coverage.sh [SECONDS]   (default 120 per target)
#
# Needs clang, libclang-rt-14-dev and llvm-14 (llvm-profdata-14, llvm-cov-14).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-120}
root=${INKWEAVE_BUILD_ROOT:-$repo/build}
dir=$root/fuzz-coverage
profdata=${LLVM_PROFDATA:-llvm-profdata-14}
cov=${LLVM_COV:-llvm-cov-14}
targets=(${INKWEAVE_FUZZ_TARGETS:-fuzz_stream_decoder fuzz_line_calls fuzz_round_trip})

flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKWEAVE_BUILD_FUZZ=ON -DINKWEAVE_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$dir" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp "$repo/fuzz/corpus/$target"/* "$work/$target"/
  if [ -d "$root/fuzz/corpus/$target" ]; then cp "$root/fuzz/corpus/$target"/* "$work/$target"/ 2>/dev/null || true; fi
  echo "=== $target: $(ls "$work/$target" | wc -l) inputs, then $seconds s of fuzzing"
  rm -f "$dir/$target".*.profraw
  LLVM_PROFILE_FILE="$dir/$target.%p.profraw" "$dir/fuzz/$target" -max_total_time="$seconds" -max_len=8192 \
    -timeout=30 -dict="$repo/fuzz/$target.dict" "$work/$target" >"$work/$target.log" 2>&1 ||
    { tail -n 40 "$work/$target.log"; echo "=== $target stopped on a finding" >&2; }
  "$profdata" merge -sparse "$dir/$target".*.profraw -o "$dir/$target.profdata"
  case $target in
    fuzz_stream_decoder) sources=("$repo/tools/decoder") ;;
    *) sources=("$repo/src") ;;
  esac
  "$cov" report "$dir/fuzz/$target" -instr-profile="$dir/$target.profdata" "${sources[@]}"
done
