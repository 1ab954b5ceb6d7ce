// One job of the printer application: the module's job opened through the
// host library's PrinterJob with the settings of the job's IPP choices, each
// raster page PAPPL (or the PDF renderer) hands over printed through a
// PageFeed, and every delivery written to the PAPPL device as it comes.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "job_driver.h"
#include "job_settings.h"
#include "page_feed.h"
#include "raster_rows.h"

namespace inkweave::printer_app {

// The printer stream into a PAPPL device. A failed write throws
// HostError(Output).
class DeviceSink : public host::ByteSink {
 public:
  explicit DeviceSink(pappl_device_t* device) : device_(device) {}
  void write(std::span<const uint8_t> bytes) override;

 private:
  pappl_device_t* device_;
};

// The IPP choices of a job's print options; the printer's default of
// inkweave-quality where the job names none.
IppChoices choicesOf(const pappl_pr_options_t& options, const std::string& defaultQuality);

class RasterJob {
 public:
  // Opens the module's job; throws HostError for settings without a print
  // mode (naming the choices that print) and a refused job start.
  RasterJob(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device,
            const std::string& defaultQuality);
  ~RasterJob();
  RasterJob(const RasterJob&) = delete;
  RasterJob& operator=(const RasterJob&) = delete;

  // Starts a page of the header's rows; throws HostError(Input) for a raster
  // the driver does not read.
  void startPage(const cups_page_header2_t& header);
  // The page's next row. Once the job is cancelled the page stops before its
  // next line and the rows are dropped.
  void writeLine(const uint8_t* row);
  // Ends the page: its lines not sent yet are blank, or none more once the
  // job is cancelled. Rethrows the page's failure.
  void endPage();
  // Ends a page still open and writes out what the device holds.
  void endJob();

  const JobSettings& settings() const { return settings_; }

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  JobSettings settings_;
  DeviceSink sink_;
  std::optional<host::PrinterJob> printer_;
  std::unique_ptr<PageFeed> page_;
  host::RowFormat format_;
};

// The driver's message for a failure, set as the job's state message with a
// job-state reason that fits it, and logged.
void failJob(pappl_job_t* job, const std::exception& error);

}  // namespace inkweave::printer_app
