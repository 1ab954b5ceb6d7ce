// The command-line tool is built for native targets only; its tests exist
// where the build tells them where it is.
#ifdef INKWEAVE_CLI_PATH

#include "cli/cli_harness.h"
#include "host/test_images.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "image.h"

// Runs the command-line program as a child process and gives tests its exit status and output,
// along with the pictures they feed it and the checks they make on its results. A run gets an
// argument vector and a list of spawn actions that set its working folder and its three standard
// streams; output goes to hidden files in that folder or through a pseudo-terminal, and is
// collected once the program ends or while it runs. The PNG, Netpbm and JSON helpers are written
// out here, while JPEG and TIFF encoding and PNG pixel decoding are borrowed from the host code.
// Failures to start a program throw.
extern char** environ;

namespace inkweave::cli_test {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folds a wait status into one number as shells do: exit code 3 gives 3, death by signal 9 gives
// 128 + 9 = 137. A status that is neither gives -1.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Reads what the program writes to the pseudo-terminal `master` as it comes,
// so that it never blocks on a full terminal buffer, until it has exited and
// nothing is left; returns its wait status.
int readTerminalUntilExit(int master, pid_t pid, std::string& into) {
  int raw = 0;
  bool exited = false;
  char buffer[4096];
  while (true) {
    pollfd fd{master, POLLIN, 0};
    // The 20 ms timeout brings the loop round to the exit check even when the program writes
    // nothing.
    if (poll(&fd, 1, 20) > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
        // Keeps draining while there is data, so the exit check below is reached only when a poll
        // or read brought nothing.
        continue;
      }
    }
    // Tested before waitpid, so after the exit is noticed the terminal is polled once more and
    // output written just before the end is still collected.
    if (exited) break;
    // With WNOHANG waitpid returns 0 while the program runs, and raw is filled only when the pid
    // itself comes back.
    exited = waitpid(pid, &raw, WNOHANG) == pid;
  }
  return raw;
}

// The program's stderr through a pseudo-terminal.
int runOnTerminal(posix_spawn_file_actions_t& actions, char** argv, std::string& err) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  // The program opens the terminal's other end as its descriptor 2. O_NOCTTY keeps that open from
  // making it the controlling terminal.
  posix_spawn_file_actions_addopen(&actions, 2, ptsname(master), O_RDWR | O_NOCTTY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, INKWEAVE_CLI_PATH, &actions, nullptr, argv, environ) != 0) {
    close(master);
    throw std::runtime_error("cannot start " INKWEAVE_CLI_PATH);
  }
  const int raw = readTerminalUntilExit(master, pid, err);
  close(master);
  return statusOf(raw);
}

// Bitwise CRC-32 as PNG chunks use it. The inversion on entry undoes the one on return, so an
// earlier result passed as crc continues the same checksum over more data.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, the order of PNG integers: 0x01020304 is appended as 01 02 03 04.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Inverse of put32. Each byte is widened to 32 unsigned bits first, as shifting a promoted int by
// 24 could run into the sign bit.
uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Appends length, type, data and checksum. The length counts the data alone, whereas the checksum
// covers type and data, which is why those two are joined in body first.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::vector<uint8_t> ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
  std::vector<uint8_t> data;
  put32(data, width);
  put32(data, height);
  // After depth and colour type come compression, filter and interlace method, all zero: deflate,
  // the standard filters and no interlacing.
  data.insert(data.end(), {depth, colourType, 0, 0, 0});
  return data;
}

// A PNG with its image data in stored (uncompressed) deflate blocks.
std::vector<uint8_t> encodePng(const Picture& picture, uint8_t depth, uint8_t colourType) {
  // Colour type 2 is RGB and 6 is RGB with alpha; other values are written as a single grey
  // channel.
  const size_t channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
  const size_t sampleBytes = depth / 8u;
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // no filter
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                                               static_cast<size_t>(x)) * 3;
      // The fourth sample makes the picture fully opaque and is written only for colour type 6.
      uint8_t samples[4] = {p[0], p[1], p[2], 255};
      // The weights add up to 1000, so white stays 255. This must match greyOf for the grey PNG
      // and the PGM to hold the same values.
      if (channels == 1) samples[0] = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
      // At 16 bits the same byte is written twice: 0xAB becomes 0xABAB, which is the value times
      // 257, so 255 reaches exactly 65535.
      for (size_t c = 0; c < channels; ++c)
        for (size_t b = 0; b < sampleBytes; ++b) raw.push_back(samples[c]);
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block has a 16-bit length, hence steps of 65535: 70000 bytes become blocks of 65535
  // and 4465. The test for at == 0 gives even empty data one block, as a deflate stream needs a
  // final one.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    // The block header is 1 for the last block and 0 before it; a stored block's type bits are
    // zero.
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n & 0xFF));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // The length is repeated as its complement, low byte first like the length itself; decoders
    // reject a block where the two disagree.
    z.push_back(static_cast<uint8_t>(~n & 0xFF));
    z.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (raw.empty()) break;
  }
  // Adler-32 of the uncompressed bytes, filter bytes included. It closes the zlib stream high byte
  // first, unlike the block lengths above.
  uint32_t a = 1, b = 0;
  for (const uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  std::vector<uint8_t> png(kPngSignature, kPngSignature + 8);
  chunk(png, "IHDR", ihdr(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height), depth,
                          colourType));
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// The comment line after the magic number makes readers skip a comment inside the header. A maxval
// of 0 leaves that line out, as the bitmap format P4 has none.
std::string netpbmHeader(const char* magic, const Picture& picture, int maxval) {
  std::string header = std::string(magic) + "\n# written by the tests\n" + std::to_string(picture.width) + " " +
                       std::to_string(picture.height) + "\n";
  if (maxval > 0) header += std::to_string(maxval) + "\n";
  return header;
}

uint8_t greyOf(const uint8_t* p) { return static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000); }

// One JSON value from text[pos], or false.
bool jsonValue(const std::string& t, size_t& pos, int depth);

void skipSpace(const std::string& t, size_t& pos) {
  while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\n' || t[pos] == '\t' || t[pos] == '\r')) ++pos;
}

// On success pos stands just after the closing quote. The character after a backslash is skipped
// unexamined, so an escaped quote does not end the string, while a raw control character makes it
// invalid.
bool jsonString(const std::string& t, size_t& pos) {
  if (pos >= t.size() || t[pos] != '"') return false;
  for (++pos; pos < t.size(); ++pos) {
    if (t[pos] == '\\') {
      ++pos;
    } else if (t[pos] == '"') {
      ++pos;
      return true;
    } else if (static_cast<unsigned char>(t[pos]) < 0x20) {
      return false;
    }
  }
  return false;
}

bool jsonValue(const std::string& t, size_t& pos, int depth) {
  // Bounds the recursion, so deeply nested input is refused rather than using up the stack.
  if (depth > 64) return false;
  skipSpace(t, pos);
  if (pos >= t.size()) return false;
  const char c = t[pos];
  if (c == '{' || c == '[') {
    const char close = c == '{' ? '}' : ']';
    ++pos;
    skipSpace(t, pos);
    // Empty containers are settled here, because the loop below demands at least one member.
    if (pos < t.size() && t[pos] == close) {
      ++pos;
      return true;
    }
    while (true) {
      if (c == '{') {
        skipSpace(t, pos);
        if (!jsonString(t, pos)) return false;
        skipSpace(t, pos);
        if (pos >= t.size() || t[pos++] != ':') return false;
      }
      if (!jsonValue(t, pos, depth + 1)) return false;
      skipSpace(t, pos);
      if (pos >= t.size()) return false;
      if (t[pos] == ',') {
        ++pos;
        // A comma leads back to the start of the loop, where another member is required, so [1,]
        // is refused.
        continue;
      }
      if (t[pos] != close) return false;
      ++pos;
      return true;
    }
  }
  if (c == '"') return jsonString(t, pos);
  for (const char* word : {"true", "false", "null"}) {
    // Only the word's own length is compared; for "trueish" the value ends after "true" and the
    // caller then refuses the "i".
    if (t.compare(pos, std::strlen(word), word) == 0) {
      pos += std::strlen(word);
      return true;
    }
  }
  const size_t start = pos;
  while (pos < t.size() && std::strchr("+-0123456789.eE", t[pos]) != nullptr) ++pos;
  // An empty run means that no value starts here, as after a trailing comma or at a stray bracket.
  return pos > start;
}

}  // namespace

// Runs the program to its end with empty standard input. The folder should be absolute: actions
// run in the order they are added, so the output files are opened after the change of folder.
RunResult runCli(const std::vector<std::string>& args, const std::filesystem::path& folder, ErrorTo errorTo) {
  std::vector<std::string> all = {"inkweave"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must therefore stay alive and unchanged until the
  // program has been spawned.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string outPath = (folder / ".stdout").string();
  const std::string errPath = (folder / ".stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Relative paths in the arguments are taken from the scratch folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  RunResult result;
  // A terminal has to be drained while the program runs, so that branch waits for the exit itself;
  // the file branch can simply wait and read afterwards.
  if (errorTo == ErrorTo::Terminal) {
    result.status = runOnTerminal(actions, argv.data(), result.err);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, INKWEAVE_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start " INKWEAVE_CLI_PATH);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = statusOf(raw);
    result.err = readFile(errPath);
    std::filesystem::remove(errPath);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readFile(outPath);
  // Removed so that ScratchFolder::files() lists only what the program and the test made.
  std::filesystem::remove(outPath);
  return result;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "inkweave-cli-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the real
  // name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

// Lists the top level only, hidden names included. Sorting is needed because directory iteration
// has no fixed order.
std::vector<std::string> ScratchFolder::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Picture framedNoise(int32_t width, int32_t height, std::mt19937& rng, bool blackFrame) {
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)};
  std::uniform_int_distribution<int> sample(0, 255);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = picture.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
      const bool rowEdge = y == 0 || y == height - 1;
      const bool columnEdge = x == 0 || x == width - 1;
      // The noise is drawn for edge pixels too, so with equal seeds the inside of the picture is
      // the same with either frame, and the generator ends in the same state.
      std::array<uint8_t, 3> rgb = {static_cast<uint8_t>(sample(rng)), static_cast<uint8_t>(sample(rng)),
                                    static_cast<uint8_t>(sample(rng))};
      // Row edges are tested before column edges, so the corners are cyan: cyan top and bottom
      // rows, yellow left and right columns between them.
      if (blackFrame && (rowEdge || columnEdge)) rgb = {0, 0, 0};
      else if (rowEdge) rgb = {0, 255, 255};
      else if (columnEdge) rgb = {255, 255, 0};
      std::memcpy(p, rgb.data(), 3);
    }
  }
  return picture;
}

// Returns an empty vector for a missing file, as readFile does; check the program's status before
// comparing two results.
std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string text = readFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const char* formatName(Format format) {
  switch (format) {
    case Format::PngRgb: return "PNG RGB";
    case Format::PngRgba16: return "PNG RGBA 16-bit";
    case Format::PngGrey: return "PNG grey";
    case Format::PpmRaw: return "PPM";
    case Format::PpmPlain: return "plain PPM";
    case Format::Pgm16: return "PGM 16-bit";
    case Format::Pbm: return "PBM";
    case Format::PamRgba: return "PAM RGBA";
    case Format::JpegRgb: return "JPEG";
    case Format::TiffRgb: return "TIFF";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

void writePicture(const std::string& path, const Picture& picture, Format format) {
  std::vector<uint8_t> bytes;
  // Appends header or sample text to bytes, so text and binary parts can be mixed in the order of
  // the file.
  auto text = [&bytes](const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); };
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  switch (format) {
    case Format::PngRgb:
      bytes = encodePng(picture, 8, 2);
      break;
    case Format::PngRgba16:
      bytes = encodePng(picture, 16, 6);
      break;
    case Format::PngGrey:
      bytes = encodePng(picture, 8, 0);
      break;
    case Format::PpmRaw:
      text(netpbmHeader("P6", picture, 255));
      bytes.insert(bytes.end(), picture.rgb.begin(), picture.rgb.end());
      break;
    case Format::PpmPlain: {
      text(netpbmHeader("P3", picture, 255));
      // Breaks the line after every 12 samples, that is four pixels, which keeps lines short:
      // twelve numbers of up to three digits with separators make at most 48 characters.
      for (size_t i = 0; i < pixels * 3; ++i) text(std::to_string(picture.rgb[i]) + (i % 12 == 11 ? "\n" : " "));
      break;
    }
    case Format::Pgm16:
      text(netpbmHeader("P5", picture, 65535));
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t g = greyOf(picture.rgb.data() + i * 3);
        // Samples with a maxval above 255 take two bytes. Writing the grey value twice scales
        // 0..255 exactly to 0..65535 and makes the byte order irrelevant.
        bytes.push_back(g);
        bytes.push_back(g);
      }
      break;
    case Format::Pbm: {
      text(netpbmHeader("P4", picture, 0));
      // Rows are padded to whole bytes: a width of 10 gives 17 / 8 = 2 bytes.
      const size_t rowBytes = static_cast<size_t>(picture.width + 7) / 8;
      for (int32_t y = 0; y < picture.height; ++y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int32_t x = 0; x < picture.width; ++x) {
          const size_t i = static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x);
          // In a PBM a set bit is black, so dark pixels set theirs, leftmost pixel in the highest
          // bit: x = 9 sets 0x80 >> 1 = 0x40 in byte 1.
          if (greyOf(picture.rgb.data() + i * 3) < 128) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
      }
      break;
    }
    case Format::PamRgba:
      text("P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " + std::to_string(picture.height) +
           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
      for (size_t i = 0; i < pixels; ++i) {
        bytes.insert(bytes.end(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(i * 3),
                     picture.rgb.begin() + static_cast<std::ptrdiff_t>(i * 3 + 3));
        bytes.push_back(255);
      }
      break;
    case Format::JpegRgb:
      bytes = host_test::encodeJpeg({picture.width, picture.height, 3, picture.rgb});
      break;
    case Format::TiffRgb:
      bytes = host_test::encodeTiff({picture.width, picture.height, 3, picture.rgb});
      break;
  }
  writeBytes(path, bytes);
}

// Builds a file that claims any size without holding its pixels, so a test can present huge
// dimensions in a few dozen bytes.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png(kPngSignature, kPngSignature + 8);
  chunk(png, "IHDR", ihdr(width, height, 8, 2));
  // An empty deflate stream: readers stop at the first image data chunk.
  chunk(png, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});
  chunk(png, "IEND", {});
  return png;
}

// Walks all chunks, not just the header, so a cut or damaged file is refused. width and height may
// already be set when it returns false.
bool readPngSize(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height) {
  if (png.size() < 8 || std::memcmp(png.data(), kPngSignature, 8) != 0) return false;
  size_t at = 8;
  bool sawHeader = false;
  // A chunk takes 12 bytes besides its data: length, type and checksum of 4 each.
  while (at + 12 <= png.size()) {
    const uint32_t length = get32(png.data() + at);
    if (at + 12 + length > png.size()) return false;
    const uint8_t* type = png.data() + at + 4;
    if (crc32(type, length + 4) != get32(type + 4 + length)) return false;
    if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
      width = get32(type + 4);
      height = get32(type + 8);
      sawHeader = true;
    }
    // The end chunk must finish exactly at the end of the file, so trailing bytes are an error.
    if (std::memcmp(type, "IEND", 4) == 0) return sawHeader && at + 12 == png.size();
    at += 12 + length;
  }
  return false;
}

bool isJson(const std::string& text) {
  size_t pos = 0;
  if (!jsonValue(text, pos, 0)) return false;
  // Space may follow the value but nothing else, so two values in a row are not JSON.
  skipSpace(text, pos);
  return pos == text.size();
}

std::vector<ListedCommand> listedCommands(const std::string& listing) {
  std::vector<ListedCommand> commands;
  std::istringstream in(listing);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    size_t offset = 0;
    char letter[8] = {};
    // Command lines are indented and start with an offset and a letter; summary lines and blank
    // ones fail a test here and are passed over. The width 7 leaves room for the terminator in
    // letter.
    if (line.empty() || line[0] != ' ' || std::sscanf(line.c_str(), "%zu %7s", &offset, letter) != 2) continue;
    commands.push_back({offset, letter, line});
  }
  return commands;
}

}  // namespace inkweave::cli_test

// Standard input through a pipe, standard output on a terminal, programs
// left running, and the pixels of a preview.
namespace inkweave::cli_test {
namespace {

// Returns pointers into the caller's strings, ended by the null that posix_spawn expects; all must
// outlive the result and not be changed meanwhile.
std::vector<char*> argvOf(std::vector<std::string>& all) {
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Writes the bytes to a pipe and closes it; a program that stops reading
// makes the write fail with EPIPE in this thread, not kill the test.
void feedPipe(int fd, const std::vector<uint8_t>& bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // A write to a broken pipe raises SIGPIPE in the writing thread, so blocking it here is enough
  // and leaves the other threads' masks alone.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // An error such as EPIPE ends the feeding quietly; the test judges the program by its status
    // and output.
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  // The close is what shows the program the end of its input. This thread owns the descriptor from
  // its start.
  close(fd);
}

}  // namespace

// Like runCli, but with a choice of input and of a terminal on standard output; standard error
// always goes to a file.
RunResult runCliWith(const std::vector<std::string>& args, const std::filesystem::path& folder, const Streams& streams) {
  std::vector<std::string> all = {"inkweave"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(all);
  const std::string outPath = (folder / ".stdout").string();
  const std::string errPath = (folder / ".stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  int input[2] = {-1, -1};
  // feedInput alone asks for a pipe that ends at once without data, which a program can tell apart
  // from the null device.
  const bool feed = streams.feedInput || !streams.input.empty();
  if (feed) {
    // Without O_CLOEXEC the program would inherit the write end too and never see the end of its
    // input. The copy made on descriptor 0 does not carry the flag.
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  int master = -1;
  if (streams.outputToTerminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    posix_spawn_file_actions_addopen(&actions, 1, ptsname(master), O_RDWR | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, INKWEAVE_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its read end; otherwise a write to a program that stopped reading
  // would block for good instead of failing with EPIPE, and the join below would hang.
  if (feed) close(input[0]);
  if (spawned != 0) {
    if (feed) close(input[1]);
    if (master >= 0) close(master);
    throw std::runtime_error("cannot start " INKWEAVE_CLI_PATH);
  }
  std::thread feeder;
  // Feeding in a thread of its own lets this one drain the terminal meanwhile. The thread refers
  // to streams.input without copying it, which holds because it is joined before the return.
  if (feed) feeder = std::thread(feedPipe, input[1], std::cref(streams.input));

  RunResult result;
  int raw = 0;
  if (master >= 0) {
    raw = readTerminalUntilExit(master, pid, result.out);
    close(master);
  } else {
    waitpid(pid, &raw, 0);
    result.out = readFile(outPath);
    std::filesystem::remove(outPath);
  }
  if (feeder.joinable()) feeder.join();
  result.status = statusOf(raw);
  result.err = readFile(errPath);
  std::filesystem::remove(errPath);
  return result;
}

// Starts the program and returns at once, with all its streams on the null device so that it
// cannot block on output nobody reads.
RunningCli::RunningCli(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  std::vector<std::string> all = {"inkweave"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(all);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, INKWEAVE_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " INKWEAVE_CLI_PATH);
  pid_ = pid;
}

RunningCli::~RunningCli() {
  // Once waited for, the pid may belong to another process, so it must not be signalled again.
  // Otherwise the program is killed and reaped, leaving neither a running process nor a zombie.
  if (reaped_) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  waitpid(pid_, &raw, 0);
}

// Meant for use before wait(), while the pid still belongs to this program.
void RunningCli::signal(int number) const { kill(pid_, number); }

int RunningCli::wait() {
  int raw = 0;
  // Repeats the wait when a signal handler in the test process interrupts it.
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return statusOf(raw);
}

// done is checked before the deadline, so a condition that already holds succeeds even with 0
// seconds. It runs about every 2 ms and should be cheap; the steady clock is immune to changes of
// the system time.
bool pollUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

DecodedPicture decodePicture(const std::vector<uint8_t>& png) {
  host::Image image = host::decodePng(png, "preview");
  return DecodedPicture{image.width, image.height, std::move(image.rgb)};
}

namespace {

template <typename Test>
PixelBox boxWhere(const DecodedPicture& picture, Test test) {
  // Starts inside out, with left and top past the picture and right and bottom at -1, so the first
  // match sets all four: a single hit at (3, 5) gives 3, 5, 3, 5. The edges are inclusive.
  PixelBox box{picture.width, picture.height, -1, -1};
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      if (!test(picture.at(x, y))) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  // right is still -1 only when no pixel matched; a default box is returned then.
  if (box.right < 0) return PixelBox{};
  return box;
}

}  // namespace

PixelBox boxOfColour(const DecodedPicture& picture, const std::array<uint8_t, 3>& rgb) {
  return boxWhere(picture, [&](const uint8_t* p) { return std::memcmp(p, rgb.data(), 3) == 0; });
}

// Counts as ink whatever is neither pure white nor exactly one of the two outline colours, so the
// outlines drawn in a preview do not widen the box.
PixelBox boxOfInk(const DecodedPicture& picture) {
  return boxWhere(picture, [&](const uint8_t* p) {
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) return false;
    for (const std::array<uint8_t, 3>& colour : {kPaperOutline, kAreaOutline})
      if (std::memcmp(p, colour.data(), 3) == 0) return false;
    return true;
  });
}

}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
