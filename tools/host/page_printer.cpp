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
// turn: in one thread, or in segments side by side, each diffused by a
// thread of its own that trades with its neighbours the errors where they
// meet, row by row (Separator::guessSegment). The rows' pictures and
// separation do not depend on each other, nor does the packing of diffused
// rows: helper threads do them. Where the source has copies, each helper
// reads one of its own, and every helper packs rows (helper i of n the rows
// i, i + n, ...) and, when none of its rows is ready to pack, separates the
// next row to separate. Else one helper reads the source in turn and
// separates, and the others pack. With one thread it makes the rows whole
// by itself.
class RowPipeline {
 public:
  static constexpr int32_t kDepth = 384;  // rows made ahead of the library
  static constexpr int32_t kRing = 32;   // rows separated ahead of the diffusion, and diffused ahead of the packing
  static constexpr int32_t kMostSegments = 4;
  static constexpr int32_t kMostPackers = 8;
  // Rows of segment edges kept: a segment's neighbours are never more than
  // a row behind it, since it ends each row with theirs.
  static constexpr int32_t kEdgeRing = 4;

  RowPipeline(const PrintFacts& facts, const Placement& place, RowSource& source, const PageOptions& options,
              int32_t threads, bool timed)
      : facts_(*facts.facts),
        rows_(place, source),
        separator_(facts.mode, options.inks, place.visibleLeft, place.visibleWidth,
                   pipelineSeparatorOptions(options, *facts.facts, threads)),
        timed_(timed) {
    const int32_t segments = separator_.segmentCount();
    const int32_t helpers = std::max(threads - segments, 0);
    std::vector<std::unique_ptr<RowSource>> copies;
    for (int32_t h = 0; h < std::min(helpers, kMostPackers) && helpers > 1; ++h) {
      std::unique_ptr<RowSource> copy = source.copy();
      if (copy == nullptr) {
        copies.clear();
        break;
      }
      copies.push_back(std::move(copy));
    }
    // Without copies helper 0 reads the source (and packs too when alone),
    // the others pack.
    const int32_t started = copies.empty() ? std::min(helpers, 1 + kMostPackers) : std::min(helpers, kMostPackers);
    helpers_ = std::vector<Helper>(static_cast<size_t>(started));
    const bool oneReader = copies.empty() && started > 1;
    packers_ = std::max(oneReader ? started - 1 : started, 1);
    for (size_t h = 0; h < helpers_.size(); ++h) {
      Helper& helper = helpers_[h];
      helper.source = copies.empty() ? &source : copies[h].get();
      helper.separates = !oneReader || h == 0;
      helper.packer = oneReader ? static_cast<int32_t>(h) - 1 : static_cast<int32_t>(h);
      helper.rgb.resize(static_cast<size_t>(rows_.width) * 3);
    }
    copies_ = std::move(copies);
    ink_.resize(kRing);
    levels_.resize(kRing);
    for (LevelRow& levels : levels_) separator_.sizeLevels(levels);
    for (MadeRow& row : ring_) {
      for (size_t p = 0; p < row.bytes.size(); ++p) {
        if (facts_.planeBits[p] != 0) row.bytes[p].assign(separator_.lineBuffer(static_cast<int32_t>(p)), 0);
      }
    }
    segments_ = std::vector<SegmentThread>(static_cast<size_t>(segments));
    try {
      for (size_t h = 0; h < helpers_.size(); ++h) {
        helpers_[h].thread = std::thread([this, h] { help(static_cast<int32_t>(h)); });
      }
      if (segments > 1) {
        for (size_t k = 0; k < segments_.size(); ++k) {
          segments_[k].thread = std::thread([this, k] { diffuseSegmentRows(static_cast<int32_t>(k)); });
        }
      } else {
        segments_[0].thread = std::thread([this] { diffuseRows(); });
      }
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
    if (!awaitPacked(row + 1, row + 1)) {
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
    for (Helper& helper : helpers_) {
      if (helper.thread.joinable()) helper.thread.join();
    }
    for (SegmentThread& segment : segments_) {
      if (segment.thread.joinable()) segment.thread.join();
    }
  }

  // Once stopped: each stage's time in its threads, the rows' pictures,
  // separation, diffusion and packing the mean over the threads that share
  // them.
  PageTimings timings() const {
    PageTimings timings;
    int32_t separating = 0;
    for (const Helper& helper : helpers_) separating += helper.separates ? 1 : 0;
    const auto shared = static_cast<double>(std::max(separating, 1));
    const auto segments = static_cast<double>(segments_.size());
    for (const SegmentThread& segment : segments_) {
      timings.picture += segment.timings.picture;
      timings.separation += segment.timings.separation;
      timings.diffusion += segment.timings.diffusion / segments;
      timings.halftoning += segment.timings.halftoning;
    }
    for (const Helper& helper : helpers_) {
      timings.picture += helper.timings.picture / shared;
      timings.separation += helper.timings.separation / shared;
      timings.packing += helper.timings.packing / static_cast<double>(packers_);
    }
    timings.halftoning += timings.diffusion + timings.packing;
    return timings;
  }

 private:
  struct Helper {
    RowSource* source = nullptr;
    bool separates = false;
    int32_t packer = -1;  // packs the rows of this number modulo packers_, -1 none
    std::vector<uint8_t> rgb;
    InkRow ink;  // its own, copied into the ring once made
    PageTimings timings;
    std::thread thread;
  };
  // A thread that diffuses a segment of every row (or the whole rows), and
  // the edges of its segment it gives its neighbours, row r's at
  // r % kEdgeRing, kept apart from the others' in memory.
  struct alignas(64) SegmentThread {
    std::array<Separator::SegmentEdges, kEdgeRing> edges;
    PageTimings timings;
    std::thread thread;
  };

  // Rows are diffused in two segments by default only where there are
  // four-bit planes and threads to spare: their rows take about three times
  // the diffusion of two-bit ones, which pays for the hand-overs between the
  // segments' threads; lighter rows go faster in one.
  static SeparatorOptions pipelineSeparatorOptions(const PageOptions& options, const ModeFacts& facts,
                                                   int32_t threads) {
    SeparatorOptions separator = separatorOptions(options);
    const bool deep = std::find(facts.planeBits.begin(), facts.planeBits.end(), uint8_t{4}) != facts.planeBits.end();
    int32_t segments = options.diffusionThreads > 0 ? options.diffusionThreads : (deep && threads >= 4 ? 2 : 1);
    segments = std::clamp(std::min(segments, threads - 1), 1, kMostSegments);
    separator.segments = separator.parted ? segments : 1;
    return separator;
  }

  std::array<uint8_t*, kPlaneCount> linesOf(int32_t row) {
    MadeRow& made = ring_[static_cast<size_t>(row % kDepth)];
    std::array<uint8_t*, kPlaneCount> lines{};
    for (size_t p = 0; p < lines.size(); ++p) lines[p] = made.bytes[p].empty() ? nullptr : made.bytes[p].data();
    return lines;
  }

  // Rows diffused by every segment's thread.
  int32_t diffused() const {
    int32_t least = diffused_[0].value();
    for (size_t k = 1; k < segments_.size(); ++k) least = std::min(least, diffused_[k].value());
    return least;
  }
  bool awaitDiffused(int32_t target, int32_t wakeAt) {
    for (size_t k = 0; k < segments_.size(); ++k) {
      if (!diffused_[k].await(target, wakeAt, stopping_)) return false;
    }
    return true;
  }

  // Rows before `rows` packed; a wait that sleeps sleeps until the rows
  // before `wakeRows` are. Packer i packs rows i, i + packers_, ...
  bool awaitPacked(int32_t rows, int32_t wakeRows) {
    if (rows <= 0) return true;
    wakeRows = std::max(wakeRows, rows);
    for (int32_t i = 0; i < std::min(packers_, rows); ++i) {
      // The last row of packer i before `rows`, and before `wakeRows`.
      const int32_t last = rows - 1 - ((rows - 1 - i) % packers_);
      const int32_t wakeLast = wakeRows - 1 - ((wakeRows - 1 - i) % packers_);
      if (!packed_[static_cast<size_t>(i)].await(last + 1, wakeLast + 1, stopping_)) return false;
    }
    return true;
  }

  // The library's place for a row is free once it is done with the row
  // there before it; woken once it has taken half the ring, not at every row.
  bool awaitPlace(int32_t row) { return released_.await(row - kDepth + 1, row - kDepth / 2, stopping_); }

  // Reads and separates a row into its place in the ring.
  void separateRow(Helper& helper, int32_t row, Stopwatch& watch) {
    watch.restart();
    rows_.read(*helper.source, row, helper.rgb.data());
    watch.lap(helper.timings.picture);
    separator_.separateInto(helper.rgb.data(), helper.ink);
    InkRow& ink = ink_[static_cast<size_t>(row % kRing)];
    ink.parted.resize(helper.ink.parted.size());
    ink.bytes.resize(helper.ink.bytes.size());
    ink.plain.resize(helper.ink.plain.size());
    copyForAnotherThread(ink.parted.data(), helper.ink.parted.data(), ink.parted.size() * sizeof(int16_t));
    copyForAnotherThread(ink.bytes.data(), helper.ink.bytes.data(), ink.bytes.size());
    copyForAnotherThread(ink.plain.data(), helper.ink.plain.data(), ink.plain.size() * sizeof(int32_t));
    watch.lap(helper.timings.separation);
    inked_[static_cast<size_t>(row % kRing)].raise(row + 1);
  }

  // Helper h. A packer packs its rows in turn and separates rows when none
  // of its rows is ready to pack, taking only rows whose place in the ring
  // is free (it must not wait for the diffusion, which may wait for it); a
  // helper that only separates takes the next row and waits for its place.
  void help(int32_t h) {
    Helper& helper = helpers_[static_cast<size_t>(h)];
    const bool packs = helper.packer >= 0;
    Stopwatch watch(timed_);
    try {
      int32_t toPack = packs ? helper.packer : rows_.count;
      while (!stopping_.load(std::memory_order_acquire)) {
        if (toPack < rows_.count && diffused() > toPack && released_.value() >= toPack - kDepth + 1) {
          watch.restart();
          MadeRow& made = ring_[static_cast<size_t>(toPack % kDepth)];
          separator_.packInto(levels_[static_cast<size_t>(toPack % kRing)], linesOf(toPack), made.hasData);
          watch.lap(helper.timings.packing);
          packed_[static_cast<size_t>(helper.packer)].raise(toPack + 1);
          toPack += packers_;
          continue;
        }
        int32_t row = nextInk_.load(std::memory_order_relaxed);
        if (helper.separates && row < rows_.count) {
          if (!packs) {
            row = nextInk_.fetch_add(1, std::memory_order_relaxed);
            if (row >= rows_.count) return;
            // The row's place is free once the row there before it is
            // diffused; woken once half the ring is.
            if (!awaitDiffused(row - kRing + 1, row - kRing / 2)) return;
            separateRow(helper, row, watch);
            continue;
          }
          if (diffused() >= row - kRing + 1 &&
              nextInk_.compare_exchange_strong(row, row + 1, std::memory_order_relaxed)) {
            separateRow(helper, row, watch);
            continue;
          }
        }
        if (!packs) return;
        if (toPack >= rows_.count) return;
        // Nothing to do: wait for the library, or for the diffusion of the
        // row to pack or of the one that frees the next row's ink.
        if (diffused() > toPack) {
          if (!awaitPlace(toPack)) return;
          continue;
        }
        int32_t target = toPack + 1;
        if (helper.separates && row < rows_.count) target = std::min(target, row - kRing + 1);
        if (!awaitDiffused(target, target)) return;
      }
    } catch (...) {
      fail();
    }
  }

  // The whole rows in one thread.
  void diffuseRows() {
    PageTimings& timings = segments_[0].timings;
    Stopwatch watch(timed_);
    try {
      std::vector<uint8_t> rgb(helpers_.empty() ? static_cast<size_t>(rows_.width) * 3 : 0);
      for (int32_t row = 0; row < rows_.count; ++row) {
        InkRow& ink = ink_[static_cast<size_t>(row % kRing)];
        if (helpers_.empty()) {
          watch.restart();
          rows_.read(rows_.source, row, rgb.data());
          watch.lap(timings.picture);
          separator_.separateInto(rgb.data(), ink);
          watch.lap(timings.separation);
          if (!awaitPlace(row)) return;
          watch.restart();
          MadeRow& made = ring_[static_cast<size_t>(row % kDepth)];
          separator_.halftoneInto(ink, linesOf(row), made.hasData);
          watch.lap(timings.halftoning);
          packed_[0].raise(row + 1);
          continue;
        }
        // The row separated, and the place of its levels free once the row
        // there before it is packed.
        if (!inked_[static_cast<size_t>(row % kRing)].await(row + 1, stopping_)) return;
        if (!awaitPacked(row - kRing + 1, row - kRing / 2)) return;
        watch.restart();
        separator_.diffuse(ink, levels_[static_cast<size_t>(row % kRing)]);
        watch.lap(timings.diffusion);
        diffused_[0].raise(row + 1);
      }
    } catch (...) {
      fail();
    }
  }

  // Segment k of every row: its guesses as soon as the row is separated,
  // its settling once the segment before it in the row's order has settled
  // (the one that holds the row's first pixel settles at once), its end
  // once both neighbours have settled.
  void diffuseSegmentRows(int32_t k) {
    SegmentThread& mine = segments_[static_cast<size_t>(k)];
    const auto last = static_cast<int32_t>(segments_.size()) - 1;
    Stopwatch watch(timed_);
    try {
      for (int32_t row = 0; row < rows_.count; ++row) {
        const InkRow& ink = ink_[static_cast<size_t>(row % kRing)];
        if (!inked_[static_cast<size_t>(row % kRing)].await(row + 1, stopping_)) return;
        if (!awaitPacked(row - kRing + 1, row - kRing / 2)) return;
        const auto edgesOf = [&](int32_t segment) {
          return &segments_[static_cast<size_t>(segment)].edges[static_cast<size_t>(row % kEdgeRing)];
        };
        watch.restart();
        separator_.guessSegment(k, ink);
        const int32_t from = separator_.entryFrom(k);
        watch.lap(mine.timings.diffusion);
        if (from >= 0 && !settled_[static_cast<size_t>(from)].await(row + 1, stopping_)) return;
        watch.restart();
        separator_.settleSegment(k, ink, from >= 0 ? edgesOf(from) : nullptr, *edgesOf(k));
        watch.lap(mine.timings.diffusion);
        settled_[static_cast<size_t>(k)].raise(row + 1);
        if (k > 0 && !settled_[static_cast<size_t>(k - 1)].await(row + 1, stopping_)) return;
        if (k < last && !settled_[static_cast<size_t>(k + 1)].await(row + 1, stopping_)) return;
        watch.restart();
        separator_.endSegment(k, k > 0 ? edgesOf(k - 1) : nullptr, k < last ? edgesOf(k + 1) : nullptr,
                              &levels_[static_cast<size_t>(row % kRing)]);
        watch.lap(mine.timings.diffusion);
        diffused_[static_cast<size_t>(k)].raise(row + 1);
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
    released_.release();
    for (Progress& packed : packed_) packed.release();
    for (Progress& inked : inked_) inked.release();
    for (Progress& diffused : diffused_) diffused.release();
    for (Progress& settled : settled_) settled.release();
  }

  const ModeFacts& facts_;
  PictureRows rows_;
  Separator separator_;
  bool timed_;
  std::vector<std::unique_ptr<RowSource>> copies_;
  std::vector<Helper> helpers_;
  std::vector<SegmentThread> segments_;
  std::vector<InkRow> ink_;       // separated rows, row r at r % kRing
  std::vector<LevelRow> levels_;  // their levels once diffused, the same
  std::array<Progress, kRing> inked_;  // the row each place holds, plus 1
  std::array<MadeRow, kDepth> ring_;
  std::atomic<bool> stopping_{false};
  std::atomic<int32_t> nextInk_{0};  // the next row to separate
  std::array<Progress, kMostSegments> diffused_;  // rows diffused, by each segment's thread
  std::array<Progress, kMostSegments> settled_;   // rows whose segment's edges are known, by segment
  int32_t packers_ = 1;
  // By packer: its rows packed and in the library's ring, the last one's number plus 1
  std::array<Progress, kMostPackers> packed_;
  Progress released_;   // rows the library is done with
  int32_t taken_ = 0;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
};

void addTimings(PageTimings& to, const PageTimings& from) {
  to.picture += from.picture;
  to.separation += from.separation;
  to.halftoning += from.halftoning;
  to.diffusion += from.diffusion;
  to.packing += from.packing;
  to.library += from.library;
  to.wall += from.wall;
  to.waiting += from.waiting;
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

  const Clock::time_point started = Clock::now();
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
      watch.restart();
      planes = planesOf(pipeline->take(line));
      watch.lap(library.waiting);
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
    library.wall = std::chrono::duration<double>(Clock::now() - started).count();
    library.library -= job.writingSeconds() - writingBefore;
    addTimings(*options.timings, library);
    if (maker) addTimings(*options.timings, maker->timings());
    if (pipeline) addTimings(*options.timings, pipeline->timings());
  }
  return complete;
}

}  // namespace inkweave::host
