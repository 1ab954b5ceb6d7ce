#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "colour_profile.h"
#include "host_error.h"
#include "image.h"

namespace inkweave::host {
namespace {

// The decompressor with its error manager and the place an error jumps back
// to. Plain data, so that a longjmp out of libjpeg leaves nothing unfinished
// on the way.
struct JpegReading {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
  JOCTET* profile = nullptr;  // the ICC profile of the APP2 markers, from malloc
  unsigned int profileSize = 0;
};

JpegReading& readingOf(j_common_ptr cinfo) { return *static_cast<JpegReading*>(cinfo->client_data); }

// libjpeg's fatal errors: keep the message and jump back to the step that
// called the library, instead of printing it and ending the program.
[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  JpegReading& reading = readingOf(cinfo);
  (*cinfo->err->format_message)(cinfo, reading.message);
  std::longjmp(reading.jump, 1);
}

// libjpeg only warns where the data runs out or stops making sense, and then
// goes on with made-up pixels; those warnings stop the image like an error.
// The others (extra bytes between markers, an unknown colour transform in
// the APP14 marker, a damaged ICC profile, which is then not used) let it go
// on, silently.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      onJpegError(cinfo);
    default:
      break;
  }
}

void noOutput(j_common_ptr) {}

// Destroys the decompressor and frees the profile however decoding ends.
class JpegReader {
 public:
  JpegReader() {
    reading_.cinfo.err = jpeg_std_error(&reading_.errors);
    reading_.errors.error_exit = onJpegError;
    reading_.errors.emit_message = onJpegMessage;
    reading_.errors.output_message = noOutput;
    reading_.cinfo.client_data = &reading_;
  }
  ~JpegReader() {
    if (reading_.created) jpeg_destroy_decompress(&reading_.cinfo);
    std::free(reading_.profile);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  JpegReading& get() { return reading_; }

 private:
  JpegReading reading_{};
};

// Each step below calls libjpeg under its own setjmp and holds nothing that
// a jump back would have to destroy; false means libjpeg stopped with an
// error.

// The header, with the APP2 markers kept for their profile.
bool readJpegHeader(JpegReading& r, const uint8_t* data, unsigned long size) {
  if (setjmp(r.jump) != 0) return false;
  jpeg_create_decompress(&r.cinfo);  // keeps the error manager and client data
  r.created = true;
  jpeg_mem_src(&r.cinfo, data, size);
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r.cinfo, TRUE);
  if (jpeg_read_icc_profile(&r.cinfo, &r.profile, &r.profileSize) == FALSE) {
    r.profile = nullptr;
    r.profileSize = 0;
  }
  return true;
}

bool startJpeg(JpegReading& r) {
  if (setjmp(r.jump) != 0) return false;
  jpeg_start_decompress(&r.cinfo);
  return true;
}

bool readJpegRows(JpegReading& r, uint8_t* out, size_t rowBytes) {
  if (setjmp(r.jump) != 0) return false;
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = out + size_t{r.cinfo.output_scanline} * rowBytes;
    jpeg_read_scanlines(&r.cinfo, &row, 1);
  }
  return true;
}

}  // namespace

// JPEG through libjpeg: grey, YCbCr or RGB, CMYK or YCCK. CMYK samples of a
// file with an APP14 marker are stored inverted, as the programs that write
// such files do. An ICC profile in APP2 markers converts the colours to sRGB;
// without one CMYK becomes RGB by the naive formula.
Image decodeJpeg(std::span<const uint8_t> bytes, const std::string& where) {
  JpegReader reader;
  JpegReading& r = reader.get();
  if (!readJpegHeader(r, bytes.data(), static_cast<unsigned long>(bytes.size()))) {
    throw HostError(Failure::Input, where + ": unreadable JPEG: " + r.message);
  }
  checkImageSize(r.cinfo.image_width, r.cinfo.image_height, where);

  SampleModel model = SampleModel::Rgb;
  switch (r.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      model = SampleModel::Grey;
      r.cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      model = r.cinfo.saw_Adobe_marker ? SampleModel::InvertedCmyk : SampleModel::Cmyk;
      r.cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      r.cinfo.out_color_space = JCS_RGB;
      break;
  }
  // A progressive image is read whole here, so its data can end here too.
  if (!startJpeg(r)) throw HostError(Failure::Input, where + ": truncated or corrupt JPEG: " + r.message);
  const size_t channels = samplesPerPixel(model);
  if (r.cinfo.output_width != r.cinfo.image_width || r.cinfo.output_height != r.cinfo.image_height ||
      static_cast<size_t>(r.cinfo.output_components) != channels) {
    throw HostError(Failure::Input, where + ": unreadable JPEG: unexpected sample layout");
  }
  const size_t rowBytes = size_t{r.cinfo.output_width} * channels;
  std::vector<uint8_t> samples(rowBytes * r.cinfo.output_height);
  if (!readJpegRows(r, samples.data(), rowBytes)) {
    throw HostError(Failure::Input, where + ": truncated or corrupt JPEG: " + r.message);
  }
  const SrgbConversion conversion(model, std::span<const uint8_t>(r.profile, r.profileSize));
  return conversion.toImage(static_cast<int32_t>(r.cinfo.output_width), static_cast<int32_t>(r.cinfo.output_height),
                            std::move(samples));
}

}  // namespace inkweave::host
