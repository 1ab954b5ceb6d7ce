// What a host knows of the print modes: which media and quality codes exist,
// which print mode a job's settings select, what each mode prints (planes,
// bits per pixel, the pixel levels its passes print), and the geometry the
// library gives a job's lines: host resolution across and down, the longest
// line, two printer rows per line and width doubling. The geometry follows
// from the quality and media as well as from the mode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace inkweave::host {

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

// Quality codes by quality index 0 to 4 (0 is the fastest), and their names.
inline constexpr int16_t kQualityCodes[5] = {20, 15, 10, 5, 0};
inline constexpr const char* kQualityNames[5] = {"draft", "fast", "normal", "high", "photo"};

std::optional<int32_t> mediaIndexFor(int16_t mediaCode);
std::optional<int32_t> qualityIndexFor(int16_t qualityCode);
// A quality code given by its number or its name, in any case.
std::optional<int16_t> qualityCodeFor(std::string_view text);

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
  std::array<const LevelSet*, kPlaneCount> levels;  // null where not printed
};

// Facts of print mode 0 to 13 or 15.
const ModeFacts& modeFacts(int32_t mode);

// Planes printed by the mode, in plane order.
int32_t printedPlaneCount(int32_t mode);

// The settings of a job as the library's JobSettings record carries them.
struct JobRequest {
  int16_t mediaCode = 0;
  int16_t qualityCode = 10;
  int16_t paperSize = 3;
  bool borderless = false;
  bool blackOnly = false;
};

// Printer rows and dot columns are 1/600 inch.
inline constexpr int32_t kPrinterDpi = 600;
// The stored row holds 6144 pixels of a line, half that when width-doubled.
inline constexpr int32_t kRowPixels = 6144;

// What a job's settings print and how the library takes its lines.
struct PrintFacts {
  int32_t mode;
  const ModeFacts* facts;
  bool blackOnly;      // the black-only request was honoured
  int32_t rowsPerLine; // printer rows per host line: 2 or 1
  bool widthDoubled;   // every host pixel becomes two dot columns
  int32_t dotsPerPixel;  // dot columns per host pixel: 2 at 300 dpi, else 1
  int32_t dpiX;        // host pixels per inch across and down
  int32_t dpiY;
  int32_t maxLinePixels;  // a line's last pixel lies below this
};

// The facts of a request, or nullopt when its combination has no print mode.
// Unlisted media and quality codes are taken as the library takes them.
std::optional<PrintFacts> printFacts(const JobRequest& request);

}  // namespace inkweave::host
