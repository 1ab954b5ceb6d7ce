// Separation and halftoning of picture rows: the Separator gives exactly the
// bytes of a plain scalar halftoner, row after row, in every print mode,
// diffusing rows whole or in parts side by side; and its diffusion behaves as
// error diffusion should on flat rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "inks.h"
#include "lanes.h"
#include "mode_facts.h"
#include "separation.h"

namespace inkweave {
namespace {

constexpr int32_t kFullInk = 255 * 16;
constexpr int32_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};

// The halftoner as it was before its planes became lanes of one vector, one
// plane at a time and plainly: the same separation, the same levels and
// thresholds, Floyd-Steinberg diffusion in serpentine order with the same
// integer shares, packed from column `left` most significant bits first.
class ReferenceSeparator {
 public:
  ReferenceSeparator(int32_t mode, const host::InkOrder& inks, int32_t left, int32_t width)
      : left_(left), width_(width) {
    const host::ModeFacts& facts = host::modeFacts(mode);
    for (int32_t p = 0; p < host::kPlaneCount; ++p) {
      const auto index = static_cast<size_t>(p);
      Plane& plane = planes_[index];
      if (facts.planeBits[index] == 0) continue;
      plane.printed = true;
      plane.ink = host::inkOfPlane(inks, p);
      plane.bits = facts.planeBits[index];
      const host::LevelSet& levels = *facts.levels[index];
      const double full = host::levelInk(levels.drops[levels.count - 1u]);
      std::array<int32_t, 9> value{};
      for (size_t v = 0; v < levels.count; ++v) {
        value[v] = static_cast<int32_t>(host::levelInk(levels.drops[v]) / full * kFullInk + 0.5);
      }
      plane.threshold.fill(std::numeric_limits<int32_t>::max());
      for (size_t v = 0; v + 1 < levels.count; ++v) {
        plane.threshold[v] = value[v] + value[v + 1];
        plane.rise[v] = value[v + 1] - value[v];
      }
      plane.error.assign(static_cast<size_t>(width) + 2, 0);
      plane.nextError.assign(static_cast<size_t>(width) + 2, 0);
      plane.value.assign(static_cast<size_t>(width), 0);
      plane.levels.assign(static_cast<size_t>(width), 0);
      plane.bytes.assign(static_cast<size_t>((left + width) * plane.bits + 7) / 8, 0);
      hasBlack_ = hasBlack_ || p == host::kBlackPlane;
      hasColour_ = hasColour_ || p != host::kBlackPlane;
    }
  }

  void separate(const uint8_t* rgb) {
    separateColours(rgb);
    for (Plane& plane : planes_) {
      if (plane.printed) halftone(plane);
    }
    reverse_ = !reverse_;
  }

  std::span<const uint8_t> planeBytes(int32_t plane) const { return planes_[static_cast<size_t>(plane)].bytes; }
  bool planeHasData(int32_t plane) const { return planes_[static_cast<size_t>(plane)].hasData; }

 private:
  struct Plane {
    bool printed = false;
    host::Ink ink = host::Ink::Black;
    int32_t bits = 0;
    std::array<int32_t, 8> threshold{};
    std::array<int32_t, 8> rise{};
    std::vector<int32_t> error;  // a guard cell at each end
    std::vector<int32_t> nextError;
    std::vector<int32_t> value;
    std::vector<uint8_t> levels;
    std::vector<uint8_t> bytes;
    bool hasData = false;
  };

  void separateColours(const uint8_t* rgb) {
    const bool greyToBlack = hasBlack_ && hasColour_;
    const bool blackAlone = hasBlack_ && !hasColour_;
    for (int32_t x = 0; x < width_; ++x) {
      const uint8_t* px = rgb + static_cast<size_t>(x) * 3;
      std::array<int32_t, 4> ink = {(255 - px[0]) * 16, (255 - px[1]) * 16, (255 - px[2]) * 16, 0};
      if (greyToBlack) {
        ink[3] = std::min(ink[0], std::min(ink[1], ink[2]));
        for (size_t i = 0; i < 3; ++i) ink[i] -= ink[3];
      } else if (blackAlone) {
        ink[3] = kFullInk - (299 * px[0] + 587 * px[1] + 114 * px[2] + 31) * 2 / 125;
      }
      for (Plane& plane : planes_) {
        if (plane.printed) plane.value[static_cast<size_t>(x)] = ink[static_cast<size_t>(plane.ink)];
      }
    }
  }

  void halftone(Plane& plane) {
    const int32_t step = reverse_ ? -1 : 1;
    const int32_t start = reverse_ ? width_ - 1 : 0;
    const int32_t* error = plane.error.data() + 1;
    int32_t* next = plane.nextError.data() + 1;
    int32_t carried = 0;
    int32_t behind = 0;
    int32_t below = 0;
    uint8_t any = 0;
    for (int32_t n = 0, x = start; n < width_; ++n, x += step) {
      const int32_t wanted = plane.value[static_cast<size_t>(x)] + error[x] + carried;
      int32_t level = 0;
      int32_t ink = 0;
      for (size_t t = 0; t < 8; ++t) {
        if (2 * wanted > plane.threshold[t]) {
          ++level;
          ink += plane.rise[t];
        }
      }
      const int32_t e = wanted - ink;
      carried = (e * 7) >> 4;
      next[x - step] = behind + ((e * 3) >> 4);
      behind = below + ((e * 5) >> 4);
      below = e >> 4;
      plane.levels[static_cast<size_t>(x)] = static_cast<uint8_t>(level);
      any = static_cast<uint8_t>(any | level);
    }
    const int32_t last = start + (width_ - 1) * step;
    next[last] = behind;
    next[last + step] = below;
    plane.hasData = any != 0;
    std::swap(plane.error, plane.nextError);
    std::fill(plane.bytes.begin(), plane.bytes.end(), uint8_t{0});
    if (!plane.hasData) return;
    const int32_t perByte = 8 / plane.bits;
    for (int32_t x = 0; x < width_; ++x) {
      const int32_t column = left_ + x;
      const int32_t shift = 8 - plane.bits * (column % perByte + 1);
      plane.bytes[static_cast<size_t>(column / perByte)] |=
          static_cast<uint8_t>(plane.levels[static_cast<size_t>(x)] << shift);
    }
  }

  int32_t left_;
  int32_t width_;
  bool hasBlack_ = false;
  bool hasColour_ = false;
  bool reverse_ = false;
  std::array<Plane, host::kPlaneCount> planes_;
};

// Kinds of picture row.
enum class Rows { Random, Grey, Saturated, Ramp, White, NearWhite, Black, Speckled };

// A row of `width` pixels of a kind; `row` varies it down the picture.
std::vector<uint8_t> makeRow(Rows kind, int32_t width, int32_t row, std::mt19937& random) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  std::uniform_int_distribution<int32_t> byte(0, 255);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* px = rgb.data() + static_cast<size_t>(x) * 3;
    switch (kind) {
      case Rows::Random:
        for (size_t i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(byte(random));
        break;
      case Rows::Grey:
        std::memset(px, (row * 37) & 255, 3);
        break;
      case Rows::Saturated: {
        // Runs of the primaries and secondaries, one channel full, one empty.
        const int32_t colour = (x / 5 + row) % 6;
        px[0] = static_cast<uint8_t>(colour < 2 || colour == 5 ? 255 : 0);
        px[1] = static_cast<uint8_t>(colour >= 1 && colour < 4 ? 255 : 0);
        px[2] = static_cast<uint8_t>(colour >= 3 ? 255 : 0);
        break;
      }
      case Rows::Ramp:
        px[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
        px[1] = static_cast<uint8_t>(255 - x * 255 / std::max(1, width - 1));
        px[2] = static_cast<uint8_t>((x + row * 11) & 255);
        break;
      case Rows::White:
        std::memset(px, 255, 3);
        break;
      case Rows::NearWhite:
        for (size_t i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(250 + byte(random) % 6);
        break;
      case Rows::Black:
        std::memset(px, 0, 3);
        break;
      case Rows::Speckled:
        // Mostly white with scattered dark pixels: errors far from zero left
        // in white surroundings.
        for (size_t i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(byte(random) < 8 ? byte(random) / 4 : 255);
        break;
    }
  }
  return rgb;
}

// The kinds of a picture's rows in runs: colour and tones, then long white
// stretches in which the left errors drift, then ink again.
Rows kindOfRow(int32_t row) {
  constexpr Rows kRuns[] = {Rows::Random, Rows::Grey, Rows::Saturated, Rows::Ramp, Rows::White, Rows::White,
                            Rows::NearWhite, Rows::Black, Rows::Speckled, Rows::White, Rows::Random, Rows::Ramp};
  return kRuns[static_cast<size_t>(row / 6) % std::size(kRuns)];
}

struct Shape {
  int32_t left;
  int32_t width;
  int32_t rows;
};

TEST(Halftoning, BytesOfEveryModeMatchThePlainHalftoner) {
  const Shape shapes[] = {{0, 1, 160}, {0, 7, 160}, {3, 7, 160}, {5, 66, 160}, {0, 0, 4}, {0, 4961, 30}, {13, 601, 72}};
  const host::InkOrder otherInks = {host::Ink::Yellow, host::Ink::Cyan, host::Ink::Magenta};
  for (const int32_t mode : kModes) {
    for (const Shape& shape : shapes) {
      for (const host::InkOrder& inks : {host::kDefaultInks, otherInks}) {
        for (const bool parted : {true, false}) {
          if (inks != host::kDefaultInks && shape.width != 66) continue;
          SCOPED_TRACE("mode " + std::to_string(mode) + " left " + std::to_string(shape.left) + " width " +
                       std::to_string(shape.width) + " inks " + host::inkLetters(inks) + (parted ? " in parts" : ""));
          host::SeparatorOptions options;
          options.parted = parted;
          host::Separator separator(mode, inks, shape.left, shape.width, options);
          ReferenceSeparator reference(mode, inks, shape.left, shape.width);
          std::mt19937 random(static_cast<uint32_t>(mode * 1000 + shape.width));
          int32_t mismatches = 0;
          for (int32_t row = 0; row < shape.rows && mismatches < 3; ++row) {
            const std::vector<uint8_t> rgb = makeRow(kindOfRow(row), shape.width, row, random);
            separator.separate(rgb.data());
            reference.separate(rgb.data());
            for (int32_t p = 0; p < host::kPlaneCount; ++p) {
              const std::span<const uint8_t> got = separator.planeBytes(p);
              const std::span<const uint8_t> want = reference.planeBytes(p);
              const bool same = separator.planeHasData(p) == reference.planeHasData(p) &&
                                std::equal(got.begin(), got.end(), want.begin(), want.end());
              EXPECT_TRUE(same) << "row " << row << " plane " << p;
              mismatches += same ? 0 : 1;
            }
          }
          EXPECT_EQ(separator.lineWidth(), shape.left + shape.width);
        }
      }
    }
  }
}

// Rows diffused in parts give the bytes of rows diffused whole, whatever the
// parts' guesses: none at all (every part but the row's first is made again,
// through the rows' flat stretches to its end), short and long warm-ups; at
// every left offset within a word and widths on both sides of the parts'
// words, rows so narrow that whole parts lie off them included; the
// separation made in the caller's rows as another thread would, and with
// the processor's 256-bit registers and without.
TEST(Halftoning, PartsSideBySideGiveTheBytesOfWholeRows) {
  const Shape shapes[] = {{0, 2, 40},   {7, 3, 40},   {1, 31, 40},   {6, 33, 40},  {2, 64, 40},
                          {5, 127, 40}, {3, 130, 40}, {0, 1249, 30}, {4, 2480, 24}};
  const int32_t warmUps[] = {0, 1, 32, 5000};
  for (const bool wide : {true, false}) {
    host::allowWideVectors(wide);
    for (const int32_t mode : kModes) {
      for (const Shape& shape : shapes) {
        for (const int32_t warmUp : warmUps) {
          SCOPED_TRACE("mode " + std::to_string(mode) + " left " + std::to_string(shape.left) + " width " +
                       std::to_string(shape.width) + " warm-up " + std::to_string(warmUp) +
                       (wide ? "" : " in 128-bit registers"));
          host::SeparatorOptions inParts;
          inParts.warmUp = warmUp;
          host::SeparatorOptions whole;
          whole.parted = false;
          host::Separator parted(mode, host::kDefaultInks, shape.left, shape.width, inParts);
          host::Separator plain(mode, host::kDefaultInks, shape.left, shape.width, whole);
          host::InkRow ink;
          std::mt19937 random(static_cast<uint32_t>(mode * 7919 + shape.width * 31 + warmUp));
          int32_t mismatches = 0;
          for (int32_t row = 0; row < shape.rows && mismatches < 3; ++row) {
            const std::vector<uint8_t> rgb = makeRow(kindOfRow(row * 3), shape.width, row, random);
            parted.separateInto(rgb.data(), ink);
            parted.halftone(ink);
            plain.separate(rgb.data());
            for (int32_t p = 0; p < host::kPlaneCount; ++p) {
              const std::span<const uint8_t> got = parted.planeBytes(p);
              const std::span<const uint8_t> want = plain.planeBytes(p);
              const bool same = parted.planeHasData(p) == plain.planeHasData(p) &&
                                std::equal(got.begin(), got.end(), want.begin(), want.end());
              EXPECT_TRUE(same) << "row " << row << " plane " << p;
              mismatches += same ? 0 : 1;
            }
          }
        }
      }
    }
  }
  host::allowWideVectors(true);
}

// Rows diffused in segments side by side give the bytes of rows diffused in
// one segment: taken in turn, each from the error the one before it carries
// out, and taken as threads of their own may take them, every segment's
// guesses made before any is settled and each ended only once all are
// settled; at left offsets within a word, rows too narrow for as many
// segments as asked, and a guess of no carried error into every segment
// but the row's first (as that one holds where the row starts, the first
// segment on rows to the right and the last on rows to the left).
TEST(Halftoning, SegmentsSideBySideGiveTheBytesOfOneSegment) {
  struct Case {
    Shape shape;
    int32_t segments;
    int32_t made;  // the segments made of the row
  };
  const Case cases[] = {{{0, 5, 20}, 3, 1},     {{3, 70, 40}, 2, 2},     {{5, 129, 40}, 3, 3},
                        {{1, 700, 36}, 7, 7},   {{6, 1249, 30}, 2, 2},   {{0, 4961, 12}, 3, 3},
                        {{7, 40, 24}, 5, 2},    {{2, 300, 30}, 4, 4}};
  for (const int32_t mode : kModes) {
    for (const Case& c : cases) {
      for (const bool asThreads : {false, true}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " left " + std::to_string(c.shape.left) + " width " +
                     std::to_string(c.shape.width) + " segments " + std::to_string(c.segments) +
                     (asThreads ? " as threads take them" : " in turn"));
        host::SeparatorOptions options;
        options.segments = c.segments;
        host::Separator segmented(mode, host::kDefaultInks, c.shape.left, c.shape.width, options);
        host::Separator whole(mode, host::kDefaultInks, c.shape.left, c.shape.width);
        const int32_t count = segmented.segmentCount();
        ASSERT_EQ(whole.segmentCount(), 1);
        // A single plane's parts are four times as many, so that its rows take
        // fewer segments.
        if (host::printedPlaneCount(mode) > 1) {
          EXPECT_EQ(count, c.made);
        } else {
          EXPECT_LE(count, c.made);
        }
        host::InkRow ink;
        host::LevelRow levels;
        std::vector<host::Separator::SegmentEdges> edges(static_cast<size_t>(count));
        std::array<std::vector<uint8_t>, host::kPlaneCount> lines;
        std::array<uint8_t*, host::kPlaneCount> at{};
        for (size_t p = 0; p < lines.size(); ++p) {
          lines[p].assign(segmented.lineBuffer(static_cast<int32_t>(p)) + 1, 0xA5);
          at[p] = lines[p].data();
        }
        std::array<bool, host::kPlaneCount> hasData{};
        std::mt19937 random(static_cast<uint32_t>(mode * 131 + c.shape.width * 7 + c.segments));
        int32_t mismatches = 0;
        for (int32_t row = 0; row < c.shape.rows && mismatches < 3; ++row) {
          const std::vector<uint8_t> rgb = makeRow(kindOfRow(row * 5 + 1), c.shape.width, row, random);
          segmented.separateInto(rgb.data(), ink);
          if (asThreads) {
            segmented.sizeLevels(levels);
            int32_t first = 0;
            for (int32_t k = count - 1; k >= 0; --k) {
              segmented.guessSegment(k, ink);
              if (segmented.holdsStart(k)) first = k;
            }
            ASSERT_TRUE(first == 0 || first == count - 1);
            const int32_t next = first == 0 ? 1 : -1;
            for (int32_t n = 0, k = first; n < count; ++n, k += next) {
              segmented.settleSegment(k, ink, n == 0 ? nullptr : &edges[static_cast<size_t>(k - next)],
                                      edges[static_cast<size_t>(k)]);
            }
            for (int32_t k = 0; k < count; ++k) {
              segmented.endSegment(k, k == 0 ? nullptr : &edges[static_cast<size_t>(k - 1)],
                                   k == count - 1 ? nullptr : &edges[static_cast<size_t>(k + 1)], &levels);
            }
            segmented.packInto(levels, at, hasData);
          } else {
            segmented.halftoneInto(ink, at, hasData);
          }
          whole.separate(rgb.data());
          for (int32_t p = 0; p < host::kPlaneCount; ++p) {
            const auto index = static_cast<size_t>(p);
            const std::span<const uint8_t> want = whole.planeBytes(p);
            const bool same = hasData[index] == whole.planeHasData(p) &&
                              (!hasData[index] || std::equal(want.begin(), want.end(), lines[index].begin())) &&
                              lines[index].back() == 0xA5;
            EXPECT_TRUE(same) << "row " << row << " plane " << p;
            mismatches += same ? 0 : 1;
          }
        }
      }
    }
  }
}

TEST(Halftoning, SeparationByShufflesMatchesOnePixelAtATime) {
  // Rows of every length around the 16 pixels a step takes, with and
  // without black, with some lanes unused.
  const int32_t widths[] = {0, 1, 15, 16, 17, 47, 4961};
  const int32_t used[][4] = {{-1, -1, -1, -1}, {-1, -1, -1, 0}, {0, -1, 0, -1}};
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> byte(0, 255);
  for (const int32_t width : widths) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
    for (uint8_t& b : rgb) b = static_cast<uint8_t>(byte(random));
    for (const bool greyToBlack : {true, false}) {
      for (const auto& lanes : used) {
        SCOPED_TRACE("width " + std::to_string(width) + (greyToBlack ? " grey to black" : ""));
        std::vector<int32_t> one(static_cast<size_t>(width) * 4, -7);
        std::vector<int32_t> wide(static_cast<size_t>(width) * 4, -7);
        host::separateLanes(rgb.data(), width, greyToBlack, lanes, one.data());
        if (!host::separateLanesWide(rgb.data(), width, greyToBlack, lanes, wide.data())) {
          GTEST_SKIP() << "no byte shuffles on this processor";
        }
        EXPECT_EQ(wide, one);
        // As bytes, a pixel's four 5 bytes apart: the others stay.
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * 5, 0xA5);
        std::vector<uint8_t> wideBytes(bytes);
        host::separateBytes(rgb.data(), width, greyToBlack, lanes, bytes.data(), 5);
        ASSERT_TRUE(host::separateBytesWide(rgb.data(), width, greyToBlack, lanes, wideBytes.data(), 5));
        EXPECT_EQ(wideBytes, bytes);
        for (int32_t x = 0; x < width; ++x) {
          for (size_t l = 0; l < 4; ++l) {
            ASSERT_EQ(bytes[5 * static_cast<size_t>(x) + l] * 16, one[4 * static_cast<size_t>(x) + l]) << x;
          }
          ASSERT_EQ(bytes[5 * static_cast<size_t>(x) + 4], 0xA5);
        }
      }
    }
  }
}

// Black alone 16 pixels at a time is the luminance pixel by pixel: every red
// and green with blues from both ends and the middle, at a stride.
TEST(Halftoning, LuminanceBySixteensMatchesOnePixelAtATime) {
  std::vector<uint8_t> rgb;
  for (const int32_t blue : {0, 1, 2, 127, 128, 253, 254, 255}) {
    for (int32_t red = 0; red < 256; ++red) {
      for (int32_t green = 0; green < 256; ++green) {
        rgb.insert(rgb.end(), {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)});
      }
    }
  }
  const auto width = static_cast<int32_t>(rgb.size() / 3) - 5;  // not a whole number of sixteens
  std::vector<int16_t> one(static_cast<size_t>(width) * 3, -7);
  std::vector<int16_t> sixteens(one);
  host::separateLuminance(rgb.data(), width, one.data(), 3);
  if (!host::separateLuminanceWide(rgb.data(), width, sixteens.data(), 3)) {
    GTEST_SKIP() << "no byte shuffles on this processor";
  }
  EXPECT_EQ(sixteens, one);
  EXPECT_EQ(one[0], kFullInk);  // black
  EXPECT_EQ(one[1], -7);
}

// The level of pixel x of a packed plane.
int32_t levelAt(std::span<const uint8_t> bytes, int32_t bits, int32_t column) {
  const int32_t perByte = 8 / bits;
  const int32_t shift = 8 - bits * (column % perByte + 1);
  return (bytes[static_cast<size_t>(column / perByte)] >> shift) & ((1 << bits) - 1);
}

TEST(Halftoning, FlatRowsGiveTheirInkOnAverage) {
  // A flat row set's mean ink, as a fraction of full ink, over its pixels.
  struct Case {
    int32_t mode;
    uint8_t rgb[3];
    int32_t plane;
    double fraction;
  };
  // Grey 128 is 2032 of 4080 in black alone; 127 of 255 cyan is as much.
  const Case cases[] = {
      {11, {128, 128, 128}, host::kBlackPlane, 2032.0 / 4080},  // 1 bit
      {0, {128, 255, 255}, 0, 2032.0 / 4080},                   // 1 bit, colour
      {0, {200, 200, 200}, host::kBlackPlane, 55.0 / 255},      // grey to black
      {2, {255, 64, 255}, 1, 191.0 / 255},                      // 3 levels
      {4, {255, 255, 100}, 2, 155.0 / 255},                     // 9 unequal levels
      {10, {128, 255, 255}, 4, 2032.0 / 4080},                  // 9 equal levels
      {7, {30, 255, 255}, 0, 225.0 / 255},                      // 4 levels
  };
  constexpr int32_t kWidth = 301;
  constexpr int32_t kRows = 120;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " plane " + std::to_string(c.plane));
    const host::ModeFacts& facts = host::modeFacts(c.mode);
    const host::LevelSet& levels = *facts.levels[static_cast<size_t>(c.plane)];
    const int32_t bits = facts.planeBits[static_cast<size_t>(c.plane)];
    host::Separator separator(c.mode, host::kDefaultInks, 0, kWidth);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    for (int32_t x = 0; x < kWidth; ++x) std::memcpy(rgb.data() + static_cast<size_t>(x) * 3, c.rgb, 3);
    double ink = 0;
    for (int32_t row = 0; row < kRows; ++row) {
      separator.separate(rgb.data());
      for (int32_t x = 0; x < kWidth; ++x) {
        const int32_t level = levelAt(separator.planeBytes(c.plane), bits, x);
        ASSERT_LT(level, levels.count);
        ink += host::levelInk(levels.drops[static_cast<size_t>(level)]);
      }
    }
    const double fraction = ink / host::levelInk(levels.drops[levels.count - 1u]) / (kWidth * kRows);
    EXPECT_NEAR(fraction, c.fraction, 0.01);
  }
}

TEST(Halftoning, WhitePrintsNothingAndFullInkTheTopLevel) {
  constexpr int32_t kLeft = 3;
  constexpr int32_t kWidth = 37;
  enum class Flat { White, Black, Cyan };
  for (const int32_t mode : kModes) {
    const host::ModeFacts& facts = host::modeFacts(mode);
    const bool hasBlack = facts.planeBits[host::kBlackPlane] != 0;
    const bool hasColour = host::printedPlaneCount(mode) > 1;
    for (const Flat flat : {Flat::White, Flat::Black, Flat::Cyan}) {
      // Black is all black ink where there is a black plane; cyan is cyan
      // ink alone, and is left out of black alone, where it is a grey.
      if (flat == Flat::Cyan && !hasColour) continue;
      SCOPED_TRACE("mode " + std::to_string(mode) + " flat " + std::to_string(static_cast<int32_t>(flat)));
      const uint8_t colour[3] = {flat == Flat::White ? uint8_t{255} : uint8_t{0},
                                 flat == Flat::Black ? uint8_t{0} : uint8_t{255},
                                 flat == Flat::Black ? uint8_t{0} : uint8_t{255}};
      host::Separator separator(mode, host::kDefaultInks, kLeft, kWidth);
      std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
      for (int32_t x = 0; x < kWidth; ++x) std::memcpy(rgb.data() + static_cast<size_t>(x) * 3, colour, 3);
      for (int32_t row = 0; row < 4; ++row) {
        separator.separate(rgb.data());
        for (int32_t p = 0; p < host::kPlaneCount; ++p) {
          const auto index = static_cast<size_t>(p);
          if (facts.planeBits[index] == 0) continue;
          const bool cyanPlane = p == 0 || p == 4;
          const bool full = (flat == Flat::Black && (!hasBlack || p == host::kBlackPlane)) ||
                            (flat == Flat::Cyan && cyanPlane);
          const int32_t top = full ? facts.levels[index]->count - 1 : 0;
          EXPECT_EQ(separator.planeHasData(p), full) << "row " << row << " plane " << p;
          const int32_t bits = facts.planeBits[index];
          const std::span<const uint8_t> bytes = separator.planeBytes(p);
          ASSERT_EQ(bytes.size(), static_cast<size_t>(((kLeft + kWidth) * bits + 7) / 8));
          for (int32_t column = 0; column < kLeft + kWidth; ++column) {
            ASSERT_EQ(levelAt(bytes, bits, column), column < kLeft ? 0 : top)
                << "row " << row << " plane " << p << " column " << column;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace inkweave
