#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "colour_profile.h"
#include "host_error.h"
#include "image.h"

namespace inkweave::host {
namespace {

// What libpng's callbacks share with the decoder: the bytes read from and the
// message of the error that stopped it. Plain data, so that a longjmp out of
// libpng leaves nothing unfinished on the way.
struct PngReading {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  char message[200] = {};
};

// libpng's error callback: keeps the message and jumps back to the step that
// called libpng. It never returns, so libpng prints nothing.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  std::strncpy(reading->message, message, sizeof reading->message - 1);
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, an unusable profile) do not stop the
// image; they are not shown.
void onPngWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
  if (reading->size - reading->pos < count) png_error(png, "the data ends early");
  std::memcpy(out, reading->data + reading->pos, count);
  reading->pos += count;
}

// Frees libpng's read state however decoding ends.
class PngReader {
 public:
  explicit PngReader(std::span<const uint8_t> bytes) {
    reading_.data = bytes.data();
    reading_.size = bytes.size();
    reading_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading_, onPngError, onPngWarning);
    if (reading_.png == nullptr) return;
    reading_.info = png_create_info_struct(reading_.png);
    png_set_read_fn(reading_.png, &reading_, readFromMemory);
  }
  ~PngReader() { png_destroy_read_struct(&reading_.png, &reading_.info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  // False when libpng had no memory for its state.
  bool ready() const { return reading_.info != nullptr; }
  PngReading& get() { return reading_; }

 private:
  PngReading reading_;
};

// Each step below calls libpng under its own setjmp and holds nothing that a
// jump back would have to destroy; false means libpng stopped with an error.

bool readPngInfo(PngReading& r) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_read_info(r.png, r.info);
  return true;
}

// Asks for 8-bit grey, grey and alpha, RGB or RGBA: palettes expand to RGB,
// transparency chunks to alpha, small grey depths to 8 bits, and 16-bit
// samples scale down. Without a profile, a gAMA chunk's gamma is corrected to
// sRGB's, and samples of any depth without one are sRGB already; with a
// profile, the profile alone describes the samples.
bool setPngTransforms(PngReading& r, bool correctGamma) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_set_expand(r.png);
  png_set_scale_16(r.png);
  if (correctGamma) png_set_alpha_mode(r.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return true;
}

bool readPngRows(PngReading& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_read_image(r.png, rows);
  return true;
}

}  // namespace

// PNG through libpng: any bit depth, colour type and interlacing; an iCCP
// profile converts the colours to sRGB, and alpha is laid over white.
Image decodePng(std::span<const uint8_t> bytes, const std::string& where) {
  PngReader reader(bytes);
  if (!reader.ready()) throw HostError(Failure::Input, where + ": no memory to read the PNG");
  PngReading& r = reader.get();
  if (!readPngInfo(r)) throw HostError(Failure::Input, where + ": unreadable PNG: " + r.message);
  const png_uint_32 width = png_get_image_width(r.png, r.info);
  const png_uint_32 height = png_get_image_height(r.png, r.info);
  checkImageSize(width, height, where);

  const bool grey = (png_get_color_type(r.png, r.info) & PNG_COLOR_MASK_COLOR) == 0;
  const SampleModel model = grey ? SampleModel::Grey : SampleModel::Rgb;
  std::span<const uint8_t> profile;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profileData = nullptr;
  png_uint_32 profileSize = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profileData, &profileSize) != 0) {
    profile = std::span<const uint8_t>(profileData, profileSize);
  }
  const SrgbConversion conversion(model, profile);

  if (!setPngTransforms(r, !conversion.usesProfile())) {
    throw HostError(Failure::Input, where + ": unreadable PNG: " + r.message);
  }
  const size_t channels = png_get_channels(r.png, r.info);
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  if (rowBytes != width * channels || channels < 1 || channels > 4) {
    throw HostError(Failure::Input, where + ": unreadable PNG: unexpected sample layout");
  }
  std::vector<uint8_t> decoded(rowBytes * height);
  std::vector<png_bytep> rows(height);
  for (size_t y = 0; y < height; ++y) rows[y] = decoded.data() + y * rowBytes;
  if (!readPngRows(r, rows.data())) {
    throw HostError(Failure::Input, where + ": truncated or corrupt PNG: " + r.message);
  }

  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  if (channels == 1 || channels == 3) return conversion.toImage(w, h, std::move(decoded));
  // The colours apart from the opacity, which the conversion lays over white.
  const size_t pixels = size_t{width} * height;
  const size_t colours = channels - 1;
  std::vector<uint8_t> samples(pixels * colours);
  std::vector<uint8_t> alpha(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = decoded.data() + i * channels;
    std::copy_n(p, colours, samples.data() + i * colours);
    alpha[i] = p[colours];
  }
  return conversion.toImage(w, h, std::move(samples), alpha);
}

}  // namespace inkweave::host
