#include "sample_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace inkweave::host {
namespace {

constexpr double kLeft = 0.05;   // margins, as fractions of the page width
constexpr double kRight = 0.95;
constexpr double kPi = 3.14159265358979323846;

// Vertical layout, as fractions of the page height: [top, bottom) of each part.
constexpr double kHeadingTop = 0.03, kHeadingBottom = 0.05;
constexpr double kTextTop = 0.07, kTextBottom = 0.21;
constexpr int32_t kTextLines = 8;
constexpr double kRampTop = 0.24, kRampPitch = 0.04, kRampHeight = 0.032;
constexpr int32_t kRamps = 8;
constexpr double kLinesTop = 0.58, kLinesBottom = 0.77;
constexpr double kPatchTop = 0.80, kPatchPitch = 0.08, kPatchHeight = 0.065;

struct Rgb {
  uint8_t r, g, b;
};

// Ink colours of the ramps and patches at full strength.
constexpr Rgb kCyan = {0, 255, 255}, kMagenta = {255, 0, 255}, kYellow = {255, 255, 0}, kBlack = {0, 0, 0},
              kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255};

void put(uint8_t* rgb, int32_t x, Rgb c) {
  uint8_t* p = rgb + static_cast<size_t>(x) * 3;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// White blended towards a colour by t (0 to 1).
Rgb tint(Rgb c, double t) {
  auto mix = [t](uint8_t full) { return static_cast<uint8_t>(std::lround(255.0 - (255.0 - full) * t)); };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// Fully saturated colour of a hue in turns (0 to 1).
Rgb hue(double turns) {
  const double h = 6.0 * (turns - std::floor(turns));
  const auto sector = static_cast<int32_t>(h);
  const auto rise = static_cast<uint8_t>(std::lround(255.0 * (h - sector)));
  const auto fall = static_cast<uint8_t>(255 - rise);
  switch (sector) {
    case 0: return {255, rise, 0};
    case 1: return {fall, 255, 0};
    case 2: return {0, 255, rise};
    case 3: return {0, fall, 255};
    case 4: return {rise, 0, 255};
    default: return {255, 0, fall};
  }
}

// A fixed pseudo-random number for the word lengths of the text lines.
uint32_t mixBits(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

}  // namespace

int64_t starSpoke(double centreX, double dy, int32_t x) {
  const double angle = std::atan2(dy, x + 0.5 - centreX);
  return static_cast<int64_t>(std::floor((angle + kPi) / (2.0 * kPi) * 96.0));
}

// Along a row the angle runs one way, so the spoke changes only where the
// row crosses a boundary between two spokes: at dx = dy / tan(boundary).
// Columns clear of every crossing by a margin that is, in angle, far more
// than the rounding of atan2 and of the spoke's number share the spoke of
// the first of them since the last crossing; columns within the margin, and
// those so far out that the angle is within rounding of 0 or pi, are worked
// out one by one. The spokes are so the same as column by column.
void starRow(double centreX, double dy, int32_t from, int32_t to, const std::function<void(int32_t)>& black) {
  if (from >= to) return;
  if (dy == 0.0) {
    for (int32_t x = from; x < to; ++x) {
      if (starSpoke(centreX, dy, x) % 2 == 0) black(x);
    }
    return;
  }
  // The boundaries the row meets: for dy > 0 the angles are in (0, pi),
  // boundaries 49 to 95; for dy < 0 in (-pi, 0), boundaries 1 to 47.
  struct Crossing {
    double at;  // dx
    double low;  // dx below which no crossing from this one on is near
    double high;  // dx above which no crossing up to this one is near
  };
  std::array<Crossing, 47> crossings{};
  const int32_t first = dy > 0.0 ? 49 : 1;
  for (size_t i = 0; i < crossings.size(); ++i) {
    const double boundary = -kPi + (first + static_cast<int32_t>(i)) * (kPi / 48.0);
    crossings[i].at = dy / std::tan(boundary);
  }
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.at < b.at; });
  for (Crossing& c : crossings) {
    // At least 1e-9 radians either side (the angle moves by about
    // |dy| / r^2 per column), and at least 1e-4 column.
    const double margin = std::max(1e-4, 1e-9 * (c.at * c.at + dy * dy) / std::abs(dy));
    c.low = c.at - margin;
    c.high = c.at + margin;
  }
  for (size_t i = crossings.size() - 1; i > 0; --i) {
    crossings[i - 1].low = std::min(crossings[i - 1].low, crossings[i].low);
  }
  for (size_t i = 1; i < crossings.size(); ++i) crossings[i].high = std::max(crossings[i].high, crossings[i - 1].high);
  constexpr double kFarOut = 1e12;  // |dx| / |dy| beyond which the angle is within 1e-12 of 0 or pi
  size_t next = 0;  // the first crossing not wholly left of the column
  bool known = false;
  int64_t spoke = 0;
  for (int32_t x = from; x < to; ++x) {
    const double dx = x + 0.5 - centreX;
    while (next < crossings.size() && crossings[next].high < dx) {
      ++next;
      known = false;
    }
    int64_t here = 0;
    // Far out along the row the angle comes within rounding of 0 or pi,
    // where the spoke's number may round up to the next one.
    const bool farOut = dy > 0.0 ? dx < -kFarOut * dy : dx > -kFarOut * dy;
    if (farOut || (next < crossings.size() && crossings[next].low <= dx)) {
      here = starSpoke(centreX, dy, x);
    } else {
      if (!known) spoke = starSpoke(centreX, dy, x);
      known = true;
      here = spoke;
    }
    if (here % 2 == 0) black(x);
  }
}

// White, then the part of the page the row crosses.
void SamplePage::row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) {
  if (x == 0 && count == width_) {
    drawRow(y, rgb);
    return;
  }
  line_.resize(static_cast<size_t>(width_) * 3);
  drawRow(y, line_.data());
  std::memcpy(rgb, line_.data() + static_cast<size_t>(x) * 3, static_cast<size_t>(count) * 3);
}

void SamplePage::drawRow(int32_t y, uint8_t* rgb) {
  std::memset(rgb, 255, static_cast<size_t>(width_) * 3);
  const double v = (y + 0.5) / height_;
  if (v >= kHeadingTop && v < kHeadingBottom) {
    const auto from = static_cast<int32_t>(kLeft * width_);
    const auto to = static_cast<int32_t>(0.5 * width_);
    for (int32_t x = from; x < to; ++x) put(rgb, x, kBlack);
  } else if (v >= kTextTop && v < kTextBottom) {
    textRow(v, rgb);
  } else if (v >= kRampTop && v < kRampTop + kRamps * kRampPitch) {
    const double inRamps = (v - kRampTop) / kRampPitch;
    const auto ramp = static_cast<int32_t>(inRamps);
    if ((inRamps - ramp) * kRampPitch < kRampHeight) {
      if (ramp != rampInLine_) {
        rampLine_.assign(static_cast<size_t>(width_) * 3, 255);
        rampRow(ramp, rampLine_.data());
        rampInLine_ = ramp;
      }
      std::memcpy(rgb, rampLine_.data(), rampLine_.size());
    }
  } else if (v >= kLinesTop && v < kLinesBottom) {
    lineRow(y, v, rgb);
  } else if (v >= kPatchTop && v < kPatchTop + 2 * kPatchPitch) {
    const double inPatches = (v - kPatchTop) / kPatchPitch;
    const auto patch = static_cast<int32_t>(inPatches);
    if ((inPatches - patch) * kPatchPitch < kPatchHeight) patchRow(patch, rgb);
  }
}

// Lines of words made of letter-sized bars, ragged at the right like text.
void SamplePage::textRow(double v, uint8_t* rgb) const {
  const double pitch = (kTextBottom - kTextTop) / kTextLines;
  const double inLines = (v - kTextTop) / pitch;
  const auto line = static_cast<uint32_t>(inLines);
  if (inLines - line > 0.55) return;  // the space between lines
  const double letter = 0.011;         // letter pitch, of the page width
  const uint32_t lineEnd = 62 + mixBits(line, 999) % 14;  // letters on the line
  uint32_t position = 0;
  for (uint32_t word = 0; position < lineEnd; ++word) {
    const uint32_t letters = 2 + mixBits(line, word) % 9;
    for (uint32_t k = 0; k < letters && position + k < lineEnd; ++k) {
      const double left = kLeft + (position + k) * letter;
      const auto from = static_cast<int32_t>(left * width_);
      const auto to = static_cast<int32_t>((left + 0.8 * letter) * width_);
      for (int32_t x = from; x < to && x < width_; ++x) put(rgb, x, kBlack);
    }
    position += letters + 1;
  }
}

// Ramps from white on the left to full strength on the right.
void SamplePage::rampRow(int32_t ramp, uint8_t* rgb) const {
  constexpr Rgb kRampColours[7] = {kCyan, kMagenta, kYellow, kBlack, kRed, kGreen, kBlue};
  const auto from = static_cast<int32_t>(kLeft * width_);
  const auto to = static_cast<int32_t>(kRight * width_);
  for (int32_t x = from; x < to; ++x) {
    const double t = static_cast<double>(x - from) / std::max(1, to - from - 1);
    put(rgb, x, ramp < 7 ? tint(kRampColours[ramp], t) : hue(t));
  }
}

// Left: groups of one-pixel lines, ever wider apart, upright in the upper
// half and level in the lower. Right: a star of 48 spokes.
void SamplePage::lineRow(int32_t y, double v, uint8_t* rgb) const {
  constexpr int32_t kPeriods[6] = {2, 3, 4, 6, 8, 12};
  const double split = (kLinesTop + kLinesBottom) / 2.0;
  const double groupWidth = 0.075;
  for (int32_t g = 0; g < 6; ++g) {
    const auto from = static_cast<int32_t>((kLeft + g * (groupWidth + 0.01)) * width_);
    const auto to = static_cast<int32_t>((kLeft + g * (groupWidth + 0.01) + groupWidth) * width_);
    if (v < split - 0.005) {
      for (int32_t x = from; x < to; ++x)
        if ((x - from) % kPeriods[g] == 0) put(rgb, x, kBlack);
    } else if (v >= split + 0.005) {
      const auto top = static_cast<int32_t>((split + 0.005) * height_);
      if ((y - top) % kPeriods[g] == 0)
        for (int32_t x = from; x < to; ++x) put(rgb, x, kBlack);
    }
  }
  const double centreX = 0.76 * width_;
  const double centreY = (kLinesTop + kLinesBottom) / 2.0 * height_;
  const double radius = std::min(0.09 * height_, 0.17 * width_);
  const double dy = y + 0.5 - centreY;
  if (std::abs(dy) >= radius) return;
  const double half = std::sqrt(radius * radius - dy * dy);
  const auto from = static_cast<int32_t>(std::max(0.0, centreX - half));
  const auto to = static_cast<int32_t>(std::min(static_cast<double>(width_), centreX + half));
  starRow(centreX, dy, from, to, [&](int32_t x) { put(rgb, x, kBlack); });
}

// Upper row: the inks, their pairs and black; lower row: a grey wedge.
void SamplePage::patchRow(int32_t patchRow, uint8_t* rgb) const {
  constexpr Rgb kPatches[8] = {kCyan, kMagenta, kYellow, kRed, kGreen, kBlue, kBlack, {128, 128, 128}};
  const double pitch = (kRight - kLeft) / 8.0;
  for (int32_t p = 0; p < 8; ++p) {
    const auto from = static_cast<int32_t>((kLeft + p * pitch) * width_);
    const auto to = static_cast<int32_t>((kLeft + p * pitch + 0.85 * pitch) * width_);
    const Rgb colour = patchRow == 0 ? kPatches[p] : tint(kBlack, (p + 1) / 8.0);
    for (int32_t x = from; x < to; ++x) put(rgb, x, colour);
  }
}

}  // namespace inkweave::host
