// The halftoner's parts, shared by the Separator (rows in turn, whole) and
// the row team (rows cut into runs that several threads diffuse): how a print
// mode's planes are diffused together, their colour separation, and error
// diffusion of a run of a row's pixels.
//
// Floyd-Steinberg diffusion in serpentine order: each pixel's error goes 7/16
// to the next pixel of its row (the carried error) and 3/16, 5/16 and 1/16 to
// the next row's pixels behind, at and ahead of it. A row keeps its pixels'
// errors themselves; the next row makes each pixel's share from the three
// errors above it. So a row's errors are written by whoever diffuses each of
// its pixels, and any run of the next row can start once the errors above it
// and beside it are known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inks.h"
#include "lanes.h"
#include "mode_facts.h"

namespace inkweave::host {

// Ink amounts are integers: full ink is kFullInk, so that an 8-bit channel's
// complement times 16 is exact.
inline constexpr int32_t kFullInk = 255 * 16;

// The levels of planes diffused together: V is Lanes for up to four planes,
// each in the lane of its ink (unused lanes stay at zero ink and never pass a
// threshold), or int32_t for a single plane; Bits is its unsigned twin. Rows
// of them hold kStride integers a pixel, lane after lane.
template <typename V, typename Bits>
struct LevelTable {
  static constexpr size_t kStride = sizeof(V) / sizeof(int32_t);
  int32_t mostLevels = 0;
  std::array<V, 8> half{};     // per threshold: half the sum of its two levels' ink, rounded down
  std::array<Bits, 8> rise{};  // what passing the threshold adds to a pixel's ink sum: its rise and a level
  V used{};                    // all bits in the lanes of printed planes
};
using LaneTable = LevelTable<Lanes, LaneBits>;
using SingleTable = LevelTable<int32_t, uint32_t>;

struct HalftonedPlane {
  bool printed = false;
  Ink ink = Ink::Black;
  int32_t bits = 0;
  int32_t group = 0;  // its lane group, or -1 for the single chain
  int32_t lane = 0;
  size_t byteCount = 0;    // the line's bytes
  size_t bufferBytes = 0;  // whole words of 8 columns: the line's bytes, then padding
};

// Diffusion of a row in parts side by side. The halftoner's chain of
// carried errors runs along the whole row, so the four parts are diffused
// as if each started the row: the first part in the row's order from no
// carried error, each other part from a guess, the error carried out of the
// last `warmUp` pixels before it (the end of the part before it) taken from
// no carried error, since a carried error soon forgets where it started.
// Then the parts are checked in the row's order: where the error carried into
// a part is not its guess, its pixels are made again from the right one until
// their carried error meets the one they had, from where on nothing changes.
// So the bytes are those of the whole row diffused in turn, and the parts'
// pixels go through the 16 lanes of one vector of 16-bit integers: a group
// of planes in four parts, lanes 4p to 4p + 3 holding part p's pixel in the
// lanes of the planes, as in a LaneTable; a single plane in 16 parts, lane p
// holding part p's. The integers fit: no error leaves -2048 to 2048 (full ink is
// 4080, and a level is never more than half a step from the ink it stands
// for), so that the rest of a pixel's ink (its own and its share of the
// errors around it) lies within -2048 to 4080 + 2048, seven times its error
// within 16-bit integers, and seven times its ink as well.
//
// A row of pixels 0 to width - 1 at line columns left to left + width - 1
// lies in the parts at steps: pixel x at step (x + head) % length of part
// (x + head) / length, so that the parts start on words of 8 columns; the
// steps before the row and after it hold no ink, and their levels and
// errors are dropped.
inline constexpr int32_t kWideLanes = 16;

struct PartedShape {
  // In `partCount` parts: 4, or 16 for a single plane.
  PartedShape(int32_t rowLeft, int32_t rowWidth, int32_t partCount = 4);
  int32_t left;
  int32_t width;
  int32_t parts;
  int32_t lanes;   // lanes a part: 16 / parts
  int32_t head;    // steps of part 0 before pixel 0: left % 8
  int32_t length;  // steps of every part, a multiple of 8
};

// A group's rows in parts: 16 integers a step (lane lanes x p + l is part
// p's lane l), steps in order.
struct PartedRows {
  explicit PartedRows(const PartedShape& shape);
  // The errors of the row above and of this one, step s at 16 * (s + 1) with
  // a guard step at each end of every part (the neighbouring part's pixel,
  // or 0 beyond the row).
  std::vector<int16_t> above;
  std::vector<int16_t> here;
  std::vector<int16_t> log;  // the error carried into each step of this row
  // The levels of 4 columns at the bits a pixel of each lane's plane, the
  // first column highest: per block of 8 steps the first four steps' (16
  // lanes), then the last four's.
  std::vector<uint16_t> words;
  // Between the steps of a segment's row (below): each lane's carried error
  // as a pass takes and leaves it, the lanes whose error the row's first
  // pixel clears, and the error each part carried out of its last step.
  std::array<int16_t, kWideLanes> carried{};
  std::array<int16_t, kWideLanes> keep{};
  std::array<int16_t, kWideLanes> out{};
  // The group's thresholds in 16 bits and the weights of the columns of a
  // word, made at the first row.
  std::array<int16_t, (3 * 8 + 4) * kWideLanes> levels{};
  bool levelsMade = false;
};

// A print mode's planes as the halftoner takes them, for rows of `width`
// pixels that go to line columns left to left + width - 1.
class PlaneLayout {
 public:
  PlaneLayout(int32_t mode, const InkOrder& inks, int32_t left, int32_t width);

  int32_t left() const { return left_; }
  int32_t width() const { return width_; }
  // Words of 8 line columns the row's pixels touch, from column 8 * (left / 8).
  int32_t blockCount() const { return blockCount_; }
  const std::array<HalftonedPlane, kPlaneCount>& planes() const { return planes_; }
  // One printed plane goes alone as a plain integer, more as lanes in groups.
  bool singlePlane() const { return singlePlane_; }
  const SingleTable& single() const { return single_; }
  const std::vector<LaneTable>& groups() const { return groups_; }

  // Separation of `count` RGB pixels into the ink of the single plane (one
  // integer a pixel) or of a group's lanes (four).
  void separateSingle(const uint8_t* rgb, int32_t count, int32_t* value) const;
  void separateGroup(size_t group, const uint8_t* rgb, int32_t count, int32_t* value) const;
  // The same for a row diffused in parts, at its steps: the single plane's
  // ink in lane 0, or a group's as bytes, its ink / 16 (a colour's ink is
  // its complement times 16).
  void separateParted(const PartedShape& shape, const uint8_t* rgb, int16_t* value) const;
  void separateParted(size_t group, const PartedShape& shape, const uint8_t* rgb, uint8_t* ink) const;
  // The table of the groups as lanes: the single plane's in lane 0; and the
  // bits a pixel of the plane in each lane (4 where none is).
  const std::vector<LaneTable>& laneTables() const { return laneTables_; }
  std::array<int32_t, kLaneCount> laneBits(size_t group) const;

 private:
  template <typename V, typename Bits>
  void setUp(LevelTable<V, Bits>& table, int32_t lane, const LevelSet& levels);
  Ink singleInk() const;

  int32_t left_;
  int32_t width_;
  int32_t blockCount_;
  bool hasBlack_ = false;
  bool hasColour_ = false;
  bool singlePlane_ = false;
  std::array<HalftonedPlane, kPlaneCount> planes_;
  SingleTable single_;
  std::vector<LaneTable> groups_;
  std::vector<LaneTable> laneTables_;
};

// A run of consecutive pixels of one row of a group: pixels from to to - 1
// of the row, taken right to left when `reverse`. `from` and `to` are the
// row's ends or lie on words of 8 line columns. Errors of a row are kept at
// [kStride * (x + 1)] for pixel x, with a cell of 0 at each end.
template <typename V, typename Bits>
struct Run {
  const LevelTable<V, Bits>* table = nullptr;
  int32_t left = 0;  // line column of the row's pixel 0
  int32_t from = 0;
  int32_t to = 0;
  bool reverse = false;
  const int32_t* value = nullptr;  // the ink of the run's pixels, pixel `from` first
  const int32_t* above = nullptr;  // the errors of the row above
  int32_t* here = nullptr;         // the errors of this row
  uint32_t* words = nullptr;       // the run's levels: words of 8 columns from block (left + from) / 8, 4 bits
                                   // a column, the first column highest; columns outside the row are 0
};

template <typename V, typename Bits>
struct RunEnd {
  V carried{};  // the error carried out of the run's last pixel
  Bits any{};   // the OR of the run's words
};

// Diffuses a run into which `carried` is carried: its errors and words.
template <typename V, typename Bits>
RunEnd<V, Bits> diffuseRun(const Run<V, Bits>& run, V carried);

// Diffuses a row of a group's ink in parts (value: the length steps of the
// parts, 16 integers a step, 0 off the row; as bytes, the ink / 16), its
// levels at laneBits bits a pixel, then takes its errors as the ones above.
void diffuseParted(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const int16_t* value, bool reverse, int32_t warmUp, PartedRows& rows);
void diffuseParted(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const uint8_t* value, bool reverse, int32_t warmUp, PartedRows& rows);

// A row diffused in segments, each a run of whole parts with a shape of
// its own, that other threads diffuse side by side: the first segment
// starts where the row does, the others on words of 8 columns, and every
// segment but the last ends with its last part's last step. Row by row each
// segment goes through three steps:
//  - guessSegment diffuses its parts from their guesses; the segment that
//    holds the row's first pixel in the row's order (holdsStart) starts
//    there from no carried error, any other from a guess of none;
//  - settleSegment, once the error carried into the segment (`entry`, out
//    of the segment before it in the row's order; null for the one that
//    holds the row's first pixel) is known, makes its parts again where
//    their guesses were wrong, and gives its edges: the error carried out of
//    its last pixel in the row's order, and its first and last pixels'
//    errors, `lanes` integers each;
//  - endSegment, once its neighbours' edges are known, takes its errors as
//    the ones above: `before` and `after` are the errors of the pixels just
//    before and after it (the neighbours' last and first), null at the row's
//    ends.
// The bytes are those of the row diffused whole; diffuseParted is the three
// steps of a single segment.
struct PartedEdges {
  std::array<int16_t, kWideLanes> carried{};
  std::array<int16_t, kWideLanes> first{};
  std::array<int16_t, kWideLanes> last{};
};
void guessSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                  const int16_t* value, bool reverse, int32_t warmUp, bool holdsStart, PartedRows& rows);
void guessSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                  const uint8_t* value, bool reverse, int32_t warmUp, bool holdsStart, PartedRows& rows);
void settleSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const int16_t* value, bool reverse, const int16_t* entry, PartedRows& rows, PartedEdges& edges);
void settleSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const uint8_t* value, bool reverse, const int16_t* entry, PartedRows& rows, PartedEdges& edges);
void endSegment(const PartedShape& shape, const int16_t* before, const int16_t* after, PartedRows& rows);

std::array<bool, kLaneCount> packParted(const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                                        const uint16_t* words, const std::array<uint8_t*, kLaneCount>& bytes);

// Whether the diffusion in parts may take the processor's 256-bit registers
// where it has them (by default it does; the bytes are the same).
void allowWideVectors(bool allowed);

// Copies `bytes` bytes that another thread reads next. On x86 the stores go
// past the caches: a thread's ordinary stores to lines another thread has
// read wait for those lines to leave the other one's cache, which between
// some processor cores is slower than going to memory.
void copyForAnotherThread(void* to, const void* from, size_t bytes);

// Packs `count` words of 8 columns' levels, `stride` words apart, to `bits`
// bits a column, most significant bits first: 8 columns are `bits` bytes.
void packWords(int32_t bits, const uint32_t* words, size_t stride, size_t count, uint8_t* bytes);

}  // namespace inkweave::host
