/*
 * Carries out the print command and the one that lists the modes. For printing, the settings are
 * first resolved to a mode and a printable area; the output is then opened and wrapped in a sink,
 * and a single printer job writes to that sink for the whole run. Each picture becomes a row
 * source and a placement, which are handed to the page printer once per copy. The page options,
 * the timings and the count of finished pages are shared by all pages. The output is committed
 * only after the last page, and the summaries follow on whichever standard stream does not carry
 * the print data.
 */
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "file_io.h"
#include "host_error.h"
#include "image.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "modes_listing.h"
#include "page_printer.h"
#include "paper_sizes.h"
#include "picture_source.h"
#include "placement.h"
#include "progress.h"
#include "sample_page.h"

namespace inkweave::cli {
namespace {

using namespace host;

// The facts of the options' settings, or a usage error that says which
// settings of the same media print.
PrintFacts printFactsFor(const PrintOptions& options) {
  // The media code must be one that mediaIndexFor knows, because its result is dereferenced
  // without a test.
  const JobRequest& job = options.job;
  const int32_t mediaIndex = *mediaIndexFor(job.mediaCode);
  // Tested ahead of the mode lookup, so that a misplaced --black-only gets a message naming the
  // option rather than the general list of combinations.
  if (job.blackOnly && (job.borderless || !blackOnlyMedia(mediaIndex))) {
    throw CliError(Exit::Usage, "--black-only is honoured on media codes 0, 7, 8 and 16 only, and not with "
                                "--borderless");
  }
  if (const std::optional<PrintFacts> facts = printFacts(job)) return *facts;
  // Builds the text for the error, for example "media code 0 with quality code 3, borderless".
  std::string settings = "media code " + std::to_string(job.mediaCode) + " with quality code " +
                         std::to_string(job.qualityCode);
  if (job.blackOnly) settings += ", black-only";
  if (job.borderless) settings += ", borderless";
  throw CliError(Exit::Usage, "no print mode for " + settings + "; these combinations print:\n" +
                                  combinationsFor(job.mediaCode) + "(inkweave modes lists every media code)");
}

// A code that paperByCode does not find still gets a printable name: 99 would give "paper 99".
std::string paperName(int16_t code) {
  const PaperSize* paper = paperByCode(code);
  return paper != nullptr ? std::string(paper->name) : "paper " + std::to_string(code);
}

}  // namespace

// Prints the pages: the mode and its area first, then each picture read,
// placed and sent line by line through separation, halftoning and the
// library, its copies one after the other; the stream goes out as the
// library delivers it.
int runPrint(const PrintOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  // Settings that do not print throw here, before the output is opened, so a usage error leaves
  // the output untouched.
  const PrintFacts facts = printFactsFor(options);
  const PrintableArea area = printableArea(facts, options.job.paperSize, options.job.borderless);

  // The output is opened first, so that a path that cannot be written fails
  // before any work.
  OutputFile output(options.output, "printer stream", options.force);
  // Declared after the output and before the job, so destruction runs job, sink, output, and the
  // descriptor outlasts what writes through it.
  DescriptorSink sink(output.descriptor(),
                      "printer stream " + (output.toStandardOutput() ? std::string("standard output") : output.path()));
  PrinterJob job(options.job, sink);
  job.timeWriting(options.timings);
  PageTimings timings;
  double readingSeconds = 0;

  const int32_t pictures = options.sample ? 1 : static_cast<int32_t>(options.images.size());
  // Three images with two copies make 6 pages; the progress total is that count times the lines of
  // the printable area.
  const int32_t pageCount = pictures * options.copies;
  ProgressBar progress(!options.quiet, pageCount * area.height);
  int32_t pagesDone = 0;
  PageOptions page;
  page.inks = options.inks;
  page.pipelined = true;
  page.threads = options.threads;
  if (options.timings) page.timings = &timings;
  page.onLine = [&](int32_t lines, int32_t) { progress.update(pagesDone * area.height + lines); };

  for (int32_t i = 0; i < pictures; ++i) {
    std::optional<Image> image;
    std::unique_ptr<RowSource> source;
    Placement place{};
    if (options.sample) {
      // The sample is drawn at the size of its area, upright.
      PlacementRequest fill;
      fill.fit = Fit::None;
      fill.rotation = Rotation::None;
      // Only the box's size is taken from the user's placement; the other placement options do not
      // reach the sample.
      if (options.placement.fit == Fit::Box) {
        place = placePicture(options.placement.boxWidth, options.placement.boxHeight, area, facts, fill);
      } else {
        place = placePicture(area.width, area.height, area, facts, fill);
      }
      source = std::make_unique<SamplePage>(place.width, place.height);
    } else {
      const std::string& path = options.images[static_cast<size_t>(i)];
      const auto readStart = std::chrono::steady_clock::now();
      image = readImage(path);
      readingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
      // The placement is worked out from the picture's size as read and yields the rotation, so
      // the turn must come after it and before the scaling.
      place = placePicture(image->width, image->height, area, facts, options.placement);
      image = turnImage(std::move(*image), place.rotation);
      source = std::make_unique<ScaledImage>(*image, place.width, place.height);
    }
    // Outside the copies loop, so a clipped picture is warned about once however many copies are
    // printed.
    if (place.clipped()) {
      progress.pause();
      const std::string what = options.sample ? "sample page" : options.images[static_cast<size_t>(i)];
      std::fprintf(stderr, "inkweave: warning: %s: %s\n", what.c_str(), clipDescription(place, facts).c_str());
    }
    for (int32_t copy = 0; copy < options.copies; ++copy) {
      // Every copy uses the same source, so the picture is read and turned once, and the source
      // must be able to serve its rows again for the next copy.
      printPage(job, facts, place, source.get(), page);
      ++pagesDone;
    }
  }
  progress.finish();
  // An exception from reading or printing leaves the function before this point, so an incomplete
  // run is never committed.
  output.commit();

  if (!options.quiet) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A single image is named by its path, or as standard input for "-"; several are given as a
    // count, such as "3 images".
    const std::string what = options.sample                  ? "sample page"
                             : options.images.size() == 1    ? (options.images[0] == "-" ? "standard input"
                                                                                         : options.images[0])
                                                             : std::to_string(options.images.size()) + " images";
    const std::string where = output.toStandardOutput() ? "standard output" : output.path();
    std::FILE* to = output.sharesStandardOutput() ? stderr : stdout;
    std::fprintf(to, "%s on %s%s: print mode %d, %d %s, %llu bytes, %.2f s -> %s\n", what.c_str(),
                 paperName(options.job.paperSize).c_str(), options.job.borderless ? " borderless" : "", facts.mode,
                 pageCount, pageCount == 1 ? "page" : "pages", static_cast<unsigned long long>(job.bytesWritten()),
                 seconds, where.c_str());
  }
  if (options.timings) {
    std::FILE* to = output.toStandardOutput() ? stderr : stdout;
    // Leaves out the library and writing times, which are printed separately.
    const double host = readingSeconds + timings.picture + timings.separation + timings.halftoning;
    std::fprintf(to,
                 "time: reading %.3f s, picture %.3f s, separation %.3f s, halftoning %.3f s (host %.3f s); "
                 "library %.3f s; writing %.3f s\n",
                 readingSeconds, timings.picture, timings.separation, timings.halftoning, host, timings.library,
                 job.writingSeconds());
    // The stages above overlap where threads make the rows: each is the
    // time its threads worked on it (the mean of threads side by side).
    std::fprintf(to,
                 "pages: %.3f s from start to end, the library waiting %.3f s of it for rows; halftoning: "
                 "diffusion %.3f s, packing %.3f s (stages made by threads overlap)\n",
                 timings.wall, timings.waiting, timings.diffusion, timings.packing);
  }
  return 0;
}

int runModes() {
  std::fputs(modesReport().c_str(), stdout);
  return 0;
}

}  // namespace inkweave::cli
