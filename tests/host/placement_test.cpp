// Placing a picture on the printable area: the area's size per paper and
// mode, fitting and turning, the user's own sizes and positions, and the part
// that is cut off; and the rows of the placed picture, read by copies of the
// source as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host_error.h"
#include "mode_facts.h"
#include "paper_sizes.h"
#include "picture_source.h"
#include "placement.h"
#include "sample_page.h"

namespace inkweave {
namespace {

using host::Anchor;
using host::Fit;
using host::PlacementRequest;
using host::PrintFacts;
using host::Rotation;

PrintFacts factsOf(int16_t media, int16_t quality, bool borderless = false) {
  const std::optional<PrintFacts> facts = host::printFacts({media, quality, 3, borderless, false});
  EXPECT_TRUE(facts.has_value());
  return *facts;
}

TEST(PicturePlacement, FittedPicturesFillEveryPaperWithinTheLine) {
  // 600 dpi with lines of 6144 pixels, 300 dpi doubled to 600 with lines of
  // 3072, 300 dpi with 1/300-inch columns.
  const PrintFacts settings[] = {factsOf(0, 10), factsOf(0, 15), factsOf(0, 20), factsOf(0, 10, true)};
  for (const PrintFacts& facts : settings) {
    for (const host::PaperSize& paper : host::kPaperSizes) {
      for (const auto& [w, h] : {std::pair{640, 480}, std::pair{480, 640}, std::pair{500, 500}}) {
        SCOPED_TRACE(std::string(paper.name) + " mode " + std::to_string(facts.mode) + " picture " +
                     std::to_string(w) + "x" + std::to_string(h));
        const host::PrintableArea area = host::printableArea(facts, paper.code, false);
        EXPECT_LE(area.width, facts.maxLinePixels);
        EXPECT_EQ(area.width, std::min(area.paperWidth, facts.maxLinePixels));
        EXPECT_EQ(area.height, area.paperHeight);
        const host::Placement place = host::placePicture(w, h, area, facts, PlacementRequest{});
        EXPECT_FALSE(place.clipped());
        EXPECT_TRUE(std::abs(place.width - area.width) <= 1 || std::abs(place.height - area.height) <= 1);
        // Centred, and turned only when it lies the other way from the area.
        EXPECT_LE(std::abs(2 * place.left + place.width - area.width), 1);
        EXPECT_LE(std::abs(2 * place.top + place.height - area.height), 1);
        const bool pictureWide = w > h;
        const bool areaWide = area.width > area.height;
        const bool turned = place.rotation == Rotation::Quarter;
        EXPECT_EQ(turned, w != h && pictureWide != areaWide);
        if (!turned) {
          EXPECT_EQ(place.rotation, Rotation::None);
        }
      }
    }
  }
}

TEST(PicturePlacement, TheUsersSizesAndPositions) {
  const PrintFacts facts = factsOf(0, 10);  // 600 dpi
  const host::PrintableArea area = host::printableArea(facts, 3, false);  // A4: 4961 x 7016
  struct Case {
    const char* name;
    PlacementRequest request;
    int32_t width, height, left, top;
  };
  auto request = [](Fit fit, Rotation rotation, Anchor anchor) {
    PlacementRequest r;
    r.fit = fit;
    r.rotation = rotation;
    r.anchor = anchor;
    return r;
  };
  PlacementRequest box = request(Fit::Box, Rotation::Auto, Anchor::Default);
  box.boxWidth = 1000;
  box.boxHeight = 1000;
  PlacementRequest half = request(Fit::Scale, Rotation::None, Anchor::BottomRight);
  half.scalePercent = 50;
  PlacementRequest dpi = request(Fit::Dpi, Rotation::Half, Anchor::Offset);
  dpi.pictureDpi = 150;
  dpi.offsetXmm = 25.4;
  dpi.offsetYmm = -12.7;
  const Case cases[] = {
      // One pixel per pixel starts at the top left and is never turned.
      {"none", request(Fit::None, Rotation::Auto, Anchor::Default), 800, 600, 0, 0},
      {"none centred", request(Fit::None, Rotation::Auto, Anchor::Centre), 800, 600, 2080, 3208},
      {"none turned", request(Fit::None, Rotation::ThreeQuarters, Anchor::TopRight), 600, 800, 4361, 0},
      {"box", box, 1000, 750, 1980, 3133},
      // Half the fitted size (4961 x 3721) in the bottom right corner.
      {"scale", half, 2481, 1861, 2480, 5155},
      // 150 dpi pictures print four host pixels a pixel; an inch right and
      // half an inch above the area.
      {"dpi", dpi, 3200, 2400, 600, -300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::Placement place = host::placePicture(800, 600, area, facts, c.request);
    EXPECT_EQ(place.width, c.width);
    EXPECT_EQ(place.height, c.height);
    EXPECT_EQ(place.left, c.left);
    EXPECT_EQ(place.top, c.top);
  }
}

TEST(PicturePlacement, ThePartOffTheAreaIsCutOffAndSaidSo) {
  const PrintFacts facts = factsOf(0, 10);
  const host::PrintableArea area = host::printableArea(facts, 3, false);  // 4961 x 7016
  PlacementRequest request;
  request.fit = Fit::Dpi;
  request.pictureDpi = 600;
  request.anchor = Anchor::Offset;
  request.offsetXmm = -25.4;  // 600 pixels off the left
  request.offsetYmm = 254;    // 6000 lines down
  const host::Placement place = host::placePicture(1200, 2000, area, facts, request);
  EXPECT_TRUE(place.clipped());
  EXPECT_EQ(place.visibleLeft, 0);
  EXPECT_EQ(place.visibleWidth, 600);
  EXPECT_EQ(place.visibleTop, 6000);
  EXPECT_EQ(place.visibleHeight, 1016);
  EXPECT_EQ(host::clipDescription(place, facts),
            "the picture is 1200 x 2000 host pixels and the printable area 4961 x 7016; 1.00 in at the left, "
            "1.64 in at the bottom of it are cut off");

  request.offsetYmm = 400;  // below the paper
  const host::Placement gone = host::placePicture(1200, 2000, area, facts, request);
  EXPECT_EQ(gone.visibleHeight, 0);
  EXPECT_EQ(host::clipDescription(gone, facts), "the picture lies wholly outside the printable area");
  EXPECT_EQ(host::clipDescription(host::placePicture(10, 10, area, facts, PlacementRequest{}), facts), "");
}

TEST(PicturePlacement, SizesThatCannotBeMadeAreRefused) {
  const PrintFacts facts = factsOf(0, 10);
  const host::PrintableArea area = host::printableArea(facts, 3, false);
  PlacementRequest zeroScale;
  zeroScale.fit = Fit::Scale;
  zeroScale.scalePercent = 0;
  PlacementRequest tinyDpi;
  tinyDpi.fit = Fit::Dpi;
  tinyDpi.pictureDpi = 1;  // 6000 pixels become 3.6 million
  PlacementRequest emptyBox;
  emptyBox.fit = Fit::Box;
  for (const PlacementRequest& request : {zeroScale, tinyDpi, emptyBox}) {
    try {
      host::placePicture(6000, 4000, area, facts, request);
      ADD_FAILURE() << "placed";
    } catch (const host::HostError& error) {
      EXPECT_EQ(error.failure(), host::Failure::Settings);
    }
  }
}

}  // namespace
}  // namespace inkweave

namespace inkweave {
namespace {

// A 3 x 2 image turned each way and read back at its own size: the pixel
// that lands at each place, as its number in the image (row * 3 + column).
TEST(TurnImage, TurnsTheImageClockwise) {
  host::Image image;
  image.width = 3;
  image.height = 2;
  image.rgb.resize(18);
  for (uint8_t i = 0; i < 6; ++i) {
    image.rgb[3u * i] = i;
    image.rgb[3u * i + 1] = static_cast<uint8_t>(10 * i);
    image.rgb[3u * i + 2] = 7;
  }
  struct Case {
    Rotation rotation;
    int32_t width, height;
    std::vector<uint8_t> pixels;  // row by row
  };
  const Case cases[] = {
      {Rotation::None, 3, 2, {0, 1, 2, 3, 4, 5}},
      {Rotation::Quarter, 2, 3, {3, 0, 4, 1, 5, 2}},
      {Rotation::Half, 3, 2, {5, 4, 3, 2, 1, 0}},
      {Rotation::ThreeQuarters, 2, 3, {2, 5, 1, 4, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    const host::Image turned = host::turnImage(image, c.rotation);
    ASSERT_EQ(turned.width, c.width);
    ASSERT_EQ(turned.height, c.height);
    host::ScaledImage scaled(turned, c.width, c.height);
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < c.height; ++y) {
      std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * 3);
      scaled.row(y, 0, c.width, rgb.data());
      for (int32_t x = 0; x < c.width; ++x) {
        EXPECT_EQ(rgb[static_cast<size_t>(x) * 3 + 1], 10 * rgb[static_cast<size_t>(x) * 3]);
        got.push_back(rgb[static_cast<size_t>(x) * 3]);
      }
    }
    EXPECT_EQ(got, c.pixels);
    // A window of a row is the same pixels as the whole row.
    uint8_t one[3];
    scaled.row(c.height - 1, c.width - 1, 1, one);
    EXPECT_EQ(one[0], c.pixels.back());
  }
}

// A copy of a row source reads the rows the source reads, in any order and
// in parts, for threads that read rows side by side: a scaled image and the
// sample page (with its cache of ramp rows, which the copy keeps for itself).
TEST(RowSources, CopiesReadTheRowsOfTheSource) {
  host::Image image;
  image.width = 37;
  image.height = 23;
  std::mt19937 random(5);
  image.rgb.resize(static_cast<size_t>(image.width * image.height) * 3);
  for (uint8_t& byte : image.rgb) byte = static_cast<uint8_t>(random());
  host::ScaledImage scaled(image, 101, 57);
  host::SamplePage sample(641, 900);
  for (host::RowSource* source : std::initializer_list<host::RowSource*>{&scaled, &sample}) {
    const std::unique_ptr<host::RowSource> copy = source->copy();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->width(), source->width());
    ASSERT_EQ(copy->height(), source->height());
    const int32_t width = source->width();
    std::vector<uint8_t> whole(static_cast<size_t>(width) * 3);
    std::vector<uint8_t> again(whole.size());
    for (int32_t y = source->height() - 1; y >= 0; y -= 7) {
      source->row(y, 0, width, whole.data());
      copy->row(y, 0, width, again.data());
      ASSERT_EQ(again, whole) << "row " << y;
      const int32_t x = y % (width / 2);
      std::vector<uint8_t> part(static_cast<size_t>(width - x) * 3);
      copy->row(y, x, width - x, part.data());
      ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 3 * x)) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace inkweave
