// Print-mode resolution: job and page settings become the print mode and
// every per-mode parameter the later stages read from the context.
#pragma once

#include <cstdint>

#include <inkweave/output.h>

namespace inkweave {

struct OutputContext;

inline constexpr int kModeCount = 16;

// Per-mode plane depths, pass cycle and nozzle range.
struct PrintModeParams {
  int16_t planeBits[7];
  int16_t passCount;
  int16_t headNozzles;
  int16_t firstNozzle;
  int16_t lastNozzle;
};
extern const PrintModeParams kPrintModes[kModeCount];

int32_t mediaIndexFor(int16_t mediaCode);
int32_t mediaColumnFor(int16_t mediaCode);
int32_t qualityIndexFor(int16_t qualityCode);

// Print mode for a black-only or colour job; kNoPrintMode when none exists.
int32_t selectPrintMode(const OutputContext& ctx);

void applyJobSettings(OutputContext& ctx, const JobSettings& settings);
// 0, or OUTPUT_UNSUPPORTED when the combination has no print mode.
[[nodiscard]] int16_t applyPageSettings(OutputContext& ctx, const JobSettings& settings);
// No print mode (kNoPrintMode) and the default traits: before a job's first
// page, and after settings without a mode.
void clearPrintMode(OutputContext& ctx);

// Media whose pages count black dots per band (media indexes 0, 1 and 10):
// the band report and its values.
constexpr bool countsDots(int32_t mediaIndex) { return mediaIndex == 0 || mediaIndex == 1 || mediaIndex == 10; }

// Paper sizes sent with paper byte 1 whatever the media, whose first feed
// also carries 236 more feed units.
inline bool isSpecialPaperSize(int16_t paperSize) {
  return paperSize == 46 || paperSize == 47 || paperSize == 48 || paperSize == 49 || paperSize == 58 ||
         paperSize == 59;
}

// True when the host's command-block list ends: following `next` from
// `first`, whatever the blocks' types, never comes back to a block already
// visited. Constant memory (two walkers, one twice as fast).
bool commandListEnds(const HostCommandBlock* first);

// Sets hostQParam from the last ESC ( q or ESC [ q of the host's blocks.
void scanHostCommands(OutputContext& ctx, const JobSettings& settings);

}  // namespace inkweave
