// rastertoinkweave: the CUPS filter that turns CUPS raster into the printer's
// command stream.
//
//   rastertoinkweave job user title copies options [file]
//
// The raster comes from the file or standard input, the stream goes to
// standard output, and messages go to standard error with the prefixes the
// scheduler reads. Every page of the raster is one page of the job, printed
// as many times over as its header's NumCopies says, or where the header
// leaves that 0 as `copies` says, one copy after the other. (The PPD leaves
// copies to the printer: the rasteriser then sends each page once and asks
// for the copies in the header, or makes collated copies of a document
// itself and asks for one; see docs/cups.md.) The job's settings come from
// each page's header, where the PPD's options put them.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "header_fields.h"
#include "heap_tuning.h"
#include "host_error.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "page_printer.h"
#include "page_settings.h"
#include "paper_sizes.h"
#include "placement.h"
#include "raster_input.h"
#include "raster_rows.h"
#include "request_description.h"

namespace inkweave::cups {
namespace {

using host::Failure;
using host::HostError;

// The one piece of state outside the filter's objects, as a signal handler
// can reach nothing else: SIGTERM (the job cancelled) sets it, and the page
// printer and the raster reader look at it.
std::atomic<bool> gCancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onTerminate(int) { gCancelled.store(true, std::memory_order_relaxed); }

// One line for the scheduler: INFO, WARNING, ERROR, DEBUG or PAGE and the text.
void say(const char* prefix, const std::string& text) { std::fprintf(stderr, "%s: %s\n", prefix, text.c_str()); }

// The rows of a page kept for its further copies, in a temporary file that
// is removed at once: a page at 600 dpi is too large to keep in memory.
class RowSpool {
 public:
  explicit RowSpool(size_t rowBytes) : rowBytes_(rowBytes) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/rastertoinkweave-XXXXXX";
    fd_ = ::mkstemp(path.data());
    if (fd_ < 0)
      throw HostError(Failure::Output, "cannot make a file for the copies in " + path + ": " + std::strerror(errno));
    ::unlink(path.c_str());
  }
  ~RowSpool() { ::close(fd_); }
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  void append(const uint8_t* row) { host::DescriptorSink(fd_, "the file for the copies").write({row, rowBytes_}); }
  void read(int32_t index, uint8_t* row) const {
    size_t done = 0;
    const auto offset = static_cast<off_t>(static_cast<uint64_t>(index) * rowBytes_);
    while (done < rowBytes_) {
      const ssize_t got = ::pread(fd_, row + done, rowBytes_ - done, offset + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw HostError(Failure::Output, "cannot read the file for the copies back");
      done += static_cast<size_t>(got);
    }
  }

 private:
  int fd_ = -1;
  size_t rowBytes_;
};

// The pages of a job share its settings: the library takes them once, when
// the job starts.
bool sameRequest(const host::JobRequest& a, const host::JobRequest& b) {
  return a.mediaCode == b.mediaCode && a.qualityCode == b.qualityCode && a.paperSize == b.paperSize &&
         a.borderless == b.borderless && a.blackOnly == b.blackOnly;
}

// The filter's work: the raster read page by page, the job opened with the
// first page's settings, each page and its copies printed.
class RasterFilter {
 public:
  RasterFilter(int input, int32_t copies, const std::atomic<bool>& cancelled)
      : input_(input), copies_(copies), cancelled_(cancelled) {}

  // Prints every page of the raster; the exit status.
  int run() {
    host::DescriptorSink sink(STDOUT_FILENO, "standard output");
    std::optional<host::PrinterJob> job;
    try {
      host::RasterInput raster(input_, [this] { return cancelled_.load(std::memory_order_relaxed); });
      std::optional<host::JobRequest> jobRequest;
      int32_t pages = 0;
      bool stoppedInPage = false;
      cups_page_header2_t header;
      while (!raster.cancelled() && raster.nextPage(header, pages + 1)) {
        const int32_t number = pages + 1;
        const RasterPage page = pageOf(header, number);
        if (!jobRequest) {
          jobRequest = page.request;
          job.emplace(page.request, sink);
        } else if (!sameRequest(*jobRequest, page.request)) {
          throw HostError(Failure::Settings, "page " + std::to_string(number) + " asks for " +
                                                 host::describeRequest(page.request) + ", but the job prints " +
                                                 host::describeRequest(*jobRequest) + " throughout");
        }
        const std::optional<int32_t> copies = printRasterPage(*job, raster, page, number);
        if (!copies) {
          stoppedInPage = true;
          break;
        }
        ++pages;
        say("PAGE", std::to_string(number) + " " + std::to_string(*copies));
      }
      if (raster.cancelled()) {
        say("INFO", "The job was cancelled after " + std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                        (stoppedInPage ? "; the page in print was ended where it stopped" : ""));
        return 0;
      }
      if (pages == 0) throw HostError(Failure::Input, "the raster holds no page");
      say("INFO", "Printed " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + ", " +
                      std::to_string(job->bytesWritten()) + " bytes");
      return 0;
    } catch (const HostError& error) {
      endOpenPage(job);
      say("ERROR", error.what());
    } catch (const std::bad_alloc&) {
      endOpenPage(job);
      say("ERROR", "out of memory");
    } catch (const std::exception& error) {
      endOpenPage(job);
      say("ERROR", std::string("internal error: ") + error.what());
    }
    return 1;
  }

 private:
  // The page's settings; a fault names the page.
  static RasterPage pageOf(const cups_page_header2_t& header, int32_t number) {
    try {
      return readPageHeader(header);
    } catch (const HostError& error) {
      throw HostError(error.failure(), "page " + std::to_string(number) + ": " + error.what());
    }
  }

  // A page stopped by a fault is ended all the same, so that the stream
  // written so far stays well-formed.
  static void endOpenPage(std::optional<host::PrinterJob>& job) {
    if (!job || !job->pageOpen()) return;
    try {
      job->endPage();
    } catch (const HostError&) {
      // The stream cannot be ended: the fault that stopped the page is the one reported.
    }
  }

  // Prints one page of the raster and its copies: as many as the header asks
  // for, or where it leaves them the command line's. The copies made, none
  // when the job was cancelled on the way.
  std::optional<int32_t> printRasterPage(host::PrinterJob& job, host::RasterInput& raster, const RasterPage& page,
                                         int32_t number) {
    const auto started = std::chrono::steady_clock::now();
    const host::Placement place =
        host::placeRaster(page.request, page.facts, page.format.width, page.height, page.left, page.top);
    const int32_t copies = page.copies > 0 ? page.copies : copies_;
    const size_t bytes = host::rowBytes(page.format);
    const host::PaperSize* paper = host::paperByCode(page.request.paperSize);
    say("DEBUG", "page " + std::to_string(number) + ": " + std::to_string(page.format.width) + " x " +
                     std::to_string(page.height) + " pixels " + page.layout + " at " + std::to_string(page.facts.dpiX) +
                     " x " + std::to_string(page.facts.dpiY) + " dpi, print mode " + std::to_string(page.facts.mode) +
                     " on " + paper->name + (page.request.borderless ? " borderless" : ""));
    if (place.clipped())
      say("DEBUG", "page " + std::to_string(number) + ": " + host::clipDescription(place, page.facts));
    if (page.blackOnlyDropped) {
      say("WARNING", "black-only printing is not honoured on media code " + std::to_string(page.request.mediaCode) +
                         (page.request.borderless ? " on a borderless page" : "") + "; the page prints in colour");
    }

    std::optional<RowSpool> spool;
    if (copies > 1) spool.emplace(bytes);
    bool spooling = copies > 1;
    int32_t rowsRead = 0;
    host::StreamedRows rows(page.format, page.height, place.width, place.height, [&](uint8_t* row) {
      if (raster.readRow(row, bytes)) {
        ++rowsRead;
        if (spooling) spool->append(row);
        return;
      }
      // A cancelled page stops before the next line: this one is blank.
      if (raster.cancelled()) return host::blankRow(page.format, row);
      const std::string where = "page " + std::to_string(number);
      if (!raster.readError().empty())
        throw HostError(Failure::Input, "cannot read " + where + ": " + raster.readError());
      throw HostError(Failure::Input, "the raster ends inside " + where + ", after row " + std::to_string(rowsRead) +
                                          " of " + std::to_string(page.height));
    });
    host::PageOptions options;
    options.stop = &cancelled_;
    options.pipelined = true;
    if (!host::printPage(job, page.facts, place, &rows, options)) return std::nullopt;
    spooling = false;
    rows.skipRest();
    if (raster.cancelled()) return std::nullopt;
    for (int32_t copy = 1; copy < copies; ++copy) {
      int32_t next = 0;
      host::StreamedRows again(page.format, page.height, place.width, place.height,
                               [&](uint8_t* row) { spool->read(next++, row); });
      if (!host::printPage(job, page.facts, place, &again, options)) return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char timing[64];
    std::snprintf(timing, sizeof timing, "%.3f s", seconds);
    say("DEBUG", "page " + std::to_string(number) + ": " + std::to_string(copies) +
                     (copies == 1 ? " copy" : " copies") + " in " + timing + ", " + std::to_string(job.bytesWritten()) +
                     " bytes of the job so far");
    return copies;
  }

  int input_;
  int32_t copies_;
  const std::atomic<bool>& cancelled_;
};

// The scheduler's SIGTERM cancels the job; a reader that went away must not
// kill the filter before it can say so.
void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for input returns at once
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The copies argument: what the scheduler passes, 1 to CUPS's largest
// default of 9999.
std::optional<int32_t> copiesOf(std::string_view text) {
  int32_t copies = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), copies);
  if (error != std::errc() || end != text.data() + text.size() || copies < 1 || copies > 9999) return std::nullopt;
  return copies;
}

// Checks the arguments, opens the input and runs the filter; the exit status.
int run(int argc, char** argv) {
  installSignalHandlers();
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: rastertoinkweave job user title copies options [file]\n", stderr);
    return 1;
  }
  const std::optional<int32_t> copies = copiesOf(argv[4]);
  if (!copies) {
    say("ERROR", std::string("bad number of copies '") + argv[4] + "'; give 1 to 9999");
    return 1;
  }
  int input = STDIN_FILENO;
  if (argc == 7) {
    input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      say("ERROR", std::string("cannot open ") + argv[6] + ": " + std::strerror(errno));
      return 1;
    }
  }
  RasterFilter filter(input, *copies, gCancelled);
  const int status = filter.run();
  if (input != STDIN_FILENO) ::close(input);
  return status;
}

}  // namespace
}  // namespace inkweave::cups

// Anything no handler below it caught still ends in one ERROR line.
int main(int argc, char** argv) {
  inkweave::host::keepFreedMemory();
  try {
    return inkweave::cups::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ERROR: internal error: %s\n", error.what());
    return 1;
  }
}
