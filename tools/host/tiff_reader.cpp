#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "colour_profile.h"
#include "host_error.h"
#include "image.h"

namespace inkweave::host {
namespace {

// The file's bytes as libtiff reads them, through the client procedures.
struct TiffMemory {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
};

tmsize_t readMemory(thandle_t handle, void* out, tmsize_t count) {
  auto* memory = static_cast<TiffMemory*>(handle);
  if (count <= 0 || memory->pos >= memory->size) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), memory->size - memory->pos);
  std::memcpy(out, memory->data + memory->pos, static_cast<size_t>(n));
  memory->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* memory = static_cast<TiffMemory*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = memory->pos;
  else if (whence == SEEK_END) base = memory->size;
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  // Offsets past the end are allowed, as in a file; reads there find nothing.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  memory->pos = base + offset;
  return memory->pos;
}

int closeNothing(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size; }

// The first error libtiff reports for a file, for the message; libtiff starts
// some with the file's name, which the message gives already.
struct TiffFault {
  const std::string& where;
  std::string text;
};

// Returning 1 tells libtiff the report is handled, so that it prints nothing.
// No exception may leave it into libtiff: without memory for the text, the
// message goes without it.
int onTiffError(TIFF*, void* userData, const char*, const char* format, va_list args) {
  auto* fault = static_cast<TiffFault*>(userData);
  if (!fault->text.empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  const size_t named = fault->where.size();
  const bool startsWithName =
      std::strncmp(text, fault->where.c_str(), named) == 0 && std::strncmp(text + named, ": ", 2) == 0;
  try {
    fault->text = startsWithName ? text + named + 2 : text;
  } catch (...) {
    fault->text.clear();
  }
  return 1;
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the file however decoding ends.
class TiffFile {
 public:
  explicit TiffFile(TIFF* tiff) : tiff_(tiff) {}
  ~TiffFile() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  TIFF* get() const { return tiff_; }

 private:
  TIFF* tiff_;
};

// The first directory of the file, its errors reported to `fault` only and
// its warnings to nothing. Single allocations inside libtiff are held to what the
// largest image read needs for one strip (four 16-bit samples a pixel), so
// that a damaged size field cannot ask for more.
TIFF* openTiff(TiffMemory& memory, TiffFault& fault) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &fault);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImagePixels * 8));
  // "m": the bytes are read through the procedures, never mapped.
  TIFF* tiff = TIFFClientOpenExt(fault.where.c_str(), "rm", &memory, readMemory, writeNothing, seekMemory, closeNothing,
                                 sizeOfMemory, nullptr, nullptr, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

}  // namespace

// TIFF through libtiff's RGBA interface, which reads every photometric
// interpretation, bit depth and compression it supports as 8-bit RGBA with
// premultiplied alpha, turned to top-left orientation. An ICC profile
// converts the colours of grey, RGB, YCbCr and palette images to sRGB; for
// the others (CMYK, CIELab) the interface has already made RGB of the
// samples without a profile, so theirs is not used.
Image decodeTiff(std::span<const uint8_t> bytes, const std::string& where) {
  TiffMemory memory{bytes.data(), bytes.size(), 0};
  TiffFault fault{where, {}};
  const TiffFile file(openTiff(memory, fault));
  TIFF* tiff = file.get();
  if (tiff == nullptr) {
    const std::string why = fault.text.empty() ? "no image directory" : fault.text;
    throw HostError(Failure::Input, where + ": unreadable TIFF: " + why);
  }
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
    throw HostError(Failure::Input, where + ": unreadable TIFF: no image size");
  }
  checkImageSize(width, height, where);
  char refusal[1024] = {};
  if (TIFFRGBAImageOK(tiff, refusal) != 1) throw HostError(Failure::Input, where + ": unsupported TIFF: " + refusal);

  const size_t pixels = size_t{width} * height;
  std::vector<uint32_t> raster(pixels);
  if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) != 1) {
    throw HostError(Failure::Input, where + ": truncated or corrupt TIFF: " +
                                        (fault.text.empty() ? "the image data cannot be read" : fault.text));
  }

  uint16_t photometric = PHOTOMETRIC_RGB;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
  std::span<const uint8_t> profile;
  uint32_t profileSize = 0;
  void* profileData = nullptr;
  const bool profiled = grey || photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ||
                        photometric == PHOTOMETRIC_PALETTE;
  if (profiled && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profileData) == 1 && profileData != nullptr) {
    profile = std::span<const uint8_t>(static_cast<const uint8_t*>(profileData), profileSize);
  }
  const SampleModel model = grey ? SampleModel::Grey : SampleModel::Rgb;
  const SrgbConversion conversion(model, profile);

  // The interface premultiplies colours by their opacity; the conversion
  // takes them whole, and the opacity apart.
  const size_t channels = samplesPerPixel(model);
  std::vector<uint8_t> samples(pixels * channels);
  std::vector<uint8_t> alpha(pixels);
  bool translucent = false;
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t p = raster[i];
    const uint32_t a = TIFFGetA(p);
    const uint32_t rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
    for (size_t c = 0; c < channels; ++c) {
      const uint32_t whole = a == 255 ? rgb[c] : a == 0 ? 0 : (rgb[c] * 255 + a / 2) / a;
      samples[i * channels + c] = static_cast<uint8_t>(std::min(255u, whole));
    }
    alpha[i] = static_cast<uint8_t>(a);
    translucent = translucent || a != 255;
  }
  std::vector<uint32_t>().swap(raster);  // not held while the colours convert
  return conversion.toImage(static_cast<int32_t>(width), static_cast<int32_t>(height), std::move(samples),
                            translucent ? std::span<const uint8_t>(alpha) : std::span<const uint8_t>());
}

}  // namespace inkweave::host
