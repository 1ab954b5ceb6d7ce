// Row lookups of the band store: a division by 8, a remainder and one
// multiplication, no search.
#pragma once

#include "interface/context.h"
#include "interface/memory.h"
#include "raster/band_store.h"

namespace inkweave {

inline SlotGroup& slotGroupFor(OutputContext& ctx, int32_t ringRow, int plane) {
  return ctx.stores.bandStores[plane].groups[ringRow / kRowsPerGroup];
}

inline LineSlot& lineSlotFor(OutputContext& ctx, int32_t ringRow, int plane) {
  return slotGroupFor(ctx, ringRow, plane).slots[ringRow % kRowsPerGroup];
}

// The same row's slot, for the scans that only look.
inline const LineSlot& lineSlotFor(const OutputContext& ctx, int32_t ringRow, int plane) {
  return ctx.stores.bandStores[plane].groups[ringRow / kRowsPerGroup].slots[ringRow % kRowsPerGroup];
}

inline uint8_t* rowAddress(OutputContext& ctx, int32_t ringRow, int plane) {
  uint8_t* base = lockBlock(slotGroupFor(ctx, ringRow, plane).buffer);
  return base + static_cast<int32_t>(ctx.stores.rowBytes[plane]) * (ringRow % kRowsPerGroup);
}

// Ring row of absolute row R (R >= 0) of a plane.
inline int32_t ringRowOf(const OutputContext& ctx, int32_t absoluteRow, int plane) {
  return absoluteRow % ctx.stores.ringRows[plane];
}

}  // namespace inkweave
