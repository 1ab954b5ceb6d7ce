// What the CUPS driver's tests share: hand-made CUPS raster and a ServerBin
// folder that holds the built filter beside the system's filters; running
// programs, scratch folders and the checks of every printer stream come from
// tests/support.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mode_facts.h"
#include "support/programs.h"
#include "support/stream_facts.h"

namespace inkweave::cups_test {

using test::BackgroundProgram;
using test::findProgram;
using test::inspectStream;
using test::readFile;
using test::RunOptions;
using test::runProgram;
using test::RunResult;
using test::Scratch;
using test::StreamFacts;

// A ServerBin folder under `root`: filter/ holds a copy of the filter (the
// built one unless told) beside links to every filter of the system, and the
// scheduler's other folders (daemon, backend, ...) link to the system's.
// Owned by the user and writable by nobody else, as CUPS demands of the files
// it runs.
std::string makeServerBin(const std::filesystem::path& root, const std::string& filter = INKWEAVE_FILTER_PATH);

// CUPS's own test page, or empty when the CUPS data files are missing.
std::string testPagePath();

// One page of hand-made raster: its header and the value of each row's
// bytes (all of a row gets one byte value).
struct RasterPage {
  cups_page_header2_t header;
  std::function<void(int32_t y, uint8_t* row)> fill;
  int32_t rowsWritten = -1;  // fewer to cut the raster off inside the page
};

// A page header as the PPD's options make it: the request's settings, the
// mode's resolution, the given layout and size in pixels.
cups_page_header2_t headerFor(const host::JobRequest& request, cups_cspace_t space, unsigned bitsPerColour,
                              unsigned width, unsigned height);

// Writes the pages through libcups (uncompressed or compressed raster) and,
// when `truncateAt` is set, cuts the file to that many bytes.
void writeRaster(const std::string& path, const std::vector<RasterPage>& pages, bool compressed = false,
                 std::optional<size_t> truncateAt = std::nullopt);

// A drawing that puts ink on every plane: bands of the primaries and a grey
// ramp, in any of the layouts the filter reads.
void fillBands(const cups_page_header2_t& header, int32_t y, uint8_t* row);

}  // namespace inkweave::cups_test
