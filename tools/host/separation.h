// Turns RGB rows into the print mode's planes: colour separation into the
// inks of the printed planes, then error diffusion of every plane to the
// pixel levels the mode's passes print, packed as the library takes them.
// The separation of a row may be made in any thread (separateInto), the
// halftoning takes the rows in turn.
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

struct SeparatorOptions {
  // Diffuses each row in four parts side by side (diffusion.h), else the
  // whole row at once; the bytes are the same.
  bool parted = true;
  // In parts: the row in this many segments side by side, as many as its
  // width takes (segmentCount), that threads of their own can diffuse at
  // once (diffusion.h); the bytes are the same.
  int32_t segments = 1;
  // The pixels before a part over which the error carried into it is guessed.
  int32_t warmUp = 32;
};

// A row's ink as the halftoning takes it, made by Separator::separateInto.
struct InkRow {
  std::vector<int32_t> plain;   // whole: the groups' ink, one after the other
  std::vector<int16_t> parted;  // in parts: the single plane's ink
  std::vector<uint8_t> bytes;   // in parts: the groups' ink / 16, one after the other
  int32_t left = -1;            // the row's place its parts were laid out for
  int32_t width = -1;
  int32_t segments = -1;
};

// A row's levels as the diffusion leaves them, made by Separator::diffuse,
// for Separator::packInto.
struct LevelRow {
  std::vector<uint16_t> parted;  // in parts: each segment's groups' level words, one after the other
  std::vector<uint32_t> plain;   // whole: the groups' level words, one after the other
};

class Separator {
 public:
  // Rows hold `width` pixels that go to columns left to left + width - 1 of
  // the line; columns before `left` stay blank.
  Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width, const SeparatorOptions& options = {});

  // Separates and halftones one row of width x 3 bytes; rows are taken top
  // to bottom, each once.
  void separate(const uint8_t* rgb);
  // The two halves of separate(): the row's ink per plane, then its levels.
  void separateColours(const uint8_t* rgb);
  void halftoneRow();
  // The same with the ink in a row of the caller's: separateInto reads
  // nothing the halftoning changes, so rows can be separated in other
  // threads (each into its own InkRow) while earlier ones are halftoned.
  void separateInto(const uint8_t* rgb, InkRow& ink) const;
  void halftone(const InkRow& ink);
  // The two halves of halftone(): the diffusion, whose levels are copied for
  // another thread, and their packing, which reads nothing the diffusion
  // changes and writes the planes' lines (from column 0, as planeBytes) and
  // whether any of their pixels prints. The Separator's own lines are not
  // made then.
  void diffuse(const InkRow& ink, LevelRow& levels);
  void packInto(const LevelRow& levels, const std::array<uint8_t*, kPlaneCount>& bytes,
                std::array<bool, kPlaneCount>& hasData) const;
  // halftone() into the caller's lines.
  void halftoneInto(const InkRow& ink, const std::array<uint8_t*, kPlaneCount>& bytes,
                    std::array<bool, kPlaneCount>& hasData);

  // A row diffused by segments in threads of their own, each segment's rows
  // in turn (the steps of diffusion.h, for all the groups of planes):
  // guessSegment, then settleSegment once the edges of the segment before it
  // in the row's order are known (none for the segment that holds the row's
  // first pixel, holdsStart), then endSegment once both neighbours' are,
  // which copies the segment's levels for another thread (where `levels` is
  // not null). A Separator's rows are diffused either so or in turn. The segments'
  // neighbours are those with the next lower and higher numbers.
  struct SegmentEdges {
    std::array<PartedEdges, kPlaneCount> groups;  // each group's
  };
  // Rows diffused whole are a single segment, which only diffuse() takes.
  int32_t segmentCount() const { return segments_.empty() ? 1 : static_cast<int32_t>(segments_.size()); }
  bool holdsStart(int32_t segment) const;
  // The segment whose edges its next row's settling takes, -1 for the one
  // that holds the row's first pixel.
  int32_t entryFrom(int32_t segment) const;
  void guessSegment(int32_t segment, const InkRow& ink);
  void settleSegment(int32_t segment, const InkRow& ink, const SegmentEdges* entry, SegmentEdges& edges);
  void endSegment(int32_t segment, const SegmentEdges* before, const SegmentEdges* after, LevelRow* levels);
  // Sizes a row's levels for every segment's, before threads fill them.
  void sizeLevels(LevelRow& levels) const;

  // The packed line of a printed plane (pixels from column 0) and whether
  // any of its pixels prints.
  std::span<const uint8_t> planeBytes(int32_t plane) const;
  bool planeHasData(int32_t plane) const { return hasData_[static_cast<size_t>(plane)]; }
  int32_t lineWidth() const { return layout_.left() + layout_.width(); }
  // The bytes packInto writes of a plane's line: the line's, then padding.
  size_t lineBuffer(int32_t plane) const { return layout_.planes()[static_cast<size_t>(plane)].bufferBytes; }

 private:
  // A group's rows diffused whole: the errors of the row above and of this
  // one, and this row's level words.
  template <typename V, typename Bits>
  struct Rows {
    static constexpr size_t kStride = sizeof(V) / sizeof(int32_t);
    std::vector<int32_t> above;
    std::vector<int32_t> here;
    std::vector<uint32_t> words;
    Bits any{};
  };

  template <typename V, typename Bits>
  void prepare(Rows<V, Bits>& rows) const;
  template <typename V, typename Bits>
  void diffuseWhole(const LevelTable<V, Bits>& table, const int32_t* value, Rows<V, Bits>& rows);
  // Diffuses the row, its levels in groups_, single_ or parted_.
  void diffuseRow(const InkRow& ink);
  // Packs levels: the words of group g at parted(k, g) (in parts, segment
  // k's) or plain(g).
  template <typename Parted, typename Plain>
  void pack(const Parted& parted, const Plain& plain, const std::array<uint8_t*, kPlaneCount>& bytes,
            std::array<bool, kPlaneCount>& hasData) const;
  size_t groupCount() const { return layout_.singlePlane() ? 1 : layout_.groups().size(); }
  size_t wholeWords() const { return kLaneCount * static_cast<size_t>(layout_.blockCount()); }

  PlaneLayout layout_;
  SeparatorOptions options_;
  // A segment of the row in parts: its shape, its first pixel, and where
  // its groups' ink and level words lie in an InkRow's and a LevelRow's.
  struct Segment {
    PartedShape shape;
    int32_t x = 0;
    size_t inkAt = 0;
    size_t wordsAt = 0;
    std::vector<PartedRows> groups;
    bool reverse = false;  // serpentine: every other row runs right to left
  };
  size_t inkSteps(const Segment& segment) const {
    return static_cast<size_t>(kWideLanes) * static_cast<size_t>(segment.shape.length);
  }
  size_t segmentWords(const Segment& segment) const { return segment.groups.empty() ? 0 : segment.groups[0].words.size(); }
  void copyWords(const Segment& segment, LevelRow& levels) const;
  template <typename F>
  void byInk(const Segment& segment, const InkRow& ink, size_t group, F&& f) const;
  bool reverse_ = false;  // serpentine: every other row runs right to left
  std::vector<Segment> segments_;  // in parts
  std::vector<SegmentEdges> edges_;  // in turn: each segment's
  std::vector<Rows<Lanes, LaneBits>> groups_;
  Rows<int32_t, uint32_t> single_;
  std::array<std::vector<uint8_t>, kPlaneCount> bytes_;
  std::array<uint8_t*, kPlaneCount> lines_{};  // bytes_'s
  std::array<bool, kPlaneCount> hasData_{};
  InkRow ink_;
};

}  // namespace inkweave::host
