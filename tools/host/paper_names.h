// The names of the papers the host library knows, as drivers offer them: the
// standard size name of CUPS's table of sizes where one fits the paper, else a
// neutral name of its size in millimetres. The PPD names the page sizes of the
// CUPS driver, the PWG names the media of the printer application.
#pragma once

#include <string>
#include <vector>

#include "paper_sizes.h"

namespace inkweave::host {

struct PaperName {
  const PaperSize* paper;
  // The PPD's name: the standard one (a turned paper's with "Rotated"), or
  // the size such as "89.03x254mm".
  std::string ppd;
  // The PWG self-describing name of an upright paper (width up to length):
  // the standard one such as "iso_a4_210x297mm", or "om_89x254mm_89.03x254mm".
  // Empty for a paper that lies the other way: its upright twin's name
  // covers the size.
  std::string pwg;
  bool standard;  // the names are the standard ones
};

// Every paper of kPaperSizes in its order. Where two papers fit the same
// standard size, the nearer one keeps its name and the other takes the
// neutral one.
std::vector<PaperName> paperNames();

// A number with at most two decimals and no trailing zeros: "595.32", "612".
std::string decimalText(double value);

// The size of a paper in points, from its rectangle.
double paperWidthPoints(const PaperSize& paper);
double paperLengthPoints(const PaperSize& paper);

}  // namespace inkweave::host
