/*
 * Turns the raster callbacks of one print job into calls on the host library. The job's print
 * options become settings, the settings open the module's job, and each page header then yields a
 * placement and a PageFeed that takes the rows one by one. Pages come strictly one after another:
 * startPage, the rows, endPage, and endJob last. Errors travel as exceptions, which failJob turns
 * into a log line, a job message and a state reason.
 */
#include "raster_job.h"

#include <cups/cups.h>

#include <new>

#include "host_error.h"
#include "placement.h"
#include "raster_header.h"
#include "request_description.h"

namespace inkweave::printer_app {
namespace {

using host::Failure;
using host::HostError;

// Every margin 0 asks for a borderless page.
bool borderlessMedia(const pappl_media_col_t& media) {
  // One margin other than 0 is enough to make the page a bordered one.
  return media.left_margin == 0 && media.right_margin == 0 && media.top_margin == 0 && media.bottom_margin == 0;
}

}  // namespace

void DeviceSink::write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0)
    throw HostError(Failure::Output, "cannot write to the printer's device");
}

IppChoices choicesOf(const pappl_pr_options_t& options, const std::string& defaultQuality) {
  IppChoices choices;
  choices.mediaSize = options.media.size_name;
  choices.sizeWidth = options.media.size_width;
  choices.sizeLength = options.media.size_length;
  choices.borderless = borderlessMedia(options.media);
  choices.mediaType = options.media.type;
  choices.quality = options.print_quality;
  const char* quality = cupsGetOption(kQualityOption, options.num_vendor, options.vendor);
  choices.qualityChoice = quality != nullptr ? quality : defaultQuality;
  // Only the plain monochrome mode sets this; the automatic modes, auto-monochrome among them,
  // leave it false.
  choices.monochrome = options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
  return choices;
}

RasterJob::RasterJob(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device,
                     const std::string& defaultQuality)
    : job_(job), device_(device), settings_(settingsFor(choicesOf(options, defaultQuality))), sink_(device) {
  // The text goes through "%s" so that a percent sign in a note is not read as a format.
  for (const std::string& note : settings_.notes) papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "%s", note.c_str());
  papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Printing %s in print mode %d at %d x %d dpi",
              host::describeRequest(settings_.request).c_str(), static_cast<int>(settings_.facts.mode),
              static_cast<int>(settings_.facts.dpiX), static_cast<int>(settings_.facts.dpiY));
  // Opened last, so the log already names the print mode if the start is refused. The sink is
  // declared before the printer job and therefore outlives it.
  printer_.emplace(settings_.request, sink_);
}

RasterJob::~RasterJob() = default;

void RasterJob::startPage(const cups_page_header2_t& header) {
  const std::optional<host::RasterLayout> layout = host::rasterLayout(header.cupsColorSpace);
  if (!layout || header.cupsBitsPerColor != 8 || header.cupsColorOrder != CUPS_ORDER_CHUNKED) {
    throw HostError(Failure::Input, "the driver does not read " + host::layoutName(header) +
                                        " raster; it reads 8-bit chunky sRGB, RGB, CMYK, K and W");
  }
  format_ = {layout->colours, 8, static_cast<int32_t>(header.cupsWidth)};
  // Rows arrive as bare pointers without a length, so the header's line size must equal the one
  // worked out from the format: 100 pixels of three 8-bit colours need 300 bytes.
  if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.HWResolution[0] == 0 || header.HWResolution[1] == 0 ||
      header.cupsBytesPerLine != host::rowBytes(format_)) {
    throw HostError(Failure::Input, "the raster page's header is inconsistent");
  }
  const host::RasterOrigin origin = host::rasterOrigin(header);
  const host::Placement placement =
      host::placeRaster(settings_.request, settings_.facts, static_cast<int32_t>(header.cupsWidth),
                        static_cast<int32_t>(header.cupsHeight), origin.left, origin.top,
                        static_cast<int32_t>(header.HWResolution[0]), static_cast<int32_t>(header.HWResolution[1]));
  page_ = std::make_unique<PageFeed>(*printer_, settings_.facts, placement, format_,
                                     static_cast<int32_t>(header.cupsHeight));
}

void RasterJob::writeLine(const uint8_t* row) {
  // No page is open after startPage has thrown; its rows are dropped here, as that failure has
  // already been reported.
  if (!page_) return;
  if (papplJobIsCanceled(job_)) {
    page_->stop();
    return;
  }
  page_->push(row);
}

void RasterJob::endPage() {
  if (!page_) return;
  if (papplJobIsCanceled(job_)) page_->stop();
  // Moving the page out first leaves page_ empty even when finish throws, so endJob does not
  // finish the same page again.
  const std::unique_ptr<PageFeed> page = std::move(page_);
  page->finish();
}

// A page left open by a failure elsewhere ends where it is.
void RasterJob::endJob() {
  if (page_) {
    page_->stop();
    const std::unique_ptr<PageFeed> page = std::move(page_);
    page->finish();
  }
  // The page feed works on the printer job, so it must be gone before this; the flush follows once
  // nothing more can be written.
  printer_.reset();
  papplDeviceFlush(device_);
}

void failJob(pappl_job_t* job, const std::exception& error) {
  pappl_jreason_t reason = PAPPL_JREASON_ABORTED_BY_SYSTEM;
  std::string message = error.what();
  if (const auto* hostError = dynamic_cast<const HostError*>(&error)) {
    switch (hostError->failure()) {
      case Failure::Settings: reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR; break;
      case Failure::Input: reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR; break;
      // A failed write keeps the general reason, aborted by system, and its own message.
      case Failure::Output: break;
      case Failure::Library: message = "the printer module refused a call: " + message; break;
    }
  } else if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    message = "out of memory";
  } else {
    message = "internal error: " + message;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

}  // namespace inkweave::printer_app
