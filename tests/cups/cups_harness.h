// What the CUPS driver's tests share: running programs with a time limit,
// scratch folders, hand-made CUPS raster, a ServerBin folder that holds the
// built filter beside the system's filters, and the checks every printer
// stream the driver writes must pass.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mode_facts.h"

namespace inkweave::cups_test {

struct RunResult {
  int status = -1;  // exit status; 128 + n when killed by signal n
  bool timedOut = false;
  std::string out;  // standard output, unless it went to a file
  std::string err;
};

struct RunOptions {
  std::string input;                     // file for standard input; empty: /dev/null
  std::string output;                    // file for standard output; empty: kept in RunResult::out
  std::vector<std::string> environment;  // NAME=VALUE added to the test's own
  double timeoutSeconds = 60;
};

// Runs a program (argv[0] a path, or a name looked up in PATH, /usr/sbin and
// /usr/bin) and waits for it, killing it once the time is up.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program that runs beside the test (a scheduler): started in a process
// group of its own with its output in a log file, and stopped when the
// object goes, whatever the test did meanwhile.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& log);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  bool running();
  // SIGTERM, then SIGKILL after `graceSeconds`; the exit status.
  int stop(double graceSeconds = 10);

 private:
  int pid_ = -1;
  int status_ = -1;
};

// A program of the system by name, or empty when it is not installed.
std::string findProgram(const std::string& name);

// A folder of its own for each test, readable by everyone (the scheduler's
// filters run as another user), removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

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

std::vector<uint8_t> readFile(const std::string& path);

// What a printer stream holds, from the project's stream decoder and the
// command-line tool's listing.
struct StreamFacts {
  bool valid = false;  // decoded without fault, and framed as a whole job
  std::string fault;   // why not
  int64_t pages = 0;
  std::vector<int32_t> printModes;         // "print_mode" of every mode command, from inkweave inspect --json
  std::vector<int32_t> planesWithoutDots;  // planes the mode prints that got no dot
};
StreamFacts inspectStream(const std::string& path, int32_t expectedMode);

}  // namespace inkweave::cups_test
