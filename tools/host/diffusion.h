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

 private:
  template <typename V, typename Bits>
  void setUp(LevelTable<V, Bits>& table, int32_t lane, const LevelSet& levels);

  int32_t left_;
  int32_t width_;
  int32_t blockCount_;
  bool hasBlack_ = false;
  bool hasColour_ = false;
  bool singlePlane_ = false;
  std::array<HalftonedPlane, kPlaneCount> planes_;
  SingleTable single_;
  std::vector<LaneTable> groups_;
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
  V* log = nullptr;                // the carried error into each pixel, pixel `from` first; or null
};

template <typename V, typename Bits>
struct RunEnd {
  V carried{};  // the error carried out of the run's last pixel
  Bits any{};   // the OR of the run's words
};

// Diffuses a run into which `carried` is carried: its errors, words and log.
template <typename V, typename Bits>
RunEnd<V, Bits> diffuseRun(const Run<V, Bits>& run, V carried);

// The error carried out of a run into which `carried` is carried, nothing
// written (only table, from, to, reverse, value and above are read): a guess
// at the error carried into the pixels after it.
template <typename V, typename Bits>
V carriedThrough(const Run<V, Bits>& run, V carried);

// A run diffused (with its log) into which the error carried was not the one
// it took: redoes its pixels with `carried` until the error carried into a
// pixel is the one the log holds, in every lane; from there on the pixels
// are as they were. Returns the error carried out of the run, which is
// `carriedOut` (the one of the first diffusion) unless the redone pixels
// reach the run's end.
template <typename V, typename Bits>
V redoRun(const Run<V, Bits>& run, V carried, V carriedOut);

// The OR of `count` words `stride` apart.
template <typename Bits>
Bits wordsAny(const uint32_t* words, size_t count);

// Packs `count` words of 8 columns' levels, `stride` words apart, to `bits`
// bits a column, most significant bits first: 8 columns are `bits` bytes.
void packWords(int32_t bits, const uint32_t* words, size_t stride, size_t count, uint8_t* bytes);

}  // namespace inkweave::host
