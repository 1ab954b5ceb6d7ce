// What a printer stream a driver wrote holds, from the project's stream
// decoder and the command-line tool's listing: whether it is whole, its pages,
// the print mode of each page, and the planes of a mode that got no dot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inkweave::test {

struct StreamFacts {
  bool valid = false;  // decoded without fault, and framed as a whole job
  std::string fault;   // why not
  int64_t pages = 0;
  std::vector<int32_t> printModes;         // "print_mode" of every mode command, from inkweave inspect --json
  std::vector<int32_t> planesWithoutDots;  // planes the mode prints that got no dot
};

// Needs the decoder and the inkweave tool (INKWEAVE_CLI_PATH).
StreamFacts inspectStream(const std::string& path, int32_t expectedMode);

}  // namespace inkweave::test
