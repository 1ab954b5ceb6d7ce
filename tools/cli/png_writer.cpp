#include "png_writer.h"

#include <png.h>

#include <cstring>

#include "cli_error.h"

namespace inkweave::cli {

std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // Fast compression: a page at one pixel per dot is some hundred megabytes
  // of pixels, and the preview is for looking at, not for keeping. One pass
  // into a buffer of the largest size the encoding can take.
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw CliError(Exit::Output, "cannot encode the preview: " + message);
  }
  png_image_free(&image);
  bytes.resize(size);
  return bytes;
}

}  // namespace inkweave::cli
