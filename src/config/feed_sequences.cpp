/*
 * Copies the page's feed and advance series and the head geometry from constant tables into the
 * context. The print mode picks the table row, and copySeries keeps only the entries inside the
 * pass cycle. The series and head-offset loaders index by ctx.page.printMode unchecked, so a mode
 * of 0-15 has to be set beforehand, and passCount too for the series. The column offsets depend on
 * the borderless setting alone and are stored with the job, not the page.
 */
#include "config/feed_sequences.h"

#include "config/mode_traits.h"
#include "interface/context.h"

namespace inkweave {
namespace {

using Series = int16_t[kSeriesLength];

// Normal paper feed after each pass, by print mode (feed units).
constexpr Series feedStepsTable[16] = {
    /* 0 */ {640},
    /* 1 */ {640},
    /* 2 */ {118, 122},
    /* 3 */ {118, 122},
    /* 4 */ {62, 0, 60, 0, 58, 0, 60, 0},
    /* 5 */ {62, 60, 58, 60},
    /* 6 */ {42, 40, 38, 42, 40, 38},
    /* 7 */ {42, 38, 42, 38, 42, 38},
    /* 8 */ {62, 0, 60, 0, 58, 0, 60, 0},
    /* 9 */ {21, 20, 19, 20, 21, 20, 19, 20, 21, 20, 19, 20},
    /* 10 */ {21, 0, 19, 20, 21, 0, 19, 20, 21, 0, 19, 20, 21, 0, 19, 20},
    /* 11 */ {640},
    /* 12 */ {640},
    /* 13 */ {162, 160, 158, 160},
    /* 14 */ {},
    /* 15 */ {118, 122},
};

// Normal advance after each pass, by print mode (feed units).
constexpr Series lineStepsTable[16] = {
    /* 0 */ {640},
    /* 1 */ {640},
    /* 2 */ {118, 122},
    /* 3 */ {118, 122},
    /* 4 */ {62, 0, 60, 0, 58, 0, 60, 0},
    /* 5 */ {62, 60, 58, 60},
    /* 6 */ {42, 40, 38, 42, 40, 38},
    /* 7 */ {42, 38, 42, 38, 42, 38},
    /* 8 */ {62, 0, 60, 0, 58, 0, 60, 0},
    /* 9 */ {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20},
    /* 10 */ {20, 0, 20, 20, 20, 0, 20, 20, 20, 0, 20, 20, 20, 0, 20, 20},
    /* 11 */ {640},
    /* 12 */ {640},
    /* 13 */ {162, 160, 158, 160},
    /* 14 */ {},
    /* 15 */ {118, 122},
};

// Edge series; all zero for the modes without edge control.
// Top and bottom feed series are equal in every mode.
constexpr Series topFeedStepsTable[16] = {
    /* 0-4 */ {}, {}, {}, {}, {},
    /* 5 */ {22, 40, 18, 40},
    /* 6 */ {22, 20, 18, 22, 20, 18},
    /* 7 */ {},
    /* 8 */ {22, 0, 40, 0, 18, 0, 40, 0},
    /* 9 */ {21, 0, 19, 0, 21, 0, 19, 0, 21, 0, 19, 0},
    /* 10 */ {21, 0, 19, 0, 21, 0, 0, 0, 19, 0, 0, 0, 21, 0, 19, 0},
    /* 11-14 */ {}, {}, {}, {},
    /* 15 */ {58, 62},
};
// Over one cycle the final series feeds less paper than the top and bottom series, except in mode
// 15: mode 5 feeds 22 + 18 = 40 here against 22 + 40 + 18 + 40 = 120 there.
constexpr Series finalFeedStepsTable[16] = {
    /* 0-4 */ {}, {}, {}, {}, {},
    /* 5 */ {22, 0, 18, 0},
    /* 6 */ {22, 0, 18, 22, 0, 18},
    /* 7 */ {},
    /* 8 */ {22, 0, 0, 0, 18, 0, 0, 0},
    /* 9 */ {21, 0, 19, 0, 21, 0, 19, 0, 0, 0, 0, 0},
    /* 10 */ {0, 0, 0, 0, 21, 0, 0, 0, 19, 0, 0, 0, 21, 0, 19, 0},
    /* 11-14 */ {}, {}, {}, {},
    /* 15 */ {58, 62},
};
// Top, bottom and final advance series are equal in every mode.
constexpr Series edgeLineStepsTable[16] = {
    /* 0-4 */ {}, {}, {}, {}, {},
    /* 5 */ {22, 40, 18, 40},
    /* 6 */ {22, 20, 18, 22, 20, 18},
    /* 7 */ {},
    /* 8 */ {22, 0, 40, 0, 18, 0, 40, 0},
    /* 9 */ {20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 20, 0},
    /* 10 */ {20, 0, 20, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20, 0, 20, 0},
    /* 11-14 */ {}, {}, {}, {},
    /* 15 */ {58, 62},
};

// Vertical distance of each plane's nozzles from the black nozzles (rows).
constexpr int16_t headOffsetTable[16][kPlanes] = {
    /* 0 */ {128, 128, 128, 0, 0, 0, 0},
    /* 1 */ {128, 128, 128, 0, 0, 0, 0},
    /* 2 */ {176, 176, 176, 0, 0, 0, 0},
    /* 3 */ {160, 160, 160, 0, 0, 0, 0},
    /* 4 */ {160, 160, 160, 0, 160, 160, 160},
    /* 5 */ {},
    /* 6 */ {},
    /* 7 */ {160, 160, 160, 0, 160, 160, 160},
    /* 8-15 */ {}, {}, {}, {}, {}, {}, {}, {},
};

// Nozzle column positions in quarter dots: [plane][row parity], before the
// 256 that pages with margins add.
constexpr int16_t headColumnBase[kPlanes][2] = {
    {258, 270}, {128, 140}, {193, 205}, {673, 689}, {258, 270}, {128, 140}, {193, 205},
};

void copySeries(int16_t* destination, const Series& source, int16_t passCount) {
  // Entries from passCount on are written as 0, so nothing of an earlier page's longer cycle stays
  // behind; a count of 4 fills slots 0-3 and zeroes the others.
  for (int i = 0; i < kSeriesLength; ++i) destination[i] = i < passCount ? source[i] : 0;
}

}  // namespace

// Kept outside the unnamed namespace: the header's extern declaration is what gives this constexpr
// array external linkage.
constexpr int16_t kInitialFeed[16] = {48, 48, 5, 20, 20, 180, 180, 20, 180, 180, 180, 48, 48, 0, 48, 180};

void loadFeedSequences(OutputContext& ctx) {
  const int32_t mode = ctx.page.printMode;
  const int16_t n = ctx.page.passCount;
  // For the selectable modes a normal cycle sums to twice the nozzle range in kPrintModes: mode 5
  // gives 62 + 60 + 58 + 60 = 240 for nozzles 4-123, and mode 13 gives 640 for 320 nozzles. A
  // change to one table has to keep this relation.
  copySeries(ctx.page.feedSteps, feedStepsTable[mode], n);
  copySeries(ctx.page.topFeedSteps, topFeedStepsTable[mode], n);
  copySeries(ctx.page.bottomFeedSteps, topFeedStepsTable[mode], n);
  copySeries(ctx.page.finalFeedSteps, finalFeedStepsTable[mode], n);
  copySeries(ctx.page.lineSteps, lineStepsTable[mode], n);
  copySeries(ctx.page.topLineSteps, edgeLineStepsTable[mode], n);
  copySeries(ctx.page.bottomLineSteps, edgeLineStepsTable[mode], n);
  copySeries(ctx.page.finalLineSteps, edgeLineStepsTable[mode], n);
}

void loadHeadOffsets(OutputContext& ctx) {
  for (int p = 0; p < kPlanes; ++p) ctx.page.headOffset[p] = headOffsetTable[ctx.page.printMode][p];
}

void loadHeadColumnOffsets(OutputContext& ctx) {
  // Any borderless value other than 1 counts as a page with margins. Plane 3 at parity 1 then gets
  // 689 + 256 = 945, the same for both directions.
  const int16_t margin = ctx.job.borderless == 1 ? 0 : 256;
  for (int p = 0; p < kPlanes; ++p)
    for (int parity = 0; parity < 2; ++parity)
      for (int direction = 0; direction < 2; ++direction)
        ctx.job.headColumnOffset[p][parity][direction] = static_cast<int16_t>(headColumnBase[p][parity] + margin);
}

}  // namespace inkweave
