#!/usr/bin/env bash
# Builds the native library and runs the empty-page job on the default
# settings, printing the delivered printer bytes.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${INKWEAVE_BUILD_ROOT:-$repo/build}
dir=$build_root/native

bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target empty_page_demo
"$dir/tools/empty_page_demo/empty_page_demo"
