// The host library's facts of every combination of settings against what the
// library does with them: the print mode and its planes, the rows it takes
// per line, the longest line it accepts, and how wide a pixel prints (two
// dot columns when the width is doubled or the columns are 1/300 inch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_error.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "raster/line_intake.h"
#include "stream_decoder.h"
#include "support/host.h"

namespace inkweave {
namespace {

using host::JobRequest;
using host::PrintFacts;

// Keeps the stream in memory.
class MemorySink : public host::ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Every listed media code and one the library does not list; every quality
// code and one it does not list; with and without borderless and black-only.
std::vector<JobRequest> everyRequest() {
  std::vector<int16_t> media;
  for (const host::MediaCode& code : host::kMediaCodes) media.push_back(code.code);
  media.push_back(99);
  std::vector<int16_t> qualities(std::begin(host::kQualityCodes), std::end(host::kQualityCodes));
  qualities.push_back(7);
  std::vector<JobRequest> requests;
  for (const int16_t m : media)
    for (const int16_t q : qualities)
      for (int kind = 0; kind < 4; ++kind) requests.push_back({m, q, 3, (kind & 1) != 0, (kind & 2) != 0});
  return requests;
}

std::string describe(const JobRequest& r) {
  return "media " + std::to_string(r.mediaCode) + " quality " + std::to_string(r.qualityCode) +
         (r.borderless ? " borderless" : "") + (r.blackOnly ? " black-only" : "");
}

test::Job jobOf(const JobRequest& r) {
  test::Job job;
  job.media = r.mediaCode;
  job.quality = r.qualityCode;
  job.paper = r.paperSize;
  job.borderless = r.borderless ? 1 : 0;
  job.blackOnly = r.blackOnly ? 1 : 0;
  return job;
}

TEST(PrintFacts, ModeAndPlanesAreTheLibrarys) {
  int32_t printing = 0;
  for (const JobRequest& request : everyRequest()) {
    SCOPED_TRACE(describe(request));
    const std::optional<PrintFacts> facts = host::printFacts(request);
    test::Host h;
    ASSERT_TRUE(h.opened());
    ASSERT_EQ(h.initJob(jobOf(request)), OUTPUT_OK);
    const OutputResult page = h.initPage(jobOf(request));
    if (!facts) {
      EXPECT_EQ(page, OUTPUT_UNSUPPORTED);
      continue;
    }
    ++printing;
    ASSERT_EQ(page, OUTPUT_OK);
    const OutputContext& ctx = h.ctx();
    EXPECT_EQ(ctx.page.printMode, facts->mode);
    EXPECT_EQ(ctx.page.colourJob == 0, facts->blackOnly);
    EXPECT_EQ(ctx.page.passCount, facts->facts->passCount);
    for (size_t p = 0; p < 7; ++p) EXPECT_EQ(ctx.page.planeBits[p], facts->facts->planeBits[p]) << "plane " << p;
    EXPECT_EQ(ctx.page.rowsPerLine, facts->rowsPerLine);
    EXPECT_EQ(host::kPrinterDpi / facts->rowsPerLine, facts->dpiY);
  }
  EXPECT_GT(printing, 100);
}

// One line through the host library's job driver with a run of `width`
// pixels of level 1 on every printed plane, from pixel 0.
void sendRun(host::PrinterJob& job, const PrintFacts& facts, int32_t lineNumber, int32_t width,
             std::vector<std::vector<uint8_t>>& buffers) {
  std::vector<host::PlaneRun> runs;
  buffers.clear();
  for (size_t p = 0; p < 7; ++p) {
    const int32_t bits = facts.facts->planeBits[p];
    if (bits == 0) continue;
    const uint8_t pattern = bits == 1 ? 0xFF : bits == 2 ? 0x55 : 0x11;
    buffers.emplace_back(static_cast<size_t>((width * bits + 7) / 8), pattern);
  }
  for (const std::vector<uint8_t>& b : buffers) runs.push_back({b.data(), static_cast<int16_t>(width), 0});
  job.sendLine(lineNumber, runs);
}

// The widest pass of a page whose lines 10 to 19 carry a run of `width`
// pixels, in dot columns of the stream.
int32_t widestPass(const JobRequest& request, const PrintFacts& facts, int32_t width, int32_t& columnDpi) {
  MemorySink sink;
  std::vector<std::vector<uint8_t>> buffers;
  {
    host::PrinterJob job(request, sink);
    job.startPage();
    for (int32_t line = 10; line < 20; ++line) sendRun(job, facts, line, width, buffers);
    job.endPage();
  }
  const decoder::Stream stream = decoder::decode(sink.bytes());
  EXPECT_TRUE(stream.ok());
  columnDpi = 600;
  for (const decoder::Command& command : stream.commands) {
    if (command.letter == 'd' && command.params.size() >= 4) columnDpi = command.params[2] | (command.params[3] << 8);
  }
  int32_t widest = 0;
  for (const decoder::Pass& pass : stream.passes) widest = std::max(widest, std::abs(pass.endColumn - pass.startColumn));
  return widest;
}

TEST(PrintFacts, PixelWidthAndLongestLineAreTheLibrarys) {
  for (const JobRequest& request : everyRequest()) {
    const std::optional<PrintFacts> facts = host::printFacts(request);
    if (!facts || request.borderless) continue;  // borderless pages place columns the same way
    SCOPED_TRACE(describe(request));
    // A run 1024 pixels longer widens the widest pass by 1024 pixels' worth
    // of dot columns.
    int32_t columnDpi = 0;
    const int32_t narrow = widestPass(request, *facts, 256, columnDpi);
    const int32_t wide = widestPass(request, *facts, 1280, columnDpi);
    const int32_t columnsPerPixel = (wide - narrow) / 1024;
    EXPECT_EQ((wide - narrow) % 1024, 0);
    EXPECT_EQ(columnsPerPixel * (600 / columnDpi), facts->dotsPerPixel);
    EXPECT_EQ(columnsPerPixel == 2, facts->widthDoubled);
    EXPECT_EQ(host::kPrinterDpi / facts->dotsPerPixel, facts->dpiX);

    // The longest line is taken; a pixel more is refused.
    MemorySink sink;
    host::PrinterJob job(request, sink);
    job.startPage();
    std::vector<std::vector<uint8_t>> buffers;
    EXPECT_NO_THROW(sendRun(job, *facts, 0, facts->maxLinePixels, buffers));
    EXPECT_THROW(sendRun(job, *facts, 1, facts->maxLinePixels + 1, buffers), host::HostError);
    job.endPage();
  }
}

}  // namespace
}  // namespace inkweave
