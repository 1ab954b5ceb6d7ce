// Decodes arbitrary bytes as a printer stream: the decoder must report a
// fault or a stream, never read outside its input.
#include <cstdint>
#include <span>

#include "stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const inkweave::decoder::Stream stream = inkweave::decoder::decode(std::span<const uint8_t>(data, size));
  if (stream.ok())
    for (const inkweave::decoder::Pass& pass : stream.passes) (void)inkweave::decoder::decodeRaster(stream, pass);
  return 0;
}
