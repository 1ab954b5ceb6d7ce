// Human-readable tables of the print modes: which settings select which mode
// (inkweave modes, and the message for a combination without one).
#pragma once

#include <cstdint>
#include <string>

namespace inkweave::cli {

// The whole table: each media code with its media index and whether it
// honours black-only printing, by quality code for colour, black-only and
// borderless jobs, with the quality names; then the media codes that share an
// index, what each mode prints and the paper names.
std::string modesReport();

// The settings with a print mode on one media code, one per line, the
// quality codes with their names.
std::string combinationsFor(int16_t mediaCode);

// One line about a mode: planes and bits, passes, host resolution.
std::string describeMode(int32_t mode);

}  // namespace inkweave::cli
