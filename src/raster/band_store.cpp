#include "raster/band_store.h"

#include "interface/context.h"
#include "interface/memory.h"

namespace inkweave {

namespace {

// Ring rows added to each plane's head offset, by print mode.
int16_t ringAddend(int32_t printMode) {
  switch (printMode) {
    case 0:
    case 1:
    case 11:
    case 12:
    case 13:
      return 320;
    case 2:
      return 448;
    default:
      return 128;
  }
}

}  // namespace

void releaseBandStores(OutputContext& ctx) {
  // Every handle is visited, so stores allocated for an earlier print mode
  // are released with the geometry they had.
  for (BandStore& store : ctx.stores.bandStores)
    for (SlotGroup& group : store.groups) releaseBlock(group.buffer);
}

int16_t allocateBandStores(OutputContext& ctx) {
  const int16_t addend = ringAddend(ctx.page.printMode);
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    ctx.stores.rowBytes[p] = static_cast<int16_t>(ctx.page.planeBits[p] * 768);
    ctx.stores.ringRows[p] = static_cast<int16_t>(ctx.page.headOffset[p] + addend);
    const int groups = (ctx.stores.ringRows[p] + kRowsPerGroup - 1) / kRowsPerGroup;
    for (int g = 0; g < groups; ++g) {
      SlotGroup& group = ctx.stores.bandStores[p].groups[g];
      group.buffer = static_cast<uint8_t*>(allocBlock(kRowsPerGroup * ctx.stores.rowBytes[p]));
      if (group.buffer == nullptr) {
        releaseBandStores(ctx);
        return static_cast<int16_t>(OUTPUT_NO_MEMORY);
      }
      for (LineSlot& slot : group.slots) {
        slot.byteCount = 0;
        slot.firstByte = 0;
      }
    }
  }
  return 0;
}

}  // namespace inkweave
