#include "mode_facts.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string>

namespace inkweave::host {
namespace {

constexpr int8_t X = static_cast<int8_t>(kNoPrintMode);

// Black-only jobs: [quality index][media index 0, 1, 5, 10].
constexpr int8_t kBlackOnlyModes[5][4] = {
    {11, X, X, X}, {12, X, X, X}, {12, 13, 13, 13}, {13, 13, 13, 13}, {X, X, X, X},
};

// Colour jobs: [quality index][media index 0 to 12].
constexpr int8_t kColourModes[5][13] = {
    {0, X, X, X, X, X, X, X, X, X, X, X, X},
    {1, X, 3, X, X, X, X, X, X, 5, X, X, X},
    {2, 3, X, 6, 6, 6, 6, 6, 6, 6, 3, 9, 6},
    {4, 4, 7, X, 9, 9, 9, 9, 9, 9, 4, X, 9},
    {X, X, X, X, X, X, 10, X, X, X, X, X, X},
};

// Levels of the pass-set tables, each with its drops over the cycle as
// {large, small}.
constexpr LevelSet kOneBit = {2, {{{0, 0}, {1, 0}}}};
// Two bits, two passes: slots 0 and 1 print levels 1 and 2 in one and two passes...
constexpr LevelSet kTwoPassPair = {3, {{{0, 0}, {1, 0}, {2, 0}}}};
// ...slot 2 prints only level 1, in both passes.
constexpr LevelSet kTwoPassSingle = {2, {{{0, 0}, {2, 0}}}};
// Two bits, six passes: levels 1 to 3 in one, two and four passes.
constexpr LevelSet kSixPassTwoBit = {4, {{{0, 0}, {1, 0}, {2, 0}, {4, 0}}}};
// Levels 0 to count - 1, level v printed in v passes of large or small drops.
constexpr LevelSet oneDropPerPass(uint8_t count, bool large) {
  LevelSet set{count, {}};
  for (uint8_t v = 0; v < count; ++v) set.drops[v] = large ? LevelDrops{v, 0} : LevelDrops{0, v};
  return set;
}

// Four bits, four or six passes: level v in v passes, up to 4.
constexpr LevelSet kFourLevels = oneDropPerPass(5, true);
// Four bits, eight passes: small drops through slots 4 to 6 and large ones
// through slots 0 to 2, levels 1 to 8.
constexpr LevelSet kLargeAndSmall = {9, {{{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}}};
// Four bits through slots 4 to 6: level v in v passes, up to 8.
constexpr LevelSet kEightSmall = oneDropPerPass(9, false);

constexpr const LevelSet* N = nullptr;
constexpr const LevelSet* B = &kOneBit;

// Columns: bits per pixel of planes 0-6, pass count, levels of planes 0-6.
// Mode 14 does not exist.
constexpr ModeFacts kModes[16] = {
    /* 0 */ {{1, 1, 1, 1, 0, 0, 0}, 1, {B, B, B, B, N, N, N}},
    /* 1 */ {{1, 1, 1, 1, 0, 0, 0}, 1, {B, B, B, B, N, N, N}},
    /* 2 */ {{2, 2, 2, 1, 0, 0, 0}, 2, {&kTwoPassPair, &kTwoPassPair, &kTwoPassSingle, B, N, N, N}},
    /* 3 */ {{2, 2, 2, 1, 0, 0, 0}, 2, {&kTwoPassPair, &kTwoPassPair, &kTwoPassSingle, B, N, N, N}},
    /* 4 */ {{4, 4, 4, 1, 0, 0, 0}, 8, {&kLargeAndSmall, &kLargeAndSmall, &kLargeAndSmall, B, N, N, N}},
    /* 5 */ {{4, 4, 4, 0, 0, 0, 0}, 4, {&kFourLevels, &kFourLevels, &kFourLevels, N, N, N, N}},
    /* 6 */ {{4, 4, 4, 0, 0, 0, 0}, 6, {&kFourLevels, &kFourLevels, &kFourLevels, N, N, N, N}},
    /* 7 */ {{2, 2, 2, 1, 0, 0, 0}, 6, {&kSixPassTwoBit, &kSixPassTwoBit, &kSixPassTwoBit, B, N, N, N}},
    /* 8 */ {{4, 4, 4, 0, 0, 0, 0}, 8, {&kLargeAndSmall, &kLargeAndSmall, &kLargeAndSmall, N, N, N, N}},
    /* 9 */ {{0, 0, 0, 0, 4, 4, 4}, 12, {N, N, N, N, &kEightSmall, &kEightSmall, &kEightSmall}},
    /* 10 */ {{0, 0, 0, 0, 4, 4, 4}, 16, {N, N, N, N, &kEightSmall, &kEightSmall, &kEightSmall}},
    /* 11 */ {{0, 0, 0, 1, 0, 0, 0}, 1, {N, N, N, B, N, N, N}},
    /* 12 */ {{0, 0, 0, 1, 0, 0, 0}, 1, {N, N, N, B, N, N, N}},
    /* 13 */ {{0, 0, 0, 1, 0, 0, 0}, 4, {N, N, N, B, N, N, N}},
    /* 14 */ {{0, 0, 0, 0, 0, 0, 0}, 0, {N, N, N, N, N, N, N}},
    /* 15 */ {{2, 2, 2, 0, 0, 0, 0}, 2, {&kTwoPassPair, &kTwoPassPair, &kTwoPassSingle, N, N, N, N}},
};

}  // namespace

std::optional<int32_t> mediaIndexFor(int16_t mediaCode) {
  for (const MediaCode& media : kMediaCodes)
    if (media.code == mediaCode) return media.index;
  return std::nullopt;
}

std::optional<int32_t> qualityIndexFor(int16_t qualityCode) {
  for (int32_t index = 0; index < 5; ++index)
    if (kQualityCodes[index] == qualityCode) return index;
  return std::nullopt;
}

std::optional<int16_t> qualityCodeFor(std::string_view text) {
  int32_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, number);
  if (!text.empty() && error == std::errc() && ptr == end) {
    if (number < -32768 || number > 32767 || !qualityIndexFor(static_cast<int16_t>(number))) return std::nullopt;
    return static_cast<int16_t>(number);
  }
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t index = 0; index < 5; ++index)
    if (lower == kQualityNames[index]) return kQualityCodes[index];
  return std::nullopt;
}

bool blackOnlyMedia(int32_t mediaIndex) {
  return mediaIndex == 0 || mediaIndex == 1 || mediaIndex == 5 || mediaIndex == 10;
}

int32_t selectPrintMode(int32_t mediaIndex, int32_t qualityIndex, bool borderless, bool blackOnly) {
  if (mediaIndex < 0 || mediaIndex > 12 || qualityIndex < 0 || qualityIndex > 4) return kNoPrintMode;
  const auto q = static_cast<size_t>(qualityIndex);
  if (blackOnly && !borderless && blackOnlyMedia(mediaIndex)) {
    const size_t column = mediaIndex == 0 ? 0 : mediaIndex == 1 ? 1 : mediaIndex == 5 ? 2 : 3;
    return kBlackOnlyModes[q][column];
  }
  int32_t mode = kColourModes[q][static_cast<size_t>(mediaIndex)];
  if (borderless && (mediaIndex == 0 || mediaIndex == 1 || mediaIndex == 10)) {
    if (qualityIndex == 2) mode = 15;
    if (qualityIndex == 3) mode = 8;
  }
  return mode;
}

double levelInk(const LevelDrops& drops) { return 2.176 * drops.large + 1.0 * drops.small; }

std::optional<PrintFacts> printFacts(const JobRequest& request) {
  const int32_t mediaIndex = mediaIndexFor(request.mediaCode).value_or(0);
  const int32_t qualityIndex = qualityIndexFor(request.qualityCode).value_or(0);
  const int32_t mode = selectPrintMode(mediaIndex, qualityIndex, request.borderless, request.blackOnly);
  if (mode == kNoPrintMode) return std::nullopt;
  PrintFacts facts{};
  facts.mode = mode;
  facts.facts = &modeFacts(mode);
  facts.blackOnly = request.blackOnly && !request.borderless && blackOnlyMedia(mediaIndex);
  // The library takes two printer rows per line at the fastest quality, and
  // at the next one on media index 0, where it also doubles every pixel
  // across. The fastest quality prints dot columns of 1/300 inch.
  facts.rowsPerLine = (qualityIndex == 0 || (qualityIndex == 1 && mediaIndex == 0)) ? 2 : 1;
  facts.widthDoubled = qualityIndex == 1 && mediaIndex == 0;
  facts.dotsPerPixel = (qualityIndex == 0 || facts.widthDoubled) ? 2 : 1;
  facts.dpiX = kPrinterDpi / facts.dotsPerPixel;
  facts.dpiY = kPrinterDpi / facts.rowsPerLine;
  facts.maxLinePixels = facts.widthDoubled ? kRowPixels / 2 : kRowPixels;
  return facts;
}

const ModeFacts& modeFacts(int32_t mode) {
  if (mode < 0 || mode > 15 || mode == 14) throw std::out_of_range("no such print mode");
  return kModes[static_cast<size_t>(mode)];
}

int32_t printedPlaneCount(int32_t mode) {
  int32_t count = 0;
  for (const uint8_t bits : modeFacts(mode).planeBits) count += bits != 0 ? 1 : 0;
  return count;
}

}  // namespace inkweave::host
