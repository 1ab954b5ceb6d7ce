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

  struct Plane {
    bool printed = false;
    Ink ink = Ink::Black;
    int32_t bits = 0;
    int32_t levelCount = 0;
    std::array<int32_t, 9> levelValue{};  // ink of each level, 0 to kFullInk
    std::array<int32_t, 8> threshold{};   // sums of neighbouring levels' ink
    std::array<int32_t, 8> rise{};        // ink between neighbouring levels
    std::vector<int32_t> error;           // diffused into this row, a guard cell at each end
    std::vector<int32_t> nextError;       // and into the next one
    std::vector<int32_t> value;           // the row's ink before halftoning
    std::vector<uint8_t> levels;          // the row's levels, one byte a pixel
    std::vector<uint8_t> bytes;
    bool hasData = false;
  };

  void pack(Plane& plane);

  int32_t left_;
  int32_t width_;
  bool hasBlack_ = false;
  bool hasColour_ = false;
  bool reverse_ = false;  // serpentine: every other row runs right to left
  std::array<Plane, kPlaneCount> planes_;
};

}  // namespace inkweave::host
