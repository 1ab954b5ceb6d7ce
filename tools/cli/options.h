// The command line: which command runs and its options, checked and turned
// into settings before any file is touched.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "inks.h"

namespace inkweave::cli {

// How the image is sized on the page.
enum class Fit : uint8_t {
  Paper,  // as large as the paper area allows, centred
  None,   // one image pixel per host pixel, at the top left
  Box,    // as large as a box of host pixels allows, centred
};

struct PrintOptions {
  std::string image;  // empty with --sample
  bool sample = false;
  std::string output;  // "-" is standard output
  int16_t mediaCode = 0;
  int16_t qualityCode = 10;
  int16_t paperSize = 3;  // A4
  bool borderless = false;
  bool blackOnly = false;
  InkOrder inks = kDefaultInks;
  Fit fit = Fit::Paper;
  int32_t boxWidth = 0;  // host pixels, with Fit::Box
  int32_t boxHeight = 0;
  bool quiet = false;
};

struct InspectOptions {
  std::string stream;
  bool json = false;
  std::string preview;  // PNG path, empty for none
  int32_t previewWidth = 1000;
  InkOrder inks = kDefaultInks;
};

struct ModesOptions {};

struct HelpRequest {
  std::string text;
};

using Command = std::variant<PrintOptions, InspectOptions, ModesOptions, HelpRequest>;

// Parses argv after the program name; throws CliError(Usage) on any fault.
Command parseCommandLine(std::span<const std::string_view> args);

std::string generalUsage();

}  // namespace inkweave::cli
