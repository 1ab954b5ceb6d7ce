#include "page_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "header_fields.h"
#include "host_error.h"
#include "paper_sizes.h"

namespace inkweave::cups {
namespace {

using host::Failure;
using host::HostError;

[[noreturn]] void settingsError(const std::string& message) { throw HostError(Failure::Settings, message); }
[[noreturn]] void inputError(const std::string& message) { throw HostError(Failure::Input, message); }

// "quality draft (code 20)", or the bare code when no quality has it.
std::string qualityName(int16_t code) {
  const std::optional<int32_t> index = host::qualityIndexFor(code);
  if (!index) return "quality code " + std::to_string(code);
  return std::string("quality ") + host::kQualityNames[*index] + " (code " + std::to_string(code) + ")";
}

// The lists of what the driver knows, for the messages that refuse others.
std::string knownMediaCodes() {
  std::string text;
  for (const host::MediaCode& media : host::kMediaCodes)
    text += (text.empty() ? "" : ", ") + std::to_string(media.code);
  return text;
}

std::string knownQualityCodes() {
  std::string text;
  for (size_t i = 0; i < 5; ++i) {
    text += (text.empty() ? "" : ", ") + std::to_string(host::kQualityCodes[i]) + " (" + host::kQualityNames[i] + ")";
  }
  return text;
}

std::string knownPapers() {
  std::string text;
  for (const host::PaperSize& paper : host::kPaperSizes) {
    text += (text.empty() ? "" : ", ") + std::to_string(paper.code) + " (" + paper.name + ")";
  }
  return text;
}

// The qualities that print on the request's media with its borderless and
// black-only choices, for the message of a combination that does not.
std::string qualitiesThatPrint(const host::JobRequest& request) {
  std::string text;
  for (size_t i = 0; i < 5; ++i) {
    host::JobRequest other = request;
    other.qualityCode = host::kQualityCodes[i];
    if (host::printFacts(other)) text += (text.empty() ? "" : ", ") + std::string(host::kQualityNames[i]);
  }
  return text;
}

// A header field that must fit a settings field of 16 bits.
int16_t codeField(unsigned value, const char* what) {
  if (value > 32767) settingsError(std::string(what) + " " + std::to_string(value) + " is out of range");
  return static_cast<int16_t>(value);
}

struct Layout {
  host::RowColours colours;
  const char* name;
};

// The layouts the filter reads, by their colour space.
std::optional<Layout> layoutOf(cups_cspace_t space) {
  switch (space) {
    case CUPS_CSPACE_SRGB: return Layout{host::RowColours::Rgb, "sRGB"};
    case CUPS_CSPACE_RGB: return Layout{host::RowColours::Rgb, "RGB"};
    case CUPS_CSPACE_CMYK: return Layout{host::RowColours::Cmyk, "CMYK"};
    case CUPS_CSPACE_K: return Layout{host::RowColours::Black, "K"};
    case CUPS_CSPACE_W: return Layout{host::RowColours::White, "W"};
    case CUPS_CSPACE_SW: return Layout{host::RowColours::White, "sW"};
    default: return std::nullopt;
  }
}

}  // namespace

std::string layoutName(const cups_page_header2_t& header) {
  const std::optional<Layout> layout = layoutOf(header.cupsColorSpace);
  const std::string space =
      layout ? layout->name : "colour space " + std::to_string(static_cast<int32_t>(header.cupsColorSpace));
  return space + " " + std::to_string(header.cupsBitsPerColor) + "-bit";
}

std::string describeRequest(const host::JobRequest& request) {
  const host::PaperSize* paper = host::paperByCode(request.paperSize);
  std::string text = "media code " + std::to_string(request.mediaCode) + ", " + qualityName(request.qualityCode) +
                     ", " +
                     (paper != nullptr ? std::string(paper->name) : "paper " + std::to_string(request.paperSize));
  if (request.borderless) text += ", borderless";
  if (request.blackOnly) text += ", black only";
  return text;
}

host::Placement placeRaster(const host::JobRequest& request, const host::PrintFacts& facts, int32_t width,
                            int32_t height, int32_t left, int32_t top) {
  const host::PrintableArea area = host::printableArea(facts, request.paperSize, request.borderless);
  double stretchX = 1;
  double stretchY = 1;
  if (request.borderless) {
    // The paper with its bleed over the paper, on each side: at most a few
    // hundredths apart, so the page keeps its proportions to the eye.
    const host::Area paper = host::paperArea(request.paperSize, false);
    stretchX = area.paperWidth / (static_cast<double>(paper.width) * facts.dpiX / host::kPrinterDpi);
    stretchY = area.paperHeight / (static_cast<double>(paper.height) * facts.dpiY / host::kPrinterDpi);
  }
  host::PlacementRequest place;
  place.fit = host::Fit::None;
  place.rotation = host::Rotation::None;
  place.anchor = host::Anchor::Offset;
  place.offsetXmm = std::round(left * stretchX) * 25.4 / facts.dpiX;
  place.offsetYmm = std::round(top * stretchY) * 25.4 / facts.dpiY;
  return host::placePicture(static_cast<int32_t>(std::lround(width * stretchX)),
                            static_cast<int32_t>(std::lround(height * stretchY)), area, facts, place);
}

namespace {

// The raster's first pixel on the paper, from the imaging box (points, from
// the paper's lower left corner) when the header holds a proper one.
void rasterOrigin(const cups_page_header2_t& header, const host::PrintFacts& facts, RasterPage& page) {
  double box[4] = {header.cupsImagingBBox[0], header.cupsImagingBBox[1], header.cupsImagingBBox[2],
                   header.cupsImagingBBox[3]};
  double length = header.cupsPageSize[1];
  if (length <= 0) {
    for (size_t i = 0; i < 4; ++i) box[i] = header.ImagingBoundingBox[i];
    length = header.PageSize[1];
  }
  if (!(box[2] > box[0] && box[3] > box[1] && box[0] >= 0 && box[3] <= length && length < 100000)) return;
  page.left = static_cast<int32_t>(std::lround(box[0] * facts.dpiX / 72.0));
  page.top = static_cast<int32_t>(std::lround((length - box[3]) * facts.dpiY / 72.0));
}

}  // namespace

// The checks run from what the page is to what it asks for, so that each
// message names the first fault.
RasterPage readPageHeader(const cups_page_header2_t& header) {
  RasterPage page;
  // The layout first: the colour space also says whether the page is black only.
  const std::optional<Layout> layout = layoutOf(header.cupsColorSpace);
  if (!layout) {
    inputError("unsupported colour space " + std::to_string(static_cast<int32_t>(header.cupsColorSpace)) +
               "; the driver reads sRGB, RGB, CMYK, K and W");
  }
  if (header.cupsBitsPerColor != 8 && header.cupsBitsPerColor != 16) {
    inputError("unsupported depth of " + std::to_string(header.cupsBitsPerColor) + " bits a colour in " + layout->name +
               "; the driver reads 8 and 16");
  }
  if (header.cupsColorOrder != CUPS_ORDER_CHUNKED) inputError("the pixels are not in chunky order");

  host::JobRequest& request = page.request;
  request.mediaCode = codeField(header.cupsMediaType, "media code");
  request.qualityCode = codeField(header.cupsInteger[kQualityCodeField], "quality code");
  request.paperSize = codeField(header.cupsInteger[kPaperSizeField], "paper size code");
  const unsigned borderless = header.cupsInteger[kBorderlessField];
  request.blackOnly = layout->colours == host::RowColours::Black || layout->colours == host::RowColours::White;
  if (!host::mediaIndexFor(request.mediaCode)) {
    settingsError("unknown media code " + std::to_string(request.mediaCode) + "; the driver prints on media codes " +
                  knownMediaCodes());
  }
  if (!host::qualityIndexFor(request.qualityCode)) {
    settingsError("unknown quality code " + std::to_string(request.qualityCode) + "; the driver prints at " +
                  knownQualityCodes());
  }
  const host::PaperSize* paper = host::paperByCode(request.paperSize);
  if (paper == nullptr) {
    settingsError("unknown paper size code " + std::to_string(request.paperSize) + "; the driver knows " +
                  knownPapers());
  }
  if (borderless > 1) settingsError("the borderless flag is " + std::to_string(borderless) + ", not 0 or 1");
  request.borderless = borderless == 1;

  const std::optional<host::PrintFacts> facts = host::printFacts(request);
  if (!facts) {
    const std::string others = qualitiesThatPrint(request);
    settingsError("no print mode for " + describeRequest(request) + "; " +
                  (others.empty() ? std::string("no quality prints with these choices")
                                  : "with these choices the qualities " + others + " print"));
  }
  page.facts = *facts;
  page.blackOnlyDropped = request.blackOnly && !facts->blackOnly;

  if (header.HWResolution[0] != static_cast<unsigned>(facts->dpiX) ||
      header.HWResolution[1] != static_cast<unsigned>(facts->dpiY)) {
    inputError("the page is at " + std::to_string(header.HWResolution[0]) + " x " +
               std::to_string(header.HWResolution[1]) + " dpi; " + describeRequest(request) + " prints at " +
               std::to_string(facts->dpiX) + " x " + std::to_string(facts->dpiY) + " dpi");
  }
  // The paper and its bleed on every side bound the page: a raster larger
  // than that was made for another paper or is broken.
  const host::Area limit = host::paperArea(request.paperSize, true);
  const int64_t maxWidth = int64_t{limit.width} * facts->dpiX / host::kPrinterDpi;
  const int64_t maxHeight = int64_t{limit.height} * facts->dpiY / host::kPrinterDpi;
  if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsWidth > maxWidth || header.cupsHeight > maxHeight) {
    inputError("the page is " + std::to_string(header.cupsWidth) + " x " + std::to_string(header.cupsHeight) +
               " pixels; " + paper->name + " at " + std::to_string(facts->dpiX) + " x " + std::to_string(facts->dpiY) +
               " dpi takes 1 to " + std::to_string(maxWidth) + " x " + std::to_string(maxHeight));
  }
  page.format = {layout->colours, static_cast<int32_t>(header.cupsBitsPerColor),
                 static_cast<int32_t>(header.cupsWidth)};
  page.height = static_cast<int32_t>(header.cupsHeight);
  page.layout = layoutName(header);
  rasterOrigin(header, *facts, page);
  if (header.NumCopies > 9999)
    inputError("the page asks for " + std::to_string(header.NumCopies) + " copies; at most 9999 are made");
  page.copies = static_cast<int32_t>(header.NumCopies);
  if (header.cupsBitsPerPixel != static_cast<unsigned>(host::coloursOf(layout->colours)) * header.cupsBitsPerColor ||
      header.cupsBytesPerLine != host::rowBytes(page.format)) {
    inputError("the page's " + std::to_string(header.cupsBitsPerPixel) + " bits a pixel and " +
               std::to_string(header.cupsBytesPerLine) + " bytes a row do not fit " + layoutName(header));
  }
  return page;
}

}  // namespace inkweave::cups
