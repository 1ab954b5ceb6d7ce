// The command line: which command runs and its options, checked and turned
// into settings before any file is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "inks.h"
#include "mode_facts.h"
#include "placement.h"

namespace inkweave::cli {

struct PrintOptions {
  std::vector<std::string> images;  // one page each; "-" is standard input; empty with --sample
  bool sample = false;
  std::string output;  // "-" is standard output
  bool force = false;  // write binary to a terminal all the same
  host::JobRequest job;
  host::InkOrder inks = host::kDefaultInks;
  host::PlacementRequest placement;
  int32_t copies = 1;  // of each page, one after the other
  bool quiet = false;
  bool timings = false;  // say where the time went
  int32_t threads = 0;   // that make the rows; 0: as many as the processors allow
};

struct InspectOptions {
  std::string stream;   // "-" is standard input
  bool json = false;
  std::string preview;  // PNG path, "-" for standard output, empty for none
  int32_t previewWidth = 1000;
  std::optional<host::InkOrder> inks;  // unset: what the stream says, else the default
};

struct ModesOptions {};

// Text the command line asks for instead of a command: --help, --version.
struct HelpRequest {
  std::string text;
};

using Command = std::variant<PrintOptions, InspectOptions, ModesOptions, HelpRequest>;

// Parses argv after the program name; throws CliError(Usage) on any fault.
Command parseCommandLine(std::span<const std::string_view> args);

std::string generalUsage();

}  // namespace inkweave::cli
