/*
 * Turns the mode tables into plain text for the user: one line about a mode, the option lines that
 * work for a media code, and the full report. The grid of modes asks modeOf for each cell, while
 * resolutions and line lengths are found the other way round, by running the settings through
 * printFacts and keeping those that give the mode. No state is kept between calls. Columns line up
 * only because headings and rows are padded to the same widths, so the two must change together.
 */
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
  // Appended directly after the quality name's closing bracket, so a non-empty text brings its own
  // leading space.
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

// Text as wide as the cell or wider is returned whole, never cut, and pushes the rest of its row
// to the right. The size test also keeps the unsigned subtraction from wrapping.
std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "a, b and c".
std::string joinList(const std::vector<std::string>& items) {
  std::string text;
  // The first item is tested before the last, so a single item gets no separator; two give "a and
  // b", and an empty list gives an empty text.
  for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

// The mode of a media index and quality index for one kind of job; black-only
// jobs on media that do not honour it have no entry of their own.
int32_t modeOf(int32_t mediaIndex, int32_t qualityIndex, const JobKind& kind) {
  // selectPrintMode would answer such a request with the colour mode, and the black-only columns
  // would then repeat the colour ones.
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
  // A vector rather than a set, so the texts stay in the order the tables first yield them. It
  // stays empty, and so does the result, when no combination selects the mode.
  std::vector<std::string> seen;
  for (const MediaCode& media : kMediaCodes) {
    for (const int16_t quality : kQualityCodes) {
      // The two low bits of the counter are the request's two flags: 0 sets neither, 1 the first,
      // 2 the second and 3 both.
      for (int32_t kind = 0; kind < 4; ++kind) {
        const JobRequest request{media.code, quality, 3, (kind & 1) != 0, (kind & 2) != 0};
        const std::optional<PrintFacts> facts = printFacts(request);
        if (!facts || facts->mode != mode) continue;
        std::string text = std::to_string(facts->dpiX) + " x " + std::to_string(facts->dpiY);
        if (withLines) text += " (" + std::to_string(facts->maxLinePixels) + ")";
        // Many combinations share one geometry, so only distinct texts are kept. With withLines
        // the length is part of the text, and one resolution with two line lengths is listed
        // twice.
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
  // An unknown media code gives an empty text, the same answer as a known code without any print
  // mode.
  if (!mediaIndex) return text;
  for (const JobKind& kind : kJobKinds) {
    for (int32_t q = 0; q < 5; ++q) {
      const int32_t mode = modeOf(*mediaIndex, q, kind);
      if (mode == kNoPrintMode) continue;
      // One index reads both the codes and the names, so the two tables must keep the same order.
      const auto index = static_cast<size_t>(q);
      text += "  --media " + std::to_string(mediaCode) + " --quality " + std::to_string(kQualityCodes[index]) + " (" +
              kQualityNames[index] + ")" + kind.flags + ": print mode " + std::to_string(mode) + "\n";
    }
  }
  return text;
}

std::string modesReport() {
  std::vector<std::string> qualities;
  for (size_t q = 0; q < 5; ++q) qualities.push_back(std::to_string(kQualityCodes[q]) + " " + kQualityNames[q]);
  std::string text =
      "Print mode of each media code (rows) for each kind of job and quality code\n"
      "(columns); - has none. --quality takes the code or its name; from the fastest\n"
      "to the finest: " +
      joinList(qualities) + ".\n\n";
  // Columns: media code, media index, black-only honoured, then the modes of
  // each kind of job by quality code.
  std::string header1 = padLeft("media", 5) + padLeft("media", 6) + padLeft("black", 6);
  std::string header2 = padLeft("code", 5) + padLeft("index", 6) + padLeft("only", 6);
  // Each kind of job takes 21 characters in every row: here 3 spaces and a title padded to 18,
  // below one space and five cells of 4. A title longer than 18 would shift the headings after it.
  for (const JobKind& kind : kJobKinds) {
    header1 += "   ";  // over the numbers, which stand right in their cells
    header1 += padRight(kind.title, 18);
    header2 += ' ';
    for (const int16_t quality : kQualityCodes) header2 += padLeft(std::to_string(quality), 4);
  }
  while (header1.back() == ' ') header1.pop_back();
  text += header1 + "\n" + header2 + "\n";
  for (const MediaCode& media : kMediaCodes) {
    std::string line = padLeft(std::to_string(media.code), 5) + padLeft(std::to_string(media.index), 6) +
                       padLeft(blackOnlyMedia(media.index) ? "yes" : "no", 6);
    for (const JobKind& kind : kJobKinds) {
      line += ' ';
      for (int32_t q = 0; q < 5; ++q) {
        const int32_t mode = modeOf(media.index, q, kind);
        line += padLeft(mode == kNoPrintMode ? "-" : std::to_string(mode), 4);
      }
    }
    text += line + "\n";
  }

  // What the library does with the media codes: the media index each
  // selects, which decides the modes, and black-only printing.
  std::vector<std::string> blackIndexes, blackCodes, alike;
  // Groups the codes by media index, in ascending order. A code whose index lies above 12 would be
  // missing from these lists, so the bound has to follow the table.
  for (int32_t index = 0; index <= 12; ++index) {
    std::vector<std::string> codes;
    for (const MediaCode& media : kMediaCodes)
      if (media.index == index) codes.push_back(std::to_string(media.code));
    if (codes.empty()) continue;
    if (blackOnlyMedia(index)) blackIndexes.push_back(std::to_string(index));
    // Codes 15, 22 and 24 sharing index 4, for example, become "15, 22 and 24 (media index 4)".
    if (codes.size() > 1) alike.push_back(joinList(codes) + " (media index " + std::to_string(index) + ")");
  }
  for (const MediaCode& media : kMediaCodes)
    if (blackOnlyMedia(media.index)) blackCodes.push_back(std::to_string(media.code));
  text += "\nBlack-only printing is honoured on media indexes " + joinList(blackIndexes) + ", that is media\ncodes " +
          joinList(blackCodes) + ", and never on borderless pages.\n";
  if (!alike.empty()) text += "Media codes of one media index print alike: " + joinList(alike) + ".\n";
  text +=
      "\n"
      "mode  planes (plane:bits)   passes  levels per plane  host dpi (longest line)\n";
  for (int32_t mode = 0; mode < 16; ++mode) {
    // modeFacts has no entry for 14, so it must not be asked for one.
    if (mode == 14) continue;
    const ModeFacts& facts = modeFacts(mode);
    char line[200];
    // The widths are minimums: a plane list over 20 characters moves the columns after it. The
    // columns before the geometry take 54 characters at least, which leaves at most 144 for it, as
    // the newline and the closing null also need room.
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
