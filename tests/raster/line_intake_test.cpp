// Line intake through the line call: where rows are stored, the second row of
// the two-row modes, mask offsets, the page start, and refused lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "config/print_modes.h"
#include "raster/band_store_access.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::PageJob;
using test::PlaneRun;

// A run whose width covers all its bytes at `bits` bits per pixel.
PlaneRun runOf(std::vector<uint8_t> bytes, int bits = 1) {
  PlaneRun run;
  run.width = static_cast<int16_t>((8 / bits) * static_cast<int>(bytes.size()));
  run.bytes = std::move(bytes);
  return run;
}

// The same bytes for every printed plane of the mode.
std::vector<PlaneRun> sameRunsFor(int32_t mode, const std::vector<uint8_t>& bytes) {
  std::vector<PlaneRun> runs;
  for (const int16_t bits : kPrintModes[mode].planeBits)
    if (bits != 0) runs.push_back(runOf(bytes, bits));
  return runs;
}

std::vector<uint8_t> storedRow(OutputContext& ctx, int plane, int32_t ringRow) {
  const LineSlot& slot = lineSlotFor(ctx, ringRow, plane);
  const uint8_t* row = rowAddress(ctx, ringRow, plane);
  return std::vector<uint8_t>(row, row + slot.byteCount);
}

TEST(TwoRowModes, ModeZeroStoresEachLineOnTwoRowsAndSplitsBlack) {
  PageJob job(test::jobForMode(0));
  OutputContext& ctx = job.context();
  const int32_t n = 5;
  // Planes 0 to 3 are printed: entries 0..3.
  ASSERT_EQ(job.line(n, {runOf({0x00, 0xF3}), {}, {}, runOf({0xFF, 0x0F})}), OUTPUT_OK);
  const int32_t colourRow = (128 + 2 * n) % 448;
  EXPECT_EQ(storedRow(ctx, 0, colourRow), (std::vector<uint8_t>{0xF3}));
  EXPECT_EQ(storedRow(ctx, 0, colourRow + 1), (std::vector<uint8_t>{0xF3}));
  EXPECT_EQ(lineSlotFor(ctx, colourRow + 1, 0).firstByte, 1);
  // Black: even pixels on the first row, odd pixels on the second.
  EXPECT_EQ(storedRow(ctx, 3, 2 * n % 320), (std::vector<uint8_t>{0xAA, 0x0A}));
  EXPECT_EQ(storedRow(ctx, 3, 2 * n % 320 + 1), (std::vector<uint8_t>{0x55, 0x05}));
  // One pass per cycle: no random offsets are drawn.
  EXPECT_EQ(lineSlotFor(ctx, colourRow, 0).maskOffset, 0);
  EXPECT_EQ(ctx.intake.maskSeed, 1u);
}

TEST(TwoRowModes, ModeOneDoublesTheWidth) {
  PageJob job(test::jobForMode(1));
  OutputContext& ctx = job.context();
  ASSERT_EQ(job.line(0, {runOf({0x00, 0xC1, 0x80, 0x40}), {}, {}, runOf({0x00, 0xC1, 0x80, 0x40})}), OUTPUT_OK);
  const std::vector<uint8_t> doubled = {0xF0, 0x03, 0xC0, 0x00, 0x30, 0x00};
  EXPECT_EQ(storedRow(ctx, 0, 128), doubled);
  EXPECT_EQ(lineSlotFor(ctx, 128, 0).firstByte, 2);
  EXPECT_EQ(storedRow(ctx, 0, 129), doubled);
  // Black's two rows together hold the doubled line, one dot of each pair
  // on each row.
  const std::vector<uint8_t> even = storedRow(ctx, 3, 0);
  const std::vector<uint8_t> odd = storedRow(ctx, 3, 1);
  ASSERT_EQ(even.size(), doubled.size());
  ASSERT_EQ(odd.size(), doubled.size());
  for (size_t k = 0; k < doubled.size(); ++k) {
    EXPECT_EQ(even[k] | odd[k], doubled[k]);
    EXPECT_EQ(even[k] & odd[k], 0);
    EXPECT_EQ(even[k] & 0x55, 0);
  }
}

TEST(LineIntake, RowsOfTheGenericModesGetRandomMaskOffsets) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  ASSERT_EQ(job.line(0, {runOf({0x40}, 2), runOf({0x40}, 2)}), OUTPUT_OK);
  // The generator starts at 1: 1 x 214013 + 2531011 gives 41 in bits 16-30,
  // then 41 / 7 = 5 for the first stored row.
  EXPECT_EQ(lineSlotFor(ctx, 160, 0).maskOffset, 5);
  uint32_t seed = 1u * 214013u + 2531011u;
  seed = seed * 214013u + 2531011u;
  EXPECT_EQ(lineSlotFor(ctx, 160, 1).maskOffset, ((seed >> 16) & 0x7FFF) / 7);
}

TEST(LineIntake, BlankPlanesStartNothingAndTheLastPlaneStartsThePage) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  ASSERT_EQ(job.line(0, {runOf({0x00, 0x00}, 2), {}, {}, {}}), OUTPUT_OK);
  EXPECT_EQ(ctx.head.pageStartPending, 1);
  EXPECT_EQ(ctx.intake.lineHadData, 0);
  EXPECT_TRUE(job.bytes().empty());
  ASSERT_EQ(job.line(1, {{}, {}, {}, runOf({0x01})}), OUTPUT_OK);
  EXPECT_EQ(ctx.head.pageStartPending, 0);
  EXPECT_EQ(ctx.intake.lineHadData, 1);
  EXPECT_FALSE(job.bytes().empty());  // the page-start commands
}

TEST(PageStart, FirstFeedCarriesTheRowsAboveTheFirstData) {
  struct Case {
    int32_t mode;
    int16_t paperSize;
    int32_t line;
    int32_t feed;
  };
  for (const Case c : {Case{5, 1, 100, 2 * (180 + 100) + 236}, Case{5, 1, 0, 2 * 180 + 236},
                       Case{3, 47, 0, 2 * 20 + 236 + 236}, Case{13, 1, 7, 2 * 7 + 236}}) {
    test::Job config = test::jobForMode(c.mode);
    config.paper = c.paperSize;
    PageJob job(config);
    ASSERT_EQ(job.context().page.printMode, c.mode);
    ASSERT_EQ(job.line(c.line, sameRunsFor(c.mode, {0x80})), OUTPUT_OK);
    EXPECT_EQ(job.context().head.pendingFeed, c.feed) << "mode " << c.mode << " line " << c.line;
  }
}

// Bytes delivered for a page, with an optional refused line in the middle.
std::vector<uint8_t> pageWithRefusedLine(int32_t mode, const PlaneLineSet* refused, OutputResult* refusedResult) {
  PageJob job(test::jobForMode(mode));
  const std::vector<PlaneRun> runs = sameRunsFor(mode, {0x00, 0xFF, 0x18});
  for (int32_t line = 0; line < 200; ++line) {
    if (line == 100 && refused != nullptr) {
      ChunkList* list = nullptr;
      OutputHandle handle = &job.context();
      *refusedResult = OutputProduceTwo(&handle, refused, &list);
    }
    if (line % 50 < 30) {
      EXPECT_EQ(job.line(line, runs), OUTPUT_OK);
    }
  }
  EXPECT_EQ(job.flush(), OUTPUT_OK);
  return job.bytes();
}

// A run of `bits` bits per pixel whose only non-blank pixel is `pixel`.
PlaneRun singlePixel(int bits, int32_t pixel) {
  const int32_t ppb = 8 / bits;
  PlaneRun run;
  run.bytes.assign(static_cast<size_t>(pixel / ppb + 1), 0);
  run.bytes.back() = static_cast<uint8_t>(1 << (8 - bits * (pixel % ppb + 1)));
  run.width = static_cast<int16_t>(pixel + 1);
  return run;
}

TEST(RefusedLines, ChangeNothingAndDeliverNothing) {
  const std::vector<uint8_t> data(64, 0xFF);
  struct Case {
    const char* name;
    int32_t mode;
    int32_t lineNumber;
    size_t entry;  // the malformed plane entry; earlier entries are sound
    int16_t width, leftSkip, rightSkip;
    int32_t lonePixel;  // >= 0: the entry is a single dot at this pixel
  };
  for (const Case c : {
           Case{"NegativeLeftSkip", 3, 130, 1, 32, -1, 0, -1},
           Case{"NegativeWidth", 3, 130, 1, -8, 0, 0, -1},
           Case{"NegativeCount", 3, 130, 1, 8, 4, 8, -1},
           Case{"RunEndPast32767", 3, 130, 1, 32760, 0, -100, -1},
           Case{"NegativeLineNumber", 3, -1, 1, 32, 0, 0, -1},
           Case{"RowPastTheLimit", 0, 524288, 1, 32, 0, 0, -1},
           Case{"OneBitRunPastTheRow", 3, 130, 3, 0, 0, 0, 6144},
           Case{"TwoBitRunPastTheRow", 3, 130, 1, 0, 0, 0, 6144},
           Case{"FourBitRunPastTheRow", 5, 130, 2, 0, 0, 0, 6144},
           Case{"RunPastTheDoubledRow", 1, 130, 3, 0, 0, 0, 3072},
       }) {
    SCOPED_TRACE(c.name);
    PlaneLineSet bad{};
    bad.lineNumber = c.lineNumber;
    for (size_t j = 0; j < c.entry; ++j) bad.planes[j] = {data.data(), 32, 0, 0};
    PlaneRun lone;
    if (c.lonePixel >= 0) {
      int bits = 0;
      size_t seen = 0;
      for (const int16_t b : kPrintModes[c.mode].planeBits)
        if (b != 0 && seen++ == c.entry) bits = b;
      lone = singlePixel(bits, c.lonePixel);
      bad.planes[c.entry] = {lone.bytes.data(), lone.width, 0, 0};
    } else {
      bad.planes[c.entry] = {data.data(), c.width, c.leftSkip, c.rightSkip};
    }
    OutputResult result = OUTPUT_OK;
    const std::vector<uint8_t> with = pageWithRefusedLine(c.mode, &bad, &result);
    EXPECT_EQ(result, OUTPUT_BAD_LINE);
    EXPECT_EQ(with, pageWithRefusedLine(c.mode, nullptr, &result));
  }
}

// A negative right skip would stretch the run past the host's bytes: the run
// sits in a heap block of exactly its width, so a sanitizer build catches a
// read past it, and the line is refused without reading anything.
TEST(RefusedLines, NegativeRightSkipReadsNothingPastTheRun) {
  for (const int32_t mode : {0, 11}) {  // the first plane has one bit per pixel
    for (const int16_t rightSkip : {int16_t{-1}, int16_t{-4000}, int16_t{-32768}}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", right skip " << rightSkip);
      const std::vector<uint8_t> run(2, 0xFF);  // 16 pixels at one bit
      PlaneLineSet bad{};
      bad.lineNumber = 130;
      bad.planes[0] = {run.data(), 16, 0, rightSkip};
      OutputResult result = OUTPUT_OK;
      const std::vector<uint8_t> with = pageWithRefusedLine(mode, &bad, &result);
      EXPECT_EQ(result, OUTPUT_BAD_LINE);
      EXPECT_EQ(with, pageWithRefusedLine(mode, nullptr, &result));
    }
  }
}

TEST(RefusedLines, RunsThatJustFitAreAccepted) {
  for (const int32_t mode : {3, 5, 1}) {
    const int32_t lastPixel = mode == 1 ? 3071 : 6143;
    PageJob job(test::jobForMode(mode));
    std::vector<PlaneRun> runs;
    for (const int16_t bits : kPrintModes[mode].planeBits)
      if (bits != 0) runs.push_back(singlePixel(bits, lastPixel));
    EXPECT_EQ(job.line(10, runs), OUTPUT_OK) << "mode " << mode;
    EXPECT_EQ(job.flush(), OUTPUT_OK);
  }
}

}  // namespace
}  // namespace inkweave
