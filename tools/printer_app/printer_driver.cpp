#include "printer_driver.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include "host_error.h"
#include "job_settings.h"
#include "mode_facts.h"
#include "paper_names.h"
#include "raster_job.h"

namespace inkweave::printer_app {
namespace {

constexpr const char* kQualityChoices[] = {kQualityAuto, "draft", "fast", "normal", "high", "photo"};
constexpr const char* kMediaSource = "main";
constexpr const char* kTestPage = "/data/default-testpage.pdf";

pappl_pr_driver_t gDrivers[] = {
    {kDriverName, "inkweave inkjet printer", "MFG:inkweave;MDL:inkweave;CMD:INKWEAVE;", nullptr},
};

// Every combination of the tables, for what some combination prints.
template <typename Visit>
void forEachRequest(Visit visit) {
  for (const host::MediaCode& media : host::kMediaCodes)
    for (const int16_t quality : host::kQualityCodes)
      for (const bool borderless : {false, true})
        for (const bool blackOnly : {false, true})
          visit(host::JobRequest{media.code, quality, 3, borderless, blackOnly});
}

DriverOffer makeOffer() {
  DriverOffer offer;
  for (const host::PaperName& name : host::paperNames()) {
    if (!name.pwg.empty()) offer.media.push_back(name.pwg);
  }
  for (const host::MediaCode& media : host::kMediaCodes) offer.mediaTypes.push_back(mediaTypeName(media.code));
  std::set<int32_t> resolutions;
  forEachRequest([&](const host::JobRequest& request) {
    if (const auto facts = host::printFacts(request); facts && facts->dpiX == facts->dpiY)
      resolutions.insert(facts->dpiX);
  });
  offer.resolutions.assign(resolutions.begin(), resolutions.end());
  // A page with borders keeps one bleed inside the paper's edges, as the
  // paper rectangles place it; rounded up to whole hundredths.
  int32_t bleed = 0;
  for (const host::PaperSize& paper : host::kPaperSizes) bleed = std::max<int32_t>({bleed, paper.left, paper.top});
  offer.margin = (bleed * 2540 + host::kPrinterDpi - 1) / host::kPrinterDpi;
  return offer;
}

// The size of a media name from CUPS's table, in hundredths of a millimetre.
void setSize(pappl_media_col_t& media, const std::string& name) {
  papplCopyString(media.size_name, name.c_str(), sizeof media.size_name);
  if (const pwg_media_t* pwg = pwgMediaForPWG(name.c_str())) {
    media.size_width = pwg->width;
    media.size_length = pwg->length;
  }
}

// The default paper: the locale's where the driver has it, else the first.
std::string defaultMedia(const DriverOffer& offer) {
  const char* local = papplLocGetDefaultMediaSizeName();
  if (local != nullptr && std::find(offer.media.begin(), offer.media.end(), local) != offer.media.end()) return local;
  return offer.media.front();
}

// The printer's inkweave-quality default.
std::string defaultQuality(pappl_printer_t* printer) {
  std::string quality = kQualityAuto;
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  const std::string name = std::string(kQualityOption) + "-default";
  if (const char* value = ippGetString(ippFindAttribute(attrs, name.c_str(), IPP_TAG_KEYWORD), 0, nullptr)) {
    quality = value;
  }
  ippDelete(attrs);
  return quality;
}

RasterJob* jobOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

// Runs one step of the job; a failure fails the job with its message.
template <typename Step>
bool guarded(pappl_job_t* job, Step step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    failJob(job, error);
    return false;
  }
}

// A ready-made printer stream goes to the device as it is.
bool printStream(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  // A job cancelled just as it starts has lost its file (see printPdf).
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) {
    papplJobCancel(job);
    return true;
  }
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    papplJobSetMessage(job, "cannot open the job's file");
    return false;
  }
  std::vector<uint8_t> buffer(size_t{64} << 10);
  bool ok = true;
  while (ok && !papplJobIsCanceled(job)) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = papplDeviceWrite(device, buffer.data(), static_cast<size_t>(got)) >= 0;
  }
  close(fd);
  papplDeviceFlush(device);
  if (!ok) papplJobSetMessage(job, "cannot copy the job's stream to the printer");
  return ok;
}

// The printer has no light or display of its own to show: the request is
// logged.
void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message != nullptr ? message : "");
}

// The inks the stream prints. The printer does not report their levels.
bool status(pappl_printer_t* printer) {
  if (papplPrinterGetSupplies(printer, 0, nullptr) > 0) return true;
  pappl_supply_t supplies[4] = {};
  const std::pair<pappl_supply_color_t, const char*> inks[4] = {{PAPPL_SUPPLY_COLOR_CYAN, "Cyan Ink"},
                                                                {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Ink"},
                                                                {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Ink"},
                                                                {PAPPL_SUPPLY_COLOR_BLACK, "Black Ink"}};
  for (size_t i = 0; i < 4; ++i) {
    supplies[i].color = inks[i].first;
    papplCopyString(supplies[i].description, inks[i].second, sizeof supplies[i].description);
    supplies[i].is_consumed = true;
    supplies[i].level = -1;
    supplies[i].type = PAPPL_SUPPLY_TYPE_INK;
  }
  papplPrinterSetSupplies(printer, 4, supplies);
  return true;
}

// CUPS's test page, where its data files are installed.
const char* testPage(pappl_printer_t*, char* buffer, size_t size) {
  const std::string path = std::string(INKWEAVE_CUPS_DATADIR) + kTestPage;
  if (access(path.c_str(), R_OK) != 0) return nullptr;
  papplCopyString(buffer, path.c_str(), size);
  return buffer;
}

}  // namespace

pappl_pr_driver_t* drivers() { return gDrivers; }
int driverCount() { return static_cast<int>(sizeof gDrivers / sizeof gDrivers[0]); }

const DriverOffer& driverOffer() {
  static const DriverOffer offer = makeOffer();
  return offer;
}

bool driverCallback(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* data,
                    ipp_t** attrs, void*) {
  if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
  const DriverOffer& offer = driverOffer();

  data->printfile_cb = printStream;
  data->rstartjob_cb = startRasterJob;
  data->rstartpage_cb = startRasterPage;
  data->rwriteline_cb = writeRasterLine;
  data->rendpage_cb = endRasterPage;
  data->rendjob_cb = endRasterJob;
  data->identify_cb = identify;
  data->status_cb = status;
  data->testpage_cb = testPage;
  data->format = kStreamFormat;
  papplCopyString(data->make_and_model, gDrivers[0].description, sizeof data->make_and_model);
  data->ppm = 2;
  data->ppm_color = 1;
  data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO | PAPPL_KIND_POSTCARD;
  data->has_supplies = true;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  // Portrait, as IPP's conformance tests want a default that is an
  // orientation; a job that asks for none has its pictures turned to lie
  // like the paper.
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->color_supported =
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_AUTO_MONOCHROME | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_AUTO;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->finishings = PAPPL_FINISHINGS_NONE;

  // PAPPL picks the first for draft, the middle one for normal and the last
  // for high, where the job names no printer-resolution.
  data->num_resolution = 0;
  for (const int32_t dpi : offer.resolutions) {
    if (data->num_resolution == PAPPL_MAX_RESOLUTION) break;
    data->x_resolution[data->num_resolution] = dpi;
    data->y_resolution[data->num_resolution] = dpi;
    ++data->num_resolution;
  }
  const std::optional<host::PrintFacts> normal = host::printFacts(host::JobRequest{});
  data->x_default = normal->dpiX;
  data->y_default = normal->dpiY;

  data->borderless = true;
  data->left_right = offer.margin;
  data->bottom_top = offer.margin;
  data->num_media = 0;
  for (const std::string& name : offer.media) {
    if (data->num_media == PAPPL_MAX_MEDIA) break;
    data->media[data->num_media++] = name.c_str();
  }
  data->num_type = 0;
  for (const std::string& type : offer.mediaTypes) {
    if (data->num_type == PAPPL_MAX_TYPE) break;
    data->type[data->num_type++] = type.c_str();
  }
  data->num_source = 1;
  data->source[0] = kMediaSource;
  pappl_media_col_t& media = data->media_default;
  setSize(media, defaultMedia(offer));
  media.left_margin = media.right_margin = offer.margin;
  media.top_margin = media.bottom_margin = offer.margin;
  papplCopyString(media.source, kMediaSource, sizeof media.source);
  papplCopyString(media.type, offer.mediaTypes.front().c_str(), sizeof media.type);
  data->media_ready[0] = media;

  data->num_vendor = 1;
  data->vendor[0] = kQualityOption;
  *attrs = ippNew();
  const std::string supported = std::string(kQualityOption) + "-supported";
  const std::string byDefault = std::string(kQualityOption) + "-default";
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), supported.c_str(),
                static_cast<int>(std::size(kQualityChoices)), nullptr, kQualityChoices);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), byDefault.c_str(), nullptr, kQualityAuto);
  // What the printer does that PAPPL does not say itself: one rendering
  // intent, no preferred attributes, and one-sided raster whose back sides
  // (there are none) would lie as the fronts do.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr,
               "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr,
               "auto");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back", nullptr,
               "normal");
  return true;
}

bool startRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  return guarded(job, [&] {
    auto state = std::make_unique<RasterJob>(job, *options, device, defaultQuality(papplJobGetPrinter(job)));
    papplJobSetData(job, state.release());
  });
}

bool startRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  RasterJob* state = jobOf(job);
  return state != nullptr && guarded(job, [&] { state->startPage(options->header); });
}

// PAPPL does not look at this callback's result when it prints raster; a
// failed page shows at its end.
bool writeRasterLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line) {
  RasterJob* state = jobOf(job);
  return state != nullptr && guarded(job, [&] { state->writeLine(line); });
}

bool endRasterPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  RasterJob* state = jobOf(job);
  return state != nullptr && guarded(job, [&] { state->endPage(); });
}

bool endRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<RasterJob> state(jobOf(job));
  papplJobSetData(job, nullptr);
  return state != nullptr && guarded(job, [&] { state->endJob(); });
}

}  // namespace inkweave::printer_app
