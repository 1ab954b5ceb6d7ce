// What one page of CUPS raster asks the printer for: the job's settings from
// the header fields the PPD's options set, the print mode they select, and
// the layout of the page's rows, all checked before anything of the page is
// printed.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>

#include "mode_facts.h"
#include "raster_rows.h"

namespace inkweave::cups {

struct RasterPage {
  host::JobRequest request;
  host::PrintFacts facts;
  host::RowFormat format;  // width: the header's cupsWidth
  int32_t height = 0;      // rows
  std::string layout;      // "sRGB 8-bit" and so on, for messages
  // Where the raster's first pixel lies on the paper, in its pixels: the
  // raster covers the header's imaging box, which may leave the margins out.
  int32_t left = 0;
  int32_t top = 0;
  // Copies of the page the printer makes: the header's NumCopies, 0 when it
  // leaves them to the command line.
  int32_t copies = 0;
  // A black-only request on media or a borderless page that prints in
  // colour only: the page prints in colour.
  bool blackOnlyDropped = false;
};

// Reads the settings of a page header: the media code from cupsMediaType, the
// quality code, paper size code and borderless flag from cupsInteger[], black
// only from a K or W colour space. Throws HostError(Settings) for codes the
// driver does not know and for a combination without a print mode, naming
// the choices that print; HostError(Input) for a colour space, depth or order
// it does not read, a resolution other than the mode's, a page larger than
// the paper and its bleed, and more than 9999 copies.
RasterPage readPageHeader(const cups_page_header2_t& header);

}  // namespace inkweave::cups
