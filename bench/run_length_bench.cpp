// The run-length coder on the column blocks of a pass (2560 bytes for 320
// rows, 1024 for 128, one bit per dot), sparse and dense, as the raster
// commands feed it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_random.h"
#include "commands/run_length.h"

namespace {

using inkweave::bench::Xorshift64;

constexpr int32_t kBlockBytes = 2560;  // the largest block: 128 columns x 160 rows of one parity
constexpr size_t kBlocks = 64;         // distinct blocks, so that no branch pattern repeats per block

// Blocks of dots, each set with probability per256 / 256: the one-bit raster a
// pass leaves after its masks have spread a halftone over the passes.
std::vector<uint8_t> makeBlocks(uint32_t per256, uint64_t seed) {
  Xorshift64 rng(seed);
  std::vector<uint8_t> blocks(kBlocks * kBlockBytes, 0);
  for (uint8_t& byte : blocks) {
    uint64_t draws = rng.next();
    for (int bit = 7; bit >= 0; --bit, draws >>= 8)
      if ((draws & 0xFF) < per256) byte = static_cast<uint8_t>(byte | (1u << bit));
  }
  return blocks;
}

// Codes one block of state.range(1) bytes per iteration, cycling through the
// pool.
void BM_RunLengthBlock(benchmark::State& state) {
  const std::vector<uint8_t> blocks = makeBlocks(static_cast<uint32_t>(state.range(0)), 0xC0FFEEULL);
  const auto blockBytes = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> out(2 * static_cast<size_t>(blockBytes));
  size_t next = 0;
  int64_t written = 0;
  for (auto _ : state) {
    const int32_t n = inkweave::runLengthEncode(out.data(), blocks.data() + next * kBlockBytes, blockBytes);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    written += n;
    next = (next + 1) % kBlocks;
  }
  using benchmark::Counter;
  state.SetBytesProcessed(state.iterations() * blockBytes);
  state.counters["per_in_byte"] = Counter(blockBytes, Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["out_bytes"] =
      Counter(state.iterations() == 0 ? 0.0 : static_cast<double>(written) / static_cast<double>(state.iterations()));
}

// Sparse: about 3 % of the dots (a light tint split over several passes),
// three bytes in four zero. 24 to 64 per 256: a halftone split over passes,
// zero bytes from about half down to one in ten, short zero runs everywhere.
// Dense: half of the dots (a one-pass mode printing random halftone).
BENCHMARK(BM_RunLengthBlock)
    ->ArgNames({"dots_per256", "bytes"})
    ->ArgsProduct({{8, 24, 40, 64, 128}, {1024, kBlockBytes}});

}  // namespace
