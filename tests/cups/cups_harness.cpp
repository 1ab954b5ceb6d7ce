// The CUPS driver is built where libcups is; its tests exist where the build
// tells them where the filter and the PPD are.
#ifdef INKWEAVE_FILTER_PATH

#include "cups/cups_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace inkweave::cups_test {
namespace {

// Builds what the filter tests run on: a server folder with the filter in place, and raster files
// of hand-made pages. A page starts as a header from headerFor, gets its rows from a fill function
// such as fillBands, and goes to disk through writeRaster. Row length, sample size and the
// direction of the ink values are all read back from that header. check turns a failed system call
// into an exception and has to run right after it, because it reads errno.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// `root` has to be a fresh folder: create_symlink and copy_file both throw when the name already
// exists.
std::string makeServerBin(const std::filesystem::path& root, const std::string& filter) {
  namespace fs = std::filesystem;
  const fs::path bin = root / "serverbin";
  const fs::path system = INKWEAVE_CUPS_SERVERBIN;
  fs::create_directories(bin / "filter");
  for (const auto& entry : fs::directory_iterator(system)) {
    if (entry.path().filename() != "filter") fs::create_symlink(entry.path(), bin / entry.path().filename());
  }
  for (const auto& entry : fs::directory_iterator(system / "filter")) {
    // An installed filter of the same name is left out, because its link would take the name the
    // copy below needs.
    if (entry.path().filename() != "rastertoinkweave")
      fs::create_symlink(entry.path(), bin / "filter" / entry.path().filename());
  }
  fs::copy_file(filter, bin / "filter" / "rastertoinkweave");
  // The modes are set outright, so neither the umask nor the mode of the built file decides them.
  chmod((bin / "filter" / "rastertoinkweave").c_str(), 0755);
  chmod((bin / "filter").c_str(), 0755);
  chmod(bin.c_str(), 0755);
  return bin.string();
}

std::string testPagePath() {
  const std::string path = INKWEAVE_CUPS_DATADIR "/data/default-testpage.pdf";
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

cups_page_header2_t headerFor(const host::JobRequest& request, cups_cspace_t space, unsigned bitsPerColour,
                              unsigned width, unsigned height) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  const std::optional<host::PrintFacts> facts = host::printFacts(request);
  // Settings without a print mode have no facts; 600 dpi stands in, so that tests can still make a
  // header the filter has to refuse.
  header.HWResolution[0] = facts ? static_cast<unsigned>(facts->dpiX) : 600;
  header.HWResolution[1] = facts ? static_cast<unsigned>(facts->dpiY) : 600;
  header.cupsMediaType = static_cast<unsigned>(request.mediaCode);
  header.cupsInteger[0] = static_cast<unsigned>(request.qualityCode);
  header.cupsInteger[1] = static_cast<unsigned>(request.paperSize);
  header.cupsInteger[2] = request.borderless ? 1 : 0;
  header.cupsColorSpace = space;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsBitsPerColor = bitsPerColour;
  const unsigned colours = space == CUPS_CSPACE_CMYK                                                       ? 4
                           : (space == CUPS_CSPACE_K || space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW) ? 1
                                                                                                           : 3;
  header.cupsNumColors = colours;
  header.cupsBitsPerPixel = colours * bitsPerColour;
  header.cupsWidth = width;
  header.cupsHeight = height;
  // Rounded up to whole bytes: 500 pixels of 24 bits take 1500 bytes, 10 pixels of 1 bit take 2.
  header.cupsBytesPerLine = (width * header.cupsBitsPerPixel + 7) / 8;
  return header;
}

void writeRaster(const std::string& path, const std::vector<RasterPage>& pages, bool compressed,
                 std::optional<size_t> truncateAt) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "cannot write " + path);
  cups_raster_t* raster = cupsRasterOpen(fd, compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
  for (const RasterPage& page : pages) {
    cups_page_header2_t header = page.header;
    if (cupsRasterWriteHeader2(raster, &header) == 0) {
      // A header libcups will not write: its bytes go out as they are.
      check(write(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header), "write");
      continue;
    }
    std::vector<uint8_t> row(header.cupsBytesPerLine);
    // A negative count means all the header's rows; 0 writes none, and then `fill` may be null.
    const int32_t rows = page.rowsWritten >= 0 ? page.rowsWritten : static_cast<int32_t>(header.cupsHeight);
    for (int32_t y = 0; y < rows; ++y) {
      page.fill(y, row.data());
      cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  close(fd);
  if (truncateAt) std::filesystem::resize_file(path, *truncateAt);
}

void fillBands(const cups_page_header2_t& header, int32_t y, uint8_t* row) {
  const unsigned colours = header.cupsBitsPerPixel / header.cupsBitsPerColor;
  const unsigned sampleBytes = header.cupsBitsPerColor / 8;
  // In these spaces a high value is light, so full ink is stored as 0: the first RGB band becomes
  // 0, 255, 255, which is cyan.
  const bool additive = header.cupsColorSpace == CUPS_CSPACE_RGB || header.cupsColorSpace == CUPS_CSPACE_SRGB ||
                        header.cupsColorSpace == CUPS_CSPACE_W || header.cupsColorSpace == CUPS_CSPACE_SW;
  for (unsigned x = 0; x < header.cupsWidth; ++x) {
    // Six bands across: each colorant alone, then all of them in a ramp down the page.
    const unsigned band = x * 6 / header.cupsWidth;
    // Of 400 rows the first gives 255 / 400 = 0 and the last 255, so the ramp ends in full ink.
    const auto ramp = static_cast<unsigned>(255 * static_cast<uint64_t>(y + 1) / header.cupsHeight);
    for (unsigned c = 0; c < colours; ++c) {
      // RGB uses bands 0 to 2 for single colorants and 3 to 5 for the ramp; CMYK uses 0 to 3 and 4
      // to 5.
      unsigned ink = band < colours ? (band == c ? 255u : 0u) : ramp;
      if (colours == 1) ink = ramp;
      const unsigned value8 = additive ? 255 - ink : ink;
      uint8_t* sample = row + (static_cast<size_t>(x) * colours + c) * sampleBytes;
      if (sampleBytes == 1) {
        sample[0] = static_cast<uint8_t>(value8);
      } else {
        // 257 spreads 8 bits over the full 16: 255 becomes 65535 and 0 stays 0.
        const auto value16 = static_cast<uint16_t>(value8 * 257);
        std::memcpy(sample, &value16, 2);
      }
    }
  }
}

}  // namespace inkweave::cups_test

#endif  // INKWEAVE_FILTER_PATH
