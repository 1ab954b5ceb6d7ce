#!/usr/bin/env bash
# Builds and tests inkweave these ways and stops at the first failure:
#   native    - GCC Release (-O3): library, tools, tests and benchmarks
#   clang     - the same built with clang; its test run holds the module's
#               tests (the tools' tests run in the other trees)
#   sanitize  - GCC with AddressSanitizer and UBSan, at -O1 with debug
#               information
#   thread    - the tests of contexts in several threads and of the host
#               library's row thread, with ThreadSanitizer
#   fuzz      - every fuzz target for a short while on its committed corpus
#               (clang, AddressSanitizer and UBSan; scripts/fuzz.sh --ci)
#   win32     - the i686 Windows cross build (Release), its tests run under
#               wine, and the Windows host's output compared with the native
#               twin's
# Every tree treats compiler warnings as errors (INKWEAVE_WERROR).
# Build trees go under $INKWEAVE_BUILD_ROOT (default: build/ in the checkout).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${INKWEAVE_BUILD_ROOT:-$repo/build}
jobs=$(nproc)
summaries=()

bash "$repo/scripts/setup.sh"

# Configures, builds and tests one tree, with warnings as errors; keeps the
# CTest summary line and the tree's time. $targets limits what is built and
# $tests (a CTest regular expression) what is run.
build_and_test() {
  local name=$1
  shift
  local dir=$build_root/$name
  local start=$SECONDS
  echo "=== $name: configure"
  cmake -S "$repo" -B "$dir" -G Ninja -DINKWEAVE_WERROR=ON "$@"
  echo "=== $name: build"
  cmake --build "$dir" --parallel "$jobs" ${targets:+--target $targets}
  echo "=== $name: test"
  local log=$dir/ctest.log
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300 ${tests:+-R "$tests"} 2>&1 | tee "$log"
  summaries+=("$name: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1) ($((SECONDS - start)) s)")
}

# The win32 tree compares its host's output with native/'s twin.
build_and_test native -DCMAKE_BUILD_TYPE=Release -DINKWEAVE_BUILD_BENCH=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++

build_and_test clang -DCMAKE_BUILD_TYPE=Release -DINKWEAVE_BUILD_BENCH=ON -DINKWEAVE_TOOL_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  build_and_test sanitize -DCMAKE_BUILD_TYPE=Debug -DINKWEAVE_SANITIZE=ON \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++

TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} targets=inkweave_tests tests='ConcurrentJobs|JobDriver' \
  build_and_test thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKWEAVE_SANITIZE_THREAD=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++

start=$SECONDS
echo "=== fuzz: the short run of every target"
INKWEAVE_BUILD_ROOT=$build_root bash "$repo/scripts/fuzz.sh" --ci
summaries+=("fuzz: no findings ($((SECONDS - start)) s)")

# Wine keeps its prefix inside the build tree; no display is needed.
export WINEPREFIX=$build_root/win32/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build_root/win32"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "=== win32: creating the wine prefix"
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
fi
# One wine server and its services for the whole run, started here with their
# output away from CTest: a server that a test started would keep that test's
# output open, and so its CTest slot taken, until the last wine program ends.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
build_and_test win32 \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-i686-mingw.cmake" \
  -DINKWEAVE_NATIVE_HOST="$build_root/native/tools/win_host/native_host" \
  -DINKWEAVE_NATIVE_LIBRARY="$build_root/native/src/libinkweave.so"
wineserver -k || true
wineserver --wait || true
trap - EXIT

echo "=== summary ($SECONDS s in all)"
printf '%s\n' "${summaries[@]}"
