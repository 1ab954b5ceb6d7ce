// The preview outlines the paper and the printable area of a stream that
// tells its paper: a picture printed from the area's first column and line
// lies where the outlines say, inside the paper on a page with borders, over
// its edges by the bleed on a borderless one, and the preview spans the
// outlines however small the picture.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "mode_facts.h"
#include "paper_sizes.h"
#include "placement.h"

namespace inkweave::cli_test {
namespace {

struct OutlineCase {
  const char* name;
  int16_t media;
  int16_t quality;
  const char* paper;
  bool borderless;
  bool fullArea;  // the picture fills the printable area; else 64 x 48 pixels at its corner
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

// Each paper is told by what the stream says of it: the "l" reports of
// media 0 at qualities 15 and 10, the "x" position of media 29 and 15.
const OutlineCase kOutlineCases[] = {
    {"Mode2Bordered", 0, 10, "3.5x10in", false, true},
    {"Mode15Borderless", 0, 10, "3.5x10in", true, true},
    {"Mode5Bordered", 29, 15, "3.5x5in", false, true},
    {"Mode6Borderless", 15, 10, "3.5x5in", true, true},
    {"Mode1LetterBordered", 0, 15, "letter", false, true},
    {"Mode5SmallPicture", 29, 15, "3.5x5in", false, false},
    {"Mode6BorderlessSmallPicture", 15, 10, "3.5x5in", true, false},
};

// White with a one-pixel cyan frame: the frame's dots mark the picture's
// edges, and no black (whose rows some modes place a row apart from the
// colours') prints.
Picture cyanFrame(int32_t width, int32_t height) {
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 255)};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (y != 0 && y != height - 1 && x != 0 && x != width - 1) continue;
      picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3] = 0;
    }
  }
  return picture;
}

PixelBox grown(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return PixelBox{left - 1, top - 1, right + 1, bottom + 1};
}

void expectBox(const PixelBox& actual, const PixelBox& expected, const char* what) {
  EXPECT_EQ(actual.left, expected.left) << what;
  EXPECT_EQ(actual.top, expected.top) << what;
  EXPECT_EQ(actual.right, expected.right) << what;
  EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

class PaperOutline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(PaperOutline, EnclosesThePictureWhereThePaperLies) {
  const OutlineCase& c = GetParam();
  const host::PaperSize& paper = *host::paperByName(c.paper);
  const std::optional<host::PrintFacts> facts = host::printFacts({c.media, c.quality, paper.code, c.borderless, false});
  ASSERT_TRUE(facts);
  const host::PrintableArea area = host::printableArea(*facts, paper.code, c.borderless);
  const int32_t across = host::kPrinterDpi / facts->dpiX;  // dots a host pixel
  const int32_t down = host::kPrinterDpi / facts->dpiY;    // rows a host line
  const int32_t pictureWidth = c.fullArea ? area.width : 64;
  const int32_t pictureHeight = c.fullArea ? area.height : 48;

  ScratchFolder folder;
  writePicture(folder.file("page.ppm"), cyanFrame(pictureWidth, pictureHeight), Format::PpmRaw);
  std::vector<std::string> args = {"print", "page.ppm", "--fit", "none", "-m", std::to_string(c.media), "-q",
                                   std::to_string(c.quality), "-p", c.paper, "--quiet", "-o", "page.prn"};
  if (c.borderless) args.push_back("-b");
  const RunResult print = runCli(args, folder.path());
  ASSERT_EQ(print.status, 0) << print.err;
  const RunResult inspect =
      runCli({"inspect", "page.prn", "--preview", "page.png", "--preview-width", "6000"}, folder.path());
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  ASSERT_NE(inspect.out.find("1 pixel = 1 x 1 dots\npreview paper: " + std::string(paper.name) + " outlined\n"),
            std::string::npos)
      << inspect.out;

  const DecodedPicture preview = decodePicture(readBytes(folder.file("page.png")));
  const PixelBox ink = boxOfInk(preview);
  ASSERT_GT(ink.width(), 0);
  // The frame's first column and row are the printable area's. A small
  // picture prints whole; down a whole page the last rows of the media with
  // a final edge phase are not all printed, so only the top is exact there.
  EXPECT_EQ(ink.width(), pictureWidth * across);
  if (c.fullArea) {
    EXPECT_LE(ink.height(), pictureHeight * down);
  } else {
    EXPECT_EQ(ink.height(), pictureHeight * down);
  }

  const int32_t x = ink.left, y = ink.top;
  const PixelBox areaBox = grown(x, y, x + area.width * across - 1, y + area.height * down - 1);
  const PixelBox paperBox = c.borderless ? grown(x + paper.left, y + paper.top, x + paper.right, y + paper.bottom)
                                         : grown(x, y, x + (paper.right - paper.left) - 1,
                                                 y + (paper.bottom - paper.top) - 1);
  expectBox(boxOfColour(preview, kPaperOutline), paperBox, "paper outline");
  if (c.borderless) {
    expectBox(boxOfColour(preview, kAreaOutline), areaBox, "printable area outline");
  } else {
    // The printable area is the paper, whose outline covers its own.
    EXPECT_EQ(paperBox.width(), areaBox.width());
    EXPECT_EQ(paperBox.height(), areaBox.height());
    EXPECT_LE(boxOfColour(preview, kAreaOutline).width(), 0) << "the printable area's outline shows";
  }
  // The preview is the outlines' extent: the outermost touches every edge.
  const PixelBox& outer = c.borderless ? areaBox : paperBox;
  expectBox(PixelBox{0, 0, preview.width - 1, preview.height - 1}, outer, "preview");
}

TEST(PaperOutlines, ThePaperIsOutlinedOnlyWhereOnePaperFitsTheStream) {
  struct Case {
    std::vector<std::string> settings;
    std::string paper;  // the listing's paper line
  };
  const Case cases[] = {
      // Told by the number of dot reports.
      {{"-p", "a4"}, "a4 outlined"},
      {{"-p", "letter", "-b"}, "letter outlined"},
      // Told by the final edge position.
      {{"-m", "15", "-p", "letter"}, "letter outlined"},
      {{"-m", "15", "-p", "a4", "-b"}, "a4 outlined"},
      // No reports at the fastest quality, no final edge on media 0.
      {{"-q", "20", "-p", "a4"}, "not told by the stream, no outline"},
      // 4 x 6 in, 100 x 148 mm, 127 x 178 mm and 5 x 7 in make as many reports.
      {{"-p", "4x6in"}, "not told by the stream, no outline"},
  };
  ScratchFolder folder;
  writePicture(folder.file("small.ppm"), cyanFrame(16, 8), Format::PpmRaw);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", "small.ppm", "--fit", "none", "--quiet", "-o", "small.prn"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    std::string trace;
    for (const std::string& setting : c.settings) trace += setting + " ";
    SCOPED_TRACE(trace);
    const RunResult print = runCli(args, folder.path());
    ASSERT_EQ(print.status, 0) << print.err;
    const RunResult inspect = runCli({"inspect", "small.prn", "--preview", "small.png"}, folder.path());
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("\npreview paper: " + c.paper + "\n"), std::string::npos) << inspect.out;
    const DecodedPicture preview = decodePicture(readBytes(folder.file("small.png")));
    EXPECT_EQ(boxOfColour(preview, kPaperOutline).width() > 0, c.paper != "not told by the stream, no outline");
  }
}

TEST(PaperOutlines, PagesOfAJobLieOneBelowTheOther) {
  // Two small pictures, a page each: the feeds bring the second page's
  // passes close below the first's, but its outline starts below the first
  // page's, with its picture at its corner again.
  ScratchFolder folder;
  writePicture(folder.file("page.ppm"), cyanFrame(64, 48), Format::PpmRaw);
  const RunResult print = runCli(
      {"print", "page.ppm", "page.ppm", "--fit", "none", "-m", "29", "-q", "15", "-p", "3.5x5in", "-o", "two.prn"},
      folder.path());
  ASSERT_EQ(print.status, 0) << print.err;
  const RunResult inspect =
      runCli({"inspect", "two.prn", "--preview", "two.png", "--preview-width", "3000"}, folder.path());
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  ASSERT_NE(inspect.out.find("1 pixel = 1 x 1 dots\npreview paper: 3.5x5in outlined\n"), std::string::npos)
      << inspect.out;
  const DecodedPicture preview = decodePicture(readBytes(folder.file("two.png")));
  const host::PaperSize& paper = *host::paperByName("3.5x5in");
  // The runs of the outline down its left column: one a page, the paper's
  // height and the line above and below it.
  std::vector<std::pair<int32_t, int32_t>> runs;  // first row, rows
  for (int32_t y = 0; y < preview.height; ++y) {
    if (std::memcmp(preview.at(0, y), kPaperOutline.data(), 3) != 0) continue;
    if (runs.empty() || runs.back().first + runs.back().second != y) runs.push_back({y, 0});
    ++runs.back().second;
  }
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& [first, rows] : runs) {
    EXPECT_EQ(rows, paper.bottom - paper.top + 2);
    // The page's picture at the corner inside its outline.
    EXPECT_NE(preview.at(1, first + 1)[0], 255) << "no ink at the corner of the page from row " << first;
    EXPECT_EQ(std::memcmp(preview.at(1, first), kPaperOutline.data(), 3), 0)
        << "ink over the outline above the page from row " << first;
  }
  EXPECT_GT(runs[1].first, runs[0].first + runs[0].second);
}

INSTANTIATE_TEST_SUITE_P(Cli, PaperOutline, ::testing::ValuesIn(kOutlineCases),
                         [](const ::testing::TestParamInfo<OutlineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
