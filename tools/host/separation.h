// Turns RGB rows into the print mode's planes: colour separation into the
// inks of the printed planes, then error diffusion of every plane to the
// pixel levels the mode's passes print, packed as the library takes them.
// One row at a time in the caller's thread; the row team (row_team.h) makes
// the same rows with several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "diffusion.h"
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
  bool planeHasData(int32_t plane) const { return hasData_[static_cast<size_t>(plane)]; }
  int32_t lineWidth() const { return layout_.left() + layout_.width(); }

 private:
  // A group's rows: the ink of the row being made, the errors of the row
  // above and of this one, and this row's level words.
  template <typename V, typename Bits>
  struct Rows {
    static constexpr size_t kStride = sizeof(V) / sizeof(int32_t);
    std::vector<int32_t> value;
    std::vector<int32_t> above;
    std::vector<int32_t> here;
    std::vector<uint32_t> words;
    Bits any{};
  };

  template <typename V, typename Bits>
  void prepare(Rows<V, Bits>& rows) const;
  template <typename V, typename Bits>
  void diffuse(const LevelTable<V, Bits>& table, Rows<V, Bits>& rows);
  void pack(int32_t plane, const uint32_t* words, size_t stride);

  PlaneLayout layout_;
  bool reverse_ = false;  // serpentine: every other row runs right to left
  std::vector<Rows<Lanes, LaneBits>> groups_;
  Rows<int32_t, uint32_t> single_;
  std::array<std::vector<uint8_t>, kPlaneCount> bytes_;
  std::array<bool, kPlaneCount> hasData_{};
};

}  // namespace inkweave::host
