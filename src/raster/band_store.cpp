/*
 * Gives each plane in use a ring of row buffers sized from the page settings, with its rows marked
 * empty, and releases the buffers of all planes together.
 */
#include "raster/band_store.h"

#include "config/mode_traits.h"
#include "interface/context.h"
#include "interface/memory.h"

namespace inkweave {

void releaseBandStores(OutputContext& ctx) {
  // Every handle is visited, so stores allocated for an earlier print mode
  // are released with the geometry they had.
  for (BandStore& store : ctx.stores.bandStores)
    for (SlotGroup& group : store.groups) releaseBlock(group.buffer);
}

int16_t allocateBandStores(OutputContext& ctx) {
  const int16_t addend = ctx.page.traits->ringAddend;
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    // A full line is 6144 pixels, 768 bytes per bit of depth: 3072 at four bits.
    ctx.stores.rowBytes[p] = static_cast<int16_t>(ctx.page.planeBits[p] * 768);
    ctx.stores.ringRows[p] = static_cast<int16_t>(ctx.page.headOffset[p] + addend);
    // Rounded up to whole buffers: 100 ring rows take 107 / 8 = 13.
    const int groups = (ctx.stores.ringRows[p] + kRowsPerGroup - 1) / kRowsPerGroup;
    for (int g = 0; g < groups; ++g) {
      SlotGroup& group = ctx.stores.bandStores[p].groups[g];
      group.buffer = static_cast<uint8_t*>(allocBlock(kRowsPerGroup * ctx.stores.rowBytes[p]));
      if (group.buffer == nullptr) {
        releaseBandStores(ctx);
        return static_cast<int16_t>(OUTPUT_NO_MEMORY);
      }
      // Scans and composition test byteCount before reading a row, so zero alone marks it empty.
      for (LineSlot& slot : group.slots) {
        slot.byteCount = 0;
        slot.firstByte = 0;
      }
    }
  }
  return 0;
}

}  // namespace inkweave
