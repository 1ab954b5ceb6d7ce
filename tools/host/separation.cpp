/*
 * Carries a row of RGB pixels through three stages: ink values go into an InkRow, serpentine error
 * diffusion turns them into level words, and these are packed into the planes' byte lines. A row
 * is worked on either whole or cut into segments, and the constructor fixes which, along with each
 * segment's place in the buffers. separateInto and packInto are const and leave the Separator's
 * state alone, while diffusion carries errors and the running direction from row to row, so its
 * rows must come in order. In segments, diffusion guesses, settles and ends, passing edges between
 * neighbours.
 */
#include "separation.h"

#include <algorithm>

namespace inkweave::host {

namespace {

// The shapes of a row's segments: as many as asked whose parts have at
// least a word of 8 columns each, of about the same length. Each segment but
// the last fills its parts; those after the first start on a word.
std::vector<PartedShape> segmentShapes(int32_t left, int32_t width, int32_t parts, int32_t asked) {
  const int32_t head = left % 8;
  const int32_t segments = std::max(asked, 1);
  const int32_t steps = width + head;
  // Rounds a part's length to the nearest multiple of 8, at least 8. With left 3, width 1000, 4
  // parts and 2 segments, 1003 / 8 is 125, which gives 128.
  const int32_t length = std::max(8, (steps / (segments * parts) + 4) / 8 * 8);
  std::vector<PartedShape> shapes;
  int32_t x = 0;
  while (static_cast<int32_t>(shapes.size()) + 1 < segments) {
    const int32_t segmentLeft = left + x;
    // Taking off the columns before the segment's start within its word makes the next segment
    // start on a multiple of 8: from left 3 with 4 parts of 128, 509 columns are taken and the
    // next begins at column 512.
    const int32_t taken = parts * length - segmentLeft % 8;
    // Stops while columns are left for the last segment, so a narrow row gets fewer segments than
    // asked: width 20 at left 0 with 4 parts of 8 would need 32, and stays one segment.
    if (width - x - taken <= 0) break;
    shapes.emplace_back(segmentLeft, taken, parts);
    x += taken;
  }
  shapes.emplace_back(left + x, width - x, parts);
  return shapes;
}

}  // namespace

Separator::Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width, const SeparatorOptions& options)
    : layout_(mode, inks, left, width), options_(options) {
  if (options_.parted) {
    const int32_t parts = layout_.singlePlane() ? kWideLanes : kWideLanes / kLaneCount;
    size_t inkAt = 0;
    size_t wordsAt = 0;
    for (const PartedShape& shape : segmentShapes(left, width, parts, options_.segments)) {
      Segment& segment = segments_.emplace_back(Segment{shape, shape.left - left, inkAt, wordsAt, {}, false});
      // The groups must be filled before wordsAt moves on, since segmentWords reads the size of
      // the first group's words.
      segment.groups.assign(groupCount(), PartedRows(shape));
      inkAt += inkSteps(segment) * groupCount();
      wordsAt += segmentWords(segment) * groupCount();
    }
    edges_.resize(segments_.size());
  } else if (layout_.singlePlane()) {
    prepare(single_);
  } else {
    groups_.resize(layout_.groups().size());
    for (auto& group : groups_) prepare(group);
  }
  for (size_t p = 0; p < bytes_.size(); ++p) {
    bytes_[p].assign(layout_.planes()[p].bufferBytes, 0);
    // These pointers stay in use for every row halftoned into the Separator's own lines, so the
    // vectors in bytes_ must not be resized later.
    lines_[p] = bytes_[p].data();
  }
}

template <typename V, typename Bits>
void Separator::prepare(Rows<V, Bits>& rows) const {
  const size_t stride = rows.kStride;
  const auto width = static_cast<size_t>(layout_.width());
  // Zeros here mean that the first row takes over no error from a row above it.
  rows.above.assign(stride * (width + 2), 0);
  rows.here.assign(stride * (width + 2), 0);
  rows.words.assign(stride * static_cast<size_t>(layout_.blockCount()), 0);
}

std::span<const uint8_t> Separator::planeBytes(int32_t plane) const {
  const auto index = static_cast<size_t>(plane);
  // The span leaves out the padding between byteCount and bufferBytes. It views the Separator's
  // own line, which the next call of separate or halftone overwrites.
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
    const Segment& last = segments_.back();
    const size_t steps = last.inkAt + inkSteps(last) * groupCount();
    const bool alone = layout_.singlePlane();
    // A new InkRow has place -1 and so is laid out on first use. The size is checked as well, on
    // the vector this layout uses, because an equal place and segment count do not settle the
    // number of groups.
    if (ink.left != layout_.left() || ink.width != layout_.width() || ink.segments != segmentCount() ||
        (alone ? ink.parted.size() : ink.bytes.size()) != steps) {
      ink.parted.assign(alone ? steps : 0, 0);
      ink.bytes.assign(alone ? 0 : steps, 0);
      ink.left = layout_.left();
      ink.width = layout_.width();
      ink.segments = segmentCount();
    }
    for (const Segment& segment : segments_) {
      // The segment's x counts from the row's first pixel, not from column 0: with left 3, a
      // segment at column 512 has x 509 and reads from byte 1527.
      const uint8_t* from = rgb + 3 * static_cast<size_t>(segment.x);
      if (alone) {
        layout_.separateParted(segment.shape, from, ink.parted.data() + segment.inkAt);
      } else {
        for (size_t g = 0; g < groupCount(); ++g) {
          layout_.separateParted(g, segment.shape, from, ink.bytes.data() + segment.inkAt + inkSteps(segment) * g);
        }
      }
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
// Diffused in turn, the segments are taken in the row's order, each from
// the error the one before it carries out.
void Separator::diffuseRow(const InkRow& ink) {
  if (options_.parted) {
    const int32_t count = segmentCount();
    for (int32_t n = 0; n < count; ++n) {
      // The segments are visited in the running direction, so the neighbour whose edges are needed
      // has just been settled. With three segments in reverse the order is 2, 1, 0, and segment 1
      // enters from edges_[2].
      const int32_t k = reverse_ ? count - 1 - n : n;
      guessSegment(k, ink);
      settleSegment(k, ink, n == 0 ? nullptr : &edges_[static_cast<size_t>(reverse_ ? k + 1 : k - 1)],
                    edges_[static_cast<size_t>(k)]);
    }
    // Ending needs the edges of both neighbours, so it waits until the whole row is settled. No
    // levels are copied here, as the callers read the words from the segments.
    for (int32_t k = 0; k < count; ++k) {
      endSegment(k, k == 0 ? nullptr : &edges_[static_cast<size_t>(k - 1)],
                 k == count - 1 ? nullptr : &edges_[static_cast<size_t>(k + 1)], nullptr);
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
  // Each segment's own reverse flag is flipped by endSegment, and both start false, so they stay
  // in step. Calling the segment steps from outside flips just the segments' flags, which is why
  // the two ways must not be mixed.
  reverse_ = !reverse_;
}

void Separator::halftone(const InkRow& ink) { halftoneInto(ink, lines_, hasData_); }

void Separator::halftoneInto(const InkRow& ink, const std::array<uint8_t*, kPlaneCount>& bytes,
                             std::array<bool, kPlaneCount>& hasData) {
  diffuseRow(ink);
  // Reads the words straight from the diffusion's buffers, without a copy, so packing must finish
  // before the next row is diffused.
  pack([&](size_t k, size_t g) { return segments_[k].groups[g].words.data(); },
       [&](size_t g) { return layout_.singlePlane() ? single_.words.data() : groups_[g].words.data(); }, bytes,
       hasData);
}

void Separator::diffuse(const InkRow& ink, LevelRow& levels) {
  diffuseRow(ink);
  if (options_.parted) {
    sizeLevels(levels);
    for (const Segment& segment : segments_) copyWords(segment, levels);
  } else {
    // Sized for kLaneCount lanes even with a single plane, whose words fill just the first
    // blockCount() entries; pack then reads them with a stride of 1.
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
  // The same lookup as in halftoneInto, but from the copied levels, so a later row can be diffused
  // meanwhile.
  pack([&](size_t k, size_t g) {
    const Segment& segment = segments_[k];
    return levels.parted.data() + segment.wordsAt + segmentWords(segment) * g;
  },
       [&](size_t g) { return levels.plain.data() + wholeWords() * g; }, bytes, hasData);
}

// Packs the levels of each plane, most significant bits first, from column
// 8 * (left / 8) on; the bytes before them stay 0, and a plane without a
// level above 0 is all 0.
template <typename Parted, typename Plain>
void Separator::pack(const Parted& parted, const Plain& plain, const std::array<uint8_t*, kPlaneCount>& bytes,
                     std::array<bool, kPlaneCount>& hasData) const {
  const auto lineStart = [&](size_t p) {
    // Eight pixels of `bits` bits take `bits` bytes: with left 19 and 2 bits, the line starts at
    // byte 4, which holds column 16.
    return bytes[p] + static_cast<size_t>(layout_.left() / 8 * layout_.planes()[p].bits);
  };
  if (options_.parted) {
    for (size_t p = 0; p < bytes.size(); ++p) {
      // Cleared first because the segments below add their results with an or.
      if (layout_.planes()[p].printed) hasData[p] = false;
    }
    for (size_t k = 0; k < segments_.size(); ++k) {
      const Segment& segment = segments_[k];
      for (size_t g = 0; g < groupCount(); ++g) {
        std::array<uint8_t*, kLaneCount> lanes{};
        for (size_t p = 0; p < bytes.size(); ++p) {
          const HalftonedPlane& plane = layout_.planes()[p];
          // The single plane has a negative group, which counts as group 0 here. Lanes without a
          // printed plane keep a null pointer.
          if (plane.printed && static_cast<size_t>(std::max(plane.group, 0)) == g) {
            lanes[static_cast<size_t>(plane.lane)] =
                bytes[p] + static_cast<size_t>(segment.shape.left / 8 * plane.bits);
          }
        }
        const std::array<bool, kLaneCount> any = packParted(layout_.laneBits(g), segment.shape, parted(k, g), lanes);
        for (size_t p = 0; p < bytes.size(); ++p) {
          const HalftonedPlane& plane = layout_.planes()[p];
          if (plane.printed && static_cast<size_t>(std::max(plane.group, 0)) == g) {
            hasData[p] = hasData[p] || any[static_cast<size_t>(plane.lane)];
          }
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
      // The lines are reused from row to row, so a blank plane must be cleared or the bits of an
      // earlier row would remain.
      std::fill_n(bytes[p], plane.bufferBytes, uint8_t{0});
    }
  }
}

bool Separator::holdsStart(int32_t segment) const {
  const Segment& at = segments_[static_cast<size_t>(segment)];
  // Goes by the segment's own direction, not reverse_, since threads may have segments on
  // different rows. After endSegment the answer is for the next row. Rows diffused whole have no
  // segments to ask about.
  return at.reverse ? segment == segmentCount() - 1 : segment == 0;
}

int32_t Separator::entryFrom(int32_t segment) const {
  if (holdsStart(segment)) return -1;
  return segments_[static_cast<size_t>(segment)].reverse ? segment + 1 : segment - 1;
}

// Hands f the group's ink as int16_t for a single plane and as uint8_t for groups, so f must
// accept both pointer types.
template <typename F>
void Separator::byInk(const Segment& segment, const InkRow& ink, size_t group, F&& f) const {
  if (layout_.singlePlane()) {
    f(ink.parted.data() + segment.inkAt);
  } else {
    f(ink.bytes.data() + segment.inkAt + inkSteps(segment) * group);
  }
}

void Separator::guessSegment(int32_t segment, const InkRow& ink) {
  Segment& at = segments_[static_cast<size_t>(segment)];
  const bool holds = holdsStart(segment);
  for (size_t g = 0; g < at.groups.size(); ++g) {
    byInk(at, ink, g, [&](const auto* value) {
      // The host:: is needed because the member function of the same name hides the free one.
      host::guessSegment(layout_.laneTables()[g], layout_.laneBits(g), at.shape, value, at.reverse, options_.warmUp,
                         holds, at.groups[g]);
    });
  }
}

// Takes the same ink row as the guess before it. A null entry means that no error is carried in,
// as for the segment holding the row's first pixel; `edges` receives what the neighbours need.
void Separator::settleSegment(int32_t segment, const InkRow& ink, const SegmentEdges* entry, SegmentEdges& edges) {
  Segment& at = segments_[static_cast<size_t>(segment)];
  for (size_t g = 0; g < at.groups.size(); ++g) {
    byInk(at, ink, g, [&](const auto* value) {
      host::settleSegment(layout_.laneTables()[g], layout_.laneBits(g), at.shape, value, at.reverse,
                          entry == nullptr ? nullptr : entry->groups[g].carried.data(), at.groups[g],
                          edges.groups[g]);
    });
  }
}

// `before` and `after` go by segment number whatever the direction, and are null at the row's two
// ends. The edges must be those of the row being ended.
void Separator::endSegment(int32_t segment, const SegmentEdges* before, const SegmentEdges* after,
                           LevelRow* levels) {
  Segment& at = segments_[static_cast<size_t>(segment)];
  for (size_t g = 0; g < at.groups.size(); ++g) {
    host::endSegment(at.shape, before == nullptr ? nullptr : before->groups[g].last.data(),
                     after == nullptr ? nullptr : after->groups[g].first.data(), at.groups[g]);
  }
  // Copied after the free endSegment has had its turn at the groups, so that the levels are the
  // finished ones.
  if (levels != nullptr) copyWords(at, *levels);
  at.reverse = !at.reverse;
}

void Separator::sizeLevels(LevelRow& levels) const {
  if (segments_.empty()) return;
  const Segment& last = segments_.back();
  // The last segment's offset plus its words is the total. Sizing once beforehand lets threads
  // fill separate ranges without the vector moving its storage.
  levels.parted.resize(last.wordsAt + segmentWords(last) * groupCount());
}

void Separator::copyWords(const Segment& segment, LevelRow& levels) const {
  const size_t words = segmentWords(segment);
  for (size_t g = 0; g < segment.groups.size(); ++g) {
    copyForAnotherThread(levels.parted.data() + segment.wordsAt + words * g, segment.groups[g].words.data(),
                         words * sizeof(uint16_t));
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
  // Set anew for each row, because the swap below exchanges the two buffers.
  run.above = rows.above.data();
  run.here = rows.here.data();
  run.words = rows.words.data();
  rows.any = diffuseRun(run, V{}).any;
  // Makes this row's errors the ones above for the next row, without copying.
  std::swap(rows.above, rows.here);
}

}  // namespace inkweave::host
