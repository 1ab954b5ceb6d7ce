// Driving jobs through the host library: the stream leaves as the library
// delivers it, several pages make one job, a stopped page still ends the
// stream properly, and a sink that fails ends the job cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "host_error.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "page_printer.h"
#include "placement.h"
#include "sample_page.h"
#include "stream_decoder.h"

namespace inkweave {
namespace {

// Keeps the stream and how it arrived.
class RecordingSink : public host::ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override {
    if (failAfter >= 0 && static_cast<int64_t>(this->bytes.size()) >= failAfter) {
      throw host::HostError(host::Failure::Output, "the sink is full");
    }
    this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
    largestWrite = std::max(largestWrite, bytes.size());
  }
  std::vector<uint8_t> bytes;
  size_t largestWrite = 0;
  int64_t failAfter = -1;
};

int64_t pagesOf(const decoder::Stream& stream) {
  int64_t pages = 0;
  for (const decoder::Command& command : stream.commands) pages += command.letter == 'N' ? 1 : 0;
  return pages;
}

struct PageSetup {
  host::JobRequest request{0, 10, 50, false, false};  // print mode 2 on 3.5 x 5 in
  host::PrintFacts facts = *host::printFacts(request);
  host::PrintableArea area = host::printableArea(facts, request.paperSize, request.borderless);
  host::Placement place = host::placePicture(area.width, area.height, area, facts, [] {
    host::PlacementRequest fill;
    fill.fit = host::Fit::None;
    return fill;
  }());
  host::SamplePage sample{place.width, place.height};
};

TEST(JobDriver, TheStreamLeavesWhileThePageIsPrinted) {
  PageSetup page;
  RecordingSink sink;
  host::PrinterJob job(page.request, sink);
  size_t bytesAtHalfPage = 0;
  host::PageOptions options;
  options.onLine = [&](int32_t sent, int32_t count) {
    if (sent == count / 2) bytesAtHalfPage = sink.bytes.size();
  };
  EXPECT_TRUE(host::printPage(job, page.facts, page.place, &page.sample, options));
  // A good part of the page's bytes has gone by its middle (the sample's
  // upper half is its lighter one), each delivery as the library made it: no
  // write holds more than a few chunks.
  EXPECT_GT(bytesAtHalfPage, sink.bytes.size() / 5);
  EXPECT_LE(sink.largestWrite, size_t{64} << 10);
  EXPECT_EQ(job.bytesWritten(), sink.bytes.size());
  const decoder::Stream stream = decoder::decode(sink.bytes);
  ASSERT_TRUE(stream.ok()) << stream.fault->message;
  EXPECT_FALSE(decoder::checkFraming(stream, sink.bytes.size()).has_value());
  EXPECT_EQ(pagesOf(stream), 1);
}

TEST(JobDriver, PagesOfOneJobAndAStoppedPage) {
  PageSetup page;
  RecordingSink sink;
  std::atomic<bool> stop{false};
  {
    host::PrinterJob job(page.request, sink);
    host::PageOptions options;
    EXPECT_TRUE(host::printPage(job, page.facts, page.place, &page.sample, options));
    EXPECT_TRUE(host::printPage(job, page.facts, page.place, nullptr, options));  // a blank page
    // The third page stops a hundred lines in and is ended all the same.
    options.stop = &stop;
    options.onLine = [&](int32_t sent, int32_t) {
      if (sent == 100) stop = true;
    };
    EXPECT_FALSE(host::printPage(job, page.facts, page.place, &page.sample, options));
    EXPECT_FALSE(job.pageOpen());
  }
  const decoder::Stream stream = decoder::decode(sink.bytes);
  ASSERT_TRUE(stream.ok()) << stream.fault->message;
  EXPECT_FALSE(decoder::checkFraming(stream, sink.bytes.size()).has_value());
  EXPECT_EQ(pagesOf(stream), 3);
}

// The rows made ahead in a second thread print the same bytes as rows made
// in turn, in modes of one, three and four planes, and a page stopped midway
// ends as well.
TEST(JobDriver, RowsMadeAheadPrintTheSameBytes) {
  for (const host::JobRequest& request : {host::JobRequest{0, 10, 50, false, false},
                                          host::JobRequest{26, 0, 50, false, false},
                                          host::JobRequest{0, 5, 50, false, true}}) {
    // A 400 x 600 picture in the middle of the page, lines 1200 to 1799.
    PageSetup page;
    page.request = request;
    page.facts = *host::printFacts(request);
    host::PlacementRequest centred;
    centred.fit = host::Fit::None;
    centred.anchor = host::Anchor::Centre;
    page.place = host::placePicture(400, 600, page.area, page.facts, centred);
    host::SamplePage picture(400, 600);
    SCOPED_TRACE(page.facts.mode);
    std::vector<uint8_t> streams[2];
    for (const bool pipelined : {false, true}) {
      RecordingSink sink;
      host::PrinterJob job(page.request, sink);
      std::atomic<bool> stop{false};
      host::PageOptions options;
      options.pipelined = pipelined;
      EXPECT_TRUE(host::printPage(job, page.facts, page.place, &picture, options));
      options.stop = &stop;
      options.onLine = [&](int32_t sent, int32_t) {
        if (sent == 1500) stop = true;
      };
      EXPECT_FALSE(host::printPage(job, page.facts, page.place, &picture, options));
      streams[pipelined ? 1 : 0] = sink.bytes;
    }
    EXPECT_TRUE(streams[0] == streams[1]);
    EXPECT_GT(streams[0].size(), 10000u);
  }
}

TEST(JobDriver, AFailingSinkEndsTheJob) {
  PageSetup page;
  RecordingSink sink;
  sink.failAfter = 20000;
  try {
    host::PrinterJob job(page.request, sink);
    host::PageOptions options;
    options.pipelined = true;
    host::printPage(job, page.facts, page.place, &page.sample, options);
    ADD_FAILURE() << "the page was printed";
  } catch (const host::HostError& error) {
    EXPECT_EQ(error.failure(), host::Failure::Output);
  }
  EXPECT_GE(sink.bytes.size(), 20000u);
}

TEST(JobDriver, SettingsWithoutAPrintModeAreRefusedAtThePage) {
  RecordingSink sink;
  host::PrinterJob job({1, 20, 3, false, false}, sink);  // media 1 has no fastest mode
  try {
    job.startPage();
    ADD_FAILURE() << "the page started";
  } catch (const host::HostError& error) {
    EXPECT_EQ(error.failure(), host::Failure::Settings);
  }
}

}  // namespace
}  // namespace inkweave
