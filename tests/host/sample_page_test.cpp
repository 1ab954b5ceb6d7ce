// The sample page's star: the columns its rows mark black, worked out a run
// between boundaries at a time, are those whose spoke, worked out column by
// column from the angle of the column's centre, is even; for the star as
// the page places it at the pages' sizes, and for centres and rows where a
// column's centre lies on a boundary or the row passes the centre itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sample_page.h"

namespace inkweave {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Column x's spoke worked out alone, as the page always has.
bool blackAlone(double centreX, double dy, int32_t x) {
  const double angle = std::atan2(dy, x + 0.5 - centreX);
  return static_cast<int64_t>(std::floor((angle + kPi) / (2.0 * kPi) * 96.0)) % 2 == 0;
}

// The columns from to to - 1 of a row that starRow marks, one byte each;
// columns it passes twice or out of the range are counted as faults.
std::vector<uint8_t> marked(double centreX, double dy, int32_t from, int32_t to, int32_t& faults) {
  std::vector<uint8_t> black(static_cast<size_t>(std::max(to - from, 0)), 0);
  int32_t last = from - 1;
  host::starRow(centreX, dy, from, to, [&](int32_t x) {
    if (x <= last || x >= to) {
      ++faults;
      return;
    }
    last = x;
    black[static_cast<size_t>(x - from)] = 1;
  });
  return black;
}

// Every row of a star, compared column by column; the number of columns
// that differ, and of rows with any black column.
struct Comparison {
  int64_t differing = 0;
  int32_t faults = 0;
  int32_t blackRows = 0;
};
void compareRow(double centreX, double dy, int32_t from, int32_t to, Comparison& result) {
  const std::vector<uint8_t> black = marked(centreX, dy, from, to, result.faults);
  bool any = false;
  for (int32_t x = from; x < to; ++x) {
    const bool alone = blackAlone(centreX, dy, x);
    any = any || alone;
    if ((black[static_cast<size_t>(x - from)] != 0) != alone) ++result.differing;
  }
  if (any) ++result.blackRows;
}

TEST(SamplePage, TheStarsColumnsAreThoseWorkedOutOneByOne) {
  // The star as the page draws it: centred at 0.76 of the width and halfway
  // down the lines' part (0.58 to 0.77 of the height).
  struct Page {
    int32_t width;
    int32_t height;
  };
  const Page pages[] = {{2976, 4209}, {5952, 8418}, {11520, 16000}, {641, 900}, {7, 23}, {3001, 4001}};
  for (const Page& page : pages) {
    SCOPED_TRACE(std::to_string(page.width) + " x " + std::to_string(page.height));
    const double centreX = 0.76 * page.width;
    const double centreY = (0.58 + 0.77) / 2.0 * page.height;
    const double radius = std::min(0.09 * page.height, 0.17 * page.width);
    Comparison result;
    int32_t rows = 0;
    for (int32_t y = 0; y < page.height; ++y) {
      const double dy = y + 0.5 - centreY;
      if (std::abs(dy) >= radius) continue;
      const double half = std::sqrt(radius * radius - dy * dy);
      const auto from = static_cast<int32_t>(std::max(0.0, centreX - half));
      const auto to = static_cast<int32_t>(std::min(static_cast<double>(page.width), centreX + half));
      compareRow(centreX, dy, from, to, result);
      ++rows;
    }
    EXPECT_EQ(result.differing, 0);
    EXPECT_EQ(result.faults, 0);
    EXPECT_GT(rows, 0);
    EXPECT_GT(result.blackRows, 0);
  }
}

TEST(SamplePage, StarRowsThroughBoundariesAndTheCentreAreThoseWorkedOutOneByOne) {
  // Centres on a column's centre (x + 0.5), on a column's edge and between;
  // rows through the centre, a hair beside it (where far out the angle is
  // within rounding of 0 or pi), on the diagonals (where a
  // boundary passes a column's centre exactly) and far off.
  const double centres[] = {100.5, 100.0, 1234.25, 0.5, 7.75};
  const double rows[] = {0.0,  -0.0, 1e-300, -1e-300, 1e-13, -1e-13, 3e-14, -3e-14, 1e-9,
                         -1e-9, 0.5, -0.5,   1.0,     -1.0,  37.0,   -37.0, 250.5,  -1999.5};
  int32_t blackRows = 0;
  for (const double centreX : centres) {
    for (const double dy : rows) {
      std::ostringstream trace;
      trace << "centre " << centreX << " dy " << dy;
      SCOPED_TRACE(trace.str());
      Comparison result;
      compareRow(centreX, dy, 0, 2600, result);
      EXPECT_EQ(result.differing, 0);
      EXPECT_EQ(result.faults, 0);
      blackRows += result.blackRows;
    }
  }
  EXPECT_EQ(blackRows, static_cast<int32_t>(std::size(centres) * std::size(rows)));
  // An empty range marks nothing.
  int32_t faults = 0;
  EXPECT_TRUE(marked(100.5, 3.0, 50, 50, faults).empty());
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace inkweave
