/*
 * Turns a netpbm image held in memory, plain or raw, into 8-bit RGB. One read position moves
 * through the bytes: the header is parsed first, and the pixels are read row by row from where it
 * ended. Plain samples go through the same text scanning as the header fields, while raw ones are
 * taken as bytes or packed bits. Samples are scaled to 0 to 255, and opacity is blended away over
 * white. Corrupt or short data ends in a HostError that begins with the name of the input.
 */
#include <optional>
#include <string_view>

#include "host_error.h"
#include "image.h"

namespace inkweave::host {
namespace {

// The sample layout of a netpbm image once its header is read.
struct NetpbmHeader {
  char kind = 0;  // '1' to '7'
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 1;      // samples per pixel
  int64_t maxval = 1;
  bool alpha = false;     // the last sample is opacity
};

class NetpbmParser {
 public:
  NetpbmParser(std::span<const uint8_t> bytes, const std::string& where) : bytes_(bytes), where_(where) {}

  Image parse() {
    // Skips the two signature bytes, the second of which is the format digit.
    pos_ = 2;
    NetpbmHeader header;
    header.kind = static_cast<char>(bytes_[1]);
    if (header.kind == '7') {
      readPamHeader(header);
    } else {
      header.width = number("width");
      header.height = number("height");
      // Bitmaps have no such field and keep the default of 1.
      if (header.kind != '1' && header.kind != '4') header.maxval = number("maximum value");
      header.depth = header.kind == '3' || header.kind == '6' ? 3 : 1;
      if (header.kind != '1' && header.kind != '2' && header.kind != '3') {
        // One whitespace byte ends the header of the raw formats.
        if (pos_ >= bytes_.size()) truncated(0, header.height);
        if (!isSpace(bytes_[pos_])) fault("no whitespace after the header");
        // Only one byte is skipped, because the first sample may itself have the value of a space
        // or of '#'.
        ++pos_;
      }
    }
    // The maximum is a divisor later on, so it cannot be 0, and the upper limit lets every raw
    // sample fit in two bytes.
    if (header.maxval < 1 || header.maxval > 65535) {
      fault("maximum value " + std::to_string(header.maxval) + " outside 1 to 65535");
    }
    // Must come before readPixels, which narrows both sizes to 32 bits and allocates three bytes a
    // pixel.
    checkImageSize(header.width, header.height, where_);
    return readPixels(header);
  }

 private:
  static bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

  [[noreturn]] void fault(const std::string& what) const {
    throw HostError(Failure::Input, where_ + ": corrupt netpbm image: " + what);
  }
  // Rows count from 0, so data that stops in the last of 10 rows is reported as row 9 of 10.
  [[noreturn]] void truncated(int64_t row, int64_t height) const {
    throw HostError(Failure::Input, where_ + ": truncated netpbm image: the data ends in row " + std::to_string(row) +
                                    " of " + std::to_string(height));
  }

  void skipSpaceAndComments() {
    while (pos_ < bytes_.size()) {
      // A comment runs up to its line end, which the next round then skips as whitespace.
      if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else if (isSpace(bytes_[pos_])) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // A decimal header field or plain sample.
  int64_t number(const std::string& what) {
    skipSpaceAndComments();
    if (pos_ >= bytes_.size()) throw HostError(Failure::Input, where_ + ": truncated netpbm image: no " + what);
    if (bytes_[pos_] < '0' || bytes_[pos_] > '9') fault(what + " is not a number");
    int64_t value = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      value = value * 10 + (bytes_[pos_] - '0');
      // Checked after each digit, so the next multiplication by ten starts from at most 2^40 and
      // cannot overflow.
      if (value > (int64_t{1} << 40)) fault(what + " is too large");
      ++pos_;
    }
    return value;
  }

  // The header lines of a PAM image, up to ENDHDR.
  void readPamHeader(NetpbmHeader& header) {
    bool sawWidth = false, sawHeight = false, sawDepth = false, sawMaxval = false;
    while (true) {
      skipSpaceAndComments();
      const size_t start = pos_;
      while (pos_ < bytes_.size() && !isSpace(bytes_[pos_])) ++pos_;
      // A word that touches the end of the data counts as truncated, even ENDHDR itself, since
      // whitespace has to follow it.
      if (pos_ >= bytes_.size()) throw HostError(Failure::Input, where_ + ": truncated netpbm image: no ENDHDR");
      const std::string key(reinterpret_cast<const char*>(bytes_.data() + start), pos_ - start);
      if (key == "ENDHDR") {
        // The header ends with its line.
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
        if (pos_ < bytes_.size()) ++pos_;
        break;
      }
      // The fields may come in any order, and a repeated one replaces the earlier value.
      if (key == "WIDTH") {
        header.width = number("width");
        sawWidth = true;
      } else if (key == "HEIGHT") {
        header.height = number("height");
        sawHeight = true;
      } else if (key == "DEPTH") {
        header.depth = number("depth");
        sawDepth = true;
      } else if (key == "MAXVAL") {
        header.maxval = number("maximum value");
        sawMaxval = true;
      } else if (key == "TUPLTYPE") {
        // The depth alone decides how samples read.
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
      } else {
        fault("unknown header line " + key);
      }
    }
    // Depth and maximum value have defaults of 1, so the flags are what tells a missing line from
    // a given one.
    if (!sawWidth || !sawHeight || !sawDepth || !sawMaxval) fault("the header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    if (header.depth < 1 || header.depth > 4) fault("depth " + std::to_string(header.depth) + " outside 1 to 4");
    // Every tuple type reads by its depth: grey (black and white is grey
    // with maximum value 1), grey and opacity, RGB, RGB and opacity.
    header.alpha = header.depth == 2 || header.depth == 4;
  }

  // One raw sample of 1 or 2 bytes (big-endian).
  std::optional<int64_t> rawSample(int64_t maxval) {
    const size_t size = maxval > 255 ? 2 : 1;
    // The position never passes the end of the data, so this unsigned subtraction cannot wrap.
    if (bytes_.size() - pos_ < size) return std::nullopt;
    int64_t value = bytes_[pos_];
    if (size == 2) value = (value << 8) | bytes_[pos_ + 1];
    pos_ += size;
    return value;
  }

  // One plain sample, or nothing at the end of the data.
  std::optional<int64_t> plainSample(bool bits) {
    skipSpaceAndComments();
    if (pos_ >= bytes_.size()) return std::nullopt;
    if (bits) {
      // Takes a single digit, because bitmap pixels need no space between them: 1011 is four
      // pixels, where number() would read one value.
      const uint8_t c = bytes_[pos_++];
      if (c != '0' && c != '1') fault("a bitmap pixel is neither 0 nor 1");
      return c - '0';
    }
    return number("sample");
  }

  Image readPixels(const NetpbmHeader& header) {
    Image image;
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    image.rgb.resize(static_cast<size_t>(header.width * header.height * 3));
    const int64_t maxval = header.maxval;
    // Adding half the maximum rounds to the nearest step: 2 of 7 is 72.86, and (510 + 3) / 7 gives
    // 73.
    auto to8 = [maxval](int64_t v) { return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval); };
    // Opacity is not a colour: depth 2 leaves one grey sample and depth 4 leaves three.
    const int64_t colours = header.alpha ? header.depth - 1 : header.depth;
    const bool plain = header.kind == '1' || header.kind == '2' || header.kind == '3';
    for (int64_t y = 0; y < header.height; ++y) {
      uint8_t* row = image.rgb.data() + y * header.width * 3;
      if (header.kind == '4') {
        // Packed bits, rows padded to whole bytes, 1 is black.
        const size_t rowBytes = static_cast<size_t>((header.width + 7) / 8);
        if (bytes_.size() - pos_ < rowBytes) truncated(y, header.height);
        for (int64_t x = 0; x < header.width; ++x) {
          // The leftmost pixel is the highest bit: in a row 10 pixels wide, which takes 2 bytes,
          // pixel 9 is in byte 1 at shift 6.
          const bool black = ((bytes_[pos_ + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1) != 0;
          row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = black ? 0 : 255;
        }
        pos_ += rowBytes;
        continue;
      }
      for (int64_t x = 0; x < header.width; ++x) {
        int64_t samples[4] = {0, 0, 0, 0};
        for (int64_t s = 0; s < header.depth; ++s) {
          const std::optional<int64_t> v = plain ? plainSample(header.kind == '1') : rawSample(maxval);
          if (!v) truncated(y, header.height);
          // A raw byte can hold more than the maximum, such as 200 where it is 100, and scaling
          // that would exceed 255.
          if (*v > maxval) fault("sample " + std::to_string(*v) + " above the maximum value " + std::to_string(maxval));
          samples[s] = *v;
        }
        uint8_t rgb[3];
        // A bitmap's 1 is black, the reverse of the grey formats, where the maximum value is
        // white.
        if (header.kind == '1') {
          rgb[0] = rgb[1] = rgb[2] = samples[0] != 0 ? 0 : 255;
        } else if (colours >= 3) {
          for (size_t c = 0; c < 3; ++c) rgb[c] = to8(samples[c]);
        } else {
          rgb[0] = rgb[1] = rgb[2] = to8(samples[0]);
        }
        if (header.alpha) {
          const int64_t a = samples[header.depth - 1];
          // Blends over white with rounding: colour 100 at opacity 1 of 4 gives (100 + 765 + 2) /
          // 4 = 216. Opacity 0 gives 255, and full opacity leaves the colour as it is.
          for (uint8_t& c : rgb) c = static_cast<uint8_t>((c * a + 255 * (maxval - a) + maxval / 2) / maxval);
        }
        row[x * 3] = rgb[0];
        row[x * 3 + 1] = rgb[1];
        row[x * 3 + 2] = rgb[2];
      }
    }
    return image;
  }

  std::span<const uint8_t> bytes_;
  // Held by reference, so the string must outlive the parser.
  const std::string& where_;
  size_t pos_ = 0;
};

}  // namespace

// Needs at least two bytes, the second a digit from '1' to '7', since the parser takes the format
// from it.
Image decodeNetpbm(std::span<const uint8_t> bytes, const std::string& where) {
  return NetpbmParser(bytes, where).parse();
}

}  // namespace inkweave::host
