#include "stream_facts.h"

#include <algorithm>
#include <initializer_list>

#include "mode_facts.h"
#include "paper_sizes.h"
#include "placement.h"

namespace inkweave::cli {

using namespace host;

namespace {

bool isOneOf(int32_t value, std::initializer_list<int32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The "f" byte the library sends for a paper and media code.
int32_t paperMediaByte(int16_t paperSize, int32_t mediaCode) {
  if (isOneOf(paperSize, {46, 47, 48, 49, 58, 59})) return 1;
  if (mediaCode == 8) return 1;
  if (mediaCode == 0 && isOneOf(paperSize, {1, 2, 3, 8, 9, 13, 15, 26, 27, 42, 43})) return 0;
  return 2;
}

// The papers with a bottom edge phase and the feed position, in feed units,
// where the final edge phase of a borderless page starts; a page with
// borders starts it 212 units sooner, and "x" carries it plus 352.
struct FinalEdge {
  int16_t paperSize;
  int32_t start;
};
constexpr FinalEdge kFinalEdges[] = {{3, 13534}, {8, 11644}, {13, 12702}, {20, 6494}, {50, 5502},
                                     {51, 7912}, {52, 6702}, {55, 7912}, {56, 11502}};

// The "x" position a page of these settings carries, or nothing when it
// sends none: media indexes 0 to 3 and 10 have no final edge phase, and only
// the print modes with a top edge phase and the papers above have one.
std::optional<int64_t> finalEdgeFor(int16_t paperSize, int32_t mediaIndex, int32_t mode, bool borderless) {
  if (isOneOf(mediaIndex, {0, 1, 2, 3, 10}) || !isOneOf(mode, {5, 6, 8, 9, 10, 15})) return std::nullopt;
  for (const FinalEdge& edge : kFinalEdges) {
    if (edge.paperSize == paperSize) return int64_t{edge.start} - (borderless ? 0 : 212) + 352;
  }
  return std::nullopt;
}

// The "l" reports of a page whose last line, at the bottom of the printable
// area, lies `lastRow` rows down: one per 1120 rows, at most 13.
int32_t bandReportsFor(int64_t lastRow) { return static_cast<int32_t>(std::min<int64_t>((lastRow + 1119) / 1120, 13)); }

int64_t le32(const std::vector<uint8_t>& p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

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

std::vector<PageCommands> pagesOf(const decoder::Stream& stream) {
  std::vector<PageCommands> pages;
  int64_t feed = 0;
  size_t nextFeed = 0;
  size_t nextPass = 0;
  for (size_t i = 0; i < stream.commands.size(); ++i) {
    const decoder::Command& command = stream.commands[i];
    for (; nextFeed < stream.feeds.size() && stream.feeds[nextFeed].command < i; ++nextFeed) {
      feed += stream.feeds[nextFeed].feed.value;
    }
    if (command.letter == 'H') {
      PageCommands page;
      page.first = i;
      page.end = stream.commands.size();
      page.feedBefore = feed;
      pages.push_back(page);
    }
    if (pages.empty() || pages.back().end != stream.commands.size()) continue;
    PageCommands& page = pages.back();
    applySetupCommand(page.setup, command);
    if (command.letter == 'f' && !command.params.empty()) page.paperMedia = command.params[0];
    if (command.letter == 'l') ++page.bandReports;
    if (command.letter == 'x' && command.params.size() >= 4) page.finalEdge = le32(command.params);
    for (; nextPass < stream.passes.size() && stream.passes[nextPass].command <= i; ++nextPass) {
      if (stream.passes[nextPass].command == i) page.printed = true;
    }
    if (command.letter == 'N') page.end = i + 1;
  }
  return pages;
}

std::optional<int16_t> paperOf(const PageCommands& page) {
  const PageSetup& setup = page.setup;
  const std::optional<int32_t> mediaIndex = mediaIndexFor(static_cast<int16_t>(setup.mediaCode));
  if (!mediaIndex || setup.qualityIndex < 0 || setup.qualityIndex > 4) return std::nullopt;
  // Dots are counted, and reported when the page printed, on media indexes
  // 0, 1 and 10 at quality indexes 1 to 3.
  const bool counted = isOneOf(*mediaIndex, {0, 1, 10}) && setup.qualityIndex >= 1 && setup.qualityIndex <= 3;
  std::optional<int16_t> found;
  for (const PaperSize& paper : kPaperSizes) {
    if (page.paperMedia >= 0 && paperMediaByte(paper.code, setup.mediaCode) != page.paperMedia) continue;
    if (finalEdgeFor(paper.code, *mediaIndex, setup.printMode, setup.borderless) != page.finalEdge) continue;
    if (counted && page.printed) {
      const JobRequest request{static_cast<int16_t>(setup.mediaCode),
                               kQualityCodes[static_cast<size_t>(setup.qualityIndex)], paper.code, setup.borderless,
                               setup.blackOnly};
      const std::optional<PrintFacts> facts = printFacts(request);
      if (!facts) continue;
      const PrintableArea area = printableArea(*facts, paper.code, setup.borderless);
      if (bandReportsFor(int64_t{facts->rowsPerLine} * (area.height - 1)) != page.bandReports) continue;
    }
    if (found) return std::nullopt;  // more than one paper fits
    found = paper.code;
  }
  return found;
}

}  // namespace inkweave::cli
