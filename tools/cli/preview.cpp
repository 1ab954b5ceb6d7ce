#include "preview.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "mode_facts.h"
#include "paper_sizes.h"
#include "placement.h"
#include "stream_facts.h"

namespace inkweave::cli {
namespace {

using namespace host;

// Column of each head slot's nozzles for even and odd head rows, in quarter
// dots, on a page with borders; borderless pages lack the 256.
// Columns: slot 0 to 6.
constexpr int32_t kColumnBase[2][7] = {
    {258, 128, 193, 673, 258, 128, 193},
    {270, 140, 205, 689, 270, 140, 205},
};
constexpr int32_t kBorderShift = 256;

// Rows of one "p" rows-code unit: byte 1 of a head slot command names the
// nozzle that prints the entry's head row 0, in units of 16 nozzle rows (a
// 128-row pass of the wide-head modes uses the last 128 of the 320 black
// nozzles). The colour nozzles begin 16 rows after the black ones.
constexpr int32_t kRowsCodeUnit = 16;
constexpr int32_t kColourNozzleStart = 16;

// Ink colours on white paper, RGB of 255. Columns: cyan, magenta, yellow, black.
constexpr double kInkColour[4][3] = {{0, 158, 224}, {224, 0, 124}, {255, 228, 0}, {28, 28, 28}};

constexpr double kLargeDrop = 2.176;  // ink of a slot 0 to 3 drop, of a slot 4 to 6 drop

bool knownMode(int32_t mode) { return mode >= 0 && mode <= 15 && mode != 14; }

int64_t floorHalf(int64_t v) { return v >= 0 ? v / 2 : (v - 1) / 2; }

// How the dots of one entry of one pass land on the page.
struct EntryPlacement {
  int32_t slot;
  int32_t plane;
  int32_t parity;
  bool reverse;
  int32_t firstColumn;  // dot column of output dot 0: xStart forward, xEnd reverse
  int64_t rowBase;      // paper row of head row 0, in half feed units
  int32_t columnOffset[2];  // by head row parity
  int32_t columnScale;  // 600-dpi columns per dot column
  double weight;        // coverage one dot adds to a 600-dpi cell, 1 = full ink
  size_t page;          // the pass's page
};

// Where one pass's entries print, from the page settings in force.
EntryPlacement placeEntry(const decoder::Pass& pass, const decoder::Entry& entry, const PageSetup& setup) {
  EntryPlacement e{};
  const int32_t mode = setup.printMode;
  const bool known = knownMode(mode);
  e.slot = slotOf(pass, entry);
  e.plane = e.slot;
  e.parity = entry.parity;
  e.reverse = pass.direction != 0;
  const int32_t d = (mode == 0 || mode == 11) ? 4 : 2;
  e.firstColumn = e.reverse ? pass.startColumn - 64 / d + 1 - (mode == 10 ? 1 : 0) : pass.startColumn + 16 / d;
  e.rowBase = floorHalf(pass.feed) + kRowsCodeUnit * entry.rowsCode + (e.slot == 3 ? 0 : kColourNozzleStart);
  for (int32_t parity = 0; parity < 2; ++parity) {
    int32_t v = kColumnBase[parity][e.slot] + (setup.borderless ? 0 : kBorderShift);
    int32_t w = v / 4 + (e.reverse ? 1 : 0);
    w = (w / 8) * 8;
    if (setup.qualityIndex != 0) w *= 2;
    e.columnOffset[parity] = w;
  }
  e.columnScale = setup.columnDpi == 300 ? 2 : 1;
  // Full ink is the drops of the plane's top level in one cell; black in the
  // two-row modes prints every other cell of a row.
  double full = 1.0;
  double drop = 1.0;
  if (known) {
    const ModeFacts& facts = modeFacts(mode);
    const LevelSet* levels = facts.levels[static_cast<size_t>(e.plane)];
    if (levels == nullptr && e.plane >= 4) levels = facts.levels[static_cast<size_t>(e.plane - 4)];
    if (levels != nullptr) {
      full = levelInk(levels->drops[levels->count - 1u]);
      drop = e.slot < 4 ? kLargeDrop : 1.0;
    }
    const JobRequest request{static_cast<int16_t>(setup.mediaCode),
                             kQualityCodes[static_cast<size_t>(std::clamp(setup.qualityIndex, 0, 4))], 3,
                             setup.borderless, setup.blackOnly};
    const std::optional<PrintFacts> print = printFacts(request);
    if (e.slot == 3 && print && print->rowsPerLine == 2) full *= 0.5;
  }
  e.weight = drop / full;
  return e;
}

// Head row of raster row i of an entry: slots 4 to 6 hold the rows of the
// other parity.
int64_t headRow(const EntryPlacement& e, int32_t i) {
  return 2 * static_cast<int64_t>(i) + (e.slot < 4 ? e.parity : 1 - e.parity);
}

// Page column (600 dpi) of output dot x of head row r.
int64_t pageColumn(const EntryPlacement& e, int64_t r, int32_t x) {
  const int32_t column = e.reverse ? e.firstColumn - 8 * (x / 8) - 8 + x % 8 : e.firstColumn + x;
  return static_cast<int64_t>(column - e.columnOffset[r % 2]) * e.columnScale;
}

// Calls visit(raster row, output byte index, byte) for every non-zero byte
// of an entry, row by row and along each row: the buffer holds units of 16
// columns, each two bytes for every row, so a row's bytes are a unit apart.
// A row's dots land on one row of the picture, which is written in order.
template <typename Visit>
void forEachByte(const decoder::PassRaster& raster, size_t entry, Visit visit) {
  const std::vector<uint8_t>& buffer = raster.buffers[entry];
  const size_t stride = 2 * static_cast<size_t>(std::max(raster.rowsPerParity, 0));
  const size_t used = std::min(buffer.size(), stride * static_cast<size_t>(std::max(raster.rowBytes / 2, 0)));
  for (size_t within = 0; within < stride; within += 2) {
    const auto i = static_cast<int32_t>(within / 2);
    int32_t n = 0;
    for (size_t at = within; at < used; at += stride, n += 2) {
      if (buffer[at] != 0) visit(i, n, buffer[at]);
      if (at + 1 < used && buffer[at + 1] != 0) visit(i, n + 1, buffer[at + 1]);
    }
  }
}

// Calls visit(entryPlacement, raster, entryIndex) for every entry of every
// pass, with the page settings in force at that pass, its rows moved down by
// its page's entry of pageShift (none where it has none).
template <typename Visit>
void forEachEntry(const decoder::Stream& stream, const std::vector<int64_t>& pageShift, Visit visit) {
  PageSetup setup;
  size_t command = 0;
  for (const decoder::Pass& pass : stream.passes) {
    for (; command < pass.command; ++command) applySetupCommand(setup, stream.commands[command]);
    const decoder::PassRaster raster = decoder::decodeRaster(stream, pass);
    const auto page = static_cast<size_t>(std::max<int64_t>(0, pass.page));
    for (size_t e = 0; e < pass.entries.size(); ++e) {
      if (!pass.entries[e].hasData) continue;
      EntryPlacement placement = placeEntry(pass, pass.entries[e], setup);
      placement.page = page;
      if (page < pageShift.size()) placement.rowBase += pageShift[page];
      visit(placement, raster, e);
    }
  }
}

// Where the host's lines land in the preview's rows: the passes placed by
// their feeds and nozzle rows as above put line 0 of a borderless page 320
// rows below the position its feeds start from, in every print mode (the
// mode's own part of the first feed is matched by where its nozzle rows
// begin). The library feeds a page with borders 236 feed units, 118 rows,
// further first. Host column 0 is preview column 0 on either kind of page:
// the column mapping takes back the borders' nozzle offset.
constexpr int64_t kFirstLineRow = 320;
constexpr int64_t kBorderFeedRows = 118;
// The library moves the passes of a page with borders on the letter papers
// (codes 13 to 16) 142 / d stream columns to the right, d the mode's column
// divisor (4 in print modes 0 and 11, else 2); the preview's column mapping
// keeps that move.
constexpr int32_t kLetterShift = 142;
// The rows left between one page and the next where an outline is drawn:
// the preview lays the pages by the feeds, which do not carry a page's paper
// out, so an outlined page starts this far below the one before it.
constexpr int64_t kPageGap = 120;

// An inclusive rectangle of preview columns and rows (600-dpi dots).
struct Rect {
  int64_t left, top, right, bottom;
};

struct PageOutline {
  Rect paper;
  Rect area;
};

// The paper and printable area of a page whose paper is told. The host's
// column 0 and line 0 are the printable area's corner. On a borderless page
// the paper lies inside it at the rectangle of host::kPaperSizes (47 pixels
// of bleed at the left and top); a page with borders is fitted to the paper
// itself (host::paperArea), its corner the paper's, and its printable area
// is the paper but where the mode's longest line is shorter.
std::optional<PageOutline> outlineOf(const PageCommands& page, int16_t paperSize) {
  const PageSetup& setup = page.setup;
  const PaperSize* paper = paperByCode(paperSize);
  if (paper == nullptr || setup.qualityIndex < 0 || setup.qualityIndex > 4) return std::nullopt;
  const JobRequest request{static_cast<int16_t>(setup.mediaCode), kQualityCodes[static_cast<size_t>(setup.qualityIndex)],
                           paperSize, setup.borderless, setup.blackOnly};
  const std::optional<PrintFacts> facts = printFacts(request);
  if (!facts) return std::nullopt;
  const PrintableArea area = printableArea(*facts, paperSize, setup.borderless);
  const int32_t mode = setup.printMode;
  const int64_t divisor = (mode == 0 || mode == 11) ? 4 : 2;
  const int64_t columnScale = setup.columnDpi == 300 ? 2 : 1;
  const bool letter = !setup.borderless && paperSize >= 13 && paperSize <= 16;
  const int64_t column = letter ? kLetterShift / divisor * columnScale : 0;
  const int64_t row = floorHalf(page.feedBefore) + kFirstLineRow + (setup.borderless ? 0 : kBorderFeedRows);
  PageOutline outline{};
  outline.area = {column, row, column + int64_t{area.width} * (kPrinterDpi / facts->dpiX) - 1,
                  row + int64_t{area.height} * (kPrinterDpi / facts->dpiY) - 1};
  if (setup.borderless) {
    outline.paper = {column + paper->left, row + paper->top, column + paper->right, row + paper->bottom};
  } else {
    outline.paper = {column, row, column + (paper->right - paper->left) - 1, row + (paper->bottom - paper->top) - 1};
  }
  return outline;
}

// Draws a rectangle's outline one pixel outside it, clipped to the picture,
// beneath the ink: on the pixels no ink touched (and those of an outline
// drawn before), so that dots printed across the line stay in sight.
void drawOutline(PreviewPicture& picture, const std::vector<bool>& inked, const Rect& rect, int64_t left,
                 int64_t top, int64_t scale, const uint8_t colour[3]) {
  const int64_t x0 = (rect.left - left) / scale - 1, x1 = (rect.right - left) / scale + 1;
  const int64_t y0 = (rect.top - top) / scale - 1, y1 = (rect.bottom - top) / scale + 1;
  const auto put = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x);
    if (inked[at]) return;
    std::copy(colour, colour + 3, picture.rgb.data() + at * 3);
  };
  for (int64_t x = x0; x <= x1; ++x) {
    put(x, y0);
    put(x, y1);
  }
  for (int64_t y = y0; y <= y1; ++y) {
    put(x0, y);
    put(x1, y);
  }
}

}  // namespace

PreviewPicture renderPreview(const decoder::Stream& stream, int32_t maxWidth, const InkOrder& inks) {
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  const std::vector<PageCommands> pages = pagesOf(stream);
  size_t pageCount = pages.size();
  for (const decoder::Pass& pass : stream.passes) pageCount = std::max(pageCount, static_cast<size_t>(pass.page + 1));

  // The extent of the dots: columns over all, rows by page.
  int64_t left = kNone, right = -kNone;
  std::vector<int64_t> pageTop(pageCount, kNone), pageBottom(pageCount, -kNone);
  forEachEntry(stream, {}, [&](const EntryPlacement& e, const decoder::PassRaster& raster, size_t entry) {
    forEachByte(raster, entry, [&](int32_t i, int32_t n, uint8_t byte) {
      const int64_t r = headRow(e, i);
      pageTop[e.page] = std::min(pageTop[e.page], e.rowBase + r);
      pageBottom[e.page] = std::max(pageBottom[e.page], e.rowBase + r);
      // Columns grow with the bit's place in its byte in both directions.
      const int32_t first = std::countl_zero(byte);
      const int32_t last = 7 - std::countr_zero(byte);
      left = std::min(left, pageColumn(e, r, 8 * n + first));
      right = std::max(right, pageColumn(e, r, 8 * n + last) + e.columnScale - 1);
    });
  });

  // The outlines of the pages whose paper the stream tells join the extent,
  // and move the pages that follow below them.
  PreviewPicture picture;
  std::vector<PageOutline> outlines;
  std::vector<int64_t> pageShift(pageCount, 0);
  int64_t top = kNone, bottom = -kNone;
  int64_t previousBottom = -kNone;
  bool previousOutlined = false;
  for (size_t k = 0; k < pageCount; ++k) {
    std::optional<int16_t> paper;
    std::optional<PageOutline> outline;
    if (k < pages.size()) {
      paper = paperOf(pages[k]);
      if (paper) outline = outlineOf(pages[k], *paper);
      if (!outline) paper.reset();
      picture.pagePapers.push_back(paper);
    }
    int64_t pageLeft = kNone, pageRight = -kNone;
    int64_t first = pageTop[k], last = pageBottom[k];
    if (outline) {
      for (const Rect& r : {outline->paper, outline->area}) {
        pageLeft = std::min(pageLeft, r.left);
        pageRight = std::max(pageRight, r.right);
        first = std::min(first, r.top);
        last = std::max(last, r.bottom);
      }
    }
    if (first > last) continue;  // nothing printed, nothing told
    if (k > 0) pageShift[k] = pageShift[k - 1];
    if ((outline || previousOutlined) && previousBottom != -kNone) {
      pageShift[k] = std::max(pageShift[k], previousBottom + kPageGap - first);
    }
    for (size_t later = k + 1; later < pageCount; ++later) pageShift[later] = pageShift[k];
    left = std::min(left, pageLeft);
    right = std::max(right, pageRight);
    top = std::min(top, first + pageShift[k]);
    bottom = std::max(bottom, last + pageShift[k]);
    previousBottom = last + pageShift[k];
    previousOutlined = outline.has_value();
    if (outline) {
      for (Rect* r : {&outline->paper, &outline->area}) {
        r->top += pageShift[k];
        r->bottom += pageShift[k];
      }
      outlines.push_back(*outline);
    }
  }
  if (left > right) {
    picture.width = picture.height = 1;
    picture.rgb.assign(3, 255);
    return picture;
  }
  // Smallest whole scale that fits both limits, with room for the outlines:
  // one pixel of the scale on every side. The extents are far from the
  // 64-bit range: columns come from 16-bit values, rows from feeds of at
  // most 32767 units each.
  const int64_t frame = outlines.empty() ? 0 : 1;
  int64_t scale = 1, byWidth = 1, byHeight = 1;
  while (true) {
    byWidth = std::max<int64_t>(1, (right - left + 1 + 2 * frame * scale + maxWidth - 1) / maxWidth);
    byHeight = (bottom - top + 1 + 2 * frame * scale + kMaxPreviewHeight - 1) / kMaxPreviewHeight;
    if (std::max(byWidth, byHeight) <= scale) break;
    scale = std::max(byWidth, byHeight);
  }
  left -= frame * scale;
  right += frame * scale;
  top -= frame * scale;
  bottom += frame * scale;
  const int64_t extentWidth = right - left + 1;
  const int64_t extentHeight = bottom - top + 1;
  picture.scale = scale;
  picture.heightLimited = byHeight > byWidth;
  picture.width = static_cast<int32_t>((extentWidth + scale - 1) / scale);
  picture.height = static_cast<int32_t>((extentHeight + scale - 1) / scale);
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  std::array<std::vector<float>, 4> coverage;
  for (std::vector<float>& c : coverage) c.assign(pixels, 0.0f);

  const double cells = static_cast<double>(scale) * static_cast<double>(scale);
  forEachEntry(stream, pageShift, [&](const EntryPlacement& e, const decoder::PassRaster& raster, size_t entry) {
    std::vector<float>& ink = coverage[static_cast<size_t>(inkOfPlane(inks, e.plane))];
    const auto add = static_cast<float>(e.weight / cells);
    // Every dot of an entry adds the same amount, so the order in which its
    // dots are visited does not change a sum.
    int32_t rowAt = -1;
    int64_t r = 0;
    float* row = nullptr;
    const auto divisor = static_cast<uint32_t>(scale);
    forEachByte(raster, entry, [&](int32_t i, int32_t n, uint8_t byte) {
      if (i != rowAt) {
        rowAt = i;
        r = headRow(e, i);
        const auto y = static_cast<size_t>((e.rowBase + r - top) / scale);
        row = ink.data() + y * static_cast<size_t>(picture.width);
      }
      // Bit b of the byte (0 the highest) prints b dot columns right of bit
      // 0 in both directions. Columns from `left` on are within the
      // picture's 32-bit width.
      const int64_t first = pageColumn(e, r, 8 * n) - left;
      for (uint32_t bits = byte; bits != 0; bits &= bits - 1) {
        const int32_t bit = 7 - std::countr_zero(bits);
        const auto column = static_cast<uint32_t>(first + int64_t{bit} * e.columnScale);
        for (uint32_t c = column; c < column + static_cast<uint32_t>(e.columnScale); ++c) row[c / divisor] += add;
      }
    });
  });

  picture.rgb.resize(pixels * 3);
  std::vector<bool> inked(pixels, false);
  for (size_t p = 0; p < pixels; ++p) {
    double rgb[3] = {255.0, 255.0, 255.0};
    for (size_t k = 0; k < 4; ++k) {
      const double a = std::min(1.0, static_cast<double>(coverage[k][p]));
      if (a <= 0.0) continue;
      inked[p] = true;
      for (size_t ch = 0; ch < 3; ++ch) rgb[ch] *= 1.0 - a * (1.0 - kInkColour[k][ch] / 255.0);
    }
    for (size_t ch = 0; ch < 3; ++ch) picture.rgb[p * 3 + ch] = static_cast<uint8_t>(std::lround(rgb[ch]));
  }
  // The paper's outline over the printable area's where they meet.
  for (const PageOutline& outline : outlines) {
    drawOutline(picture, inked, outline.area, left, top, scale, kAreaOutline);
  }
  for (const PageOutline& outline : outlines) {
    drawOutline(picture, inked, outline.paper, left, top, scale, kPaperOutline);
  }
  return picture;
}

}  // namespace inkweave::cli
