// What the program knows of the print modes: which media and quality codes
// exist, which print mode a job's settings select, and what each mode prints
// (planes, bits per pixel, the pixel levels its passes print, the host
// resolution and the longest line).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace inkweave::cli {

inline constexpr int32_t kNoPrintMode = 17;
inline constexpr int32_t kPlaneCount = 7;
inline constexpr int32_t kBlackPlane = 3;

// A media code the library lists and the media index it selects.
struct MediaCode {
  int16_t code;
  int8_t index;
};
// Columns: media code, media index.
inline constexpr MediaCode kMediaCodes[] = {
    {0, 0}, {1, 2}, {7, 1}, {8, 10}, {15, 4}, {16, 5}, {18, 3}, {22, 4},
    {24, 4}, {26, 6}, {27, 7}, {28, 8}, {29, 9}, {36, 11}, {37, 12},
};

// Quality codes by quality index 0 to 4 (0 is the fastest).
inline constexpr int16_t kQualityCodes[5] = {20, 15, 10, 5, 0};

std::optional<int32_t> mediaIndexFor(int16_t mediaCode);
std::optional<int32_t> qualityIndexFor(int16_t qualityCode);

// Black-only printing is honoured on these media indexes, and never borderless.
bool blackOnlyMedia(int32_t mediaIndex);

// The print mode a job selects, kNoPrintMode when the combination has none.
// A black-only request that the media or borderless printing does not honour
// selects the colour mode.
int32_t selectPrintMode(int32_t mediaIndex, int32_t qualityIndex, bool borderless, bool blackOnly);

// Drops one pixel level puts on paper over a cycle of passes: large drops
// (head slots 0 to 3) and small drops (head slots 4 to 6).
struct LevelDrops {
  uint8_t large;
  uint8_t small;
};
struct LevelSet {
  uint8_t count;  // printable levels, 0 included; higher levels never print
  std::array<LevelDrops, 9> drops;
};

// Relative ink of a level: a large drop weighs 2.176 small ones, as in the
// out-of-paper ink estimate.
double levelInk(const LevelDrops& drops);

struct ModeFacts {
  std::array<uint8_t, kPlaneCount> planeBits;  // 0: the plane is not printed
  uint8_t passCount;
  int16_t dpiX;  // host pixels per inch, across and down
  int16_t dpiY;
  int16_t maxLinePixels;  // a line's last pixel lies below this
  std::array<const LevelSet*, kPlaneCount> levels;  // null where not printed
};

// Facts of print mode 0 to 13 or 15.
const ModeFacts& modeFacts(int32_t mode);

// Planes printed by the mode, in plane order.
int32_t printedPlaneCount(int32_t mode);

}  // namespace inkweave::cli
