// What a decoded stream says about the page it prints: the settings carried
// by its mode and resolution commands, and the head slot of each raster entry.
#pragma once

#include <cstdint>
#include <optional>

#include "stream_decoder.h"

namespace inkweave::cli {

// A page's settings from its "h" and "d" commands.
struct PageSetup {
  int32_t mediaCode = 0;
  int32_t qualityIndex = 0;
  bool borderless = false;
  bool blackOnly = false;
  int32_t printMode = 17;  // 17: not known
  int32_t columnDpi = 600;  // dot columns per inch ("d")
};

// Updates the setup from one command; other letters change nothing.
void applySetupCommand(PageSetup& setup, const decoder::Command& command);

// The head slot (0 to 6) an entry of a pass prints through: the slot group of
// "o" chooses slots 4 to 6 for slot codes 1 to 3.
int32_t slotOf(const decoder::Pass& pass, const decoder::Entry& entry);

// Feed units per inch: a feed unit is half a 600-dpi row.
inline constexpr double kFeedUnitsPerInch = 1200.0;

}  // namespace inkweave::cli
