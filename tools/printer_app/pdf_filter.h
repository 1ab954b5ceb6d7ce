// PDF documents: Ghostscript renders the job's file to PWG raster at the
// resolution of the job's print mode and on its paper, and the pages of that
// raster go through the driver's raster callbacks as PAPPL's own raster does.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace inkweave::printer_app {

// What one rendering of a PDF file takes.
struct PdfRendering {
  std::string file;
  int32_t dpiX = 600;
  int32_t dpiY = 600;
  bool grey = false;       // sGray, else sRGB
  double widthPoints = 0;  // the raster's page: the paper less its margins
  double lengthPoints = 0;
  bool fit = true;  // pages scaled to the raster's page
  int32_t firstPage = 1;
  int32_t lastPage = 0;  // 0: to the end
};

// Ghostscript's argument vector for a rendering to standard output: no
// shell, -dSAFER, and nothing of the job's attributes but numbers.
std::vector<std::string> ghostscriptArguments(const PdfRendering& rendering);

// The MIME filter from application/pdf to image/pwg-raster.
bool printPdf(pappl_job_t* job, pappl_device_t* device, void* context);

}  // namespace inkweave::printer_app
