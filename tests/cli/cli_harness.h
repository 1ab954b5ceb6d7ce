// Runs the inkweave program as a user would and looks at what it leaves:
// its exit status and output, files in a scratch folder, the images it reads
// and the pictures it writes.
#pragma once

#include <cstdint>
#include <filesystem>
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
