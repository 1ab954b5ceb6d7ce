#include "modes_listing.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "mode_facts.h"
#include "paper_sizes.h"

namespace inkweave::cli {
namespace {

using namespace host;

struct JobKind {
  const char* title;
  const char* flags;
  bool blackOnly;
  bool borderless;
};
// Columns: heading, the options that ask for it, black-only, borderless.
constexpr JobKind kJobKinds[3] = {
    {"colour", "", false, false},
    {"black-only (-k)", " --black-only", true, false},
    {"borderless (-b)", " --borderless", false, true},
};

std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The mode of a media index and quality index for one kind of job; black-only
// jobs on media that do not honour it have no entry of their own.
int32_t modeOf(int32_t mediaIndex, int32_t qualityIndex, const JobKind& kind) {
  if (kind.blackOnly && !blackOnlyMedia(mediaIndex)) return kNoPrintMode;
  return selectPrintMode(mediaIndex, qualityIndex, kind.borderless, kind.blackOnly);
}

// Levels printed per plane, such as "3 3 2 2".
std::string levelCounts(const ModeFacts& facts) {
  std::string text;
  for (size_t p = 0; p < facts.levels.size(); ++p) {
    if (facts.levels[p] == nullptr) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(facts.levels[p]->count);
  }
  return text;
}

// The printed planes with their bits per pixel, such as "0:2 1:2 2:2 3:1".
std::string planeList(const ModeFacts& facts) {
  std::string text;
  for (size_t p = 0; p < facts.planeBits.size(); ++p) {
    if (facts.planeBits[p] == 0) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(p);
    text += ':';
    text += std::to_string(facts.planeBits[p]);
  }
  return text;
}

// The host resolutions and longest lines a mode prints with, over every
// combination of settings that selects it, such as "300 x 300 or 600 x 600".
std::string geometryOf(int32_t mode, bool withLines = false) {
  std::vector<std::string> seen;
  for (const MediaCode& media : kMediaCodes) {
    for (const int16_t quality : kQualityCodes) {
      for (int32_t kind = 0; kind < 4; ++kind) {
        const JobRequest request{media.code, quality, 3, (kind & 1) != 0, (kind & 2) != 0};
        const std::optional<PrintFacts> facts = printFacts(request);
        if (!facts || facts->mode != mode) continue;
        std::string text = std::to_string(facts->dpiX) + " x " + std::to_string(facts->dpiY);
        if (withLines) text += " (" + std::to_string(facts->maxLinePixels) + ")";
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
      }
    }
  }
  std::string joined;
  for (const std::string& text : seen) joined += (joined.empty() ? "" : " or ") + text;
  return joined;
}

}  // namespace

std::string describeMode(int32_t mode) {
  const ModeFacts& facts = modeFacts(mode);
  return "print mode " + std::to_string(mode) + ": planes " + planeList(facts) + " (plane:bits), " +
         std::to_string(facts.passCount) + (facts.passCount == 1 ? " pass" : " passes") + ", " +
         geometryOf(mode) + " host dpi";
}

std::string combinationsFor(int16_t mediaCode) {
  const std::optional<int32_t> mediaIndex = mediaIndexFor(mediaCode);
  std::string text;
  if (!mediaIndex) return text;
  for (const JobKind& kind : kJobKinds) {
    for (int32_t q = 0; q < 5; ++q) {
      const int32_t mode = modeOf(*mediaIndex, q, kind);
      if (mode == kNoPrintMode) continue;
      text += "  --media " + std::to_string(mediaCode) + " --quality " + std::to_string(kQualityCodes[q]) +
              kind.flags + ": print mode " + std::to_string(mode) + "\n";
    }
  }
  return text;
}

std::string modesReport() {
  std::string text =
      "Print mode of each media code (rows) and quality code (columns); - has none.\n"
      "Quality codes run from 20 (fastest) to 0 (finest).\n\n";
  std::string header1 = padRight("", 13);
  std::string header2 = padRight("media index", 13);
  for (const JobKind& kind : kJobKinds) {
    header1 += "  " + padRight(kind.title, 20);
    std::string codes;
    for (int32_t q = 0; q < 5; ++q) codes += padLeft(std::to_string(kQualityCodes[q]), 4);
    header2 += "  " + padRight(codes, 20);
  }
  text += header1 + "\n" + header2 + "\n";
  for (const MediaCode& media : kMediaCodes) {
    std::string line = padLeft(std::to_string(media.code), 5) + padLeft(std::to_string(media.index), 6) + "  ";
    for (const JobKind& kind : kJobKinds) {
      std::string cells;
      for (int32_t q = 0; q < 5; ++q) {
        const int32_t mode = modeOf(media.index, q, kind);
        cells += padLeft(mode == kNoPrintMode ? "-" : std::to_string(mode), 4);
      }
      line += "  " + padRight(cells, 20);
    }
    text += line + "\n";
  }
  text +=
      "\nBlack-only printing is honoured on media codes 0, 7, 8 and 16 and not on\n"
      "borderless pages.\n\n"
      "mode  planes (plane:bits)   passes  levels per plane  host dpi (longest line)\n";
  for (int32_t mode = 0; mode < 16; ++mode) {
    if (mode == 14) continue;
    const ModeFacts& facts = modeFacts(mode);
    char line[200];
    std::snprintf(line, sizeof line, "%4d  %-20s  %6d  %-16s  %s\n", mode, planeList(facts).c_str(), facts.passCount,
                  levelCounts(facts).c_str(), geometryOf(mode, true).c_str());
    text += line;
  }
  text +=
      "\nPlanes 0 to 2 and 4 to 6 print cyan, magenta and yellow (--inks reorders\n"
      "them), plane 3 black. A level count of 3 means pixel values 0, 1 and 2 print;\n"
      "higher values never do.\n\n"
      "Paper names for --paper (other paper size codes are taken as numbers):\n";
  for (const PaperSize& paper : kPaperSizes) {
    text += "  " + padRight(paper.name, 18) + padLeft(std::to_string(paper.code), 3) + "  " + paper.description + "\n";
  }
  return text;
}

}  // namespace inkweave::cli
