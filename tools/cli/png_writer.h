// PNG files of 8-bit RGB pictures, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inkweave::cli {

// Encodes width x height RGB pixels (rows top to bottom) as a PNG file's bytes.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint8_t>& rgb);

}  // namespace inkweave::cli
