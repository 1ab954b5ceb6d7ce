// The host library's work on one A4 page at 600 dpi (4961 x 7016 host
// pixels), row by row as the tool does it: a photo-sized image scaled and
// turned to the page, separated into the mode's inks and halftoned to its
// levels. The library's own work on the same page is in page_bench.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench_random.h"
#include "image.h"
#include "mode_facts.h"
#include "picture_source.h"
#include "sample_page.h"
#include "separation.h"

namespace {

constexpr int32_t kWidth = 4961;
constexpr int32_t kHeight = 7016;

// A smooth picture with some noise, 4000 x 3000 like a camera's.
const inkweave::host::Image& photo() {
  static const inkweave::host::Image image = [] {
    inkweave::host::Image made;
    made.width = 4000;
    made.height = 3000;
    made.rgb.resize(static_cast<size_t>(made.width) * static_cast<size_t>(made.height) * 3);
    inkweave::bench::Xorshift64 random(7);
    size_t at = 0;
    for (int32_t y = 0; y < made.height; ++y) {
      for (int32_t x = 0; x < made.width; ++x) {
        const uint64_t noise = random.next();
        const auto across = static_cast<uint64_t>(x * 255 / made.width);
        const auto down = static_cast<uint64_t>(y * 255 / made.height);
        const auto diagonal = static_cast<uint64_t>((x + y) & 255);
        made.rgb[at++] = static_cast<uint8_t>((across + (noise & 15)) & 255);
        made.rgb[at++] = static_cast<uint8_t>((down + ((noise >> 4) & 15)) & 255);
        made.rgb[at++] = static_cast<uint8_t>(diagonal ^ ((noise >> 8) & 7));
      }
    }
    return made;
  }();
  return image;
}

// The photo turned upright, once: what every turned page costs first.
void BM_TurnImage(benchmark::State& state) {
  for (auto _ : state) {
    inkweave::host::Image turned = inkweave::host::turnImage(photo(), inkweave::host::Rotation::Quarter);
    benchmark::DoNotOptimize(turned.rgb.data());
  }
  state.SetItemsProcessed(state.iterations() * photo().width * photo().height);
}
BENCHMARK(BM_TurnImage)->Unit(benchmark::kMillisecond);

// The photo turned upright.
const inkweave::host::Image& upright() {
  static const inkweave::host::Image image = inkweave::host::turnImage(photo(), inkweave::host::Rotation::Quarter);
  return image;
}

// Rows of the upright photo scaled to the page.
void BM_ScaleRows(benchmark::State& state) {
  inkweave::host::ScaledImage scaled(upright(), kWidth, kHeight);
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
  int32_t y = 0;
  for (auto _ : state) {
    scaled.row(y, 0, kWidth, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    y = (y + 1) % kHeight;
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_ScaleRows);

// Separation and halftoning of a row in a print mode: 0 (four 1-bit
// planes), 2 (three 2-bit colour planes and black), 4 (4-bit colour and
// black), 10 (three 4-bit planes), 11 (black alone, 1 bit); the row diffused
// in one segment or in two, in turn.
void BM_SeparateRows(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  inkweave::host::SeparatorOptions options;
  options.segments = static_cast<int32_t>(state.range(1));
  inkweave::host::Separator separator(mode, inkweave::host::kDefaultInks, 0, kWidth, options);
  inkweave::host::ScaledImage scaled(upright(), kWidth, kHeight);
  std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(static_cast<size_t>(kWidth) * 3));
  for (size_t i = 0; i < rows.size(); ++i) scaled.row(static_cast<int32_t>(i) * 97, 0, kWidth, rows[i].data());
  size_t i = 0;
  for (auto _ : state) {
    separator.separate(rows[i].data());
    benchmark::DoNotOptimize(separator.planeHasData(0));
    i = (i + 1) % rows.size();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_SeparateRows)->ArgsProduct({{0, 2, 4, 10, 11}, {1, 2}});

// The diffusion of a row's first segment, of `segments`, as the thread that
// diffuses it in the row pipeline does it (its waits for the others left
// out): what bounds the pipeline's rows.
void BM_DiffuseSegment(benchmark::State& state) {
  using inkweave::host::Separator;
  const auto mode = static_cast<int32_t>(state.range(0));
  inkweave::host::SeparatorOptions options;
  options.segments = static_cast<int32_t>(state.range(1));
  Separator separator(mode, inkweave::host::kDefaultInks, 0, kWidth, options);
  inkweave::host::ScaledImage scaled(upright(), kWidth, kHeight);
  std::vector<inkweave::host::InkRow> inks(64);
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
  for (size_t i = 0; i < inks.size(); ++i) {
    scaled.row(static_cast<int32_t>(i) * 97, 0, kWidth, rgb.data());
    separator.separateInto(rgb.data(), inks[i]);
  }
  const int32_t count = separator.segmentCount();
  std::vector<Separator::SegmentEdges> edges(static_cast<size_t>(count));
  inkweave::host::LevelRow levels;
  separator.sizeLevels(levels);
  size_t i = 0;
  for (auto _ : state) {
    const inkweave::host::InkRow& ink = inks[i];
    double first = 0;
    const auto timed = [&](int32_t k, auto&& step) {
      const auto start = std::chrono::steady_clock::now();
      step();
      if (k == 0) first += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const bool forward = separator.holdsStart(0);
    for (int32_t n = 0; n < count; ++n) {
      const int32_t k = forward ? n : count - 1 - n;
      timed(k, [&] { separator.guessSegment(k, ink); });
      const int32_t from = separator.entryFrom(k);
      timed(k, [&] {
        separator.settleSegment(k, ink, from < 0 ? nullptr : &edges[static_cast<size_t>(from)],
                                edges[static_cast<size_t>(k)]);
      });
    }
    for (int32_t k = 0; k < count; ++k) {
      timed(k, [&] {
        separator.endSegment(k, k == 0 ? nullptr : &edges[static_cast<size_t>(k - 1)],
                             k == count - 1 ? nullptr : &edges[static_cast<size_t>(k + 1)], &levels);
      });
    }
    state.SetIterationTime(first);
    i = (i + 1) % inks.size();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_DiffuseSegment)->ArgsProduct({{0, 2, 4, 10}, {1, 2, 3}})->UseManualTime();

// The separation alone, without the halftoning.
void BM_SeparateColours(benchmark::State& state) {
  inkweave::host::Separator separator(2, inkweave::host::kDefaultInks, 0, kWidth);
  inkweave::host::ScaledImage scaled(upright(), kWidth, kHeight);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  scaled.row(kHeight / 2, 0, kWidth, row.data());
  for (auto _ : state) {
    separator.separateColours(row.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_SeparateColours);

// The rows of the sample page through its lines and star (0.58 to 0.77 of
// the height), the star's spokes worked out between their crossings.
void BM_SampleStarRows(benchmark::State& state) {
  inkweave::host::SamplePage page(kWidth, kHeight);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  const auto top = static_cast<int32_t>(0.585 * kHeight);
  const auto rows = static_cast<int32_t>(0.18 * kHeight);
  int32_t i = 0;
  for (auto _ : state) {
    page.row(top + i, 0, kWidth, row.data());
    benchmark::DoNotOptimize(row.data());
    i = (i + 1) % rows;
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_SampleStarRows);

// The packing of diffused rows' levels into the planes' lines, as the row
// pipeline's helpers do it, in the modes of BM_SeparateRows, the rows
// diffused in one segment or in two.
void BM_PackRows(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  inkweave::host::SeparatorOptions options;
  options.segments = static_cast<int32_t>(state.range(1));
  inkweave::host::Separator separator(mode, inkweave::host::kDefaultInks, 0, kWidth, options);
  inkweave::host::ScaledImage scaled(upright(), kWidth, kHeight);
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
  std::vector<inkweave::host::LevelRow> levels(16);
  inkweave::host::InkRow ink;
  for (size_t i = 0; i < levels.size(); ++i) {
    scaled.row(static_cast<int32_t>(i) * 397, 0, kWidth, rgb.data());
    separator.separateInto(rgb.data(), ink);
    separator.diffuse(ink, levels[i]);
  }
  std::array<std::vector<uint8_t>, inkweave::host::kPlaneCount> lines;
  std::array<uint8_t*, inkweave::host::kPlaneCount> bytes{};
  for (size_t p = 0; p < lines.size(); ++p) {
    lines[p].assign(separator.lineBuffer(static_cast<int32_t>(p)), 0);
    bytes[p] = lines[p].empty() ? nullptr : lines[p].data();
  }
  std::array<bool, inkweave::host::kPlaneCount> hasData{};
  size_t i = 0;
  for (auto _ : state) {
    separator.packInto(levels[i], bytes, hasData);
    benchmark::DoNotOptimize(hasData);
    benchmark::ClobberMemory();
    i = (i + 1) % levels.size();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_PackRows)->ArgsProduct({{0, 2, 4, 10, 11}, {1, 2}});

}  // namespace
