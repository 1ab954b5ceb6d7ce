// The program prints JPEG and TIFF images as it prints PNG, honours the
// colour profile embedded in an image, and stops at a damaged JPEG or TIFF
// with one message of its own and no output.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_harness.h"
#include "host/test_images.h"

namespace inkweave::cli_test {
namespace {

class ImageInput : public ::testing::Test {
 protected:
  // Prints an image as it is, pixel for pixel; the stream's bytes.
  std::vector<uint8_t> print(const std::string& image) {
    const RunResult run = runCli({"print", image, "--fit", "none", "-o", image + ".prn"}, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return readBytes(folder.file(image + ".prn"));
  }

  ScratchFolder folder;
};

TEST_F(ImageInput, JpegAndTiffPrint) {
  std::mt19937 rng(21);
  for (const Format format : {Format::JpegRgb, Format::TiffRgb}) {
    SCOPED_TRACE(formatName(format));
    writePicture(folder.file("noise.img"), framedNoise(40, 30, rng, false), format);
    ASSERT_FALSE(print("noise.img").empty());
    const RunResult inspect = runCli({"inspect", "noise.img.prn", "--json"}, folder.path());
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("\"valid\":true"), std::string::npos);
  }
}

// The same pixels print the same from PNG and TIFF; a profile whose red is
// sRGB's green changes the print, the same way in both formats, and in JPEG.
TEST_F(ImageInput, AProfileThatChangesTheColoursChangesThePrint) {
  std::mt19937 rng(22);
  const Picture picture = framedNoise(48, 32, rng, false);
  const host_test::Pixels pixels{picture.width, picture.height, 3, picture.rgb};
  const std::vector<uint8_t> profile = host_test::swappedPrimariesProfile();
  writeBytes(folder.file("plain.png"), host_test::encodePng(pixels));
  writeBytes(folder.file("plain.tif"), host_test::encodeTiff(pixels));
  writeBytes(folder.file("plain.jpg"), host_test::encodeJpeg(pixels));
  writeBytes(folder.file("profiled.png"), host_test::encodePng(pixels, {.profile = profile}));
  writeBytes(folder.file("profiled.tif"), host_test::encodeTiff(pixels, {.profile = profile}));
  writeBytes(folder.file("profiled.jpg"), host_test::encodeJpeg(pixels, profile));

  const std::vector<uint8_t> plainPng = print("plain.png");
  EXPECT_EQ(print("plain.tif"), plainPng);
  const std::vector<uint8_t> profiledPng = print("profiled.png");
  EXPECT_NE(profiledPng, plainPng);
  EXPECT_EQ(print("profiled.tif"), profiledPng);
  EXPECT_NE(print("profiled.jpg"), print("plain.jpg"));
}

TEST_F(ImageInput, DamagedJpegAndTiffStopWithOneMessage) {
  std::mt19937 rng(23);
  const Picture picture = framedNoise(40, 30, rng, false);
  const host_test::Pixels pixels{picture.width, picture.height, 3, picture.rgb};
  std::vector<uint8_t> jpeg = host_test::encodeJpeg(pixels);
  jpeg.resize(jpeg.size() * 3 / 4);
  writeBytes(folder.file("cut.jpg"), jpeg);
  std::vector<uint8_t> tiff = host_test::encodeTiff(pixels);
  tiff.resize(tiff.size() - 40);  // into the directory, which comes last
  writeBytes(folder.file("cut.tif"), tiff);
  const std::vector<std::string> before = folder.files();

  const std::pair<std::string, std::string> cases[] = {{"cut.jpg", "truncated or corrupt JPEG: "},
                                                        {"cut.tif", "unreadable TIFF: "}};
  for (const auto& [image, fault] : cases) {
    const RunResult run = runCli({"print", image, "-o", "out.prn"}, folder.path());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err.rfind("inkweave: " + image + ": " + fault, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "nothing but the message: " << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(folder.files(), before) << "a file was left behind";
}

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
