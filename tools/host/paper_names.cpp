/*
 * Turns the fixed table of paper rectangles into driver-facing names. Each rectangle goes from
 * pixels to points to hundredths of a millimetre and is looked up in CUPS's size table, upright
 * first and then turned. A second pass settles clashes, which needs every candidate's distance
 * first, and fills in millimetre names for papers left without a standard one.
 */
#include "paper_names.h"

#include <cups/cups.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "mode_facts.h"

namespace inkweave::host {
namespace {

// Points from 600-dpi pixels, which are a whole number of hundredths.
double pointsOf(int32_t pixels) { return pixels * 72.0 / kPrinterDpi; }

std::string neutralSize(double width, double length) {
  return decimalText(width * 25.4 / 72) + "x" + decimalText(length * 25.4 / 72) + "mm";
}

struct Candidate {
  PaperName name;
  int32_t distance;  // from the standard size, hundredths of a millimetre, both sides added
};

// The standard size that fits the paper either way round, or the neutral names.
Candidate standardName(const PaperSize& paper) {
  const double width = paperWidthPoints(paper);
  const double length = paperLengthPoints(paper);
  const int32_t w = PWG_FROM_POINTS(width);
  const int32_t l = PWG_FROM_POINTS(length);
  for (const bool turned : {false, true}) {
    const pwg_media_t* media = turned ? pwgMediaForSize(l, w) : pwgMediaForSize(w, l);
    // CUPS makes up a "custom_" entry for a size it doesn't know, so a non-null result alone is no
    // match.
    if (media == nullptr || media->ppd == nullptr || std::string_view(media->pwg).starts_with("custom_")) continue;
    const int32_t distance = turned ? std::abs(media->width - l) + std::abs(media->length - w)
                                    : std::abs(media->width - w) + std::abs(media->length - l);
    return {{&paper, std::string(media->ppd) + (turned ? "Rotated" : ""), turned ? "" : media->pwg, true}, distance};
  }
  // The empty names are placeholders that paperNames replaces because standard is false; the
  // distance is then ignored.
  return {{&paper, "", "", false}, 0};
}

// The PWG name's own part takes no point: the size in whole millimetres.
void useNeutralNames(PaperName& name) {
  const double width = paperWidthPoints(*name.paper);
  const double length = paperLengthPoints(*name.paper);
  const std::string size = neutralSize(width, length);
  const std::string wholeSize =
      std::to_string(std::lround(width * 25.4 / 72)) + "x" + std::to_string(std::lround(length * 25.4 / 72)) + "mm";
  name.ppd = size;
  // For 3000 x 4205 pixels this gives "om_127x178mm_127x178.01mm".
  name.pwg = width <= length ? "om_" + wholeSize + "_" + size : "";
  name.standard = false;
}

}  // namespace

// The two fixed decimals guarantee a point, which stops the stripping of zeros: "100.00" becomes
// "100", not "1".
std::string decimalText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// Without bleed: A4's columns 47 to 5008 give 4961 pixels, or 595.32 points.
double paperWidthPoints(const PaperSize& paper) { return pointsOf(paperArea(paper.code, false).width); }
double paperLengthPoints(const PaperSize& paper) { return pointsOf(paperArea(paper.code, false).height); }

std::vector<PaperName> paperNames() {
  std::vector<Candidate> candidates;
  for (const PaperSize& paper : kPaperSizes) candidates.push_back(standardName(paper));
  std::vector<PaperName> names;
  for (size_t i = 0; i < candidates.size(); ++i) {
    PaperName name = candidates[i].name;
    for (size_t j = 0; j < candidates.size() && name.standard; ++j) {
      const bool nearer = candidates[j].distance < candidates[i].distance ||
                          (candidates[j].distance == candidates[i].distance && j < i);
      // Compares against the candidates, not the names already settled, so a paper that lost its
      // name still counts and the order of the loop doesn't matter. On equal distances the earlier
      // paper wins.
      if (j != i && candidates[j].name.standard && candidates[j].name.ppd == name.ppd && nearer) name.standard = false;
    }
    if (!name.standard) useNeutralNames(name);
    names.push_back(name);
  }
  return names;
}

}  // namespace inkweave::host
