#!/usr/bin/env bash
# Installs what is missing, builds the native tree, prints the built-in sample
# page with the inkweave tool, inspects the printer stream it made and writes
# a preview picture of the page. Everything goes to $INKWEAVE_BUILD_ROOT/sample
# (default: build/sample in the checkout).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${INKWEAVE_BUILD_ROOT:-$repo/build}
dir=$build_root/native
out=$build_root/sample

bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target inkweave_cli
inkweave=$dir/tools/cli/inkweave

mkdir -p "$out"
"$inkweave" print --sample -o "$out/sample.prn"
"$inkweave" inspect "$out/sample.prn" --preview "$out/sample-preview.png" >"$out/sample.txt"
# The listing has a line per command; show its start and its closing lines.
head -n 14 "$out/sample.txt"
echo "       ..."
tail -n 2 "$out/sample.txt"
echo "full listing: $out/sample.txt"
