// Decodes arbitrary bytes as a printer stream: the decoder must report a
// fault or a stream, never read outside its input. For a stream without
// fault, each pass's raster decoded on its own holds exactly the dots the
// stream counted for its entries.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace inkweave::decoder;
  const Stream stream = decode(std::span<const uint8_t>(data, size));
  if (!stream.ok()) return 0;
  (void)checkFraming(stream, size);
  for (const Pass& pass : stream.passes) {
    const PassRaster raster = decodeRaster(stream, pass);
    if (raster.buffers.size() != pass.entries.size()) std::abort();
    for (size_t e = 0; e < pass.entries.size(); ++e) {
      int64_t dots = 0;
      for (const uint8_t b : raster.buffers[e]) dots += std::popcount(b);
      if (dots != pass.entries[e].dots) {
        std::fprintf(stderr, "fuzz_stream_decoder: pass at command %zu, entry %zu: raster holds %lld dots, stream %lld\n",
                     pass.command, e, static_cast<long long>(dots), static_cast<long long>(pass.entries[e].dots));
        std::abort();
      }
    }
  }
  return 0;
}
