#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "file_io.h"
#include "mode_table.h"
#include "modes_listing.h"
#include "paper_sizes.h"
#include "printer_job.h"
#include "progress.h"
#include "row_source.h"
#include "sample_page.h"
#include "separation.h"
#include "stream_decoder.h"

namespace inkweave::cli {
namespace {

// The print mode of the options, or a usage error that says which settings
// of the same media print.
int32_t printModeFor(const PrintOptions& options) {
  const int32_t mediaIndex = *mediaIndexFor(options.mediaCode);
  const int32_t qualityIndex = *qualityIndexFor(options.qualityCode);
  if (options.blackOnly && (options.borderless || !blackOnlyMedia(mediaIndex))) {
    throw CliError(Exit::Usage, "--black-only is honoured on media codes 0, 7, 8 and 16 only, and not with "
                                "--borderless");
  }
  const int32_t mode = selectPrintMode(mediaIndex, qualityIndex, options.borderless, options.blackOnly);
  if (mode != kNoPrintMode) return mode;
  std::string settings = "media code " + std::to_string(options.mediaCode) + " with quality code " +
                         std::to_string(options.qualityCode);
  if (options.blackOnly) settings += ", black-only";
  if (options.borderless) settings += ", borderless";
  throw CliError(Exit::Usage, "no print mode for " + settings + "; these combinations print:\n" +
                                  combinationsFor(options.mediaCode) + "(inkweave modes lists every media code)");
}

std::string paperName(int16_t code) {
  const PaperSize* paper = paperByCode(code);
  return paper != nullptr ? std::string(paper->name) : "paper " + std::to_string(code);
}

}  // namespace

// Prints one page: mode, area, picture, then line by line through the
// separation, halftoning and the library; the stream is written once whole.
int runPrint(const PrintOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const int32_t mode = printModeFor(options);
  const ModeFacts& facts = modeFacts(mode);

  // The output is created first, so that a path that cannot be written fails
  // before any work.
  OutputFile output(options.output, "printer stream");

  const Area paper = paperArea(options.paperSize, options.borderless);
  int32_t areaWidth = paper.width * facts.dpiX / 600;
  int32_t areaHeight = paper.height * facts.dpiY / 600;
  if (options.fit == Fit::Box) {
    areaWidth = options.boxWidth;
    areaHeight = options.boxHeight;
  }

  std::optional<Image> image;
  std::unique_ptr<RowSource> source;
  Placement place{};
  if (options.sample) {
    // The sample is drawn at the size of its area; without one it fills the paper.
    place = {areaWidth, areaHeight, 0, 0, areaWidth, areaHeight};
    source = std::make_unique<SamplePage>(areaWidth, areaHeight);
  } else {
    image = readImage(options.image);
    place = placePicture(image->width, image->height, areaWidth, areaHeight, options.fit);
    source = std::make_unique<FittedImage>(*image, place.width, place.height);
  }
  if (place.left + place.width > facts.maxLinePixels) {
    throw CliError(Exit::Usage, "the picture reaches pixel " + std::to_string(place.left + place.width) +
                                    " of its line; print mode " + std::to_string(mode) + " takes lines of at most " +
                                    std::to_string(facts.maxLinePixels) + " pixels");
  }

  Separator separator(mode, options.inks, place.left, place.width);
  PrinterJob job({options.mediaCode, options.qualityCode, options.paperSize, options.borderless, options.blackOnly});
  std::vector<uint8_t> rgb(static_cast<size_t>(place.width) * 3);
  std::vector<PlaneRun> runs;
  ProgressBar progress(!options.quiet, place.areaHeight);
  for (int32_t line = 0; line < place.areaHeight; ++line) {
    runs.clear();
    const bool pictureLine = line >= place.top && line < place.top + place.height;
    if (pictureLine) {
      source->row(line - place.top, rgb.data());
      separator.separate(rgb.data());
    }
    for (int32_t p = 0; p < kPlaneCount; ++p) {
      if (facts.planeBits[static_cast<size_t>(p)] == 0) continue;
      if (pictureLine && separator.planeHasData(p)) {
        runs.push_back({separator.planeBytes(p).data(), static_cast<int16_t>(separator.lineWidth()),
                        static_cast<int16_t>(place.left)});
      } else {
        runs.push_back({nullptr, 0, 0});
      }
    }
    job.sendLine(line, runs);
    progress.update(line + 1);
  }
  job.finishPage();
  progress.finish();

  // The stream is read back before it is written: a page that does not
  // decode is never handed on.
  const std::vector<uint8_t>& bytes = job.bytes();
  const decoder::Stream stream = decoder::decode(bytes);
  std::optional<decoder::Fault> fault = stream.fault;
  if (!fault) fault = decoder::checkFraming(stream, bytes.size());
  if (fault) {
    throw CliError(Exit::Library, "the library's stream does not decode at offset " + std::to_string(fault->offset) +
                                      ": " + fault->message);
  }
  output.write(bytes);
  output.commit();

  if (!options.quiet) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string what = options.sample ? "sample page" : options.image;
    const std::string where = output.toStandardOutput() ? "standard output" : output.path();
    std::FILE* to = output.toStandardOutput() ? stderr : stdout;
    const size_t passes = stream.passes.size();
    std::fprintf(to, "%s on %s%s: print mode %d, %zu %s, %zu bytes, %.2f s -> %s\n", what.c_str(),
                 paperName(options.paperSize).c_str(), options.borderless ? " borderless" : "", mode, passes,
                 passes == 1 ? "pass" : "passes", bytes.size(), seconds, where.c_str());
  }
  return 0;
}

int runModes() {
  std::fputs(modesReport().c_str(), stdout);
  return 0;
}

}  // namespace inkweave::cli
