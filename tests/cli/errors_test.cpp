// Every way a user can go wrong ends in one message that names the problem,
// a non-zero exit status, and no output file (nor a temporary one) left
// behind.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace inkweave::cli_test {
namespace {

// Two groups of tests run the program in a scratch folder filled by writeInputs and compare its
// exit status and messages with fixed expectations. The first walks a table of faulty print
// command lines, one test per row, and compares the folder's file names before and after the run.
// The second prints a good stream once per test, takes the command offsets from the program's own
// inspect listing, damages a copy at one of those offsets and inspects the copy. Those tests
// therefore depend on printing and listing working first, which SetUp asserts.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Compared with the start of standard error, not searched for in it. A text ending in a newline
  // pins the whole line, while one without, such as TruncatedPng's, leaves the rest of the line
  // open.
  std::string message;  // part of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Input files for the cases: a few good ones, and bad ones of every kind.
void writeInputs(const ScratchFolder& folder) {
  // The fixed seed gives the same picture on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  const Picture small = framedNoise(24, 16, rng, false);
  writePicture(folder.file("small.ppm"), small, Format::PpmRaw);
  writePicture(folder.file("small.png"), small, Format::PngRgb);
  std::vector<uint8_t> png = readBytes(folder.file("small.png"));
  // A PNG's closing IEND chunk takes 12 bytes, so cutting 40 also removes 28 bytes of what stands
  // before it. A cut of 12 or less would leave the image data whole.
  png.resize(png.size() - 40);
  writeBytes(folder.file("truncated.png"), png);
  std::vector<uint8_t> ppm = readBytes(folder.file("small.ppm"));
  // TruncatedNetpbm relies on this number. The pixels take 24 * 16 * 3 = 1152 bytes, of which 1052
  // remain; at 72 bytes a row that is 14 whole rows and part of the next, which the message calls
  // row 14, counting from 0.
  ppm.resize(ppm.size() - 100);
  writeBytes(folder.file("truncated.ppm"), ppm);
  // A header with no pixels after it. The expected complaint about size, rather than about missing
  // data, can come only if the size is judged from the header before the pixels are read.
  const std::string huge = "P6\n40000 40000\n255\n";
  writeBytes(folder.file("huge.ppm"), std::vector<uint8_t>(huge.begin(), huge.end()));
  writeBytes(folder.file("huge.png"), pngHeaderOnly(40000, 40000));
  const std::string text = "just some text\n";
  writeBytes(folder.file("notes.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  writeBytes(folder.file("empty.png"), {});
  // Serves both directions: ImageIsAFolder reads from it and OutputIsAFolder writes to it.
  std::filesystem::create_directory(folder.path() / "folder");
}

// The status tells whose fault it is: 2 for the command line, 3 for an image that cannot be read,
// 4 for an output that cannot be written. File names are relative because the program runs inside
// the scratch folder, so messages can be spelled out without its path. A new row needs a file from
// writeInputs, or a name that is missing on purpose.
const ErrorCase kPrintErrors[] = {
    {"MissingImage", {"print", "missing.png", "-o", "out.prn"}, 3,
     "inkweave: cannot open image missing.png: No such file or directory\n"},
    {"ImageIsAFolder", {"print", "folder", "-o", "out.prn"}, 3, "inkweave: cannot read image folder: it is a directory\n"},
    {"NotAnImage", {"print", "notes.txt", "-o", "out.prn"}, 3,
     "inkweave: notes.txt: not a PNG, JPEG, TIFF or netpbm (PBM, PGM, PPM, PAM) image\n"},
    {"EmptyImage", {"print", "empty.png", "-o", "out.prn"}, 3, "inkweave: empty.png: the file is empty, not an image\n"},
    {"TruncatedPng", {"print", "truncated.png", "-o", "out.prn"}, 3, "inkweave: truncated.png: truncated or corrupt PNG: "},
    {"TruncatedNetpbm", {"print", "truncated.ppm", "-o", "out.prn"}, 3,
     "inkweave: truncated.ppm: truncated netpbm image: the data ends in row 14 of 16\n"},
    {"OversizedNetpbm", {"print", "huge.ppm", "-o", "out.prn"}, 3,
     "inkweave: huge.ppm: the image is 40000 x 40000 pixels, too large; images up to 32768 pixels a side and "
     "67108864 pixels are read\n"},
    {"OversizedPng", {"print", "huge.png", "-o", "out.prn"}, 3, "inkweave: huge.png: the image is 40000 x 40000 pixels"},
    {"UnknownOption", {"print", "small.ppm", "--colour", "-o", "out.prn"}, 2,
     "inkweave: unknown option --colour for print; see inkweave print --help\n"},
    {"UnknownCommand", {"frobnicate"}, 2, "inkweave: unknown command frobnicate\n"},
    {"UnknownMediaCode", {"print", "small.ppm", "--media", "3", "-o", "out.prn"}, 2,
     "inkweave: unknown media code 3; the media codes are 0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37\n"},
    {"UnknownQualityCode", {"print", "small.ppm", "-q", "7", "-o", "out.prn"}, 2,
     "inkweave: unknown quality code 7; the quality codes are 20 (draft), 15 (fast), 10 (normal), 5 (high) and 0 "
     "(photo)\n"},
    {"UnknownPaperName", {"print", "small.ppm", "--paper=a5", "-o", "out.prn"}, 2, "inkweave: unknown paper size a5; "},
    {"BadInkOrder", {"print", "small.ppm", "--inks", "cmk", "-o", "out.prn"}, 2,
     "inkweave: bad ink order cmk; give c, m and y once each, such as cmy or ymc\n"},
    {"BadFit", {"print", "small.ppm", "--fit", "0x10", "-o", "out.prn"}, 2,
     "inkweave: bad --fit 0x10; give paper, none or a box such as 1200x800\n"},
    {"OptionWithoutValue", {"print", "small.ppm", "-o"}, 2, "inkweave: print: option -o needs a value\n"},
    {"NoOutput", {"print", "small.ppm"}, 2,
     "inkweave: print: give the output with -o OUT.prn, or -o - for standard output\n"},
    {"CombinationWithoutPrintMode", {"print", "small.ppm", "-m", "1", "-q", "20", "-o", "out.prn"}, 2,
     "inkweave: no print mode for media code 1 with quality code 20; these combinations print:\n"
     "  --media 1 --quality 15 (fast): print mode 3\n"
     "  --media 1 --quality 5 (high): print mode 7\n"
     "  --media 1 --quality 15 (fast) --borderless: print mode 3\n"
     "  --media 1 --quality 5 (high) --borderless: print mode 7\n"
     "(inkweave modes lists every media code)\n"},
    {"BlackOnlyNotHonoured", {"print", "small.ppm", "-m", "1", "-q", "5", "-k", "-o", "out.prn"}, 2,
     "inkweave: --black-only is honoured on media codes 0, 7, 8 and 16 only, and not with --borderless\n"},
    // Grouped flags: -bk asks for both, which do not go together.
    {"BorderlessBlackOnlyGrouped", {"print", "small.ppm", "-bk", "-o", "out.prn"}, 2,
     "inkweave: --black-only is honoured on media codes 0, 7, 8 and 16 only, and not with --borderless\n"},
    {"BadRotation", {"print", "small.ppm", "--rotate", "45", "-o", "out.prn"}, 2,
     "inkweave: bad --rotate 45; give auto, or 0, 90, 180 or 270 degrees clockwise\n"},
    {"BadPosition", {"print", "small.ppm", "--position=10mm", "-o", "out.prn"}, 2, "inkweave: bad --position 10mm; "},
    {"NoCopies", {"print", "small.ppm", "--copies", "0", "-o", "out.prn"}, 2,
     "inkweave: bad --copies 0; give 1 to 999 copies\n"},
    {"FitWithScale", {"print", "small.ppm", "--fit", "none", "--scale", "50", "-o", "out.prn"}, 2,
     "inkweave: print: --fit and --scale each set the picture's size; give one of --fit, --scale and --dpi\n"},
    {"StandardInputTwice", {"print", "-", "small.ppm", "-", "-o", "out.prn"}, 2,
     "inkweave: print: standard input (-) can be given as one image only\n"},
    {"OutputFolderMissing", {"print", "small.ppm", "-o", "nowhere/out.prn"}, 4,
     "inkweave: cannot write printer stream nowhere/out.prn: No such file or directory\n"},
    {"OutputIsAFolder", {"print", "small.ppm", "-o", "folder"}, 4,
     "inkweave: cannot write printer stream folder: it is a directory\n"},
};

class PrintErrors : public ::testing::TestWithParam<ErrorCase> {};

// The file list is taken after writeInputs, so the inputs do not count as left behind. It holds
// names only: a new or lost file is noticed, a changed one is not.
TEST_P(PrintErrors, OneMessageAnExitStatusAndNoFile) {
  const ErrorCase& c = GetParam();
  ScratchFolder folder;
  writeInputs(folder);
  const std::vector<std::string> before = folder.files();
  const RunResult run = runCli(c.args, folder.path());
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
  // The search starts at 1 to pass over the prefix of the message itself at position 0. Messages
  // of several lines still pass, since hints such as "(inkweave modes lists every media code)"
  // have no colon after the program's name.
  EXPECT_EQ(run.err.find("inkweave:", 1), std::string::npos) << "more than one message: " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(folder.files(), before) << "a file was left behind";
}

// The case name becomes the end of the test's name, as in
// Cli/PrintErrors.OneMessageAnExitStatusAndNoFile/BadFit. GoogleTest therefore needs each name to
// be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cli, PrintErrors, ::testing::ValuesIn(kPrintErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A printer stream of a small picture, with the offsets of its commands.
class StreamFaults : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can index the stream and
  // the commands without checking them again.
  void SetUp() override {
    writeInputs(folder);
    ASSERT_EQ(runCli({"print", "small.ppm", "-m", "7", "--fit", "none", "-o", "good.prn"}, folder.path()).status, 0);
    stream = readBytes(folder.file("good.prn"));
    const RunResult listing = runCli({"inspect", "good.prn"}, folder.path());
    ASSERT_EQ(listing.status, 0) << listing.err;
    commands = listedCommands(listing.out);
    // Also guarantees that commands.back() in the tests has an element to return.
    ASSERT_GT(commands.size(), 10u);
  }

  // ASSERT macros cannot be used in a function that returns a value, so a missing letter is
  // recorded as a failure and the test goes on with offset 0.
  size_t firstOffset(const std::string& letter) const {
    for (const ListedCommand& c : commands)
      if (c.letter == letter) return c.offset;
    ADD_FAILURE() << "no " << letter << " command";
    return 0;
  }

  // Inspects a changed copy of the stream: exit status 1, the fault and its
  // offset on standard error, and the listing up to it on standard output.
  void expectFault(const std::vector<uint8_t>& bytes, const std::string& message, bool json = false) {
    writeBytes(folder.file("bad.prn"), bytes);
    std::vector<std::string> args = {"inspect", "bad.prn"};
    if (json) args.push_back("--json");
    const RunResult run = runCli(args, folder.path());
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so the wording, the offset and the absence of
    // further messages are all checked.
    EXPECT_EQ(run.err, "inkweave: bad.prn: " + message + "\n");
    if (json) {
      // Even when the stream is faulty the JSON must be closed properly, not broken off at the
      // fault.
      EXPECT_TRUE(isJson(run.out));
      EXPECT_NE(run.out.find("\"valid\":false"), std::string::npos);
    } else {
      EXPECT_NE(run.out.find(": invalid\n"), std::string::npos) << run.out;
    }
  }

  ScratchFolder folder;
  // The offsets in commands point into these bytes, so tests change a copy and leave this as it
  // was printed.
  std::vector<uint8_t> stream;
  std::vector<ListedCommand> commands;
};

// Keeps 14 bytes of the first "s", enough for its header but not for its data, so the fault is
// reported at the start of the command.
TEST_F(StreamFaults, CutInsideACommand) {
  const size_t s = firstOffset("s");
  std::vector<uint8_t> bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(s + 14));
  // Bytes 3 and 4 hold the length of what follows the five-byte header, low byte first. With 0x20
  // and 0x01 that would be 288, and the command would need 293 bytes.
  const size_t length = (stream[s + 3] | (stream[s + 4] << 8)) + 5u;
  expectFault(bytes, "fault at offset " + std::to_string(s) + ": \"s\" needs " + std::to_string(length) +
                         " bytes, 14 left");
}

TEST_F(StreamFaults, CutBetweenCommands) {
  // Everything but the page end: each command is whole, the job is not.
  const size_t end = commands.back().offset;
  ASSERT_EQ(commands.back().letter, "N");
  std::vector<uint8_t> bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end));
  expectFault(bytes, "fault at offset " + std::to_string(end) + ": the stream ends without the page end \"N\"",
              true);
}

// A file of no bytes gets a message of its own instead of the one about a missing ESC ( z.
TEST_F(StreamFaults, EmptyStream) { expectFault({}, "fault at offset 0: empty stream: no command"); }

TEST_F(StreamFaults, CorruptEnvelope) {
  std::vector<uint8_t> bytes = stream;
  // ESC is 0x1B, so this is one off. The fault names the three bytes expected together and the
  // offset where they should start.
  bytes[0] = 0x1C;
  expectFault(bytes, "fault at offset 0: expected ESC ( z");
}

TEST_F(StreamFaults, WrongClass) {
  const size_t o = firstOffset("o");
  std::vector<uint8_t> bytes = stream;
  // The class is the ninth byte of the command, and the fault must point at that byte rather than
  // at the start of the command.
  bytes[o + 8] = 2;
  expectFault(bytes, "fault at offset " + std::to_string(o + 8) + ": class 2 for \"o\", expected 1", true);
}

TEST_F(StreamFaults, WrongLength) {
  const size_t p = firstOffset("p");
  std::vector<uint8_t> bytes = stream;
  // Changes the low byte of the length only. The fault must be found at the length itself: if 9
  // were accepted, the next command would be looked for one byte late and the fault would appear
  // further on.
  bytes[p + 3] = 9;
  expectFault(bytes, "fault at offset " + std::to_string(p + 3) + ": length 9 for \"p\", expected 8");
}

TEST_F(StreamFaults, ForbiddenRunLengthCount) {
  const size_t s = firstOffset("s");
  std::vector<uint8_t> bytes = stream;
  // The length stays right, so the command is still framed correctly and the fault can be found
  // only by reading the run-length data inside it.
  bytes[s + 10] = 0x80;
  expectFault(bytes, "fault at offset " + std::to_string(s + 10) + ": count byte 0x80");
}

// A PNG starts with 0x89, not ESC, so it fails at the first byte with the same message as a
// damaged envelope.
TEST_F(StreamFaults, AnImageIsNoStream) {
  expectFault(readBytes(folder.file("small.png")), "fault at offset 0: expected ESC ( z");
}

TEST_F(StreamFaults, NoPreviewOfAFaultyStream) {
  // Cutting at the very end leaves nearly the whole page intact, yet no partial picture may be
  // written.
  std::vector<uint8_t> bytes(stream.begin(), stream.end() - 3);
  writeBytes(folder.file("bad.prn"), bytes);
  const RunResult run = runCli({"inspect", "bad.prn", "--preview", "bad.png"}, folder.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("(no preview written)"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "bad.png"));
  // Looking for bad.png alone would miss a half-written picture left under a temporary name.
  for (const std::string& name : folder.files()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// Status 3 sets a stream that cannot be opened apart from one that opens but is faulty, which
// gives 1.
TEST_F(StreamFaults, MissingStream) {
  const RunResult run = runCli({"inspect", "missing.prn"}, folder.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "inkweave: cannot open printer stream missing.prn: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

// The stream is good here, yet nothing may reach standard output: when the preview cannot be
// written, the listing is not shown either.
TEST_F(StreamFaults, UnwritablePreview) {
  const RunResult run = runCli({"inspect", "good.prn", "--preview", "nowhere/p.png"}, folder.path());
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "inkweave: cannot write preview nowhere/p.png: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
