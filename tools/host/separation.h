// Turns RGB rows into the print mode's planes: colour separation into the
// inks of the printed planes, then error diffusion of every plane to the
// pixel levels the mode's passes print, packed as the library takes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "inks.h"
#include "lanes.h"
#include "mode_facts.h"

namespace inkweave::host {

class Separator {
 public:
  // Rows hold `width` pixels that go to columns left to left + width - 1 of
  // the line; columns before `left` stay blank.
  Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width);

  // Separates and halftones one row of width x 3 bytes; rows are taken top
  // to bottom, each once.
  void separate(const uint8_t* rgb);
  // The two halves of separate(): the row's ink per plane, then its levels.
  void separateColours(const uint8_t* rgb);
  void halftoneRow();

  // The packed line of a printed plane (pixels from column 0) and whether
  // any of its pixels prints.
  std::span<const uint8_t> planeBytes(int32_t plane) const;
  bool planeHasData(int32_t plane) const { return planes_[static_cast<size_t>(plane)].hasData; }
  int32_t lineWidth() const { return left_ + width_; }

 private:
  // Ink amounts are integers: full ink is kFullInk, so that an 8-bit
  // channel's complement times 16 is exact.
  static constexpr int32_t kFullInk = 255 * 16;

  // The state of planes diffused together: V is Lanes for up to four planes,
  // each in the lane of its ink (unused lanes stay at zero ink and never pass
  // a threshold), or int32_t for a single plane; Bits is its unsigned twin.
  // The rows hold kStride integers a pixel, lane after lane.
  template <typename V, typename Bits>
  struct Chains {
    static constexpr size_t kStride = sizeof(V) / sizeof(int32_t);
    int32_t mostLevels = 0;
    std::array<V, 8> half{};      // per threshold: half the sum of its two levels' ink, rounded down
    std::array<Bits, 8> rise{};   // what passing the threshold adds to a pixel's ink sum: its rise and a level
    V used{};                     // all bits in the lanes of printed planes
    std::vector<int32_t> value;   // the row's ink before halftoning
    std::vector<int32_t> error;   // diffused into this row, a guard cell at each end
    std::vector<int32_t> nextError;  // and into the next one
    std::vector<uint32_t> blocks;    // the row's levels: words of 8 columns from column 8 * (left / 8), 4 bits each
    Bits any{};                   // some level in the lane is not 0
  };
  using LaneChains = Chains<Lanes, LaneBits>;
  using SingleChain = Chains<int32_t, uint32_t>;

  struct Plane {
    bool printed = false;
    Ink ink = Ink::Black;
    int32_t bits = 0;
    int32_t group = 0;  // its lane group, or -1 for the single chain
    int32_t lane = 0;
    std::vector<uint8_t> bytes;  // whole words of 8 columns: the line's bytes, then padding
    size_t byteCount = 0;        // the line's
    bool hasData = false;
  };

  template <typename V, typename Bits>
  void setUp(Chains<V, Bits>& chains, int32_t lane, const LevelSet& levels);
  template <typename V, typename Bits>
  void diffuse(Chains<V, Bits>& chains);
  void pack(Plane& plane, const uint32_t* words, size_t stride);

  int32_t left_;
  int32_t width_;
  bool hasBlack_ = false;
  bool hasColour_ = false;
  bool reverse_ = false;  // serpentine: every other row runs right to left
  std::array<Plane, kPlaneCount> planes_;
  std::vector<LaneChains> groups_;  // planes in lanes, when more than one is printed
  SingleChain single_;              // the plane, when only one is printed
  bool singlePlane_ = false;
};

}  // namespace inkweave::host
