// A page's rows made by threads side by side (rows read and separated by
// several threads, diffused in turn by one or by several a segment of each
// row apiece, and packed by several, each its share of the rows) print the
// bytes of rows made in turn and diffused whole, in every print mode, for
// pictures of random pixels of odd sizes at odd places on the page, one of
// them taller than the rings of rows, read by copies of the source or by
// one reader in turn. The
// ThreadSanitizer build runs it too: the threads share the separator, the
// rings of rows and the picture's copies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "image.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "page_printer.h"
#include "picture_source.h"
#include "placement.h"
#include "support/rows_in_turn.h"

namespace inkweave {
namespace {

class KeptStream : public host::ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override { this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end()); }
  std::vector<uint8_t> bytes;
};

// A request for each print mode, on a 3.5 x 5 inch paper.
struct ModeRequest {
  int32_t mode;
  host::JobRequest request;
};
const ModeRequest kModeRequests[] = {
    {0, {0, 20, 50, false, false}},  {1, {0, 15, 50, false, false}},  {2, {0, 10, 50, false, false}},
    {3, {1, 15, 50, false, false}},  {4, {0, 5, 50, false, false}},   {5, {29, 15, 50, false, false}},
    {6, {18, 10, 50, false, false}}, {7, {1, 5, 50, false, false}},   {8, {0, 5, 50, true, false}},
    {9, {15, 5, 50, false, false}},  {10, {26, 0, 50, false, false}}, {11, {0, 20, 50, false, true}},
    {12, {0, 10, 50, false, true}},  {13, {0, 5, 50, false, true}},   {15, {0, 10, 50, true, false}},
};

// An image of random pixels, with runs of flat colour where the halftoner's
// guesses are least often right.
host::Image randomImage(int32_t width, int32_t height, uint32_t seed) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    const bool flat = y % 5 == 2;
    const uint8_t grey = static_cast<uint8_t>(random());
    for (size_t i = 0; i < static_cast<size_t>(width) * 3; ++i) {
      image.rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3 + i] = flat ? grey : static_cast<uint8_t>(random());
    }
  }
  return image;
}

// The stream of one page of the picture (none: a blank page).
std::vector<uint8_t> printed(const host::JobRequest& request, const host::Placement& place, host::RowSource* source,
                             bool pipelined, int32_t threads, bool parted, int32_t diffusionThreads = 0) {
  KeptStream sink;
  host::PrinterJob job(request, sink);
  host::PageOptions options;
  options.pipelined = pipelined;
  options.threads = threads;
  options.partedHalftoning = parted;
  options.diffusionThreads = diffusionThreads;
  EXPECT_TRUE(host::printPage(job, *host::printFacts(request), place, source, options));
  return sink.bytes;
}

TEST(JobDriverThreads, RowsOfEveryModeAreTheRowsMadeInTurn) {
  struct Picture {
    int32_t width;
    int32_t height;
    host::Anchor anchor;
  };
  const Picture pictures[] = {{333, 41, host::Anchor::Centre},
                              {7, 23, host::Anchor::BottomRight},
                              {1203, 13, host::Anchor::TopLeft},
                              {45, 900, host::Anchor::TopLeft}};
  for (const ModeRequest& mode : kModeRequests) {
    const host::PrintFacts facts = *host::printFacts(mode.request);
    ASSERT_EQ(facts.mode, mode.mode);
    const host::PrintableArea area = host::printableArea(facts, mode.request.paperSize, mode.request.borderless);
    for (const Picture& picture : pictures) {
      SCOPED_TRACE("mode " + std::to_string(mode.mode) + " picture " + std::to_string(picture.width) + " x " +
                   std::to_string(picture.height));
      const host::Image image =
          randomImage(picture.width, picture.height, static_cast<uint32_t>(mode.mode * 100 + picture.width));
      host::PlacementRequest none;
      none.fit = host::Fit::None;
      none.anchor = picture.anchor;
      const host::Placement place = host::placePicture(picture.width, picture.height, area, facts, none);
      host::ScaledImage rows(image, place.width, place.height);
      const std::vector<uint8_t> inTurn = printed(mode.request, place, &rows, false, 0, false);
      ASSERT_GT(inTurn.size(), printed(mode.request, place, nullptr, false, 0, false).size());
      // Threads, of them those that diffuse (0: as many as they allow), and
      // whether one reader reads the source.
      struct Arrangement {
        int32_t threads;
        int32_t diffusing;
        bool oneReader;
      };
      const Arrangement arrangements[] = {{2, 0, false}, {3, 0, false}, {4, 0, false}, {6, 0, false},
                                          {3, 2, false}, {5, 3, false}, {6, 4, false}, {9, 1, false},
                                          {3, 1, true},  {5, 0, true},  {8, 1, true},  {9, 3, true}};
      test::RowsInTurn reader(rows);
      for (size_t a = 0; a < std::size(arrangements); ++a) {
#ifndef INKWEAVE_LONG_TESTS
        // A quarter of the arrangements for each mode and picture, turning
        // with both: each picture meets every arrangement over four modes,
        // and each mode over the four pictures. The long sweep takes them all.
        if ((a + static_cast<size_t>(mode.mode) + 3 * static_cast<size_t>(&picture - pictures)) % 4 != 0) continue;
#endif
        const Arrangement& arrangement = arrangements[a];
        host::RowSource& source = arrangement.oneReader ? static_cast<host::RowSource&>(reader) : rows;
        EXPECT_TRUE(printed(mode.request, place, &source, true, arrangement.threads, true, arrangement.diffusing) ==
                    inTurn)
            << arrangement.threads << " threads, " << arrangement.diffusing << " diffusing"
            << (arrangement.oneReader ? ", one reader" : "");
      }
    }
  }
}

}  // namespace
}  // namespace inkweave
