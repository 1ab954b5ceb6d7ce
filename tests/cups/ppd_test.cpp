// The generated PPD, read by CUPS's own code: cupstestppd passes it, its
// constraints forbid exactly the combinations without a print mode, and the
// page header its options make for every other combination gives the filter
// that combination's settings at its mode's resolution.
#ifdef INKWEAVE_FILTER_PATH

// The PPD interface is deprecated in CUPS, but it is what drivers are
// described by, and what cupsfilter and the scheduler read.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cups/cups_harness.h"
#include "host_error.h"
#include "mode_facts.h"
#include "page_settings.h"
#include "paper_sizes.h"
#include "placement.h"

namespace inkweave::cups_test {
namespace {

using PpdFile = std::unique_ptr<ppd_file_t, decltype(&ppdClose)>;

PpdFile openPpd() {
  PpdFile ppd(ppdOpenFile(INKWEAVE_PPD_PATH), &ppdClose);
  if (!ppd) ADD_FAILURE() << "cannot read " << INKWEAVE_PPD_PATH << ": " << ppdErrorString(ppdLastError(nullptr));
  return ppd;
}

// One choice of an option and the part of a request it stands for.
struct Pick {
  std::string choice;
  host::JobRequest part;
};

// The choices of the four options, told apart by what they mean to the host
// library: media codes and quality names by their names, page sizes by
// their dimensions.
struct Choices {
  std::vector<Pick> media, quality, pages, colour;
};

Choices choicesOf(ppd_file_t* ppd) {
  Choices choices;
  const auto each = [&](const char* keyword, auto add) {
    ppd_option_t* option = ppdFindOption(ppd, keyword);
    EXPECT_NE(option, nullptr) << keyword;
    if (option == nullptr) return;
    for (int i = 0; i < option->num_choices; ++i) add(std::string(option->choices[i].choice));
  };
  each("MediaType", [&](const std::string& name) {
    ASSERT_EQ(name.rfind("Media", 0), 0u) << name;
    host::JobRequest part;
    part.mediaCode = static_cast<int16_t>(std::stoi(name.substr(5)));
    choices.media.push_back({name, part});
  });
  each("PrintQuality", [&](const std::string& name) {
    const std::optional<int16_t> code = host::qualityCodeFor(name);
    ASSERT_TRUE(code.has_value()) << name;
    host::JobRequest part;
    part.qualityCode = *code;
    choices.quality.push_back({name, part});
  });
  each("PageSize", [&](const std::string& name) {
    const ppd_size_t* size = ppdPageSize(ppd, name.c_str());
    ASSERT_NE(size, nullptr) << name;
    host::JobRequest part;
    part.paperSize = 0;
    for (const host::PaperSize& paper : host::kPaperSizes) {
      const host::Area area = host::paperArea(paper.code, false);
      if (std::fabs(area.width * 0.12 - size->width) < 0.01 && std::fabs(area.height * 0.12 - size->length) < 0.01) {
        part.paperSize = paper.code;
      }
    }
    EXPECT_NE(part.paperSize, 0) << name << " measures no paper of the host library";
    part.borderless = name.ends_with(".Fullbleed");
    choices.pages.push_back({name, part});
  });
  each("ColorModel", [&](const std::string& name) {
    host::JobRequest part;
    part.blackOnly = name == "Gray";
    EXPECT_TRUE(name == "Gray" || name == "RGB") << name;
    choices.colour.push_back({name, part});
  });
  return choices;
}

// Every combination of the four options, with its request.
struct Combination {
  const Pick* picks[4];
  host::JobRequest request;
  std::string text() const {
    std::string out;
    for (const Pick* pick : picks) out += (out.empty() ? "" : " ") + pick->choice;
    return out;
  }
};

std::vector<Combination> combinationsOf(const Choices& c) {
  std::vector<Combination> all;
  for (const Pick& m : c.media)
    for (const Pick& q : c.quality)
      for (const Pick& p : c.pages)
        for (const Pick& k : c.colour) {
          const host::JobRequest request{m.part.mediaCode, q.part.qualityCode, p.part.paperSize, p.part.borderless,
                                         k.part.blackOnly};
          all.push_back({{&m, &q, &p, &k}, request});
        }
  return all;
}

// The facts of a request that prints as asked: black only honoured when asked.
std::optional<host::PrintFacts> printsAsAsked(const host::JobRequest& request) {
  std::optional<host::PrintFacts> facts = host::printFacts(request);
  if (facts && request.blackOnly && !facts->blackOnly) return std::nullopt;
  return facts;
}

void mark(ppd_file_t* ppd, const Combination& combination) {
  ppdMarkDefaults(ppd);
  const char* keywords[4] = {"MediaType", "PrintQuality", "PageSize", "ColorModel"};
  for (size_t i = 0; i < 4; ++i) ppdMarkOption(ppd, keywords[i], combination.picks[i]->choice.c_str());
}

TEST(Ppd, CupstestppdPassesIt) {
  const std::string tool = findProgram("cupstestppd");
  if (tool.empty()) GTEST_SKIP() << "cupstestppd is not installed (package cups-client)";
  Scratch scratch;
  RunOptions options;
  options.environment = {"CUPS_SERVERBIN=" + makeServerBin(scratch.path())};
  const RunResult run = runProgram({tool, "-W", "all", INKWEAVE_PPD_PATH}, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(": PASS"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
  // The warnings that cannot be helped: the landscape A4 and Letter sheets
  // are wider than the longest line, so their borderless sizes keep a right
  // margin; and two papers measure 5 x 7 in, of which only one can take the
  // name.
  // Each as the size warned about and the name cupstestppd would give it.
  const std::set<std::pair<std::string, std::string>> expected = {
      {"A4Rotated.Fullbleed", "A4Rotated"},
      {"LetterRotated.Fullbleed", "LetterRotated"},
      {"127x178.01mm", "5x7"},
      {"127x178.01mm.Fullbleed", "5x7.Fullbleed"},
  };
  const std::regex sizeWarning("WARN +Size \"([^\"]+)\" should be the [A-Za-z]+ standard name \"([^\"]+)\"\\.");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WARN") == std::string::npos) continue;
    std::smatch size;
    const bool known = std::regex_search(line, size, sizeWarning) && expected.count({size[1], size[2]}) == 1;
    EXPECT_TRUE(known) << "a new warning: " << line;
  }
}

TEST(Ppd, ConstraintsForbidExactlyTheCombinationsWithoutAPrintMode) {
  const PpdFile ppd = openPpd();
  ASSERT_TRUE(ppd);
  const Choices choices = choicesOf(ppd.get());
  EXPECT_EQ(choices.media.size(), std::size(host::kMediaCodes));
  EXPECT_EQ(choices.quality.size(), 5u);
  EXPECT_EQ(choices.pages.size(), 2 * std::size(host::kPaperSizes));
  EXPECT_EQ(choices.colour.size(), 2u);
  int32_t printing = 0;
  int32_t wrong = 0;
  for (const Combination& combination : combinationsOf(choices)) {
    mark(ppd.get(), combination);
    const bool conflicts = ppdConflicts(ppd.get()) > 0;
    const bool prints = printsAsAsked(combination.request).has_value();
    printing += prints ? 1 : 0;
    if (conflicts == prints && ++wrong <= 10) {
      ADD_FAILURE() << combination.text() << (prints ? " prints but conflicts" : " has no print mode but is allowed");
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(printing, 0);
  // The defaults print.
  ppdMarkDefaults(ppd.get());
  EXPECT_EQ(ppdConflicts(ppd.get()), 0);
}

TEST(Ppd, EveryCombinationThatPrintsGivesTheFilterItsSettings) {
  const PpdFile ppd = openPpd();
  ASSERT_TRUE(ppd);
  int32_t checked = 0;
  const Choices choices = choicesOf(ppd.get());
  for (const Combination& combination : combinationsOf(choices)) {
    const std::optional<host::PrintFacts> facts = printsAsAsked(combination.request);
    if (!facts) continue;
    SCOPED_TRACE(combination.text());
    mark(ppd.get(), combination);
    cups_page_header2_t header;
    ASSERT_EQ(cupsRasterInterpretPPD(&header, ppd.get(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(header.HWResolution[0], static_cast<unsigned>(facts->dpiX));
    EXPECT_EQ(header.HWResolution[1], static_cast<unsigned>(facts->dpiY));
    try {
      const cups::RasterPage page = cups::readPageHeader(header);
      EXPECT_EQ(page.request.mediaCode, combination.request.mediaCode);
      EXPECT_EQ(page.request.qualityCode, combination.request.qualityCode);
      EXPECT_EQ(page.request.paperSize, combination.request.paperSize);
      EXPECT_EQ(page.request.borderless, combination.request.borderless);
      EXPECT_EQ(page.request.blackOnly, combination.request.blackOnly);
      EXPECT_EQ(page.facts.mode, facts->mode);
      // A page with borders leaves its margins out of the raster: its first
      // pixel lies one bleed inside the paper's corner.
      const host::PaperSize* paper = host::paperByCode(combination.request.paperSize);
      const int32_t margin = combination.request.borderless ? 0 : paper->left;
      EXPECT_NEAR(page.left, margin * facts->dpiX / double{host::kPrinterDpi}, 0.5);
      EXPECT_NEAR(page.top, margin * facts->dpiY / double{host::kPrinterDpi}, 0.5);
    } catch (const host::HostError& error) {
      ADD_FAILURE() << error.what();
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// The filter's placement: a page with borders keeps its pixels where they
// lie on the paper, and a borderless page of the paper's size covers the
// paper and its bleed exactly.
TEST(Ppd, PagesLandOnThePaperAndBorderlessOnesCoverTheBleed) {
  for (const host::PaperSize& paper : host::kPaperSizes) {
    for (const bool borderless : {false, true}) {
      SCOPED_TRACE(std::string(paper.name) + (borderless ? " borderless" : ""));
      const host::JobRequest request{0, 10, paper.code, borderless, false};
      const host::PrintFacts facts = *host::printFacts(request);
      const host::Area size = host::paperArea(paper.code, false);
      const host::PrintableArea area = host::printableArea(facts, paper.code, borderless);
      const host::Placement place = host::placeRaster(request, facts, size.width - 94, size.height - 94, 47, 47);
      if (!borderless) {
        EXPECT_EQ(place.left, 47);
        EXPECT_EQ(place.top, 47);
        EXPECT_EQ(place.width, size.width - 94);
        continue;
      }
      const host::Placement whole = host::placeRaster(request, facts, size.width, size.height);
      EXPECT_EQ(whole.left, 0);
      EXPECT_EQ(whole.top, 0);
      EXPECT_EQ(whole.width, area.paperWidth);
      EXPECT_EQ(whole.height, area.paperHeight);
      EXPECT_EQ(whole.visibleWidth, area.width);  // cut only by the longest line
    }
  }
}

}  // namespace
}  // namespace inkweave::cups_test

#endif  // INKWEAVE_FILTER_PATH
