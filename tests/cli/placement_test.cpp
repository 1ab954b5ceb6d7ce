// Where the program puts a picture on the paper, read back from the stream's
// preview: black-only pages print as large as colour ones at every quality,
// landscape papers fit at the default settings, and what a picture would
// print past the paper or the line is cut off with a warning.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "paper_sizes.h"

namespace inkweave::cli_test {
namespace {

class PagePlacement : public ::testing::Test {
 protected:
  // Prints and previews at one pixel per dot; the size in dots of the
  // preview's ink, within the paper's outline where the stream tells it.
  void printAndMeasure(std::vector<std::string> args, uint32_t& width, uint32_t& height, std::string* err = nullptr,
                       const char* previewWidth = "2200") {
    args.insert(args.end(), {"-o", "page.prn"});
    const RunResult print = runCli(args, folder.path());
    ASSERT_EQ(print.status, 0) << print.err;
    if (err != nullptr) *err = print.err;
    const RunResult inspect =
        runCli({"inspect", "page.prn", "--preview", "page.png", "--preview-width", previewWidth}, folder.path());
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    ASSERT_NE(inspect.out.find("1 pixel = 1 x 1 dots"), std::string::npos) << inspect.out;
    const PixelBox ink = boxOfInk(decodePicture(readBytes(folder.file("page.png"))));
    width = static_cast<uint32_t>(ink.width());
    height = static_cast<uint32_t>(ink.height());
  }

  ScratchFolder folder;
  std::mt19937 rng{4242};
};

TEST_F(PagePlacement, BlackOnlyPrintsAsLargeAsColourAtEveryQuality) {
  writePicture(folder.file("frame.png"), framedNoise(64, 48, rng, true), Format::PngRgb);
  // 3.5 x 5 in: 2103 x 3000 dots of paper.
  for (const char* quality : {"20", "15", "10", "5"}) {
    SCOPED_TRACE(std::string("quality ") + quality);
    uint32_t colourWidth = 0, colourHeight = 0, blackWidth = 0, blackHeight = 0;
    printAndMeasure({"print", "frame.png", "-p", "3.5x5in", "-q", quality}, colourWidth, colourHeight);
    printAndMeasure({"print", "frame.png", "-p", "3.5x5in", "-q", quality, "-k"}, blackWidth, blackHeight);
    // The turned 3:4 picture fills the paper's width, to a host pixel. Down
    // the page the one-pass modes advance 319 rows after each 320-row pass,
    // so their dots span up to a row per pass less than the picture's lines.
    EXPECT_NEAR(blackWidth, 2103, 2);
    EXPECT_NEAR(blackWidth, colourWidth, 2);
    EXPECT_NEAR(blackHeight, 2804, 12);
    EXPECT_NEAR(blackHeight, colourHeight, 12);
  }
}

TEST_F(PagePlacement, LandscapePapersFitAtTheDefaultSettings) {
  // Print mode 2 at 600 dpi: the landscape papers are wider than the longest
  // line, so the printable area is 6144 columns wide and the picture is
  // fitted to that. The preview is reduced, one pixel for a few dots.
  writePicture(folder.file("frame.png"), framedNoise(64, 48, rng, false), Format::PngRgb);
  for (const char* name : {"a4-landscape", "letter-landscape"}) {
    SCOPED_TRACE(name);
    const host::PaperSize& paper = *host::paperByName(name);
    const RunResult print = runCli({"print", "frame.png", "-p", name, "-o", "page.prn"}, folder.path());
    ASSERT_EQ(print.status, 0) << print.err;
    EXPECT_EQ(print.err, "");
    const RunResult inspect = runCli({"inspect", "page.prn", "--preview", "page.png"}, folder.path());
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    const size_t at = inspect.out.find("1 pixel = ");
    ASSERT_NE(at, std::string::npos) << inspect.out;
    const int64_t scale = std::stol(inspect.out.substr(at + 10));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(readPngSize(readBytes(folder.file("page.png")), width, height));
    const int64_t areaHeight = paper.bottom - paper.top;
    EXPECT_NEAR(static_cast<double>(width * scale), 6144.0, static_cast<double>(scale));
    EXPECT_LE(static_cast<int64_t>(height) * scale, areaHeight + scale);
  }
}

TEST_F(PagePlacement, WhatLiesPastThePaperOrTheLineIsCutOffWithAWarning) {
  struct Case {
    const char* name;
    int32_t width, height;
    uint32_t maxWidth, maxHeight;  // dots of A4 in print mode 2
  };
  const Case cases[] = {
      {"tall", 80, 7500, 80, 7016},
      {"wide", 6200, 4, 4961, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePicture(folder.file("big.ppm"), framedNoise(c.width, c.height, rng, false), Format::PpmRaw);
    uint32_t width = 0, height = 0;
    std::string err;
    printAndMeasure({"print", "big.ppm", "--fit", "none"}, width, height, &err, "5000");
    EXPECT_NE(err.find("inkweave: warning: big.ppm: "), std::string::npos) << err;
    EXPECT_NE(err.find("cut off"), std::string::npos) << err;
    EXPECT_EQ(width, c.maxWidth);
    EXPECT_EQ(height, c.maxHeight);
  }
}

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
