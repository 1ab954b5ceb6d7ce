// Runs the inkweave program as a user would and looks at what it leaves:
// its exit status and output, files in a scratch folder, the images it reads
// and the pictures it writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace inkweave::cli_test {

struct RunResult {
  int status = -1;  // exit status; 128 + n when killed by signal n
  std::string out;
  std::string err;
};

// How standard error of the program is connected.
enum class ErrorTo { File, Terminal };

// Runs the program with `args`, in `folder`.
RunResult runCli(const std::vector<std::string>& args, const std::filesystem::path& folder,
                 ErrorTo errorTo = ErrorTo::File);

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of the files in the folder, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

// An 8-bit RGB picture, rows top to bottom.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

// Random colours with a one-pixel frame: cyan top and bottom rows, yellow
// left and right columns (black for black-only modes), so that every edge
// pixel prints.
Picture framedNoise(int32_t width, int32_t height, std::mt19937& rng, bool blackFrame);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Image files of a picture in the formats the program reads.
enum class Format { PngRgb, PngRgba16, PngGrey, PpmRaw, PpmPlain, Pgm16, Pbm, PamRgba, JpegRgb, TiffRgb };
const char* formatName(Format format);
void writePicture(const std::string& path, const Picture& picture, Format format);

// A PNG whose header claims the given size and whose image data is empty.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height);

// Width and height from a PNG's header after checking the signature, every
// chunk's CRC and the closing IEND; false when any of it is wrong.
bool readPngSize(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height);

// True when the text is one well-formed JSON value.
bool isJson(const std::string& text);

// Offsets and letters of the commands in an inspect listing.
struct ListedCommand {
  size_t offset;
  std::string letter;
  std::string line;
};
std::vector<ListedCommand> listedCommands(const std::string& listing);

}  // namespace inkweave::cli_test

namespace inkweave::cli_test {

// More ways to connect the program than runCli's: bytes fed to its standard
// input through a pipe, and its standard output on a pseudo-terminal (what
// the program shows there lands in RunResult::out). Standard error goes to a
// file, as with runCli.
struct Streams {
  std::vector<uint8_t> input;  // standard input; /dev/null when empty and not fed
  bool feedInput = false;      // a pipe carrying `input`, even when it is empty
  bool outputToTerminal = false;
};
RunResult runCliWith(const std::vector<std::string>& args, const std::filesystem::path& folder, const Streams& streams);

// The program started in `folder` and left running, its output and errors
// to /dev/null; the destructor kills and reaps it if it still runs.
class RunningCli {
 public:
  RunningCli(const std::vector<std::string>& args, const std::filesystem::path& folder);
  ~RunningCli();
  RunningCli(const RunningCli&) = delete;
  RunningCli& operator=(const RunningCli&) = delete;
  void signal(int number) const;
  // Waits for the program to end; its status as RunResult::status says it.
  int wait();

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

// Calls `done` every few milliseconds until it returns true or `seconds`
// have passed; false on the timeout.
bool pollUntil(const std::function<bool()>& done, double seconds);

// A box of pixels, inclusive; empty (right < left) when it holds none.
struct PixelBox {
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  int32_t width() const { return right - left + 1; }
  int32_t height() const { return bottom - top + 1; }
};
struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int32_t x, int32_t y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};
DecodedPicture decodePicture(const std::vector<uint8_t>& png);

// The colours of a preview's outlines, which no ink gives: the paper's and
// the printable area's.
inline constexpr std::array<uint8_t, 3> kPaperOutline = {255, 0, 0};
inline constexpr std::array<uint8_t, 3> kAreaOutline = {0, 0, 255};

// The box of the pixels of exactly this colour.
PixelBox boxOfColour(const DecodedPicture& picture, const std::array<uint8_t, 3>& rgb);
// The box of the ink: pixels neither white nor of an outline's colour.
PixelBox boxOfInk(const DecodedPicture& picture);

}  // namespace inkweave::cli_test
