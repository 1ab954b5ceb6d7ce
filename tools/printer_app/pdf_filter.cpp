#include "pdf_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "host_error.h"
#include "paper_names.h"
#include "paper_sizes.h"
#include "printer_driver.h"
#include "raster_input.h"
#include "raster_job.h"

extern char** environ;

namespace inkweave::printer_app {
namespace {

using host::Failure;
using host::HostError;

// CUPS's colour space numbers, which the raster device takes.
constexpr int kColourSpaceSGray = 18;
constexpr int kColourSpaceSRgb = 19;
// How much of Ghostscript's messages a failure quotes.
constexpr size_t kMessageBytes = 4096;

std::string points(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Ghostscript writing raster into a pipe, its messages into an unnamed
// temporary file.
class Renderer {
 public:
  explicit Renderer(const std::vector<std::string>& arguments) {
    messages_ = std::tmpfile();
    int out[2];
    if (messages_ == nullptr || pipe2(out, O_CLOEXEC) != 0)
      throw HostError(Failure::Output, std::string("cannot start the PDF renderer: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(messages_), 2);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      std::fclose(messages_);
      throw HostError(Failure::Output, std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned));
    }
    output_ = out[0];
  }
  ~Renderer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
    if (output_ >= 0) close(output_);
    if (messages_ != nullptr) std::fclose(messages_);
  }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  int output() const { return output_; }

  // Stops reading: a renderer still writing gets SIGPIPE.
  void closeOutput() {
    if (output_ >= 0) close(output_);
    output_ = -1;
  }
  void terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  // The exit status, 128 + n when killed by signal n.
  int wait() {
    int raw = 0;
    while (pid_ > 0 && waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return status_;
  }

  // What Ghostscript said of the failure: its first error line, else its
  // last line that is no progress report.
  std::string failureMessage() const {
    struct stat info {};
    const int fd = fileno(messages_);
    const off_t size = fstat(fd, &info) == 0 ? info.st_size : 0;
    const off_t from = size > static_cast<off_t>(kMessageBytes) ? size - static_cast<off_t>(kMessageBytes) : 0;
    std::string text(kMessageBytes, '\0');
    const ssize_t got = pread(fd, text.data(), kMessageBytes, from);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::string error;
    std::string last;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      start = end + 1;
      line.erase(0, line.find_first_not_of(" *"));
      if (line.empty() || line.rfind("INFO:", 0) == 0) continue;
      if (error.empty() && line.find("Error") != std::string::npos) error = line;
      last = line;
    }
    return !error.empty() ? error : !last.empty() ? last : "no message";
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int output_ = -1;
  std::FILE* messages_ = nullptr;
};

// The paper less its margins, and where that lies on the paper.
struct PageGeometry {
  double paperWidth;  // points
  double paperLength;
  double left, right, top, bottom;
};

PageGeometry geometryOf(const pappl_pr_options_t& options, const JobSettings& settings) {
  const host::PaperSize* paper = host::paperByCode(settings.request.paperSize);
  PageGeometry page{host::paperWidthPoints(*paper), host::paperLengthPoints(*paper), 0, 0, 0, 0};
  if (!settings.request.borderless) {
    const auto toPoints = [](int hundredths) { return hundredths * 72.0 / 2540.0; };
    page.left = toPoints(options.media.left_margin);
    page.right = toPoints(options.media.right_margin);
    page.top = toPoints(options.media.top_margin);
    page.bottom = toPoints(options.media.bottom_margin);
  }
  return page;
}

// The rendered page's header says where it lies on the paper, as a raster
// driver's imaging box does.
void placeOnPaper(cups_page_header2_t& header, const PageGeometry& page) {
  header.cupsPageSize[0] = static_cast<float>(page.paperWidth);
  header.cupsPageSize[1] = static_cast<float>(page.paperLength);
  header.cupsImagingBBox[0] = static_cast<float>(page.left);
  header.cupsImagingBBox[1] = static_cast<float>(page.bottom);
  header.cupsImagingBBox[2] = static_cast<float>(page.paperWidth - page.right);
  header.cupsImagingBBox[3] = static_cast<float>(page.paperLength - page.top);
}

// One rendering of the document, its pages through the raster callbacks,
// counted in `pages`. False when a callback failed (and failed the job).
bool renderPages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, const PdfRendering& rendering,
                 const PageGeometry& geometry, int32_t& pages) {
  Renderer renderer(ghostscriptArguments(rendering));
  std::optional<host::RasterInput> opened;
  try {
    opened.emplace(renderer.output(), [job] { return papplJobIsCanceled(job); });
  } catch (const HostError&) {
    // No raster at all, whatever its exit status: Ghostscript's own word
    // says why.
    const int status = renderer.wait();
    throw HostError(Failure::Input, "Ghostscript could not render the PDF (exit status " + std::to_string(status) +
                                        "): " + renderer.failureMessage());
  }
  host::RasterInput& raster = *opened;
  cups_page_header2_t header;
  std::vector<uint8_t> row;
  while (!papplJobIsCanceled(job) && raster.nextPage(header, pages + 1)) {
    ++pages;
    placeOnPaper(header, geometry);
    options->header = header;
    if (!startRasterPage(job, options, device, static_cast<unsigned>(pages))) return false;
    row.resize(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight && raster.readRow(row.data(), row.size()); ++y)
      writeRasterLine(job, options, device, y, row.data());
    if (!endRasterPage(job, options, device, static_cast<unsigned>(pages))) return false;
    papplJobSetImpressionsCompleted(job, 1);
  }
  if (papplJobIsCanceled(job)) {
    renderer.closeOutput();
    renderer.terminate();
    renderer.wait();
    return true;
  }
  if (!raster.readError().empty())
    throw HostError(Failure::Input, "cannot read the rendered PDF: " + raster.readError());
  if (const int status = renderer.wait(); status != 0) {
    throw HostError(Failure::Input, "Ghostscript could not render the PDF (exit status " + std::to_string(status) +
                                        "): " + renderer.failureMessage());
  }
  return true;
}

}  // namespace

std::vector<std::string> ghostscriptArguments(const PdfRendering& rendering) {
  std::vector<std::string> args = {
      "gs",
      "-q",
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-dNOINTERPOLATE",
      "-sstdout=%stderr",
      "-sDEVICE=pwgraster",
      "-dcupsColorSpace=" + std::to_string(rendering.grey ? kColourSpaceSGray : kColourSpaceSRgb),
      "-dcupsBitsPerColor=8",
      "-dcupsColorOrder=0",
      "-r" + std::to_string(rendering.dpiX) + "x" + std::to_string(rendering.dpiY),
      "-dDEVICEWIDTHPOINTS=" + points(rendering.widthPoints),
      "-dDEVICEHEIGHTPOINTS=" + points(rendering.lengthPoints),
      "-dFIXEDMEDIA",
  };
  if (rendering.fit) args.push_back("-dPDFFitPage");
  args.push_back("-dFirstPage=" + std::to_string(rendering.firstPage));
  if (rendering.lastPage > 0) args.push_back("-dLastPage=" + std::to_string(rendering.lastPage));
  args.push_back("-sOutputFile=%stdout");
  args.push_back("-f");
  args.push_back(rendering.file);
  return args;
}

// The job's settings come first, as PAPPL's raster starts a job: they choose
// the resolution and paper the renderer draws at. Each copy is one
// rendering of the document.
bool printPdf(pappl_job_t* job, pappl_device_t* device, void*) {
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
  if (options == nullptr) return false;
  bool ok = startRasterJob(job, options, device);
  if (ok) {
    try {
      const JobSettings& settings = static_cast<RasterJob*>(papplJobGetData(job))->settings();
      const PageGeometry geometry = geometryOf(*options, settings);
      // A job cancelled just as it starts has lost its document, and the
      // server may have let it start all the same: it stays cancelled.
      const char* file = papplJobGetFilename(job);
      if (file == nullptr) papplJobCancel(job);
      PdfRendering rendering;
      rendering.file = file != nullptr ? file : "";
      rendering.dpiX = settings.facts.dpiX;
      rendering.dpiY = settings.facts.dpiY;
      rendering.grey = settings.request.blackOnly;
      rendering.widthPoints = geometry.paperWidth - geometry.left - geometry.right;
      rendering.lengthPoints = geometry.paperLength - geometry.top - geometry.bottom;
      rendering.fit = options->print_scaling != PAPPL_SCALING_NONE;
      rendering.firstPage = static_cast<int32_t>(std::max(options->first_page, 1u));
      if (options->last_page < static_cast<unsigned>(INT_MAX))
        rendering.lastPage = static_cast<int32_t>(options->last_page);
      int32_t pages = 0;
      for (int copy = 0; ok && copy < std::max(options->copies, 1) && !papplJobIsCanceled(job); ++copy)
        ok = renderPages(job, options, device, rendering, geometry, pages);
      if (ok && pages == 0 && !papplJobIsCanceled(job)) throw HostError(Failure::Input, "the PDF has no page to print");
    } catch (const std::exception& error) {
      failJob(job, error);
      ok = false;
    }
    ok = endRasterJob(job, options, device) && ok;
  }
  papplJobDeletePrintOptions(options);
  return ok;
}

}  // namespace inkweave::printer_app
