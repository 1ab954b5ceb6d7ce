/*
 * Builds test pictures, encodes them into PNG, JPEG or TIFF bytes and works out what a reader
 * should make of them. A `Pixels` value from `noise` or one of the swatch makers feeds both an
 * encoder and `expectedImage`; the encoded bytes go through `readImageBytes`, and `maxDifference`
 * compares the two results. PNG and TIFF output reaches a `MemoryFile` through library callbacks,
 * while JPEG uses libjpeg's own memory buffer. The profile makers all end in `saved`, whose bytes
 * can be embedded by an encoder.
 */
#include "host/test_images.h"

#include "support/lcg.h"

#include <png.h>
#include <stdlib.h>
#include <tiffio.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

namespace inkweave::host_test {
namespace {

// The position of a colour is its block number, counted from the left, and also its index into
// `kSwatchAlpha`, so both tables must keep the same length and order.
constexpr std::array<std::array<uint8_t, 3>, 7> kSwatchColours = {{
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}, {0, 0, 0}, {200, 120, 40}}};
constexpr std::array<uint8_t, 7> kSwatchAlpha = {255, 128, 0, 64, 200, 255, 32};
// JPEG transforms 8 x 8 blocks, so with full-resolution chroma each swatch falls into blocks of
// its own and no edge rings into its neighbour.
constexpr int32_t kBlock = 8;

// Fills each block of a row of swatches with `samples(index)`.
template <typename Samples>
Pixels blocks(int32_t channels, Samples samples) {
  // Seven colours give a picture 56 pixels wide and 8 high. The samples start empty and are
  // appended in row order.
  Pixels pixels{static_cast<int32_t>(kSwatchColours.size()) * kBlock, kBlock, channels, {}};
  for (int32_t y = 0; y < pixels.height; ++y) {
    for (int32_t x = 0; x < pixels.width; ++x) {
      // `samples` must return exactly `channels` values, or every later pixel shifts and the
      // buffer no longer fits width and height.
      const std::vector<uint8_t> pixel = samples(static_cast<size_t>(x / kBlock));
      pixels.samples.insert(pixels.samples.end(), pixel.begin(), pixel.end());
    }
  }
  return pixels;
}

// The weights add up to 1000, so the result stays within 0 to 255; the division rounds down.
// Orange (200, 120, 40) gives 134800 / 1000 = 134.
uint8_t greyOf(const std::array<uint8_t, 3>& c) {
  return static_cast<uint8_t>((c[0] * 299 + c[1] * 587 + c[2] * 114) / 1000);
}

// Takes ownership of the profile and closes it whether or not saving works, so callers must not
// use the handle afterwards.
std::vector<uint8_t> saved(cmsHPROFILE profile) {
  if (profile == nullptr) throw std::runtime_error("Little CMS made no profile");
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  // The first call has no buffer and only reports the size needed; the second fills the buffer.
  // Empty `bytes` stands for failure of either call, which lets the profile be closed before the
  // throw.
  if (cmsSaveProfileToMem(profile, nullptr, &size) != 0) {
    bytes.resize(size);
    if (cmsSaveProfileToMem(profile, bytes.data(), &size) == 0) bytes.clear();
  }
  cmsCloseProfile(profile);
  if (bytes.empty()) throw std::runtime_error("Little CMS saved no profile");
  return bytes;
}

// The CLUT of the swapped-inks profile: the Lab of the sRGB colour the inks
// stand for, through a transform from sRGB to Lab passed as the cargo.
cmsInt32Number swappedInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  // Magenta dims red and cyan dims green, the reverse of real inks. Full cyan alone, (1, 0, 0, 0),
  // gives RGB (1, 0, 1), which is magenta.
  const double rgb[3] = {(1 - m) * (1 - k), (1 - c) * (1 - k), (1 - y) * (1 - k)};
  cmsCIELab lab{};
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  // Zero would stop Little CMS from sampling the rest of the table.
  return 1;
}

// Output of the encoders: bytes in memory.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Used by the TIFF callbacks alone, since PNG output is only ever appended. A seek may leave it
  // beyond the end of `bytes`.
  uint64_t pos = 0;
};

void pngWrite(png_structp png, png_bytep data, size_t size) {
  auto* file = static_cast<MemoryFile*>(png_get_io_ptr(png));
  file->bytes.insert(file->bytes.end(), data, data + size);
}

// There is nothing to flush, but the function must exist: given null, libpng falls back to its
// default, which takes the io pointer for a `FILE*`.
void pngFlush(png_structp) {}

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t count) {
  auto* file = static_cast<MemoryFile*>(handle);
  // A position at or past the end leaves nothing to read, and the subtraction cannot wrap below
  // zero.
  const uint64_t left = file->pos < file->bytes.size() ? file->bytes.size() - file->pos : 0;
  const uint64_t n = std::min<uint64_t>(left, static_cast<uint64_t>(count));
  std::memcpy(out, file->bytes.data() + file->pos, static_cast<size_t>(n));
  file->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t tiffWrite(thandle_t handle, void* data, tmsize_t count) {
  auto* file = static_cast<MemoryFile*>(handle);
  const size_t n = static_cast<size_t>(count);
  // Grows the file only when the write passes its end, so libtiff can go back and patch an offset
  // without losing what follows. With 8 bytes held, 4 bytes written at position 20 make 24, and
  // the gap from 8 to 19 is zero.
  if (file->bytes.size() < file->pos + n) file->bytes.resize(static_cast<size_t>(file->pos) + n);
  std::memcpy(file->bytes.data() + file->pos, data, n);
  file->pos += n;
  return count;
}

// `SEEK_SET` needs no adjustment. `toff_t` is unsigned, so a negative relative offset arrives
// wrapped and the addition wraps it back.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_CUR) offset += file->pos;
  if (whence == SEEK_END) offset += file->bytes.size();
  file->pos = offset;
  return offset;
}

// The `MemoryFile` belongs to `encodeTiff`, which still reads its bytes after the close.
int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

}  // namespace

Pixels noise(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
  test::Lcg lcg(seed);
  // The product is formed in `int32_t` before the cast, so width times height times channels must
  // fit that type.
  Pixels pixels{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width * height * channels))};
  for (uint8_t& v : pixels.samples) v = static_cast<uint8_t>(lcg.below(256));
  return pixels;
}

Pixels swatches() {
  return blocks(3, [](size_t i) { return std::vector<uint8_t>(kSwatchColours[i].begin(), kSwatchColours[i].end()); });
}

Pixels swatchesWithAlpha() {
  return blocks(4, [](size_t i) {
    const auto& c = kSwatchColours[i];
    return std::vector<uint8_t>{c[0], c[1], c[2], kSwatchAlpha[i]};
  });
}

Pixels greySwatches() {
  return blocks(1, [](size_t i) { return std::vector<uint8_t>{greyOf(kSwatchColours[i])}; });
}

Pixels invertedCmykSwatches() {
  return blocks(4, [](size_t i) {
    const auto& c = kSwatchColours[i];
    // Black is what the brightest channel lacks. Orange (200, 120, 40) has k = 55, inks 0, 102 and
    // 204, and is stored inverted as (255, 153, 51, 200).
    const int32_t k = 255 - std::max({c[0], c[1], c[2]});
    std::vector<uint8_t> inverted(4, 255);
    // Pure black has k = 255, which would make the divisor below zero; skipping the loop leaves
    // the three inks at 255, no ink.
    for (size_t s = 0; s < 3 && k < 255; ++s) {
      // Scales the ink to the range black leaves over; adding half the divisor rounds to nearest.
      const int32_t ink = ((255 - c[s] - k) * 255 + (255 - k) / 2) / (255 - k);
      inverted[s] = static_cast<uint8_t>(255 - ink);
    }
    inverted[3] = static_cast<uint8_t>(255 - k);
    return inverted;
  });
}

std::vector<uint8_t> encodePng(const Pixels& pixels, const PngOptions& options) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryFile file;
  png_set_write_fn(png, &file, pngWrite, pngFlush);
  const size_t channels = static_cast<size_t>(pixels.channels);
  const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
  const int interlace = options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  std::vector<uint8_t> data;
  size_t rowBytes = 0;
  // This branch reads three colour samples a pixel, so it needs 3 or 4 channels. Indices are one
  // byte, so the picture may hold at most 256 different colours, counting opacity as part of the
  // colour.
  if (options.palette) {
    // One palette entry for each colour, its opacity in the tRNS chunk.
    std::map<uint32_t, uint8_t> index;  // a pixel's samples packed in one number
    std::vector<png_color> colours;
    std::vector<png_byte> alpha;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = pixels.samples.data() + i * channels;
      const uint8_t opacity = channels == 4 ? p[3] : 255;
      const uint32_t key = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | opacity;
      // `emplace` keeps the entry of a colour already seen, so a repeated colour reuses its first
      // index and a new one gets the next free index.
      auto [at, added] = index.emplace(key, static_cast<uint8_t>(colours.size()));
      if (added) {
        colours.push_back({p[0], p[1], p[2]});
        alpha.push_back(opacity);
      }
      data.push_back(at->second);
    }
    // Palette indices are written at 8 bits whatever `options.bitDepth` says.
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                 PNG_COLOR_TYPE_PALETTE, interlace, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (channels == 4) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    rowBytes = static_cast<size_t>(pixels.width);
  } else {
    // Indexed by `channels - 1`, so the order of the types must follow the channel count from 1 to
    // 4.
    const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height),
                 options.bitDepth, types[channels - 1], interlace, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // 16-bit samples repeat the byte, big-endian: v * 257.
    const size_t repeat = options.bitDepth == 16 ? 2 : 1;
    for (const uint8_t v : pixels.samples) data.insert(data.end(), repeat, v);
    rowBytes = static_cast<size_t>(pixels.width) * channels * repeat;
  }
  if (!options.profile.empty()) {
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, options.profile.data(),
                 static_cast<png_uint_32>(options.profile.size()));
  }
  if (options.gamma != 0) png_set_gAMA(png, info, options.gamma);
  std::vector<png_bytep> rows(static_cast<size_t>(pixels.height));
  // The rows point into `data`, which must not grow or move from here until the image is written.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = data.data() + y * rowBytes;
  png_write_info(png, info);
  // Having all rows at once lets libpng make the Adam7 passes itself when the picture is
  // interlaced.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.bytes;
}

std::vector<uint8_t> encodeJpeg(const Pixels& pixels, const std::vector<uint8_t>& profile, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before `jpeg_create_compress`, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and may replace it as it grows; `buffer` and `size` are final
  // only after `jpeg_finish_compress`.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
  cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
  cinfo.input_components = pixels.channels;
  cinfo.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : pixels.channels == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on `in_color_space`, so it is set first; quality, progression and sampling
  // then override them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  for (int c = 0; c < cinfo.num_components; ++c) {
    // The default for colour pictures halves the chroma resolution, which would mix colours across
    // swatch edges.
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Marker data has to come after `jpeg_start_compress` and before the first scanline.
  if (!profile.empty()) jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned int>(profile.size()));
  const size_t rowBytes = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.channels);
  std::vector<uint8_t> row(rowBytes);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg wants a writable row, hence the copy. `next_scanline` is advanced by
    // `jpeg_write_scanlines`, which is what ends the loop.
    std::memcpy(row.data(), pixels.samples.data() + cinfo.next_scanline * rowBytes, rowBytes);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

std::vector<uint8_t> encodeTiff(const Pixels& pixels, const TiffOptions& options) {
  MemoryFile file;
  // The mode's second letter sets the byte order of the file: `b` is big-endian, `l`
  // little-endian.
  TIFF* tiff = TIFFClientOpen("memory", options.bigEndian ? "wb" : "wl", &file, tiffRead, tiffWrite, tiffSeek,
                              tiffClose, tiffSize, nullptr, nullptr);
  if (tiff == nullptr) throw std::runtime_error("libtiff opened nothing to write");
  const uint32_t width = static_cast<uint32_t>(pixels.width);
  const uint16_t channels = static_cast<uint16_t>(pixels.channels);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pixels.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(options.bitDepth));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(pixels.height));
  // Declares the last sample as alpha not multiplied into the colours; the photometric tag alone
  // accounts for just one or three samples.
  if (channels == 2 || channels == 4) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, extra);
  }
  if (!options.profile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(options.profile.size()), options.profile.data());
  }
  const size_t rowSamples = size_t{width} * channels;
  for (uint32_t y = 0; y < static_cast<uint32_t>(pixels.height); ++y) {
    const uint8_t* row = pixels.samples.data() + y * rowSamples;
    if (options.bitDepth == 16) {
      std::vector<uint16_t> wide(row, row + rowSamples);
      // Spreads 0 to 255 over the full 16-bit range, 255 becoming 65535. Values are in the
      // machine's own order; libtiff swaps them if the file's order differs.
      for (uint16_t& v : wide) v = static_cast<uint16_t>(v * 257);
      TIFFWriteScanline(tiff, wide.data(), y, 0);
    } else {
      std::vector<uint8_t> narrow(row, row + rowSamples);
      TIFFWriteScanline(tiff, narrow.data(), y, 0);
    }
  }
  // Closing writes out the pending strip and the directory, so `file.bytes` is complete only after
  // this call.
  TIFFClose(tiff);
  return file.bytes;
}

std::vector<uint8_t> srgbProfile() { return saved(cmsCreate_sRGBProfile()); }

std::vector<uint8_t> swappedPrimariesProfile() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  // The entries are in the order red, green, blue; the first two hold each other's sRGB
  // chromaticities.
  const cmsCIExyYTRIPLE primaries = {{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* const curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  // The profile holds its own copy of the curve, so the one curve shared by all three channels is
  // freed once.
  cmsFreeToneCurve(linear);
  return saved(profile);
}

std::vector<uint8_t> linearGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return saved(profile);
}

std::vector<uint8_t> swappedInksProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // The double formats match what `swappedInks` passes: RGB from 0 to 1 in, a `cmsCIELab` out. The
  // transform outlives the two profiles, which can be closed at once.
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  // Nine grid points for each of four inks make 6561 nodes of three values; colours between nodes
  // are interpolated.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  // Calls `swappedInks` once for each node, so `toLab` must stay alive until this returns.
  cmsStageSampleCLut16bit(table, swappedInks, toLab, 0);
  // A table is stored between curves, here identities.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  // The pipeline owns its stages from here on, so `table` is freed with it and not separately.
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(pipeline);
  cmsDeleteTransform(toLab);
  return saved(profile);
}

int32_t srgbEncoded(double linear) {
  // Negative light takes the linear branch, keeping it out of `pow`, and is then clamped to 0;
  // light above 1 gives 255. Linear 0.5 encodes to 188.
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Undoes `srgbEncoded` up to its rounding: 128 gives about 0.216.
double linearOf(int32_t srgb) {
  const double v = srgb / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

ImageFile::ImageFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / "inkweave-host-XXXXXX").string();
  // `mkdtemp` replaces the X's in place with a unique ending, so `pattern` must be writable and
  // names the real folder only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  folder_ = pattern;
  path_ = folder_ + "/" + name;
  // The stream closes as the constructor ends, so the bytes are in the file before anyone can ask
  // for `path()`.
  std::ofstream out(path_, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ImageFile::~ImageFile() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing out of a
  // destructor.
  std::filesystem::remove_all(folder_, ignored);
}

host::Image readImageBytes(const std::vector<uint8_t>& bytes) {
  // The file has to live until `readImage` returns, because its destructor deletes the folder.
  const ImageFile file(bytes, "image");
  return host::readImage(file.path());
}

int32_t maxDifference(const host::Image& a, const host::Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
    // Pictures of different size get the largest possible value, so they exceed any smaller
    // tolerance.
    return std::numeric_limits<int32_t>::max();
  }
  int32_t most = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) most = std::max(most, std::abs(int32_t{a.rgb[i]} - int32_t{b.rgb[i]}));
  return most;
}

// Four channels are always taken as RGB and alpha here, so CMYK pixels do not belong in this
// function.
host::Image expectedImage(const Pixels& pixels) {
  host::Image image{pixels.width, pixels.height, {}};
  const size_t channels = static_cast<size_t>(pixels.channels);
  const bool alpha = channels == 2 || channels == 4;
  for (size_t i = 0; i < pixels.samples.size(); i += channels) {
    const uint8_t* p = pixels.samples.data() + i;
    const double opacity = alpha ? p[channels - 1] / 255.0 : 1;
    for (size_t c = 0; c < 3; ++c) {
      // White paper has light 1, so it adds `1 - opacity` to each channel. Green (0, 255, 0) at
      // opacity 128 becomes (187, 255, 187), and a clear pixel becomes white whatever its colour.
      const double light = linearOf(p[channels < 3 ? 0 : c]) * opacity + (1 - opacity);
      image.rgb.push_back(static_cast<uint8_t>(srgbEncoded(light)));
    }
  }
  return image;
}

}  // namespace inkweave::host_test
