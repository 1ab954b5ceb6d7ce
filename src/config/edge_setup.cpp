/*
 * Turns media, paper size, borderless setting and print mode into the page's edge record. The
 * media picks the flags, which an unlisted paper size or a mode without a top-edge row clears
 * again. The flags then decide which thresholds come from the paper's table row and which are set
 * to kEdgeNever.
 */
#include "config/edge_setup.h"

#include "config/mode_traits.h"
#include "interface/context.h"

namespace inkweave {
namespace {

// Top-edge limit by top-edge row.
constexpr int16_t topEdgeTable[5] = {368, 328, 308, 308, 308};

// Paper size codes with bottom-edge tables, by paper row.
constexpr int16_t kEdgePaperSizes[9] = {3, 8, 13, 20, 50, 51, 52, 55, 56};
constexpr int16_t bottomEarlyTable[9] = {12654, 10764, 11822, 5614, 4622, 7032, 5822, 7032, 10622};
// Each late entry is the early entry of the same paper row plus 880.
constexpr int16_t bottomLateTable[9] = {13534, 11644, 12702, 6494, 5502, 7912, 6702, 7912, 11502};

// Edge flags by mediaIndex: [not borderless, borderless].
uint8_t mediaEdgeFlags(int32_t mediaIndex, bool borderless) {
  switch (mediaIndex) {
    case 0:
    case 1:
    case 10:
      return borderless ? kEdgeTop | kEdgeBottom : 0;
    case 2:
    case 3:
      return 0;
    default:
      return borderless ? kEdgeTop | kEdgeBottom | kEdgeFinal : kEdgeBottom | kEdgeFinal;
  }
}

int paperRowFor(int16_t paperSize) {
  for (int row = 0; row < 9; ++row)
    if (kEdgePaperSizes[row] == paperSize) return row;
  return -1;
}

}  // namespace

EdgeRecord edgeSetupFor(const OutputContext& ctx) {
  const bool borderless = ctx.job.borderless == 1;
  uint8_t flags = mediaEdgeFlags(ctx.job.mediaIndex, borderless);
  const int topRow = modeTraits(ctx.page.printMode).topEdgeRow;
  const int paperRow = paperRowFor(ctx.job.paperSize);
  // Either lookup may give -1; clearing the flags makes the return below happen before a row is
  // used as an index.
  if (topRow < 0 || paperRow < 0) flags = 0;
  EdgeRecord edge{};
  edge.edgeFeedFlags = flags;
  if (flags == 0) {
    edge.finalEdgeStart = -1;
    return edge;
  }
  const int32_t early = bottomEarlyTable[paperRow];
  const int32_t late = bottomLateTable[paperRow];
  const int32_t margin = borderless ? 0 : 212;
  edge.topEdgeLimit = (flags & kEdgeTop) != 0 ? topEdgeTable[topRow] : 0;
  // For paper size 3, the final flag with margins gives 12654 - 212 = 12442; borderless without
  // that flag gives 13534 + 120 = 13654.
  if ((flags & kEdgeBottom) != 0)
    edge.bottomEdgeStart = ((flags & kEdgeFinal) != 0 ? early : late + 120) - margin;
  else
    edge.bottomEdgeStart = kEdgeNever;
  if ((flags & kEdgeFinal) != 0) {
    edge.finalEdgeStart = late - margin;
    edge.tailStart = late + 120 - margin;
  } else {
    edge.finalEdgeStart = kEdgeNever;
    edge.tailStart = kEdgeNever;
  }
  return edge;
}

}  // namespace inkweave
