/*
 * Turns one raster page header into a checked RasterPage, or throws at the first value it cannot
 * accept. The colour space, depth and pixel order are judged first, then the four settings codes,
 * which together select the print facts. Those facts supply the resolution against which the
 * page's dpi and size are tested, so the order of the steps matters. The rastertoinkweave filter
 * calls this for each page before printing any of its rows, and puts the page number in front of
 * the message.
 */
#include "page_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "header_fields.h"
#include "host_error.h"
#include "paper_sizes.h"
#include "raster_header.h"
#include "request_description.h"

namespace inkweave::cups {
namespace {

using host::Failure;
using host::HostError;

// Both helpers are [[noreturn]], so the code after a failed check may use the optional or pointer
// that was tested. Settings marks a choice the driver cannot print, Input a raster that does not
// fit.
[[noreturn]] void settingsError(const std::string& message) { throw HostError(Failure::Settings, message); }
[[noreturn]] void inputError(const std::string& message) { throw HostError(Failure::Input, message); }

// The lists of what the driver knows, for the messages that refuse others.
std::string knownMediaCodes() {
  std::string text;
  for (const host::MediaCode& media : host::kMediaCodes)
    text += (text.empty() ? "" : ", ") + std::to_string(media.code);
  return text;
}

std::string knownQualityCodes() {
  std::string text;
  // Codes and names are parallel tables: index i must mean the same quality in both.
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

// A header field that must fit a settings field of 16 bits.
int16_t codeField(unsigned value, const char* what) {
  // Tested before the narrowing: 65537 would otherwise become 1 and could pass as a known code.
  if (value > 32767) settingsError(std::string(what) + " " + std::to_string(value) + " is out of range");
  return static_cast<int16_t>(value);
}

}  // namespace

// The checks run from what the page is to what it asks for, so that each
// message names the first fault.
RasterPage readPageHeader(const cups_page_header2_t& header) {
  RasterPage page;
  // The layout first: the colour space also says whether the page is black only.
  const std::optional<host::RasterLayout> layout = host::rasterLayout(header.cupsColorSpace);
  if (!layout) {
    inputError("unsupported colour space " + std::to_string(static_cast<int32_t>(header.cupsColorSpace)) +
               "; the driver reads sRGB, RGB, CMYK, K and W");
  }
  if (header.cupsBitsPerColor != 8 && header.cupsBitsPerColor != 16) {
    inputError("unsupported depth of " + std::to_string(header.cupsBitsPerColor) + " bits a colour in " + layout->name +
               "; the driver reads 8 and 16");
  }
  // The pixel size check at the end multiplies by the number of colours, which holds only where a
  // pixel's colours lie together.
  if (header.cupsColorOrder != CUPS_ORDER_CHUNKED) inputError("the pixels are not in chunky order");

  // A reference into page, so each assignment below fills the result itself.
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
  // The flag stays a number until here, so that a 2 is refused instead of counting as true.
  if (borderless > 1) settingsError("the borderless flag is " + std::to_string(borderless) + ", not 0 or 1");
  request.borderless = borderless == 1;

  const std::optional<host::PrintFacts> facts = host::printFacts(request);
  if (!facts) {
    settingsError(host::noPrintModeMessage(request));
  }
  page.facts = *facts;
  // Dropping black only is no error: request.blackOnly stays set, and the filter warns from this
  // flag.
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
  // The limit is in printer dots and is scaled to the mode's dpi, rounding down: 5101 dots at 300
  // dpi give 5101 * 300 / 600 = 2550 pixels. The bleed is allowed for pages with borders too.
  const int64_t maxWidth = int64_t{limit.width} * facts->dpiX / host::kPrinterDpi;
  const int64_t maxHeight = int64_t{limit.height} * facts->dpiY / host::kPrinterDpi;
  if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsWidth > maxWidth || header.cupsHeight > maxHeight) {
    inputError("the page is " + std::to_string(header.cupsWidth) + " x " + std::to_string(header.cupsHeight) +
               " pixels; " + paper->name + " at " + std::to_string(facts->dpiX) + " x " + std::to_string(facts->dpiY) +
               " dpi takes 1 to " + std::to_string(maxWidth) + " x " + std::to_string(maxHeight));
  }
  // The casts rely on the checks above: the depth is 8 or 16, and neither side is zero or beyond
  // the paper.
  page.format = {layout->colours, static_cast<int32_t>(header.cupsBitsPerColor),
                 static_cast<int32_t>(header.cupsWidth)};
  page.height = static_cast<int32_t>(header.cupsHeight);
  page.layout = host::layoutName(header);
  const host::RasterOrigin origin = host::rasterOrigin(header);
  page.left = origin.left;
  page.top = origin.top;
  // Zero passes and leaves the count to the command line. The test precedes the cast, as a huge
  // count could turn negative and be taken by the filter for unset.
  if (header.NumCopies > 9999)
    inputError("the page asks for " + std::to_string(header.NumCopies) + " copies; at most 9999 are made");
  page.copies = static_cast<int32_t>(header.NumCopies);
  // The filter sizes its row reads from page.format, not from the header, so the two must agree.
  // Three colours of 8 bits, for example, must be declared as 24 bits a pixel; 32 is refused.
  if (header.cupsBitsPerPixel != static_cast<unsigned>(host::coloursOf(layout->colours)) * header.cupsBitsPerColor ||
      header.cupsBytesPerLine != host::rowBytes(page.format)) {
    inputError("the page's " + std::to_string(header.cupsBitsPerPixel) + " bits a pixel and " +
               std::to_string(header.cupsBytesPerLine) + " bytes a row do not fit " + host::layoutName(header));
  }
  return page;
}

}  // namespace inkweave::cups
