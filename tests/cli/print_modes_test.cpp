// The real binary prints random images and the sample page in every print
// mode; reading each stream back with inspect finds it valid, in the mode the
// settings select, and its preview covers exactly the picture's dots.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace inkweave::cli_test {
namespace {

struct ModeCase {
  int mode;
  const char* media;
  const char* quality;
  std::vector<std::string> flags;
  int dotsPerPixelAcross;  // 600-dpi dots per host pixel
  int dotsPerPixelDown;
};

// Test names and failure messages show the mode, not the record's bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "print mode " << c.mode; }

// Settings that select each print mode.
const ModeCase kModeCases[] = {
    {0, "0", "20", {}, 2, 2},          {1, "0", "15", {}, 2, 2},
    {2, "0", "10", {}, 1, 1},          {3, "7", "10", {}, 1, 1},
    {4, "0", "5", {}, 1, 1},           {5, "29", "15", {}, 1, 1},
    {6, "15", "10", {}, 1, 1},         {7, "1", "5", {}, 1, 1},
    {8, "0", "5", {"--borderless"}, 1, 1}, {9, "15", "5", {}, 1, 1},
    {10, "26", "0", {}, 1, 1},         {11, "0", "20", {"--black-only"}, 2, 2},
    {12, "0", "15", {"--black-only"}, 2, 2}, {13, "0", "5", {"--black-only"}, 1, 1},
    {15, "0", "10", {"--borderless"}, 1, 1},
};

constexpr Format kFormats[] = {Format::PngRgb, Format::PpmRaw, Format::PngRgba16, Format::PamRgba,
                               Format::PpmPlain, Format::PngGrey, Format::Pgm16, Format::Pbm};

std::vector<std::string> settingsOf(const ModeCase& c) {
  std::vector<std::string> args = {"--media", c.media, "--quality", c.quality, "--paper", "letter"};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  return args;
}

bool isBlackOnly(const ModeCase& c) { return c.mode >= 11 && c.mode <= 13; }

class EveryPrintMode : public ::testing::TestWithParam<ModeCase> {
 protected:
  // Prints with the mode's settings and the extra arguments; checks the
  // summary names the mode.
  void print(std::vector<std::string> args) {
    const std::vector<std::string> settings = settingsOf(GetParam());
    args.insert(args.end(), settings.begin(), settings.end());
    const RunResult run = runCli(args, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("print mode " + std::to_string(GetParam().mode) + ","), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }

  // Inspects the stream: valid, and its mode command names the mode.
  void expectValid(const std::string& stream) {
    const RunResult run = runCli({"inspect", stream, "--json"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isJson(run.out));
    EXPECT_NE(run.out.find("\"valid\":true"), std::string::npos);
    EXPECT_NE(run.out.find("\"print_mode\":" + std::to_string(GetParam().mode) + "}"), std::string::npos);
    EXPECT_EQ(run.out.find("\"passes\":0,"), std::string::npos) << "no pass printed";
  }

  ScratchFolder folder;
};

TEST_P(EveryPrintMode, RandomImagesInEveryFormatDecodeBack) {
  const ModeCase& c = GetParam();
  std::mt19937 rng(1000u + static_cast<uint32_t>(c.mode));
  // Two formats per mode, so that every reader meets several modes.
  for (int k = 0; k < 2; ++k) {
    const Format format = kFormats[(static_cast<size_t>(c.mode) * 2 + static_cast<size_t>(k)) % std::size(kFormats)];
    SCOPED_TRACE(formatName(format));
    const Picture picture = framedNoise(40 + 37 * k, 30 + 11 * k, rng, isBlackOnly(c));
    writePicture(folder.file("noise.img"), picture, format);
    print({"print", "noise.img", "--fit", "none", "-o", "noise.prn"});
    expectValid("noise.prn");
  }
}

TEST_P(EveryPrintMode, SamplePageDecodesBack) {
  print({"print", "--sample", "--fit", "240x180", "-o", "sample.prn"});
  expectValid("sample.prn");
}

TEST_P(EveryPrintMode, PreviewCoversThePictureExactly) {
  // A frame whose every pixel prints: the dots span the picture's rows and
  // columns, whatever slot, pass or direction printed them. The preview is
  // wide enough for the letter paper's outline at one pixel per dot, where
  // the stream tells the paper.
  const ModeCase& c = GetParam();
  std::mt19937 rng(77u + static_cast<uint32_t>(c.mode));
  const Picture picture = framedNoise(64, 48, rng, isBlackOnly(c));
  writePicture(folder.file("frame.png"), picture, Format::PngRgb);
  print({"print", "frame.png", "--fit", "none", "-o", "frame.prn"});
  const RunResult run =
      runCli({"inspect", "frame.prn", "--preview", "frame-preview.png", "--preview-width", "6000"}, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> png = readBytes(folder.file("frame-preview.png"));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(readPngSize(png, width, height));
  EXPECT_NE(run.out.find("preview: frame-preview.png, " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, 1 pixel = 1 x 1 dots"),
            std::string::npos)
      << run.out;
  const PixelBox ink = boxOfInk(decodePicture(png));
  EXPECT_EQ(ink.width(), 64 * c.dotsPerPixelAcross);
  EXPECT_EQ(ink.height(), 48 * c.dotsPerPixelDown);
}

INSTANTIATE_TEST_SUITE_P(Cli, EveryPrintMode, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return "Mode" + std::to_string(info.param.mode);
                         });

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
