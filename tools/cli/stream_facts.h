// What a decoded stream says about the page it prints: the settings carried
// by its mode and resolution commands, and the head slot of each raster entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// One page of a stream, from its page start "H" to its page end "N", and
// what its commands tell of the paper it was printed for.
struct PageCommands {
  size_t first = 0;         // index of its "H"
  size_t end = 0;           // one past its "N", or the number of commands
  int64_t feedBefore = 0;   // feed units of the stream's feeds before the page
  PageSetup setup;          // from its "h" and "d"
  int32_t paperMedia = -1;  // the "f" byte, -1 without one
  int32_t bandReports = 0;  // "l" commands
  std::optional<int64_t> finalEdge;  // the "x" position
  bool printed = false;     // a pass of the page printed
};

// The pages of a decoded stream in order.
std::vector<PageCommands> pagesOf(const decoder::Stream& stream);

// The paper a page was printed for, as a code of host::kPaperSizes. The
// stream carries no paper size code; what depends on the paper is the "f"
// byte, the "x" position of the media and modes with a final edge phase
// (whose presence depends on the paper too), and the number of "l" reports
// of the media and qualities that count dots, one per 1120 rows down to the
// page's last line. The last holds for a host that sends every line of the
// page, as this tool does. A paper is told when exactly one of the known
// papers fits all of them; nothing is told otherwise.
std::optional<int16_t> paperOf(const PageCommands& page);

}  // namespace inkweave::cli
