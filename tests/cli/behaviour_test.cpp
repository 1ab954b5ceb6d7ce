// What the program shows and writes when all goes well: where the stream and
// the summary go, the progress bar on a terminal only, the listing in text
// and JSON, paper names and fitting, the ink order, and the modes table.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace inkweave::cli_test {
namespace {

class Behaviour : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(9);
    writePicture(folder.file("frame.png"), framedNoise(64, 48, rng, false), Format::PngRgb);
  }

  RunResult run(const std::vector<std::string>& args, ErrorTo errorTo = ErrorTo::File) {
    return runCli(args, folder.path(), errorTo);
  }

  ScratchFolder folder;
};

TEST_F(Behaviour, StandardOutputCarriesTheStreamAndNothingElse) {
  const RunResult toFile = run({"print", "frame.png", "--fit", "none", "-o", "frame.prn"});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.err, "");
  EXPECT_NE(toFile.out.find("frame.png on a4: print mode 2, "), std::string::npos) << toFile.out;
  EXPECT_NE(toFile.out.find(" -> frame.prn\n"), std::string::npos) << toFile.out;

  const RunResult toStdout = run({"print", "frame.png", "--fit", "none", "-o", "-"});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  const std::vector<uint8_t> file = readBytes(folder.file("frame.prn"));
  EXPECT_EQ(std::vector<uint8_t>(toStdout.out.begin(), toStdout.out.end()), file);
  EXPECT_NE(toStdout.err.find(" -> standard output\n"), std::string::npos) << toStdout.err;
}

TEST_F(Behaviour, ProgressBarOnATerminalOnly) {
  const RunResult terminal = run({"print", "--sample", "--fit", "300x200", "-o", "a.prn"}, ErrorTo::Terminal);
  ASSERT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_NE(terminal.err.find("\r["), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("] 100%"), std::string::npos) << terminal.err;

  const RunResult quiet = run({"print", "--sample", "--fit", "300x200", "--quiet", "-o", "b.prn"}, ErrorTo::Terminal);
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "") << "--quiet drops the summary too";

  const RunResult file = run({"print", "--sample", "--fit", "300x200", "-o", "c.prn"});
  ASSERT_EQ(file.status, 0);
  EXPECT_EQ(file.err, "");
  EXPECT_EQ(readBytes(folder.file("a.prn")), readBytes(folder.file("c.prn")));
}

TEST_F(Behaviour, TextAndJsonListTheSameCommands) {
  ASSERT_EQ(run({"print", "frame.png", "--fit", "none", "-m", "15", "-o", "frame.prn"}).status, 0);
  const RunResult text = run({"inspect", "frame.prn"});
  const RunResult json = run({"inspect", "frame.prn", "--json"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_TRUE(isJson(json.out));
  const std::vector<ListedCommand> commands = listedCommands(text.out);
  ASSERT_FALSE(commands.empty());
  size_t from = 0;
  for (const ListedCommand& c : commands) {
    const std::string entry = "{\"offset\":" + std::to_string(c.offset) + ",\"letter\":\"" + c.letter + "\"";
    const size_t at = json.out.find(entry, from);
    ASSERT_NE(at, std::string::npos) << "JSON lacks " << c.line;
    from = at + 1;
  }
  EXPECT_NE(json.out.find("\"commands\":" + std::to_string(commands.size()) + ","), std::string::npos);
  // The first feed in units and inches, the geometry of the first pass.
  EXPECT_NE(text.out.find("m    first feed       units "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("o    pass             pass 0, page 0, start_column "), std::string::npos);
  EXPECT_NE(text.out.find("s    raster block     pass 0, block 0, of "), std::string::npos);
  EXPECT_NE(text.out.find(": valid\n"), std::string::npos);
}

TEST_F(Behaviour, PaperNamesInAnyCase) {
  // Paper 20 with media 0 has paper and media value 2, A4 has 0.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"100x148MM", "2"}, {"A4", "0"}}) {
    const RunResult print = run({"print", "frame.png", "--fit", "none", "-p", name, "-o", "p.prn"});
    ASSERT_EQ(print.status, 0) << print.err;
    const RunResult listing = run({"inspect", "p.prn"});
    EXPECT_NE(listing.out.find("f    paper and media  value " + value + "\n"), std::string::npos) << name;
  }
}

TEST_F(Behaviour, FitsThePictureToThePaper) {
  // 3.5 x 5 in at 300 dpi (print mode 0) is 1051 x 1500 host pixels; the 4:3
  // picture is turned upright to lie like the paper and fills its width:
  // 1051 x 1401 pixels, 2102 x 2802 dots.
  ASSERT_EQ(run({"print", "frame.png", "-q", "20", "-p", "3.5x5in", "-o", "fit.prn"}).status, 0);
  ASSERT_EQ(run({"inspect", "fit.prn", "--preview", "fit.png", "--preview-width", "3000"}).status, 0);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(readPngSize(readBytes(folder.file("fit.png")), width, height));
  EXPECT_EQ(width, 2102u);
  EXPECT_EQ(height, 2802u);
}

TEST_F(Behaviour, PreviewIsReadableAndReducedToItsWidth) {
  // The preview spans the A4 paper's outline, 4961 dots and a pixel on
  // either side: 26 dots a pixel bring it within 200 pixels.
  ASSERT_EQ(run({"print", "--sample", "--fit", "600x800", "-o", "s.prn"}).status, 0);
  const RunResult inspect = run({"inspect", "s.prn", "--preview", "s.png", "--preview-width", "200"});
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(readPngSize(readBytes(folder.file("s.png")), width, height));
  EXPECT_LE(width, 200u);
  EXPECT_GT(width, 100u);
  EXPECT_NE(inspect.out.find("preview: s.png, " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, 1 pixel = 26 x 26 dots\npreview paper: a4 outlined\n"),
            std::string::npos)
      << inspect.out;
  // The preview reads back as an image.
  const RunResult reprint = run({"print", "s.png", "--fit", "none", "-o", "again.prn"});
  EXPECT_EQ(reprint.status, 0) << reprint.err;
}

// A command of a printer stream: envelope, length, model code, class, letter.
std::vector<uint8_t> streamCommand(char letter, const std::vector<uint8_t>& params) {
  const auto length = static_cast<uint16_t>(5 + params.size());
  const uint8_t commandClass = letter == 'H' || letter == 'N' ? 0 : letter == 'n' || letter == 's' ? 2 : 1;
  const uint8_t head[] = {0x1B, 0x28, 0x7A, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                          0x16, 0x10, 0x00, commandClass, static_cast<uint8_t>(letter)};
  // Sized once and filled: GCC 12 at -O3 misreads a range insert at the end
  // of the 10-byte vector as writing past it.
  std::vector<uint8_t> out(std::size(head) + params.size());
  std::copy(params.begin(), params.end(), std::copy(std::begin(head), std::end(head), out.begin()));
  return out;
}

// A one-block, 64-row pass from `column` whose only dot is the first of head
// row 0: one 64-byte unit, 0x80 and 63 zeros.
std::vector<uint8_t> onePixelPass(int16_t column) {
  const auto start = static_cast<uint16_t>(column);
  const auto end = static_cast<uint16_t>(column + 100);
  std::vector<uint8_t> out = streamCommand('o', {static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(start >> 8),
                                                 static_cast<uint8_t>(end & 0xFF), static_cast<uint8_t>(end >> 8), 7, 1,
                                                 4, 4, 1, 0});
  for (const std::vector<uint8_t>& c :
       {streamCommand('p', {0x10, 0, 2}), streamCommand('s', {0x00, 0x80, 0xC2, 0x00, 0xE2, 0x00, 0x80})}) {
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

TEST_F(Behaviour, PreviewOfLongFeedsKeepsToTheHeightLimit) {
  // 1420 bytes: two dots 999 columns and 100 feeds of 32767 units (1 638 350
  // rows) apart. Reduced to the width alone the picture would be 1000 x
  // 1 638 351 pixels; the height limit of 10000 pixels makes one pixel
  // 164 x 164 dots instead.
  std::vector<uint8_t> bytes = streamCommand('H', {});
  const std::vector<uint8_t> feed = streamCommand('n', {0xFF, 0x7F, 0x00});
  std::vector<std::vector<uint8_t>> parts = {onePixelPass(0)};
  for (int i = 0; i < 100; ++i) parts.push_back(feed);
  parts.push_back(onePixelPass(999));
  parts.push_back(streamCommand('N', {}));
  for (const std::vector<uint8_t>& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  ASSERT_EQ(bytes.size(), 1420u);
  writeBytes(folder.file("tall.prn"), bytes);

  const RunResult inspect = run({"inspect", "tall.prn", "--preview", "tall.png"});
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  EXPECT_NE(inspect.out.find("feed 3276700 units"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("preview: tall.png, 7 x 9990 pixels, 1 pixel = 164 x 164 dots, reduced to the height "
                             "limit of 10000 pixels\n"),
            std::string::npos)
      << inspect.out;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(readPngSize(readBytes(folder.file("tall.png")), width, height));
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(height, 9990u);

  const RunResult json = run({"inspect", "tall.prn", "--json", "--preview", "tall.png"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(isJson(json.out));
  EXPECT_NE(json.out.find("\"scale\":164,\"height_limited\":true"), std::string::npos) << json.out;
}

TEST_F(Behaviour, BorderlessPagesReportInkBesideThePaper) {
  // A picture from the first column overlaps the 47-pixel bleed at the left.
  const RunResult print = run({"print", "frame.png", "--fit", "none", "-b", "-p", "letter", "-o", "b.prn"});
  ASSERT_EQ(print.status, 0) << print.err;
  EXPECT_NE(print.out.find("frame.png on letter borderless: print mode 15, "), std::string::npos) << print.out;
  const RunResult json = run({"inspect", "b.prn", "--json"});
  ASSERT_EQ(json.status, 0);
  const size_t at = json.out.find("\"ink_estimate\":[");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stol(json.out.substr(at + 16)), 0);
}

TEST_F(Behaviour, InkOrderChoosesThePlanes) {
  // Pure cyan prints through plane 0 (head slot 0) by default, through plane
  // 2 (slot 2) when planes 0 to 2 hold yellow, magenta and cyan.
  Picture cyan{16, 8, std::vector<uint8_t>(16 * 8 * 3, 0)};
  for (size_t i = 0; i < cyan.rgb.size(); i += 3) cyan.rgb[i + 1] = cyan.rgb[i + 2] = 255;
  writePicture(folder.file("cyan.ppm"), cyan, Format::PpmRaw);
  for (const auto& [order, slot] : {std::pair<std::string, std::string>{"cmy", "0"}, {"ymc", "2"}}) {
    ASSERT_EQ(run({"print", "cyan.ppm", "--inks", order, "--fit", "none", "-o", "c.prn"}).status, 0);
    const std::string listing = run({"inspect", "c.prn"}).out;
    std::istringstream lines(listing);
    std::string line, slots;
    const std::string marker = "head slot        slot ";
    while (std::getline(lines, line))
      if (const size_t at = line.find(marker); at != std::string::npos) slots += line.substr(at + marker.size(), 1);
    EXPECT_EQ(slots.find_first_not_of(slot), std::string::npos) << order << ": slots " << slots;
    EXPECT_FALSE(slots.empty());
  }
}

TEST_F(Behaviour, ModesTableAndHelp) {
  const RunResult modes = run({"modes"});
  ASSERT_EQ(modes.status, 0);
  // Media 26 (index 6) prints mode 10 at quality 0, in colour and borderless, and no black-only mode; media 7
  // (index 1) honours black-only printing.
  EXPECT_NE(modes.out.find("\n   26     6    no    -   -   6   9  10    -   -   -   -   -    -   -   6   9  10\n"),
            std::string::npos)
      << modes.out;
  EXPECT_NE(modes.out.find("\n    7     1   yes    -   -   3   4   -    -   -  13  13   -    -   -  15   8   -\n"),
            std::string::npos);
  EXPECT_NE(modes.out.find("20 draft, 15 fast, 10 normal, 5 high and 0 photo"), std::string::npos);
  EXPECT_NE(modes.out.find("  10  4:4 5:4 6:4               16  9 9 9             600 x 600 (6144)\n"),
            std::string::npos);
  // Black-only mode 12 doubles the width at quality code 15 only.
  EXPECT_NE(modes.out.find("  12  3:1                        1  2                 300 x 300 (3072) or 600 x 600 (6144)\n"),
            std::string::npos);
  for (const char* command : {"print", "inspect", "modes"}) {
    const RunResult help = run({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: inkweave ") + command, 0), 0u) << help.out;
  }
}

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
