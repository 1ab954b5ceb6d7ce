// The byte format fuzz_round_trip reads, shared with the corpus generator.
//
//   word   the page settings: an index into pageSettings(), modulo its size
//   byte   pages: 1 + byte % 3; bit 7 selects the form-feed call order and one page
//   then bands until the input ends, each:
//     word   lines left out before the band (% 4096)
//     byte   lines in the band: byte + 1
//     word   first pixel of data (% the mode's pixel limit)
//     word   pixels of data after it
//     byte   chance of a blank pixel, in 256ths
//     byte   seed of the band's pixels
//     byte   planes that carry data (bit p: plane p)
//     byte   band flags
//
// Bytes past the end of the input read as 0.
#pragma once

#include <cstdint>
#include <vector>

#include <inkweave/output.h>

#include "interface/context.h"

namespace inkweave::fuzz {

// Band flags.
inline constexpr uint8_t kBandBlankGap = 1;  // the lines left out are sent, without data
inline constexpr uint8_t kBandSkips = 2;     // data outside the band's pixels, covered by left and right skips
inline constexpr uint8_t kBandPageEnd = 4;   // the page ends after the band
inline constexpr uint8_t kBandShortRecord = 8;

struct PageSettings {
  JobSettings settings;
  int32_t mode;
};

// Every combination of the media and quality codes below, black-only and
// borderless, that the library accepts for a page, with the print mode it
// selects, on each of the paper codes below; in a fixed order. The paper
// code never decides whether a page prints, only where its edges are, so
// each combination is tried on paper code 1.
inline const std::vector<PageSettings>& pageSettings() {
  static const std::vector<PageSettings> all = [] {
    constexpr int16_t kMedia[] = {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37, 99};
    constexpr int16_t kQuality[] = {20, 15, 10, 5, 0};
    constexpr int16_t kPaper[] = {1, 3, 4, 8, 13, 14, 20, 21, 46, 50, 51, 52, 55, 56, 58, 59};
    std::vector<PageSettings> found;
    for (const int16_t media : kMedia)
      for (const int16_t quality : kQuality)
        for (int16_t borderless = 0; borderless < 2; ++borderless)
          for (int16_t blackOnly = 0; blackOnly < 2; ++blackOnly) {
            JobSettings s{};
            s.mediaCode = media;
            s.qualityCode = quality;
            s.paperSize = 1;
            s.borderless = borderless;
            s.blackOnly = blackOnly;
            OutputHandle handle = nullptr;
            if (OutputOpen(&handle) != OUTPUT_OPENED) continue;
            if (OutputInitTwo(&handle, &s, OUTPUT_INTERFACE_MODEL) == OUTPUT_OK &&
                OutputInitPart(&handle, &s) == OUTPUT_OK) {
              const int32_t mode = static_cast<const OutputContext*>(handle)->page.printMode;
              for (const int16_t paper : kPaper) {
                s.paperSize = paper;
                found.push_back({s, mode});
              }
            }
            OutputClose(&handle);
          }
    return found;
  }();
  return all;
}

}  // namespace inkweave::fuzz
