// Turns RGB rows into the print mode's planes: colour separation into the
// inks of the printed planes, then error diffusion of every plane to the
// pixel levels the mode's passes print, packed as the library takes them.
#pragma once

#include <array>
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

  // The packed line of a printed plane (pixels from column 0) and whether
  // any of its pixels prints.
  std::span<const uint8_t> planeBytes(int32_t plane) const;
  bool planeHasData(int32_t plane) const { return planes_[static_cast<size_t>(plane)].hasData; }
  int32_t lineWidth() const { return left_ + width_; }

 private:
  struct Plane {
    bool printed = false;
    Ink ink = Ink::Black;
    int32_t bits = 0;
    int32_t levelCount = 0;
    std::array<float, 9> levelValue{};      // ink of each level, 0 to 1
    std::array<float, 8> threshold{};       // midpoints between neighbouring levels
    std::vector<float> error;               // diffusion into this row, 2 guard cells
    std::vector<float> nextError;           // and into the next one
    std::vector<float> value;               // the row's ink before halftoning
    std::vector<uint8_t> bytes;
    bool hasData = false;
  };

  void halftone(Plane& plane);

  int32_t left_;
  int32_t width_;
  bool hasBlack_ = false;
  bool hasColour_ = false;
  bool reverse_ = false;  // serpentine: every other row runs right to left
  std::array<Plane, kPlaneCount> planes_;
};

}  // namespace inkweave::host
