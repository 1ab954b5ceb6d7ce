#include "separation.h"

#include <algorithm>

namespace inkweave::host {

Separator::Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width, const SeparatorOptions& options)
    : layout_(mode, inks, left, width),
      options_(options),
      shape_(left, width, layout_.singlePlane() ? kWideLanes : kWideLanes / kLaneCount) {
  if (options_.parted) {
    parted_.assign(groupCount(), PartedRows(shape_));
  } else if (layout_.singlePlane()) {
    prepare(single_);
  } else {
    groups_.resize(layout_.groups().size());
    for (auto& group : groups_) prepare(group);
  }
  for (size_t p = 0; p < bytes_.size(); ++p) {
    bytes_[p].assign(layout_.planes()[p].bufferBytes, 0);
    lines_[p] = bytes_[p].data();
  }
}

template <typename V, typename Bits>
void Separator::prepare(Rows<V, Bits>& rows) const {
  const size_t stride = rows.kStride;
  const auto width = static_cast<size_t>(layout_.width());
  rows.above.assign(stride * (width + 2), 0);
  rows.here.assign(stride * (width + 2), 0);
  rows.words.assign(stride * static_cast<size_t>(layout_.blockCount()), 0);
}

std::span<const uint8_t> Separator::planeBytes(int32_t plane) const {
  const auto index = static_cast<size_t>(plane);
  return {bytes_[index].data(), layout_.planes()[index].byteCount};
}

void Separator::separate(const uint8_t* rgb) {
  separateInto(rgb, ink_);
  halftone(ink_);
}

void Separator::separateColours(const uint8_t* rgb) { separateInto(rgb, ink_); }

void Separator::halftoneRow() { halftone(ink_); }

void Separator::separateInto(const uint8_t* rgb, InkRow& ink) const {
  const auto width = static_cast<size_t>(layout_.width());
  if (options_.parted) {
    // The steps off the row stay 0 while the row keeps its place.
    const size_t steps = static_cast<size_t>(kWideLanes) * static_cast<size_t>(shape_.length);
    const bool alone = layout_.singlePlane();
    if (ink.left != shape_.left || ink.width != shape_.width ||
        (alone ? ink.parted.size() : ink.bytes.size()) != steps * groupCount()) {
      ink.parted.assign(alone ? steps : 0, 0);
      ink.bytes.assign(alone ? 0 : steps * groupCount(), 0);
      ink.left = shape_.left;
      ink.width = shape_.width;
    }
    if (alone) {
      layout_.separateParted(shape_, rgb, ink.parted.data());
    } else {
      for (size_t g = 0; g < groupCount(); ++g) layout_.separateParted(g, shape_, rgb, ink.bytes.data() + steps * g);
    }
  } else if (layout_.singlePlane()) {
    ink.plain.resize(width);
    layout_.separateSingle(rgb, layout_.width(), ink.plain.data());
  } else {
    ink.plain.resize(kLaneCount * width * groupCount());
    for (size_t g = 0; g < groupCount(); ++g) {
      layout_.separateGroup(g, rgb, layout_.width(), ink.plain.data() + kLaneCount * width * g);
    }
  }
}

// Floyd-Steinberg error diffusion of every printed plane to its levels,
// running right to left on every other row so that no direction leaves a
// texture. Planes are diffused together as the lanes of one vector, pixel by
// pixel: each plane's chain of errors is serial, and the lanes run the
// chains side by side.
void Separator::diffuseRow(const InkRow& ink) {
  if (options_.parted) {
    const size_t steps = static_cast<size_t>(kWideLanes) * static_cast<size_t>(shape_.length);
    for (size_t g = 0; g < parted_.size(); ++g) {
      if (layout_.singlePlane()) {
        diffuseParted(layout_.laneTables()[g], layout_.laneBits(g), shape_, ink.parted.data(), reverse_,
                      options_.warmUp, parted_[g]);
      } else {
        diffuseParted(layout_.laneTables()[g], layout_.laneBits(g), shape_, ink.bytes.data() + steps * g, reverse_,
                      options_.warmUp, parted_[g]);
      }
    }
  } else {
    const auto width = static_cast<size_t>(layout_.width());
    if (layout_.singlePlane()) {
      diffuseWhole(layout_.single(), ink.plain.data(), single_);
    } else {
      for (size_t g = 0; g < groups_.size(); ++g) {
        diffuseWhole(layout_.groups()[g], ink.plain.data() + kLaneCount * width * g, groups_[g]);
      }
    }
  }
  reverse_ = !reverse_;
}

void Separator::halftone(const InkRow& ink) { halftoneInto(ink, lines_, hasData_); }

void Separator::halftoneInto(const InkRow& ink, const std::array<uint8_t*, kPlaneCount>& bytes,
                             std::array<bool, kPlaneCount>& hasData) {
  diffuseRow(ink);
  pack([&](size_t g) { return parted_[g].words.data(); },
       [&](size_t g) { return layout_.singlePlane() ? single_.words.data() : groups_[g].words.data(); }, bytes,
       hasData);
}

void Separator::diffuse(const InkRow& ink, LevelRow& levels) {
  diffuseRow(ink);
  if (options_.parted) {
    const size_t words = parted_.empty() ? 0 : parted_[0].words.size();
    levels.parted.resize(words * parted_.size());
    for (size_t g = 0; g < parted_.size(); ++g) {
      copyForAnotherThread(levels.parted.data() + words * g, parted_[g].words.data(), words * sizeof(uint16_t));
    }
  } else {
    levels.plain.resize(wholeWords() * groupCount());
    if (layout_.singlePlane()) {
      copyForAnotherThread(levels.plain.data(), single_.words.data(), single_.words.size() * sizeof(uint32_t));
    } else {
      for (size_t g = 0; g < groups_.size(); ++g) {
        copyForAnotherThread(levels.plain.data() + wholeWords() * g, groups_[g].words.data(),
                             groups_[g].words.size() * sizeof(uint32_t));
      }
    }
  }
}

void Separator::packInto(const LevelRow& levels, const std::array<uint8_t*, kPlaneCount>& bytes,
                         std::array<bool, kPlaneCount>& hasData) const {
  const size_t words = parted_.empty() ? 0 : parted_[0].words.size();
  pack([&](size_t g) { return levels.parted.data() + words * g; },
       [&](size_t g) { return levels.plain.data() + wholeWords() * g; }, bytes, hasData);
}

// Packs the levels of each plane, most significant bits first, from column
// 8 * (left / 8) on; the bytes before them stay 0, and a plane without a
// level above 0 is all 0.
template <typename Parted, typename Plain>
void Separator::pack(const Parted& parted, const Plain& plain, const std::array<uint8_t*, kPlaneCount>& bytes,
                     std::array<bool, kPlaneCount>& hasData) const {
  const auto lineStart = [&](size_t p) {
    return bytes[p] + static_cast<size_t>(layout_.left() / 8 * layout_.planes()[p].bits);
  };
  if (options_.parted) {
    for (size_t g = 0; g < parted_.size(); ++g) {
      std::array<uint8_t*, kLaneCount> lanes{};
      for (size_t p = 0; p < bytes.size(); ++p) {
        const HalftonedPlane& plane = layout_.planes()[p];
        if (plane.printed && static_cast<size_t>(std::max(plane.group, 0)) == g) {
          lanes[static_cast<size_t>(plane.lane)] = lineStart(p);
        }
      }
      const std::array<bool, kLaneCount> any = packParted(layout_.laneBits(g), shape_, parted(g), lanes);
      for (size_t p = 0; p < bytes.size(); ++p) {
        const HalftonedPlane& plane = layout_.planes()[p];
        if (plane.printed && static_cast<size_t>(std::max(plane.group, 0)) == g) {
          hasData[p] = any[static_cast<size_t>(plane.lane)];
        }
      }
    }
    return;
  }
  const auto blocks = static_cast<size_t>(layout_.blockCount());
  for (size_t p = 0; p < bytes.size(); ++p) {
    const HalftonedPlane& plane = layout_.planes()[p];
    if (!plane.printed) continue;
    const bool alone = plane.group < 0;
    const size_t stride = alone ? 1 : kLaneCount;
    const uint32_t* words =
        plain(static_cast<size_t>(std::max(plane.group, 0))) + (alone ? 0 : static_cast<size_t>(plane.lane));
    uint32_t any = 0;
    for (size_t j = 0; j < blocks; ++j) any |= words[stride * j];
    hasData[p] = any != 0;
    if (hasData[p]) {
      packWords(plane.bits, words, stride, blocks, lineStart(p));
    } else {
      std::fill_n(bytes[p], plane.bufferBytes, uint8_t{0});
    }
  }
}

// The whole row as one run, from no carried error.
template <typename V, typename Bits>
void Separator::diffuseWhole(const LevelTable<V, Bits>& table, const int32_t* value, Rows<V, Bits>& rows) {
  Run<V, Bits> run;
  run.table = &table;
  run.left = layout_.left();
  run.from = 0;
  run.to = layout_.width();
  run.reverse = reverse_;
  run.value = value;
  run.above = rows.above.data();
  run.here = rows.here.data();
  run.words = rows.words.data();
  rows.any = diffuseRun(run, V{}).any;
  std::swap(rows.above, rows.here);
}

}  // namespace inkweave::host
