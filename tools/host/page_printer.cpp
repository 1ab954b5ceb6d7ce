#include "page_printer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "progress.h"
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

// The rows of the picture's visible part: row i is area line firstRow + i.
struct PictureRows {
  PictureRows(const Placement& place, RowSource& picture)
      : source(picture),
        firstRow(place.visibleTop),
        count(place.visibleHeight),
        sourceTop(place.visibleTop - place.top),
        sourceLeft(place.visibleLeft - place.left),
        width(place.visibleWidth) {}
  void read(RowSource& from, int32_t row, uint8_t* rgb) const { from.row(sourceTop + row, sourceLeft, width, rgb); }
  RowSource& source;
  int32_t firstRow;
  int32_t count;
  int32_t sourceTop;
  int32_t sourceLeft;
  int32_t width;
};

SeparatorOptions separatorOptions(const PageOptions& options) {
  SeparatorOptions separator;
  separator.parted = options.partedHalftoning;
  return separator;
}

// The picture's rows made ready for the library in the caller's thread: read
// from the source, separated and halftoned, one at a time.
class RowMaker {
 public:
  RowMaker(const PrintFacts& facts, const Placement& place, RowSource& source, const PageOptions& options, bool timed)
      : rows_(place, source),
        separator_(facts.mode, options.inks, place.visibleLeft, place.visibleWidth, separatorOptions(options)),
        rgb_(static_cast<size_t>(place.visibleWidth) * 3),
        watch_(timed) {}

  // Makes area line `line` (a line of the picture's visible part).
  void make(int32_t line) {
    watch_.restart();
    rows_.read(rows_.source, line - rows_.firstRow, rgb_.data());
    watch_.lap(timings_.picture);
    separator_.separateColours(rgb_.data());
    watch_.lap(timings_.separation);
    separator_.halftoneRow();
    watch_.lap(timings_.halftoning);
  }

  const Separator& separator() const { return separator_; }
  const PageTimings& timings() const { return timings_; }

 private:
  PictureRows rows_;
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

// Makes the picture's rows ahead of the library in threads of their own, a
// bounded ring of them at a time: the host's work and the library's overlap
// and no more than the rings hold is held. Diffusion runs along the rows in
// turn, in one thread; the rows' pictures and separation do not depend on
// each other, and `inkers` threads make them a few rows ahead of it, each
// every inkers-th row (with a copy of the source each where the source has
// them; else one thread reads the source in turn). With four threads or more
// one of them packs the diffused rows for the library, else the diffusing
// thread packs them; with one thread it makes the rows whole by itself.
class RowPipeline {
 public:
  static constexpr int32_t kDepth = 48;  // rows made ahead of the library
  static constexpr size_t kRing = 32;    // rows separated ahead of the diffusion, and diffused ahead of the packing

  RowPipeline(const PrintFacts& facts, const Placement& place, RowSource& source, const PageOptions& options,
              int32_t threads, bool timed)
      : facts_(*facts.facts),
        rows_(place, source),
        separator_(facts.mode, options.inks, place.visibleLeft, place.visibleWidth, separatorOptions(options)),
        timed_(timed) {
    packer_ = threads >= 4;
    auto inkers = std::max(threads - 1 - (packer_ ? 1 : 0), 0);
    std::vector<std::unique_ptr<RowSource>> copies;
    for (int32_t k = 0; k < inkers && inkers > 1; ++k) {
      std::unique_ptr<RowSource> copy = source.copy();
      if (copy == nullptr) {
        copies.clear();
        inkers = 1;
        break;
      }
      copies.push_back(std::move(copy));
    }
    inkers_ = std::vector<Inker>(static_cast<size_t>(inkers));
    for (size_t k = 0; k < inkers_.size(); ++k) {
      inkers_[k].source = copies.empty() ? &source : copies[k].get();
      inkers_[k].rgb.resize(static_cast<size_t>(rows_.width) * 3);
    }
    copies_ = std::move(copies);
    ink_.resize(kRing);
    levels_.resize(packer_ ? kRing : 0);
    for (MadeRow& row : ring_) {
      for (size_t p = 0; p < row.bytes.size(); ++p) {
        if (facts_.planeBits[p] != 0) row.bytes[p].assign(separator_.lineBuffer(static_cast<int32_t>(p)), 0);
      }
    }
    try {
      for (size_t k = 0; k < inkers_.size(); ++k) {
        inkers_[k].thread = std::thread([this, k] { inkRows(static_cast<int32_t>(k)); });
      }
      if (packer_) packing_ = std::thread([this] { packRows(); });
      diffusing_ = std::thread([this] { diffuseRows(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~RowPipeline() { stop(); }
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // The made row of area line `line`, once it is ready; rows are taken in
  // order and each is released before the next is taken. A thread's failure
  // is thrown here.
  const MadeRow& take(int32_t line) {
    const int32_t row = line - rows_.firstRow;
    if (!packed_.await(row + 1, stopping_)) {
      const std::lock_guard<std::mutex> lock(failureMutex_);
      if (failure_ != nullptr) std::rethrow_exception(failure_);
      throw std::logic_error("the row pipeline has stopped");
    }
    return ring_[static_cast<size_t>(row % kDepth)];
  }
  void release() { released_.raise(++taken_); }

  // Stops the threads (the rows not made are not made) and waits for them.
  void stop() {
    stopping_.store(true, std::memory_order_release);
    wakeAll();
    for (Inker& inker : inkers_) {
      if (inker.thread.joinable()) inker.thread.join();
    }
    if (packing_.joinable()) packing_.join();
    if (diffusing_.joinable()) diffusing_.join();
  }

  // Once stopped: each stage's time in its threads, the mean over the
  // inkers for the rows' pictures and separation.
  PageTimings timings() const {
    PageTimings timings = diffuser_;
    timings.halftoning += packer_ ? packingTimings_.halftoning : 0;
    if (!inkers_.empty()) {
      const auto count = static_cast<double>(inkers_.size());
      for (const Inker& inker : inkers_) {
        timings.picture += inker.timings.picture / count;
        timings.separation += inker.timings.separation / count;
      }
    }
    return timings;
  }

 private:
  struct Inker {
    RowSource* source = nullptr;
    std::vector<uint8_t> rgb;
    InkRow ink;      // its own, copied into the ring once made
    Progress inked;  // this inker's rows separated and in the ring, through row inked - 1
    PageTimings timings;
    std::thread thread;
  };

  std::array<uint8_t*, kPlaneCount> linesOf(int32_t row) {
    MadeRow& made = ring_[static_cast<size_t>(row % kDepth)];
    std::array<uint8_t*, kPlaneCount> lines{};
    for (size_t p = 0; p < lines.size(); ++p) lines[p] = made.bytes[p].empty() ? nullptr : made.bytes[p].data();
    return lines;
  }

  // The library's place for a row is free once it is done with the row
  // there before it; woken once it has taken half the ring, not at every row.
  bool awaitPlace(int32_t row) { return released_.await(row - kDepth + 1, row - kDepth / 2, stopping_); }

  // Inker k's rows: k, k + inkers, and so on, each into its place in the
  // ring once the row there before it is packed.
  void inkRows(int32_t k) {
    Inker& inker = inkers_[static_cast<size_t>(k)];
    Stopwatch watch(timed_);
    try {
      const auto step = static_cast<int32_t>(inkers_.size());
      const auto places = static_cast<int32_t>(ink_.size());
      for (int32_t row = k; row < rows_.count; row += step) {
        // The row's place in the ring is free once the row there before it
        // is diffused; woken once half the ring is.
        if (!halftoned_.await(row - places + 1, row - places / 2, stopping_)) return;
        watch.restart();
        rows_.read(*inker.source, row, inker.rgb.data());
        watch.lap(inker.timings.picture);
        separator_.separateInto(inker.rgb.data(), inker.ink);
        InkRow& ink = ink_[static_cast<size_t>(row % places)];
        ink.parted.resize(inker.ink.parted.size());
        ink.bytes.resize(inker.ink.bytes.size());
        ink.plain.resize(inker.ink.plain.size());
        copyForAnotherThread(ink.parted.data(), inker.ink.parted.data(), ink.parted.size() * sizeof(int16_t));
        copyForAnotherThread(ink.bytes.data(), inker.ink.bytes.data(), ink.bytes.size());
        copyForAnotherThread(ink.plain.data(), inker.ink.plain.data(), ink.plain.size() * sizeof(int32_t));
        watch.lap(inker.timings.separation);
        inker.inked.raise(row + 1);
      }
    } catch (...) {
      fail();
    }
  }

  void diffuseRows() {
    Stopwatch watch(timed_);
    try {
      std::vector<uint8_t> rgb(inkers_.empty() ? static_cast<size_t>(rows_.width) * 3 : 0);
      const auto places = static_cast<int32_t>(ink_.size());
      for (int32_t row = 0; row < rows_.count; ++row) {
        InkRow& ink = ink_[static_cast<size_t>(row % places)];
        if (inkers_.empty()) {
          watch.restart();
          rows_.read(rows_.source, row, rgb.data());
          watch.lap(diffuser_.picture);
          separator_.separateInto(rgb.data(), ink);
          watch.lap(diffuser_.separation);
        } else if (!inkers_[static_cast<size_t>(row) % inkers_.size()].inked.await(row + 1, stopping_)) {
          return;
        }
        if (packer_) {
          // The row's levels' place is free once the row there before it is
          // packed.
          if (!packed_.await(row - places + 1, row - places / 2, stopping_)) return;
          watch.restart();
          separator_.diffuse(ink, levels_[static_cast<size_t>(row % places)]);
          watch.lap(diffuser_.halftoning);
          halftoned_.raise(row + 1);
          continue;
        }
        if (!awaitPlace(row)) return;
        watch.restart();
        MadeRow& made = ring_[static_cast<size_t>(row % kDepth)];
        separator_.halftoneInto(ink, linesOf(row), made.hasData);
        watch.lap(diffuser_.halftoning);
        halftoned_.raise(row + 1);
        packed_.raise(row + 1);
      }
    } catch (...) {
      fail();
    }
  }

  void packRows() {
    Stopwatch watch(timed_);
    try {
      const auto places = static_cast<int32_t>(levels_.size());
      for (int32_t row = 0; row < rows_.count; ++row) {
        if (!halftoned_.await(row + 1, stopping_) || !awaitPlace(row)) return;
        watch.restart();
        MadeRow& made = ring_[static_cast<size_t>(row % kDepth)];
        separator_.packInto(levels_[static_cast<size_t>(row % places)], linesOf(row), made.hasData);
        watch.lap(packingTimings_.halftoning);
        packed_.raise(row + 1);
      }
    } catch (...) {
      fail();
    }
  }

  void fail() {
    {
      const std::lock_guard<std::mutex> lock(failureMutex_);
      if (failure_ == nullptr) failure_ = std::current_exception();
    }
    stopping_.store(true, std::memory_order_release);
    wakeAll();
  }

  void wakeAll() {
    for (Progress* progress : {&halftoned_, &packed_, &released_}) progress->release();
    for (Inker& inker : inkers_) inker.inked.release();
  }

  const ModeFacts& facts_;
  PictureRows rows_;
  Separator separator_;
  bool timed_;
  bool packer_ = false;  // a thread of its own packs the rows
  std::vector<std::unique_ptr<RowSource>> copies_;
  std::vector<Inker> inkers_;
  std::vector<InkRow> ink_;       // separated rows, row r at r % size
  std::vector<LevelRow> levels_;  // with a packer: their levels once diffused, the same
  std::array<MadeRow, kDepth> ring_;
  std::atomic<bool> stopping_{false};
  Progress halftoned_;  // with a packer: rows diffused
  Progress packed_;     // rows packed and in the library's ring
  Progress released_;   // rows the library is done with
  int32_t taken_ = 0;
  PageTimings diffuser_;
  PageTimings packingTimings_;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::thread diffusing_;
  std::thread packing_;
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
  if (anyPicture && options.pipelined) {
    pipeline.emplace(facts, place, *source, options, options.threads > 0 ? options.threads : rowThreads(), timed);
  } else if (anyPicture) {
    maker.emplace(facts, place, *source, options, timed);
  }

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
  if (pipeline) pipeline->stop();
  watch.restart();
  job.endPage();
  watch.lap(library.library);
  if (timed) {
    library.library -= job.writingSeconds() - writingBefore;
    addTimings(*options.timings, library);
    if (maker) addTimings(*options.timings, maker->timings());
    if (pipeline) addTimings(*options.timings, pipeline->timings());
  }
  return complete;
}

}  // namespace inkweave::host
