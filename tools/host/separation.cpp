#include "separation.h"

#include <algorithm>

namespace inkweave::host {

Separator::Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width)
    : layout_(mode, inks, left, width) {
  if (layout_.singlePlane()) {
    prepare(single_);
  } else {
    groups_.resize(layout_.groups().size());
    for (auto& group : groups_) prepare(group);
  }
  for (size_t p = 0; p < bytes_.size(); ++p) bytes_[p].assign(layout_.planes()[p].bufferBytes, 0);
}

template <typename V, typename Bits>
void Separator::prepare(Rows<V, Bits>& rows) const {
  const size_t stride = rows.kStride;
  const auto width = static_cast<size_t>(layout_.width());
  rows.value.assign(stride * width, 0);
  rows.above.assign(stride * (width + 2), 0);
  rows.here.assign(stride * (width + 2), 0);
  rows.words.assign(stride * static_cast<size_t>(layout_.blockCount()), 0);
}

std::span<const uint8_t> Separator::planeBytes(int32_t plane) const {
  const auto index = static_cast<size_t>(plane);
  return {bytes_[index].data(), layout_.planes()[index].byteCount};
}

void Separator::separate(const uint8_t* rgb) {
  separateColours(rgb);
  halftoneRow();
}

void Separator::separateColours(const uint8_t* rgb) {
  if (layout_.singlePlane()) {
    layout_.separateSingle(rgb, layout_.width(), single_.value.data());
  } else {
    for (size_t g = 0; g < groups_.size(); ++g) layout_.separateGroup(g, rgb, layout_.width(), groups_[g].value.data());
  }
}

// Floyd-Steinberg error diffusion of every printed plane to its levels,
// running right to left on every other row so that no direction leaves a
// texture. Planes are diffused together as the lanes of one vector, pixel by
// pixel: each plane's chain of errors is serial, and the lanes run the
// chains side by side.
void Separator::halftoneRow() {
  if (layout_.singlePlane()) {
    diffuse(layout_.single(), single_);
  } else {
    for (size_t g = 0; g < groups_.size(); ++g) diffuse(layout_.groups()[g], groups_[g]);
  }
  for (int32_t p = 0; p < kPlaneCount; ++p) {
    const HalftonedPlane& plane = layout_.planes()[static_cast<size_t>(p)];
    if (!plane.printed) continue;
    if (plane.group < 0) {
      hasData_[static_cast<size_t>(p)] = single_.any != 0;
      pack(p, single_.words.data(), 1);
    } else {
      const auto& group = groups_[static_cast<size_t>(plane.group)];
      hasData_[static_cast<size_t>(p)] = laneOf(group.any, plane.lane) != 0;
      pack(p, group.words.data() + plane.lane, kLaneCount);
    }
  }
  reverse_ = !reverse_;
}

// The whole row as one run, from no carried error.
template <typename V, typename Bits>
void Separator::diffuse(const LevelTable<V, Bits>& table, Rows<V, Bits>& rows) {
  Run<V, Bits> run;
  run.table = &table;
  run.left = layout_.left();
  run.from = 0;
  run.to = layout_.width();
  run.reverse = reverse_;
  run.value = rows.value.data();
  run.above = rows.above.data();
  run.here = rows.here.data();
  run.words = rows.words.data();
  rows.any = diffuseRun(run, V{}).any;
  std::swap(rows.above, rows.here);
}

// Packs the row's levels: the words of 8 columns from column 8 * (left / 8)
// on, `stride` apart; the bytes before them stay 0.
void Separator::pack(int32_t plane, const uint32_t* words, size_t stride) {
  std::vector<uint8_t>& bytes = bytes_[static_cast<size_t>(plane)];
  if (!hasData_[static_cast<size_t>(plane)]) {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    return;
  }
  const int32_t bits = layout_.planes()[static_cast<size_t>(plane)].bits;
  packWords(bits, words, stride, static_cast<size_t>(layout_.blockCount()),
            bytes.data() + static_cast<size_t>(layout_.left() / 8 * bits));
}

}  // namespace inkweave::host
