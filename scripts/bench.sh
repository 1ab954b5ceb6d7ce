#!/usr/bin/env bash
# Builds the benchmarks in Release (-O2) and runs them, printing their tables
# and, at the end, a summary of the page benchmark: per print mode the page
# time, its floor measured in the same run and their ratio, then the blank,
# one-line-in-ten, narrow-column and double-length pages.
#   INKWEAVE_BENCH_DIR   build tree (default: $INKWEAVE_BUILD_ROOT/bench, or
#                        build/bench in the checkout)
#   INKWEAVE_BENCH_JOBS  parallel build jobs (default 2)
# Arguments are passed to every benchmark program, e.g.
#   scripts/bench.sh --benchmark_filter=mode:3 --benchmark_repetitions=5
# (with repetitions the summary takes each page's fastest one).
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
cmake --build "$dir" --parallel "${INKWEAVE_BENCH_JOBS:-2}" \
  --target inkweave_page_bench inkweave_run_length_bench inkweave_host_bench

echo "=== bench: $(nproc) cores, $(uname -m)"
"$dir/bench/inkweave_run_length_bench" "$@"
page_json=$dir/page_bench.json
"$dir/bench/inkweave_page_bench" --benchmark_out="$page_json" --benchmark_out_format=json "$@"
"$dir/bench/inkweave_host_bench" "$@"

if ! command -v python3 >/dev/null 2>&1; then
  echo "=== bench: no python3, no summary (the page figures are in $page_json)"
  exit 0
fi
echo "=== bench: page summary"
# A filter that matches none of the page benchmarks leaves the file empty.
if [ ! -s "$page_json" ]; then
  echo "(no page benchmark ran)"
  exit 0
fi
python3 - "$page_json" <<'EOF'
import json, sys

runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]

# With --benchmark_repetitions, the repetition with the least page time (its
# floor and ratio come from the same repetition).
def rows(prefix):
    best = {}
    for b in runs:
        if not b["name"].startswith(prefix + "/"):
            continue
        if b["name"] not in best or b["page_ms"] < best[b["name"]]["page_ms"]:
            best[b["name"]] = b
    return list(best.values())

def mode(b):
    return b["name"].split("mode:")[1].split("/")[0]

print(f"{'page':<14}{'mode':>5}{'page ms':>10}{'floor ms':>10}{'ratio':>8}{'ns/in B':>9}{'peak MB':>9}")
for prefix, label in (("BM_LetterPage", "dense"), ("BM_BlankPage", "blank"),
                      ("BM_TenthLinesPage", "1 line in 10"), ("BM_NarrowColumnPage", "narrow column")):
    for b in rows(prefix):
        peak = f"{b['peak_MB']:9.2f}" if "peak_MB" in b else f"{'-':>9}"
        print(f"{label:<14}{mode(b):>5}{b['page_ms']:10.2f}{b['floor_ms']:10.2f}{b['ratio']:8.2f}"
              f"{b['ns_per_in_byte']:9.3f}{peak}")
for b in rows("BM_DoubleLengthPage"):
    print(f"{'double length':<14}{mode(b):>5}{b['page_ms']:10.2f}{b['double_ms']:10.2f}"
          f"{b['length_ratio']:8.2f}   (the second column: the page of twice the length)")
EOF
