#include "stream_facts.h"

#include "mode_facts.h"

namespace inkweave::cli {

using namespace host;

void applySetupCommand(PageSetup& setup, const decoder::Command& command) {
  const std::vector<uint8_t>& p = command.params;
  if (command.letter == 'h' && p.size() >= 7) {
    // Byte 0: 1 for a black-only job, 2 for borderless pages and the modes
    // that print without black; byte 1 the media code, byte 2 0x80 when
    // borderless, byte 3 the quality index.
    setup.mediaCode = p[1];
    setup.borderless = p[2] == 0x80;
    setup.blackOnly = p[0] == 1;
    setup.qualityIndex = p[3];
    const int32_t mediaIndex = mediaIndexFor(static_cast<int16_t>(setup.mediaCode)).value_or(0);
    setup.printMode = selectPrintMode(mediaIndex, setup.qualityIndex, setup.borderless, setup.blackOnly);
  } else if (command.letter == 'd' && p.size() >= 4) {
    const int32_t dpi = p[2] | (p[3] << 8);
    if (dpi > 0) setup.columnDpi = dpi;
  }
}

int32_t slotOf(const decoder::Pass& pass, const decoder::Entry& entry) {
  if (pass.slotGroup != 0) return entry.slotCode + 3;
  return entry.slotCode == 0 ? 3 : entry.slotCode - 1;
}

}  // namespace inkweave::cli
