// Print-mode resolution: media and quality codes, the mode tables, and every
// page-level parameter for every combination of the job's settings.
#include "config/print_modes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using test::Job;

// One past the last index of kModes plus one, so it must not index that table; each test checks
// for it before reading a mode's row.
constexpr int X = 17;  // no print mode

// The two numbers have separate uses: index selects a column of the mode and parameter tables,
// while column only feeds passClassCode. Codes may share one and differ in the other: 15 and 22
// both have index 4, but columns 4 and 8.
struct MediaCase {
  int16_t code;
  int32_t index;
  int32_t column;
};
// Every listed media code and a few unlisted ones (media index 0, column 15).
constexpr MediaCase kMedia[] = {
    {0, 0, 0},    {1, 2, 1},    {7, 1, 2},     {8, 10, 3},    {15, 4, 4},   {16, 5, 5},  {18, 3, 6},
    {22, 4, 8},   {24, 4, 8},   {26, 6, 9},    {27, 7, 10},   {28, 8, 11},  {29, 9, 12}, {36, 11, 13},
    {37, 12, 14}, {2, 0, 15},   {99, 0, 15},   {-1, 0, 15},   {256, 0, 15}, {-32768, 0, 15},
};

// index is the row in the tables below. The codes run the other way: 20 is row 0 and 0 is row 4.
struct QualityCase {
  int16_t code;
  int32_t index;
};
// The order matters: HigherQualityNeverSelectsFewerPasses walks this array and compares each pass
// count with the one before it, so rows must stay sorted by rising index.
constexpr QualityCase kQuality[] = {{20, 0}, {15, 1}, {10, 2}, {5, 3}, {0, 4}};

// Black-only jobs: [qualityIndex][media index 0, 1, 5, 10].
constexpr int kTableA[5][4] = {
    {11, X, X, X}, {12, X, X, X}, {12, 13, 13, 13}, {13, 13, 13, 13}, {X, X, X, X},
};
// Colour jobs: [qualityIndex][mediaIndex].
constexpr int kTableB[5][13] = {
    {0, X, X, X, X, X, X, X, X, X, X, X, X},
    {1, X, 3, X, X, X, X, X, X, 5, X, X, X},
    {2, 3, X, 6, 6, 6, 6, 6, 6, 6, 3, 9, 6},
    {4, 4, 7, X, 9, 9, 9, 9, 9, 9, 4, X, 9},
    {X, X, X, X, X, X, 10, X, X, X, X, X, X},
};
// Indexed like kTableB, [qualityIndex][mediaIndex], for black-only jobs too. Quality code 10 on
// media code 0 reads [2][0], which is 3.
constexpr int kParamA[5][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1},
    {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
// Same indexing as kParamA. Quality code 10 on media code 0 gives [2][0], which is 1, while media
// code 8 (index 10) at quality code 15 gives [1][10], which is 0.
constexpr int kParamB[5][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
};

// Columns: bits of planes 0-6, passCount, headNozzles, firstNozzle, lastNozzle.
struct ModeRow {
  int16_t bits[7];
  int16_t passCount, headNozzles, firstNozzle, lastNozzle;
};
// The row number is the mode number, so rows can't be reordered. Row 14 is all zeros, and neither
// the mode tables nor the borderless replacements yield it.
constexpr ModeRow kModes[16] = {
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

bool oneOf(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (s == v) return true;
  return false;
}

// The page-level values one combination must produce.
struct Expected {
  int32_t colourJob;
  int32_t mode;
  int16_t passClassCode;
  int32_t unidirectional;
  int16_t blackDutyCheck;
  int16_t dotCountEnabled;
  int16_t modeParamA;
  int16_t modeParamB;
};

// Restates the rules independently of the code under test. The order counts: colourJob picks the
// table, the table gives the mode, borderless may replace it, and unidirectional then reads the
// final mode. Media code 7 at quality 10 with borderless 1 has m 1 and q 2: kTableB gives 3, which
// becomes 15.
Expected expectedFor(const MediaCase& media, const QualityCase& quality, int16_t blackOnly, int16_t borderless) {
  const int32_t m = media.index;
  const int32_t q = quality.index;
  Expected e{};
  // Only the exact value 1 counts for either setting. blackOnly 2 yields a colour job, and
  // borderless 2 does not stop a black-only one.
  e.colourJob = (borderless != 1 && oneOf(m, {0, 1, 5, 10}) && blackOnly == 1) ? 0 : 1;
  if (e.colourJob == 0) {
    // Maps media index 0, 1, 5 or 10 to kTableA's four columns. The last arm can only mean 10,
    // because colourJob is 0 for no other index.
    e.mode = kTableA[q][m == 0 ? 0 : m == 1 ? 1 : m == 5 ? 2 : 3];
  } else {
    e.mode = kTableB[q][m];
    // Only quality indexes 2 and 3 are replaced; the rest keep the table's mode. A combination
    // that is X there, such as index 10 at quality index 0, therefore stays unsupported when
    // borderless.
    if (borderless == 1 && oneOf(m, {0, 1, 10})) {
      if (q == 2) e.mode = 15;
      if (q == 3) e.mode = 8;
    }
  }
  // Draft gives 0 whatever the media; otherwise columns 0-3 give 1 and higher ones 2. Unlisted
  // codes have column 15 and so land in 2. The next two lines override this result, so they have
  // to follow it.
  e.passClassCode = static_cast<int16_t>(q == 0 ? 0 : media.column <= 3 ? 1 : 2);
  // Applies to draft as well: media code 0 at quality 20 goes from 0 to 2. Testing the column, not
  // the index, leaves out unlisted codes, which share media index 0.
  if (media.column == 0 && borderless == 1) e.passClassCode = 2;
  if (media.column == 5 && e.colourJob == 0) e.passClassCode = 1;
  // Quality index 2 can also select mode 13, on media code 16 for example, but stays at 0; only
  // index 3 sets it.
  e.unidirectional = (e.mode == 13 && m != 0 && q == 3) ? 1 : 0;
  // m is 0 for unlisted media codes too, so they get the check just as code 0 does.
  e.blackDutyCheck = (m == 0 && q == 2) ? 1 : 0;
  e.dotCountEnabled = (oneOf(m, {0, 1, 10}) && oneOf(q, {1, 2, 3})) ? 1 : 0;
  e.modeParamA = static_cast<int16_t>(kParamA[q][m]);
  e.modeParamB = static_cast<int16_t>(kParamB[q][m]);
  return e;
}

// Each combination gets its own context, since a rejected page leaves earlier values in place and
// a shared context could hide a field that was not written.
std::unique_ptr<OutputContext> freshContext() { return std::make_unique<OutputContext>(); }

TEST(MediaAndQualityCodes, MapToIndexAndColumn) {
  for (const MediaCase& c : kMedia) {
    EXPECT_EQ(mediaIndexFor(c.code), c.index) << "media code " << c.code;
    EXPECT_EQ(mediaColumnFor(c.code), c.column) << "media code " << c.code;
  }
  // The sweep goes past one byte on purpose. Code 256 cut to its low byte would be 0, a listed
  // code with column 0, so expecting 15 shows that the whole value is compared.
  for (int32_t code = -300; code <= 300; ++code) {
    // Must name the same listed codes as kMedia; a code added there and not here would be expected
    // to map to index 0 and column 15.
    if (oneOf(code, {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37})) continue;
    EXPECT_EQ(mediaIndexFor(static_cast<int16_t>(code)), 0) << "media code " << code;
    EXPECT_EQ(mediaColumnFor(static_cast<int16_t>(code)), 15) << "media code " << code;
  }
  for (const QualityCase& c : kQuality) EXPECT_EQ(qualityIndexFor(c.code), c.index) << "quality code " << c.code;
  // Unlisted quality codes fall back to index 0, the same as code 20. Code 256 would give 4 if
  // only its low byte were read.
  for (int16_t code : {1, 4, 6, 11, 14, 16, 25, 30, 100, 255, 256, -1, -5, -32768, 32767})
    EXPECT_EQ(qualityIndexFor(code), 0) << "quality code " << code;
}

TEST(JobSettingsApplied, CopiesAndMapsTheJobFields) {
  Job job;
  job.media = 27;
  job.quality = 5;
  job.paper = 58;
  // A value other than 0 or 1 shows that borderless is copied as it is, not reduced to a flag.
  job.borderless = 2;
  const JobSettings settings = test::makeSettings(job);
  auto ctx = freshContext();
  applyJobSettings(*ctx, settings);
  EXPECT_EQ(ctx->job.mediaIndex, 7);
  EXPECT_EQ(ctx->job.mediaCode, 27);
  EXPECT_EQ(ctx->job.qualityIndex, 3);
  EXPECT_EQ(ctx->job.paperSize, 58);
  EXPECT_EQ(ctx->job.borderless, 2);
}

// Every media code, quality code, blackOnly and borderless value against the
// mode tables and the rules of every page-level parameter.
TEST(PageSettings, EveryCombinationOfMediaQualityBlackOnlyAndBorderless) {
  // 20 media codes, 5 qualities, 3 blackOnly and 3 borderless values make 900 combinations. The
  // value 2 is there to show that only 1 switches a setting on.
  for (const MediaCase& media : kMedia) {
    for (const QualityCase& quality : kQuality) {
      for (int16_t blackOnly : {0, 1, 2}) {
        for (int16_t borderless : {0, 1, 2}) {
          SCOPED_TRACE(testing::Message() << "media code " << media.code << " quality code " << quality.code
                                          << " blackOnly " << blackOnly << " borderless " << borderless);
          Job job;
          job.media = media.code;
          job.quality = quality.code;
          job.blackOnly = blackOnly;
          job.borderless = borderless;
          const JobSettings settings = test::makeSettings(job);
          const Expected e = expectedFor(media, quality, blackOnly, borderless);

          auto ctx = freshContext();
          applyJobSettings(*ctx, settings);
          const int16_t result = applyPageSettings(*ctx, settings);
          EXPECT_EQ(ctx->page.colourJob, e.colourJob);
          // Fatal on mismatch, because the mode indexes kModes further down.
          ASSERT_EQ(ctx->page.printMode, e.mode);
          if (e.mode == X) {
            // As int16_t, 0xFF80 is -128. The remaining page fields are not compared, since a
            // rejected page does not set them.
            EXPECT_EQ(result, static_cast<int16_t>(0xFF80));
            continue;
          }
          ASSERT_EQ(result, 0);
          const ModeRow& row = kModes[e.mode];
          for (int p = 0; p < 7; ++p) EXPECT_EQ(ctx->page.planeBits[p], row.bits[p]) << "plane " << p;
          EXPECT_EQ(ctx->page.passCount, row.passCount);
          EXPECT_EQ(ctx->page.headNozzles, row.headNozzles);
          EXPECT_EQ(ctx->page.firstNozzle, row.firstNozzle);
          EXPECT_EQ(ctx->page.lastNozzle, row.lastNozzle);
          // The same in each mode, including those with 320 nozzles.
          EXPECT_EQ(ctx->page.columnBlockWidth, 128);
          EXPECT_EQ(ctx->page.passClassCode, e.passClassCode);
          EXPECT_EQ(ctx->page.unidirectional, e.unidirectional);
          EXPECT_EQ(ctx->page.blackDutyCheck, e.blackDutyCheck);
          EXPECT_EQ(ctx->page.dotCountEnabled, e.dotCountEnabled);
          EXPECT_EQ(ctx->page.modeParamA, e.modeParamA);
          EXPECT_EQ(ctx->page.modeParamB, e.modeParamB);
        }
      }
    }
  }
}

// Hand-checked cases, as a cross-check of the rules above.
TEST(PageSettings, HandCheckedCases) {
  struct Case {
    const char* name;
    int16_t media, quality, blackOnly, borderless;
    int32_t mode;
    int32_t unidirectional;
    int16_t passClassCode;
  };
  // In rows whose mode is X the last two numbers are placeholders: the loop stops after the return
  // code.
  const Case cases[] = {
      {"black-only draft", 0, 20, 1, 0, 11, 0, 0},
      {"black-only normal", 0, 15, 1, 0, 12, 0, 1},
      {"black-only fine on media 0", 0, 5, 1, 0, 13, 0, 1},
      {"black-only fine on media 5", 16, 5, 1, 0, 13, 1, 1},
      {"media index 7 is never black-only", 27, 5, 1, 0, 9, 0, 2},
      {"black-only ignored when borderless", 0, 15, 1, 1, 1, 0, 2},
      {"borderless media 7 quality 10", 7, 10, 0, 1, 15, 0, 1},
      {"borderless media 7 quality 5", 7, 5, 0, 1, 8, 0, 1},
      {"media 7 quality 10", 7, 10, 0, 0, 3, 0, 1},
      {"media 7 quality 5", 7, 5, 0, 0, 4, 0, 1},
      {"quality 0 on media 26", 26, 0, 0, 0, 10, 0, 2},
      {"quality 0 on media 0", 0, 0, 0, 0, X, 0, 0},
      {"quality 0 on media 27", 27, 0, 0, 0, X, 0, 0},
      {"unlisted media quality 10", 99, 10, 0, 0, 2, 0, 2},
      {"borderless draft on media 0", 0, 20, 0, 1, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.media = c.media;
    job.quality = c.quality;
    job.blackOnly = c.blackOnly;
    job.borderless = c.borderless;
    const JobSettings settings = test::makeSettings(job);
    auto ctx = freshContext();
    applyJobSettings(*ctx, settings);
    const int16_t result = applyPageSettings(*ctx, settings);
    EXPECT_EQ(ctx->page.printMode, c.mode);
    if (c.mode == X) {
      EXPECT_EQ(result, static_cast<int16_t>(0xFF80));
      continue;
    }
    EXPECT_EQ(ctx->page.unidirectional, c.unidirectional);
    EXPECT_EQ(ctx->page.passClassCode, c.passClassCode);
  }
}

TEST(PageSettings, HigherQualityNeverSelectsFewerPasses) {
  for (const MediaCase& media : kMedia) {
    for (int16_t blackOnly : {0, 1}) {
      for (int16_t borderless : {0, 1}) {
        // Starts again for each media, blackOnly and borderless set, so pass counts are compared
        // only across qualities. Plain colour on media code 0 uses modes 0, 1, 2 and 4, giving 1,
        // 1, 2 and 8 passes.
        int16_t previous = 0;
        for (const QualityCase& quality : kQuality) {
          Job job;
          job.media = media.code;
          job.quality = quality.code;
          job.blackOnly = blackOnly;
          job.borderless = borderless;
          const JobSettings settings = test::makeSettings(job);
          auto ctx = freshContext();
          applyJobSettings(*ctx, settings);
          // An unsupported quality is skipped without touching previous, so the next supported one
          // is compared with the last that printed.
          if (applyPageSettings(*ctx, settings) != 0) continue;
          EXPECT_GE(ctx->page.passCount, previous) << "media code " << media.code << " quality code " << quality.code;
          previous = ctx->page.passCount;
        }
      }
    }
  }
}

TEST(PageSettings, UnsupportedCombinationKeepsTheEarlierPagesFields) {
  Job job;
  job.quality = 0;  // quality index 4 on media 0: no print mode
  const JobSettings settings = test::makeSettings(job);
  auto ctx = freshContext();
  applyJobSettings(*ctx, settings);
  // Marker values that differ from what this job would produce, so a write to any of these fields
  // shows. No mode has 5 passes or 77 nozzles, for instance.
  ctx->page.colourJob = 7;
  ctx->page.passCount = 5;
  ctx->page.passClassCode = 9;
  ctx->page.planeBits[0] = 3;
  ctx->page.headNozzles = 77;
  ctx->page.modeParamA = 42;
  ctx->page.dotCountEnabled = 5;
  ctx->edge.edgeFeedFlags = 0x55;
  ctx->counters.bandDots[3][4] = 99;
  EXPECT_EQ(applyPageSettings(*ctx, settings), static_cast<int16_t>(0xFF80));
  EXPECT_EQ(ctx->page.printMode, 17);
  // colourJob and printMode are the exceptions: both are updated even though the page is rejected,
  // so the marker 7 becomes 1 here.
  EXPECT_EQ(ctx->page.colourJob, 1);
  EXPECT_EQ(ctx->page.passCount, 5);
  EXPECT_EQ(ctx->page.passClassCode, 9);
  EXPECT_EQ(ctx->page.planeBits[0], 3);
  EXPECT_EQ(ctx->page.headNozzles, 77);
  EXPECT_EQ(ctx->page.modeParamA, 42);
  EXPECT_EQ(ctx->page.dotCountEnabled, 5);
  EXPECT_EQ(ctx->edge.edgeFeedFlags, 0x55);
  EXPECT_EQ(ctx->counters.bandDots[3][4], 99u);
}

TEST(PageSettings, DensityCountersAreClearedOnlyWhenCountingIsOn) {
  struct Case {
    int16_t media, quality;
    int16_t dotCount;
  };
  // The first three have media index 0, 1 and 10 at quality index 2 or 3, where counting is on.
  // The fourth fails on quality (index 0) and the last on media (index 7).
  for (const Case& c : {Case{0, 10, 1}, Case{7, 10, 1}, Case{8, 5, 1}, Case{0, 20, 0}, Case{27, 10, 0}}) {
    Job job;
    job.media = c.media;
    job.quality = c.quality;
    test::Host host;
    ASSERT_EQ(host.initJob(job), OUTPUT_OK);
    OutputContext* ctx = &host.ctx();
    // Filled between the job and page calls, so a cleared cell can only be the work of initPage.
    for (auto& band : ctx->counters.bandDots)
      for (uint32_t& cell : band) cell = 3;
    ASSERT_EQ(host.initPage(job), OUTPUT_OK);
    ASSERT_EQ(ctx->page.dotCountEnabled, c.dotCount);
    uint32_t expected = c.dotCount == 1 ? 0u : 3u;
    for (const auto& band : ctx->counters.bandDots)
      for (uint32_t cell : band) ASSERT_EQ(cell, expected) << "media " << c.media << " quality " << c.quality;
  }
}

// A page call reads only blackOnly and commandBlocks from its record: media,
// quality, paper and borderless stay those of the job.
TEST(PageSettings, PageRecordChangesOnlyBlackOnlyAndCommandBlocks) {
  test::Host host;
  Job job;  // media code 0, quality index 2: colour mode 2, black-only mode 12
  job.quality = 10;
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  // Had these settings been used, media code 26 at quality 0 would give mode 10. Mode 2 shows that
  // the job's own were kept.
  Job page;
  page.media = 26;
  page.quality = 0;
  page.paper = 47;
  page.borderless = 1;
  ASSERT_EQ(host.initPage(page), OUTPUT_OK);
  EXPECT_EQ(host.ctx().page.printMode, 2);
  EXPECT_EQ(host.ctx().job.paperSize, 1);
  EXPECT_EQ(host.ctx().job.borderless, 0);
  EXPECT_EQ(host.ctx().job.mediaCode, 0);
  // The first page is flushed and completed before the same job starts its second.
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  // The page record still says borderless 1, which would rule out a black-only job. Getting mode
  // 12 shows that the job's 0 is what counts.
  page.blackOnly = 1;
  ASSERT_EQ(host.initPage(page), OUTPUT_OK);
  EXPECT_EQ(host.ctx().page.printMode, 12);
  EXPECT_EQ(host.ctx().page.colourJob, 0);
}

}  // namespace
}  // namespace inkweave
