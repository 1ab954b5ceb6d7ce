// The printer application's one driver: its PAPPL driver data filled from
// the host library's tables (the resolutions of the print modes, colour and
// black only, the papers with their borderless twins, a media type per media
// code, the margins of the paper rectangles, the quality choice of its own),
// and the callbacks through which PAPPL prints a job's raster pages.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace inkweave::printer_app {

inline constexpr const char* kDriverName = "inkweave";
// The printer's own command stream, which a job may carry ready-made.
inline constexpr const char* kStreamFormat = "application/vnd.inkweave-stream";

// The drivers papplMainloop offers: this one.
pappl_pr_driver_t* drivers();
int driverCount();

// papplMainloop's driver callback.
bool driverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);

// The raster callbacks. The PDF filter drives them as PAPPL does, with the
// pages of the raster it renders.
bool startRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool startRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool writeRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool endRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool endRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// What the driver offers, as its data lists it.
struct DriverOffer {
  std::vector<std::string> media;       // PWG size names
  std::vector<std::string> mediaTypes;  // one a media code
  std::vector<int32_t> resolutions;     // dpi across and down alike, ascending
  int32_t margin;                       // hundredths of a millimetre on each side
};
const DriverOffer& driverOffer();

}  // namespace inkweave::printer_app
