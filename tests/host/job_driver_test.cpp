// Driving jobs through the host library: the stream leaves as the library
// delivers it, several pages make one job, a stopped page still ends the
// stream properly, rows made by threads print the bytes of rows made in turn,
// and a sink or a source that fails ends the job cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_error.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "page_printer.h"
#include "placement.h"
#include "sample_page.h"
#include "stream_decoder.h"
#include "support/rows_in_turn.h"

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

// Rows made ahead in other threads print the same bytes as rows made in
// turn and whole, in modes of one, three and four planes: by one thread, by
// threads that halftone, pack and separate rows side by side (some of them
// reading the source in turn), the rows diffused in parts or whole, in one
// thread or in segments by several; and a page stopped midway ends as well.
TEST(JobDriver, RowsMadeAheadPrintTheSameBytes) {
  struct Making {
    bool pipelined;
    int32_t threads;
    bool parted;
    bool inTurn;  // the source has no copies
    int32_t diffusing = 0;  // threads that diffuse, 0 as many as the threads allow
  };
  const Making makings[] = {{false, 0, false, false}, {false, 0, true, false}, {true, 1, true, false},
                            {true, 2, true, false},   {true, 3, false, false}, {true, 4, true, false},
                            {true, 5, true, true},    {true, 7, true, false},  {true, 3, true, false, 2},
                            {true, 5, true, true, 3}, {true, 8, true, false, 4}, {true, 4, false, false, 3}};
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
    test::RowsInTurn inTurn(picture);
    std::vector<uint8_t> first;
    for (const Making& making : makings) {
      SCOPED_TRACE("mode " + std::to_string(page.facts.mode) + (making.pipelined ? " pipelined" : "") + " threads " +
                   std::to_string(making.threads) + " diffusing " + std::to_string(making.diffusing) +
                   (making.parted ? " in parts" : "") +
                   (making.inTurn ? " read in turn" : ""));
      RecordingSink sink;
      host::PrinterJob job(page.request, sink);
      std::atomic<bool> stop{false};
      host::PageOptions options;
      options.pipelined = making.pipelined;
      options.threads = making.threads;
      options.partedHalftoning = making.parted;
      options.diffusionThreads = making.diffusing;
      host::RowSource& source = making.inTurn ? static_cast<host::RowSource&>(inTurn) : picture;
      EXPECT_TRUE(host::printPage(job, page.facts, page.place, &source, options));
      options.stop = &stop;
      options.onLine = [&](int32_t sent, int32_t) {
        if (sent == 1500) stop = true;
      };
      EXPECT_FALSE(host::printPage(job, page.facts, page.place, &source, options));
      if (first.empty()) {
        first = sink.bytes;
        EXPECT_GT(first.size(), 10000u);
      } else {
        EXPECT_TRUE(sink.bytes == first);
      }
    }
  }
}

// A source that fails at a row, as a stream that breaks off does; its
// copies (where it gives them) read copies of the rows.
class FailingRows : public host::RowSource {
 public:
  FailingRows(host::RowSource& rows, int32_t failAt, bool copies) : rows_(&rows), failAt_(failAt), copies_(copies) {}
  void row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) override {
    if (y == failAt_) throw host::HostError(host::Failure::Input, "the rows end early");
    rows_->row(y, x, count, rgb);
  }
  int32_t width() const override { return rows_->width(); }
  int32_t height() const override { return rows_->height(); }
  std::unique_ptr<host::RowSource> copy() const override {
    if (!copies_) return nullptr;
    std::unique_ptr<host::RowSource> rows = rows_->copy();
    auto copy = std::make_unique<FailingRows>(*rows, failAt_, true);
    copy->owned_ = std::move(rows);
    return copy;
  }

 private:
  host::RowSource* rows_;
  int32_t failAt_;
  bool copies_;
  std::unique_ptr<host::RowSource> owned_;  // the rows a copy reads
};

// The source's failure ends the page with it, made in turn or by threads,
// whichever thread reads the row.
TEST(JobDriver, ASourceThatFailsEndsThePage) {
  PageSetup page;
  for (const int32_t threads : {0, 1, 3, 4, 5, 8}) {
    for (const bool copies : {false, true}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + (copies ? " with copies" : ""));
      FailingRows failing(page.sample, page.place.height / 2, copies);
      RecordingSink sink;
      host::PrinterJob job(page.request, sink);
      host::PageOptions options;
      options.pipelined = threads > 0;
      options.threads = threads;
      try {
        host::printPage(job, page.facts, page.place, &failing, options);
        ADD_FAILURE() << "the page was printed";
      } catch (const host::HostError& error) {
        EXPECT_EQ(error.failure(), host::Failure::Input);
      }
    }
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
