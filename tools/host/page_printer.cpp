#include "page_printer.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "separation.h"

namespace inkweave::host {
namespace {

using Clock = std::chrono::steady_clock;

// Adds the time since the last mark to a total, when timing is asked for.
class Stopwatch {
 public:
  explicit Stopwatch(bool on) : on_(on) {
    if (on_) last_ = Clock::now();
  }
  void lap(double& total) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    total += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }
  void restart() {
    if (on_) last_ = Clock::now();
  }

 private:
  bool on_;
  Clock::time_point last_{};
};

// The picture's rows made ready for the library: read from the source,
// separated and halftoned, one at a time.
class RowMaker {
 public:
  RowMaker(const PrintFacts& facts, const Placement& place, RowSource& source, const InkOrder& inks, bool timed)
      : place_(place),
        source_(source),
        separator_(facts.mode, inks, place.visibleLeft, place.visibleWidth),
        rgb_(static_cast<size_t>(place.visibleWidth) * 3),
        watch_(timed) {}

  // Makes area line `line` (a line of the picture's visible part).
  void make(int32_t line) {
    watch_.restart();
    source_.row(line - place_.top, place_.visibleLeft - place_.left, place_.visibleWidth, rgb_.data());
    watch_.lap(timings_.picture);
    separator_.separateColours(rgb_.data());
    watch_.lap(timings_.separation);
    separator_.halftoneRow();
    watch_.lap(timings_.halftoning);
  }

  const Separator& separator() const { return separator_; }
  const PageTimings& timings() const { return timings_; }

 private:
  const Placement& place_;
  RowSource& source_;
  Separator separator_;
  std::vector<uint8_t> rgb_;
  Stopwatch watch_;
  PageTimings timings_;
};

// One made row as the library takes it: each printed plane's packed bytes.
struct MadeRow {
  std::array<std::vector<uint8_t>, kPlaneCount> bytes;
  std::array<bool, kPlaneCount> hasData{};
};

void copyRow(const Separator& separator, const ModeFacts& facts, MadeRow& row) {
  for (int32_t p = 0; p < kPlaneCount; ++p) {
    const auto index = static_cast<size_t>(p);
    if (facts.planeBits[index] == 0) continue;
    row.hasData[index] = separator.planeHasData(p);
    const std::span<const uint8_t> bytes = separator.planeBytes(p);
    if (row.hasData[index]) row.bytes[index].assign(bytes.begin(), bytes.end());
  }
}

// Each printed plane's packed bytes of a row, null where nothing prints.
using RowPlanes = std::array<const uint8_t*, kPlaneCount>;

RowPlanes planesOf(const MadeRow& row) {
  RowPlanes planes{};
  for (size_t p = 0; p < planes.size(); ++p) planes[p] = row.hasData[p] ? row.bytes[p].data() : nullptr;
  return planes;
}

// The separator's own rows, read in place when rows are made in turn.
RowPlanes planesOf(const Separator& separator, const ModeFacts& facts) {
  RowPlanes planes{};
  for (int32_t p = 0; p < kPlaneCount; ++p) {
    const auto index = static_cast<size_t>(p);
    if (facts.planeBits[index] != 0 && separator.planeHasData(p)) planes[index] = separator.planeBytes(p).data();
  }
  return planes;
}

// Makes the picture's rows ahead of the library in a thread of its own, a
// bounded ring of them at a time: the host's work and the library's overlap
// and no more than the ring is held.
class RowPipeline {
 public:
  static constexpr int64_t kDepth = 32;

  RowPipeline(RowMaker& maker, const ModeFacts& facts, int32_t firstRow, int32_t endRow)
      : maker_(maker), facts_(facts), firstRow_(firstRow), endRow_(endRow) {
    worker_ = std::thread([this] { work(); });
  }
  ~RowPipeline() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // The made row of area line `line`, once it is ready; rows are taken in
  // order and each is released before the next is taken.
  const MadeRow& take(int32_t line) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t index = line - firstRow_;
    changed_.wait(lock, [&] { return made_ > index || failure_ != nullptr; });
    if (failure_ != nullptr) std::rethrow_exception(failure_);
    return ring_[static_cast<size_t>(index % kDepth)];
  }
  void release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++taken_;
    }
    changed_.notify_all();
  }

 private:
  void work() {
    try {
      for (int32_t line = firstRow_; line < endRow_; ++line) {
        const int64_t index = line - firstRow_;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stopping_ || index - taken_ < kDepth; });
          if (stopping_) return;
        }
        maker_.make(line);
        copyRow(maker_.separator(), facts_, ring_[static_cast<size_t>(index % kDepth)]);
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          ++made_;
        }
        changed_.notify_all();
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  RowMaker& maker_;
  const ModeFacts& facts_;
  const int32_t firstRow_;
  const int32_t endRow_;
  std::array<MadeRow, kDepth> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t made_ = 0;   // rows made, from the first
  int64_t taken_ = 0;  // rows released by the library's side
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread worker_;
};

void addTimings(PageTimings& to, const PageTimings& from) {
  to.picture += from.picture;
  to.separation += from.separation;
  to.halftoning += from.halftoning;
  to.library += from.library;
}

}  // namespace

bool printPage(PrinterJob& job, const PrintFacts& facts, const Placement& place, RowSource* source,
               const PageOptions& options) {
  const bool anyPicture = source != nullptr && place.visibleWidth > 0 && place.visibleHeight > 0;
  const int32_t lineCount = place.area.height;
  const int32_t firstRow = place.visibleTop;
  const int32_t endRow = place.visibleTop + place.visibleHeight;
  const bool timed = options.timings != nullptr;
  const ModeFacts& modeFacts = *facts.facts;

  std::optional<RowMaker> maker;
  std::optional<RowPipeline> pipeline;
  if (anyPicture) maker.emplace(facts, place, *source, options.inks, timed);
  if (anyPicture && options.pipelined) pipeline.emplace(*maker, modeFacts, firstRow, endRow);

  PageTimings library;
  Stopwatch watch(timed);
  const double writingBefore = job.writingSeconds();
  std::vector<PlaneRun> runs;
  job.startPage();
  watch.lap(library.library);
  bool complete = true;
  for (int32_t line = 0; line < lineCount; ++line) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
      complete = false;
      break;
    }
    const bool pictureLine = anyPicture && line >= firstRow && line < endRow;
    RowPlanes planes{};
    if (pictureLine && pipeline) {
      planes = planesOf(pipeline->take(line));
    } else if (pictureLine) {
      maker->make(line);
      planes = planesOf(maker->separator(), modeFacts);
    }
    runs.clear();
    for (size_t p = 0; p < static_cast<size_t>(kPlaneCount); ++p) {
      if (modeFacts.planeBits[p] == 0) continue;
      if (planes[p] != nullptr) {
        runs.push_back({planes[p], static_cast<int16_t>(place.visibleLeft + place.visibleWidth),
                        static_cast<int16_t>(place.visibleLeft)});
      } else {
        runs.push_back({nullptr, 0, 0});
      }
    }
    watch.restart();
    job.sendLine(line, runs);
    watch.lap(library.library);
    if (pictureLine && pipeline) pipeline->release();
    if (options.onLine) options.onLine(line + 1, lineCount);
  }
  pipeline.reset();
  watch.restart();
  job.endPage();
  watch.lap(library.library);
  if (timed) {
    library.library -= job.writingSeconds() - writingBefore;
    addTimings(*options.timings, library);
    if (maker) addTimings(*options.timings, maker->timings());
  }
  return complete;
}

}  // namespace inkweave::host
