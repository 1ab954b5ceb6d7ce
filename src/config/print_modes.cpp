/*
 * Resolves host codes into a print mode and the page fields that follow from it. applyJobSettings
 * stores the media and quality indexes in ctx.job, and applyPageSettings reads them there, so it
 * has to run later; it settles black-only or colour, looks up the mode and copies that mode's row
 * into ctx.page. The tables are indexed unchecked, which holds because the mapping functions
 * return only quality indexes 0-4 and media indexes 0-12. Separately, commandListEnds and
 * scanHostCommands walk the host's linked command blocks.
 */
#include "config/print_modes.h"

#include "config/mode_traits.h"
#include "interface/context.h"

namespace inkweave {

// Columns: bits per pixel of planes 0-6, passCount, headNozzles, firstNozzle,
// lastNozzle. Mode 14 is never selected.
constexpr PrintModeParams kPrintModes[kModeCount] = {
    /* 0 */ {{1, 1, 1, 1, 0, 0, 0}, 1, 320, 0, 319},
    /* 1 */ {{1, 1, 1, 1, 0, 0, 0}, 1, 320, 0, 319},
    /* 2 */ {{2, 2, 2, 1, 0, 0, 0}, 2, 128, 0, 119},
    /* 3 */ {{2, 2, 2, 1, 0, 0, 0}, 2, 128, 4, 123},
    /* 4 */ {{4, 4, 4, 1, 0, 0, 0}, 8, 128, 4, 123},
    /* 5 */ {{4, 4, 4, 0, 0, 0, 0}, 4, 128, 4, 123},
    /* 6 */ {{4, 4, 4, 0, 0, 0, 0}, 6, 128, 4, 123},
    /* 7 */ {{2, 2, 2, 1, 0, 0, 0}, 6, 128, 4, 123},
    /* 8 */ {{4, 4, 4, 0, 0, 0, 0}, 8, 128, 4, 123},
    /* 9 */ {{0, 0, 0, 0, 4, 4, 4}, 12, 128, 4, 123},
    /* 10 */ {{0, 0, 0, 0, 4, 4, 4}, 16, 128, 4, 123},
    /* 11 */ {{0, 0, 0, 1, 0, 0, 0}, 1, 320, 0, 319},
    /* 12 */ {{0, 0, 0, 1, 0, 0, 0}, 1, 320, 0, 319},
    /* 13 */ {{0, 0, 0, 1, 0, 0, 0}, 4, 320, 0, 319},
    /* 14 */ {{0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
    /* 15 */ {{2, 2, 2, 0, 0, 0, 0}, 2, 128, 4, 123},
};

namespace {

// kNoPrintMode has to fit in int8_t, since selectPrintMode widens the table entry again and
// applyPageSettings compares it with the full constant.
constexpr int8_t X = static_cast<int8_t>(kNoPrintMode);

// Black-only jobs: [qualityIndex][media 0, 1, 5, 10].
constexpr int8_t kBlackOnlyModes[5][4] = {
    {11, X, X, X}, {12, X, X, X}, {12, 13, 13, 13}, {13, 13, 13, 13}, {X, X, X, X},
};

// Colour jobs: [qualityIndex][mediaIndex 0-12].
constexpr int8_t kColourModes[5][13] = {
    {0, X, X, X, X, X, X, X, X, X, X, X, X},
    {1, X, 3, X, X, X, X, X, X, 5, X, X, X},
    {2, 3, X, 6, 6, 6, 6, 6, 6, 6, 3, 9, 6},
    {4, 4, 7, X, 9, 9, 9, 9, 9, 9, 4, X, 9},
    {X, X, X, X, X, X, 10, X, X, X, X, X, X},
};

// Mode command bytes: [qualityIndex][mediaIndex 0-12].
constexpr int8_t kModeParamA[5][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1},
    {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
constexpr int8_t kModeParamB[5][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
};

// Media code -> (mediaIndex, media column); unlisted codes map to (0, 15).
struct MediaRow {
  int16_t code;
  int8_t index;
  int8_t column;
};
// Codes 22 and 24 share one row's values. Code 0 and an unlisted code both have index 0 but differ
// in column, 0 against 15, so they choose the same modes yet can get different pass class codes.
constexpr MediaRow kMediaCodes[] = {
    {0, 0, 0},   {1, 2, 1},   {7, 1, 2},   {8, 10, 3},  {15, 4, 4},  {16, 5, 5},  {18, 3, 6},  {22, 4, 8},
    {24, 4, 8},  {26, 6, 9},  {27, 7, 10}, {28, 8, 11}, {29, 9, 12}, {36, 11, 13}, {37, 12, 14},
};

const MediaRow* findMedia(int16_t mediaCode) {
  for (const MediaRow& row : kMediaCodes)
    if (row.code == mediaCode) return &row;
  return nullptr;
}

// These are the media with their own column in kBlackOnlyModes; selectPrintMode sends any index
// besides 0, 1 and 5 to the last column, so the two lists must change together.
bool blackOnlyMedia(int32_t mediaIndex) {
  return mediaIndex == 0 || mediaIndex == 1 || mediaIndex == 5 || mediaIndex == 10;
}

}  // namespace

int32_t mediaIndexFor(int16_t mediaCode) {
  const MediaRow* row = findMedia(mediaCode);
  return row != nullptr ? row->index : 0;
}

int32_t mediaColumnFor(int16_t mediaCode) {
  const MediaRow* row = findMedia(mediaCode);
  return row != nullptr ? row->column : 15;
}

int32_t qualityIndexFor(int16_t qualityCode) {
  switch (qualityCode) {
    case 0:
      return 4;
    case 5:
      return 3;
    case 10:
      return 2;
    case 15:
      return 1;
    default:
      return 0;
  }
}

int32_t selectPrintMode(const OutputContext& ctx) {
  const int32_t q = ctx.job.qualityIndex;
  const int32_t m = ctx.job.mediaIndex;
  // Reads colourJob, which applyPageSettings therefore sets before calling here.
  if (ctx.page.colourJob == 0) {
    const int column = m == 0 ? 0 : m == 1 ? 1 : m == 5 ? 2 : 3;
    return kBlackOnlyModes[q][column];
  }
  // The colour table would give these media modes 2, 3 or 4, which have no top-edge row; modes 15
  // and 8 have one. Other quality indexes fall through to the table even when borderless.
  if (ctx.job.borderless == 1 && (m == 0 || m == 1 || m == 10)) {
    if (q == 2) return 15;
    if (q == 3) return 8;
  }
  return kColourModes[q][m];
}

void applyJobSettings(OutputContext& ctx, const JobSettings& settings) {
  ctx.job.mediaIndex = mediaIndexFor(settings.mediaCode);
  // The code is kept beside the index because the media column is derived from it later and cannot
  // be recovered from the index.
  ctx.job.mediaCode = settings.mediaCode;
  ctx.job.qualityIndex = qualityIndexFor(settings.qualityCode);
  ctx.job.paperSize = settings.paperSize;
  ctx.job.borderless = settings.borderless;
}

void clearPrintMode(OutputContext& ctx) {
  ctx.page.printMode = kNoPrintMode;
  // The traits pointer always changes together with printMode; here it points at the default row,
  // so it is never null.
  ctx.page.traits = &modeTraits(kNoPrintMode);
}

int16_t applyPageSettings(OutputContext& ctx, const JobSettings& settings) {
  ctx.page.colourJob =
      (ctx.job.borderless != 1 && blackOnlyMedia(ctx.job.mediaIndex) && settings.blackOnly == 1) ? 0 : 1;
  ctx.page.printMode = selectPrintMode(ctx);
  ctx.page.traits = &modeTraits(ctx.page.printMode);
  // Returning here keeps kNoPrintMode from indexing kPrintModes. The page fields set further down
  // keep their previous values.
  if (ctx.page.printMode == kNoPrintMode) return static_cast<int16_t>(OUTPUT_UNSUPPORTED);

  const PrintModeParams& mode = kPrintModes[ctx.page.printMode];
  const int32_t column = mediaColumnFor(ctx.job.mediaCode);
  ctx.page.passCount = mode.passCount;
  ctx.page.passClassCode = ctx.job.qualityIndex == 0 ? 0 : (column <= 3 ? 1 : 2);
  // These two overrides come after the general rule and win over it: a borderless page in column 0
  // gets 2 even at quality index 0, and a black-only page in column 5 gets 1 instead of 2.
  if (column == 0 && ctx.job.borderless == 1) ctx.page.passClassCode = 2;
  if (column == 5 && ctx.page.colourJob == 0) ctx.page.passClassCode = 1;
  ctx.page.columnBlockWidth = 128;
  ctx.page.unidirectional =
      (ctx.page.traits->unidirectionalAtTopQuality && ctx.job.mediaIndex != 0 && ctx.job.qualityIndex == 3) ? 1 : 0;
  for (int p = 0; p < kPlanes; ++p) ctx.page.planeBits[p] = mode.planeBits[p];
  // Draft, and fast on plain paper, take every host line for two printer
  // rows; fast on plain paper also doubles every pixel's width. (Draft
  // prints on plain paper only.)
  const bool plainPaper = ctx.job.mediaIndex == 0;
  ctx.page.rowsPerLine = (ctx.job.qualityIndex == 0 || (ctx.job.qualityIndex == 1 && plainPaper)) ? 2 : 1;
  ctx.page.widthDoubled = (ctx.job.qualityIndex == 1 && plainPaper) ? 1 : 0;
  ctx.page.headNozzles = mode.headNozzles;
  ctx.page.firstNozzle = mode.firstNozzle;
  ctx.page.lastNozzle = mode.lastNozzle;
  ctx.page.blackDutyCheck = (ctx.job.mediaIndex == 0 && ctx.job.qualityIndex == 2) ? 1 : 0;
  ctx.page.dotCountEnabled = (countsDots(ctx.job.mediaIndex) && ctx.job.qualityIndex >= 1 && ctx.job.qualityIndex <= 3) ? 1 : 0;
  ctx.page.modeParamA = kModeParamA[ctx.job.qualityIndex][ctx.job.mediaIndex];
  ctx.page.modeParamB = kModeParamB[ctx.job.qualityIndex][ctx.job.mediaIndex];
  return 0;
}

bool commandListEnds(const HostCommandBlock* first) {
  const HostCommandBlock* slow = first;
  const HostCommandBlock* fast = first;
  while (fast != nullptr && fast->next != nullptr) {
    slow = slow->next;
    fast = fast->next->next;
    // Compared only after both walkers have moved, as they start on the same block. A block whose
    // next is itself is caught in the first round; in a list that ends, fast reaches the end
    // first.
    if (slow == fast) return false;
  }
  return true;
}

void scanHostCommands(OutputContext& ctx, const JobSettings& settings) {
  // Nothing here stops on a circular list, so the list has to be one for which commandListEnds is
  // true. Each block is parsed on its own, and a sequence split across two blocks is not joined.
  for (const HostCommandBlock* block = settings.commandBlocks; block != nullptr; block = block->next) {
    if (block->type != 0 || block->length <= 0 || block->data == nullptr) continue;
    const uint8_t* b = block->data;
    const int32_t length = block->length;
    int32_t i = 0;
    while (i < length) {
      if (b[i] != 0x1B) {
        i += 1;
        continue;
      }
      // No byte at or past the block's end is read: a sequence cut off there
      // yields nothing.
      if (i + 1 >= length) break;
      if (b[i + 1] != '(' && b[i + 1] != '[') {
        i += 2;
        continue;
      }
      if (i + 4 >= length) break;
      // The length is low byte first and counts the bytes after the five-byte head. For 1B 28 71
      // 01 00 05, n is 1, hostQParam becomes 5 and i moves on by 6, so an ESC value inside the
      // data is not taken for a new command.
      const int32_t n = b[i + 3] + 256 * b[i + 4];
      if (b[i + 2] == 'q') {
        if (i + 5 >= length) break;
        ctx.page.hostQParam = b[i + 5];
      }
      i += n + 5;
    }
  }
}

}  // namespace inkweave
