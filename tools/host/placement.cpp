/*
 * Works out where a picture goes on the page in steps that each need the one before: orientation,
 * then size, then position, then the part that falls inside the printable area. Sizes stay in
 * floating point until the limit has been checked and are whole host pixels from then on. Rasters
 * take the same path, as an unscaled, unturned request with a fixed offset. A request that cannot
 * be met throws HostError, whereas a picture partly or wholly off the area is a valid result that
 * can be put into words afterwards.
 */
#include "placement.h"

#include <algorithm>
#include <cmath>

#include "host_error.h"
#include "paper_sizes.h"

namespace inkweave::host {
namespace {

// Bounds an offset as well as a side, so with Anchor::Offset left + width is at most 65534 and
// cannot overflow.
constexpr int32_t kMaxPictureSide = 32767;

int32_t rounded(double value) { return static_cast<int32_t>(std::lround(value)); }

// The larger size of the picture's proportions inside a box.
void fitInto(int32_t pictureWidth, int32_t pictureHeight, int32_t boxWidth, int32_t boxHeight, int32_t& width,
             int32_t& height) {
  // Tries the full width first and falls back to the full height. 4000 x 3000 in a box of 3000 x
  // 2000 first gives a height of 2250, which is too tall, so it becomes 2667 x 2000. The products
  // are taken in double, so they cannot overflow 32 bits.
  width = boxWidth;
  height = rounded(static_cast<double>(pictureHeight) * boxWidth / pictureWidth);
  if (height > boxHeight) {
    height = boxHeight;
    width = rounded(static_cast<double>(pictureWidth) * boxHeight / pictureHeight);
  }
  // A very flat picture can round to 0: 10000 x 1 in a width of 3000 gives a height of 0.3, raised
  // here to 1. The box sides must be at least 1, or the clamp's bounds would be reversed.
  width = std::clamp(width, 1, boxWidth);
  height = std::clamp(height, 1, boxHeight);
}

[[noreturn]] void badSize(const std::string& what) { throw HostError(Failure::Settings, what); }

}  // namespace

PrintableArea printableArea(const PrintFacts& facts, int16_t paperSize, bool borderless) {
  const Area paper = paperArea(paperSize, borderless);
  PrintableArea area{};
  area.paperWidth = paper.width * facts.dpiX / kPrinterDpi;
  area.paperHeight = paper.height * facts.dpiY / kPrinterDpi;
  // Only the width is limited by the mode; the height is the paper's.
  area.width = std::min(area.paperWidth, facts.maxLinePixels);
  area.height = area.paperHeight;
  return area;
}

Placement placePicture(int32_t pictureWidth, int32_t pictureHeight, const PrintableArea& area,
                       const PrintFacts& facts, const PlacementRequest& request) {
  Placement place{};
  place.area = area;
  // A picture fitted to the area turns when it lies the other way from it; a
  // square one never does. One sized by the user (one pixel per pixel, a box,
  // its own resolution) stays upright unless told otherwise.
  place.rotation = request.rotation;
  const bool fitted = request.fit == Fit::Paper || request.fit == Fit::Scale;
  if (place.rotation == Rotation::Auto && !fitted) place.rotation = Rotation::None;
  if (place.rotation == Rotation::Auto) {
    const bool pictureWide = pictureWidth > pictureHeight;
    const bool pictureTall = pictureHeight > pictureWidth;
    const bool areaWide = area.width > area.height;
    const bool areaTall = area.height > area.width;
    place.rotation = (pictureWide && areaTall) || (pictureTall && areaWide) ? Rotation::Quarter : Rotation::None;
  }
  // A half turn keeps the sides as they are; only quarter turns swap them. Everything below sizes
  // the picture as turned.
  const bool turned = place.rotation == Rotation::Quarter || place.rotation == Rotation::ThreeQuarters;
  const int32_t w = turned ? pictureHeight : pictureWidth;
  const int32_t h = turned ? pictureWidth : pictureHeight;

  // Kept as double so that a huge scale or a tiny resolution reaches the limit check below before
  // it is narrowed to 32 bits.
  double width = 0;
  double height = 0;
  int32_t fitWidth = 0;
  int32_t fitHeight = 0;
  switch (request.fit) {
    case Fit::Paper:
      fitInto(w, h, area.width, area.height, fitWidth, fitHeight);
      width = fitWidth;
      height = fitHeight;
      break;
    case Fit::None:
      width = w;
      height = h;
      break;
    case Fit::Box:
      if (request.boxWidth < 1 || request.boxHeight < 1) badSize("the box to fit the picture in is empty");
      fitInto(w, h, request.boxWidth, request.boxHeight, fitWidth, fitHeight);
      width = fitWidth;
      height = fitHeight;
      break;
    case Fit::Scale:
      // Written as a negation so that NaN is refused too.
      if (!(request.scalePercent > 0)) badSize("the scale must be more than 0 %");
      fitInto(w, h, area.width, area.height, fitWidth, fitHeight);
      width = std::round(fitWidth * request.scalePercent / 100.0);
      height = std::round(fitHeight * request.scalePercent / 100.0);
      break;
    case Fit::Dpi:
      if (!(request.pictureDpi > 0)) badSize("the picture's resolution must be more than 0 dpi");
      // Each axis uses its own resolution, which keeps the physical proportions when dpiX and dpiY
      // differ. 3000 pixels at 300 dpi become 6000 in a 600 dpi mode.
      width = std::round(w * facts.dpiX / request.pictureDpi);
      height = std::round(h * facts.dpiY / request.pictureDpi);
      break;
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    badSize("the picture would be " + std::to_string(static_cast<int64_t>(width)) + " x " +
            std::to_string(static_cast<int64_t>(height)) + " host pixels; at most " +
            std::to_string(kMaxPictureSide) + " a side are printed");
  }
  // A small percentage can round a side to 0; at least one pixel is kept.
  place.width = std::max(1, static_cast<int32_t>(width));
  place.height = std::max(1, static_cast<int32_t>(height));

  // Negative when the picture is larger than the area, which moves its corner outside. With an
  // area 2000 wide and a picture 3000 wide, Centre gives left = -500 and Right gives -1000, which
  // cuts only the left side.
  const int32_t spareX = area.width - place.width;
  const int32_t spareY = area.height - place.height;
  Anchor anchor = request.anchor;
  if (anchor == Anchor::Default) anchor = request.fit == Fit::None ? Anchor::TopLeft : Anchor::Centre;
  switch (anchor) {
    case Anchor::Default:
    case Anchor::Centre: place.left = spareX / 2; place.top = spareY / 2; break;
    case Anchor::Top: place.left = spareX / 2; place.top = 0; break;
    case Anchor::Bottom: place.left = spareX / 2; place.top = spareY; break;
    case Anchor::Left: place.left = 0; place.top = spareY / 2; break;
    case Anchor::Right: place.left = spareX; place.top = spareY / 2; break;
    case Anchor::TopLeft: place.left = 0; place.top = 0; break;
    case Anchor::TopRight: place.left = spareX; place.top = 0; break;
    case Anchor::BottomLeft: place.left = 0; place.top = spareY; break;
    case Anchor::BottomRight: place.left = spareX; place.top = spareY; break;
    case Anchor::Offset: {
      const double x = request.offsetXmm * facts.dpiX / 25.4;
      const double y = request.offsetYmm * facts.dpiY / 25.4;
      // Checked before rounding, while the value is still a double that may exceed 32 bits.
      if (std::fabs(x) > kMaxPictureSide || std::fabs(y) > kMaxPictureSide) {
        badSize("the picture's position lies too far from the paper");
      }
      place.left = rounded(x);
      place.top = rounded(y);
      break;
    }
  }

  // Both edges are clamped, not the size, so a picture wholly off one side gets two equal edges
  // and a visible size of 0. With left = -500, width 3000 and an area of 2000, the edges are 0 and
  // 2000.
  const int32_t visibleLeft = std::clamp(place.left, 0, area.width);
  const int32_t visibleTop = std::clamp(place.top, 0, area.height);
  const int32_t visibleRight = std::clamp(place.left + place.width, 0, area.width);
  const int32_t visibleBottom = std::clamp(place.top + place.height, 0, area.height);
  place.visibleLeft = visibleLeft;
  place.visibleTop = visibleTop;
  place.visibleWidth = std::max(0, visibleRight - visibleLeft);
  place.visibleHeight = std::max(0, visibleBottom - visibleTop);
  return place;
}

Placement placeRaster(const JobRequest& request, const PrintFacts& facts, int32_t width, int32_t height,
                      int32_t left, int32_t top, int32_t dpiX, int32_t dpiY) {
  const PrintableArea area = printableArea(facts, request.paperSize, request.borderless);
  // Host pixels per raster pixel, across and down.
  double stretchX = dpiX > 0 ? static_cast<double>(facts.dpiX) / dpiX : 1;
  double stretchY = dpiY > 0 ? static_cast<double>(facts.dpiY) / dpiY : 1;
  if (request.borderless) {
    // The paper with its bleed over the paper, on each side: at most a few
    // hundredths apart, so the page keeps its proportions to the eye.
    const Area paper = paperArea(request.paperSize, false);
    // Uses the paper's width, not the printable width, so the mode's line limit clips the raster
    // rather than squeezing it.
    stretchX *= area.paperWidth / (static_cast<double>(paper.width) * facts.dpiX / kPrinterDpi);
    stretchY *= area.paperHeight / (static_cast<double>(paper.height) * facts.dpiY / kPrinterDpi);
  }
  PlacementRequest place;
  place.fit = Fit::None;
  place.rotation = Rotation::None;
  place.anchor = Anchor::Offset;
  // Rounded to a whole pixel before the change to millimetres, so that placePicture's conversion
  // back lands on that same pixel.
  place.offsetXmm = std::round(left * stretchX) * 25.4 / facts.dpiX;
  place.offsetYmm = std::round(top * stretchY) * 25.4 / facts.dpiY;
  return placePicture(rounded(width * stretchX), rounded(height * stretchY), area, facts, place);
}

std::string clipDescription(const Placement& place, const PrintFacts& facts) {
  if (!place.clipped()) return {};
  // Must come before the sums below, which hold only for a picture that is partly visible: one 100
  // wide at left = 2500 on an area of 2000 would report 600 pixels cut off at the right.
  if (place.visibleWidth == 0 || place.visibleHeight == 0) return "the picture lies wholly outside the printable area";
  auto inches = [](int32_t pixels, int32_t dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f in", static_cast<double>(pixels) / dpi);
    return std::string(text);
  };
  std::string parts;
  auto add = [&](int32_t pixels, int32_t dpi, const char* side) {
    if (pixels <= 0) return;
    parts += (parts.empty() ? "" : ", ") + inches(pixels, dpi) + " " + side;
  };
  // Each amount is the distance from the picture's edge to the visible part's edge, in inches by
  // that axis's resolution; sides with nothing cut are left out.
  add(place.visibleLeft - place.left, facts.dpiX, "at the left");
  add(place.left + place.width - (place.visibleLeft + place.visibleWidth), facts.dpiX, "at the right");
  add(place.visibleTop - place.top, facts.dpiY, "at the top");
  add(place.top + place.height - (place.visibleTop + place.visibleHeight), facts.dpiY, "at the bottom");
  return "the picture is " + std::to_string(place.width) + " x " + std::to_string(place.height) +
         " host pixels and the printable area " + std::to_string(place.area.width) + " x " +
         std::to_string(place.area.height) + "; " + parts + " of it are cut off";
}

}  // namespace inkweave::host
