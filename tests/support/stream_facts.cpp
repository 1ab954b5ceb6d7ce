// The stream checks exist where the build names the inkweave tool.
#ifdef INKWEAVE_CLI_PATH

#include "support/stream_facts.h"

#include <array>
#include <optional>
#include <regex>

#include "mode_facts.h"
#include "support/runs.h"
#include "stream_decoder.h"
#include "support/programs.h"

namespace inkweave::test {

// Checks in two stages, decoding and then framing. The first fault ends the inspection with valid
// still false and the pages and lists left empty.
StreamFacts inspectStream(const std::string& path, int32_t expectedMode) {
  StreamFacts facts;
  const std::vector<uint8_t> bytes = readFile(path);
  const decoder::Stream stream = decoder::decode(bytes);
  if (!stream.ok()) {
    facts.fault = stream.fault->message;
    return facts;
  }
  if (const std::optional<decoder::Fault> framing = decoder::checkFraming(stream, bytes.size())) {
    facts.fault = framing->message;
    return facts;
  }
  facts.valid = true;
  // Pages are counted by their 'N' commands.
  for (const decoder::Command& command : stream.commands) facts.pages += command.letter == 'N' ? 1 : 0;
  // Drops are assigned to planes by the expected mode's slot layout, not by a mode read from the
  // stream.
  const std::array<int64_t, 7> drops = test::printedDrops(expectedMode, stream);
  const host::ModeFacts& mode = host::modeFacts(expectedMode);
  for (int32_t p = 0; p < host::kPlaneCount; ++p) {
    // Planes with zero bits are not printed in this mode, so their lack of dots is no finding.
    if (mode.planeBits[static_cast<size_t>(p)] != 0 && drops[static_cast<size_t>(p)] == 0)
      facts.planesWithoutDots.push_back(p);
  }
  const RunResult listing = runProgram({INKWEAVE_CLI_PATH, "inspect", path, "--json"});
  const std::regex printMode("\"print_mode\":([0-9]+)");
  // Each match adds one number in listing order: "print_mode":4 adds 4.
  for (auto it = std::sregex_iterator(listing.out.begin(), listing.out.end(), printMode); it != std::sregex_iterator();
       ++it) {
    facts.printModes.push_back(std::stoi((*it)[1]));
  }
  return facts;
}

}  // namespace inkweave::test

#endif  // INKWEAVE_CLI_PATH
