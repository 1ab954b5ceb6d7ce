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

// The first and last of head rows [from, to] at head position `position`
// where `plane` holds data (rows above the page's first row hold none):
// scanned from each end, the ring row stepped along instead of taken modulo
// the ring for every row. `any` is false where no row holds data.
struct DataRows {
  bool any = false;
  int32_t first = 0;
  int32_t last = 0;
};
inline DataRows dataRowsOf(const OutputContext& ctx, int plane, int32_t position, int32_t from, int32_t to) {
  DataRows rows;
  if (position + from < 0) from = -position;
  if (from > to) return rows;
  const int32_t ring = ctx.stores.ringRows[plane];
  int32_t ringRow = ringRowOf(ctx, position + from, plane);
  for (int32_t r = from; r <= to; ++r) {
    if (lineSlotFor(ctx, ringRow, plane).byteCount != 0) {
      rows.any = true;
      rows.first = r;
      break;
    }
    if (++ringRow == ring) ringRow = 0;
  }
  if (!rows.any) return rows;
  ringRow = ringRowOf(ctx, position + to, plane);
  for (int32_t r = to;; --r) {  // ends at rows.first at the latest
    if (lineSlotFor(ctx, ringRow, plane).byteCount != 0) {
      rows.last = r;
      break;
    }
    ringRow = ringRow == 0 ? ring - 1 : ringRow - 1;
  }
  return rows;
}

}  // namespace inkweave
