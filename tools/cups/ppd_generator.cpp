// ppd_generator: writes the driver's PPD from the host library's tables, so
// that the printer's choices in CUPS are exactly the ones the library prints.
//
//   ppd_generator OUT.ppd VERSION
//
// Every paper the host library knows is a page size, with a borderless
// (.Fullbleed) twin; every media code is a media type and every quality code
// a print quality; black-only printing is the Gray colour model. Each option
// puts its setting into the raster page header (header_fields.h), where the
// filter reads it, and the resolution of each combination is the host
// resolution of its print mode. Combinations without a print mode are
// forbidden by constraints, so that a user cannot choose one. The program
// checks all of this against the tables and fails rather than write a PPD
// that does not hold.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "header_fields.h"
#include "mode_facts.h"
#include "paper_names.h"
#include "paper_sizes.h"
#include "placement.h"

namespace inkweave::cups {
namespace {

using host::JobRequest;
using host::PrintFacts;

struct Resolution {
  int32_t x;
  int32_t y;
  bool operator==(const Resolution&) const = default;
  auto operator<=>(const Resolution&) const = default;
};

// Points from 600-dpi pixels, which are a whole number of hundredths.
double pointsOf(int32_t pixels) { return pixels * 72.0 / host::kPrinterDpi; }

struct PageChoice {
  std::string name;
  std::string text;
  const host::PaperSize* paper;
  bool borderless;
  double width;  // points
  double length;
  double imageable[4];  // left, bottom, right, top
};

// A PPD option and the part of a job each of its choices sets.
struct Choice {
  std::string name;
  std::string text;
  std::string code;
};
struct Option {
  std::string keyword;
  std::string text;
  int32_t order;
  std::string defaultChoice;
  std::vector<Choice> choices;
};

// One full combination of the four options' choices, by choice index.
struct Combination {
  size_t media, quality, page, colour;
};

class PpdModel {
 public:
  PpdModel() {
    for (const host::MediaCode& media : host::kMediaCodes) mediaCodes_.push_back(media.code);
    for (const host::PaperName& named : host::paperNames()) {
      const host::PaperSize& paper = *named.paper;
      const double width = host::paperWidthPoints(paper);
      const double length = host::paperLengthPoints(paper);
      for (const bool borderless : {false, true}) {
        PageChoice page{named.ppd, paper.description, &paper, borderless, width, length, {}};
        if (borderless) {
          page.name += ".Fullbleed";
          page.text += " (borderless)";
        }
        pages_.push_back(page);
      }
    }
    std::set<std::string> unique;
    for (const PageChoice& page : pages_) {
      if (!unique.insert(page.name).second) throw std::runtime_error("two papers are both named " + page.name);
    }
    chooseResolutions();
    for (size_t p = 0; p < pages_.size(); ++p) imageableArea(p);
  }

  // The request of a combination; its facts when it prints as asked.
  JobRequest requestOf(const Combination& c) const {
    return {mediaCodes_[c.media], host::kQualityCodes[c.quality], pages_[c.page].paper->code, pages_[c.page].borderless,
            c.colour == 1};
  }
  std::optional<PrintFacts> printsAsAsked(const Combination& c) const {
    const JobRequest request = requestOf(c);
    std::optional<PrintFacts> facts = host::printFacts(request);
    if (facts && request.blackOnly && !facts->blackOnly) return std::nullopt;
    return facts;
  }

  std::string write(const std::string& version) const {
    std::ostringstream out;
    header(out, version);
    pageSizes(out);
    for (const Option& option : options()) writeOption(out, option);
    constraints(out);
    out << "*% End of the inkweave PPD\n";
    return out.str();
  }

 private:
  // Every combination, in a fixed order.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (size_t m = 0; m < mediaCodes_.size(); ++m)
      for (size_t q = 0; q < 5; ++q)
        for (size_t p = 0; p < pages_.size(); ++p)
          for (size_t k = 0; k < 2; ++k) visit(Combination{m, q, p, k});
  }

  // The resolution travels in the print quality's code where the quality
  // alone decides it, and else in the media type's: the media's code runs
  // first, so that a quality that names a resolution overrides it. Checked
  // for every combination that prints.
  void chooseResolutions() {
    std::vector<std::set<Resolution>> byQuality(5);
    forEach([&](const Combination& c) {
      if (const auto facts = printsAsAsked(c)) byQuality[c.quality].insert({facts->dpiX, facts->dpiY});
    });
    for (size_t q = 0; q < 5; ++q) {
      if (byQuality[q].size() == 1) qualityResolution_[q] = *byQuality[q].begin();
    }
    forEach([&](const Combination& c) {
      const auto facts = printsAsAsked(c);
      if (!facts || qualityResolution_.count(c.quality) != 0) return;
      const Resolution wanted{facts->dpiX, facts->dpiY};
      const auto [at, added] = mediaResolution_.emplace(c.media, wanted);
      if (!added && at->second != wanted) {
        throw std::runtime_error("media code " + std::to_string(mediaCodes_[c.media]) +
                                 " needs two resolutions for the qualities that do not decide theirs");
      }
    });
    forEach([&](const Combination& c) {
      const auto facts = printsAsAsked(c);
      if (!facts) return;
      const auto quality = qualityResolution_.find(c.quality);
      const auto media = mediaResolution_.find(c.media);
      const std::optional<Resolution> effective = quality != qualityResolution_.end() ? quality->second
                                                  : media != mediaResolution_.end()   ? std::optional(media->second)
                                                                                      : std::nullopt;
      if (!effective || *effective != Resolution{facts->dpiX, facts->dpiY}) {
        throw std::runtime_error("no resolution of the options gives print mode " + std::to_string(facts->mode) +
                                 " its host resolution");
      }
    });
  }

  // The imageable area of a page size: a page with borders keeps its content
  // one bleed inside the paper's edges (the distance a borderless page
  // reaches past them), and no part of the page lies right of the column
  // where the shortest line of any print mode on it ends, as the filter
  // places the page's raster.
  void imageableArea(size_t p) {
    PageChoice& page = pages_[p];
    const double marginX = page.borderless ? 0 : pointsOf(page.paper->left);
    const double marginY = page.borderless ? 0 : pointsOf(page.paper->top);
    double right = page.width - marginX;
    const host::Area paper = host::paperArea(page.paper->code, false);
    forEach([&](const Combination& c) {
      if (c.page != p) return;
      const auto facts = printsAsAsked(c);
      if (!facts) return;
      const int32_t width = paper.width * facts->dpiX / host::kPrinterDpi;
      const int32_t height = paper.height * facts->dpiY / host::kPrinterDpi;
      const host::Placement place = host::placeRaster(requestOf(c), *facts, width, height);
      const double lastColumn =
          static_cast<double>(place.visibleLeft + place.visibleWidth - place.left) * width / place.width;
      // A page cut by rounding within its last pixel reaches the edge.
      if (lastColumn + 1 < width) right = std::min(right, std::floor(lastColumn * 72.0 / facts->dpiX * 100) / 100);
    });
    page.imageable[0] = marginX;
    page.imageable[1] = marginY;
    page.imageable[2] = right;
    page.imageable[3] = page.length - marginY;
  }

  static std::string resolutionCode(const Resolution& r) {
    return "/HWResolution[" + std::to_string(r.x) + " " + std::to_string(r.y) + "]";
  }

  static void header(std::ostringstream& out, const std::string& version) {
    out << "*PPD-Adobe: \"4.3\"\n"
        << "*% The inkweave driver's printer description, made by ppd_generator from the host library's tables.\n"
        << "*FormatVersion: \"4.3\"\n"
        << "*FileVersion: \"" << version << "\"\n"
        << "*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n"
        << "*PCFileName: \"INKWEAVE.PPD\"\n"
        << "*Manufacturer: \"inkweave\"\n"
        << "*Product: \"(inkweave)\"\n"
        << "*ModelName: \"inkweave\"\n"
        << "*ShortNickName: \"inkweave\"\n"
        << "*NickName: \"inkweave " << version << "\"\n"
        << "*PSVersion: \"(3010.000) 0\"\n"
        << "*LanguageLevel: \"3\"\n"
        << "*ColorDevice: True\n"
        << "*DefaultColorSpace: RGB\n"
        << "*FileSystem: False\n"
        << "*Throughput: \"1\"\n"
        << "*LandscapeOrientation: Plus90\n"
        << "*TTRasterizer: Type42\n"
        << "*cupsVersion: 2.2\n"
        << "*cupsModelNumber: 0\n"
        << "*cupsManualCopies: False\n"
        << "*cupsFilter2: \"application/vnd.cups-raster application/vnd.inkweave-stream 0 rastertoinkweave\"\n"
        << "*DefaultResolution: 600dpi\n";
  }

  void pageSizes(std::ostringstream& out) const {
    const std::string defaultPage = pages_.front().name;
    for (const char* keyword : {"PageSize", "PageRegion"}) {
      out << "*OpenUI *" << keyword << "/Media Size: PickOne\n"
          << "*OrderDependency: 10 AnySetup *" << keyword << "\n"
          << "*Default" << keyword << ": " << defaultPage << "\n";
      for (const PageChoice& page : pages_) {
        out << "*" << keyword << " " << page.name << "/" << page.text << ": \"<</PageSize["
            << host::decimalText(page.width) << " " << host::decimalText(page.length)
            << "]/ImagingBBox null/cupsInteger" << kPaperSizeField << " " << page.paper->code << "/cupsInteger"
            << kBorderlessField << " " << (page.borderless ? 1 : 0) << ">>setpagedevice\"\n";
      }
      out << "*CloseUI: *" << keyword << "\n";
    }
    out << "*DefaultImageableArea: " << defaultPage << "\n";
    for (const PageChoice& page : pages_) {
      out << "*ImageableArea " << page.name << "/" << page.text << ": \"" << host::decimalText(page.imageable[0]) << " "
          << host::decimalText(page.imageable[1]) << " " << host::decimalText(page.imageable[2]) << " "
          << host::decimalText(page.imageable[3]) << "\"\n";
    }
    out << "*DefaultPaperDimension: " << defaultPage << "\n";
    for (const PageChoice& page : pages_) {
      out << "*PaperDimension " << page.name << "/" << page.text << ": \"" << host::decimalText(page.width) << " "
          << host::decimalText(page.length) << "\"\n";
    }
  }

  // The options after the page size, in their order of execution.
  std::vector<Option> options() const {
    Option colour{"ColorModel", "Color Mode", 10, "RGB", {}};
    colour.choices.push_back(
        {"RGB", "Color", "<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice"});
    colour.choices.push_back(
        {"Gray", "Black only", "<</cupsColorSpace 0/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice"});

    Option media{"MediaType", "Media Type", 20, "", {}};
    for (size_t m = 0; m < mediaCodes_.size(); ++m) {
      std::string code = "<</cupsMediaType " + std::to_string(mediaCodes_[m]);
      if (const auto r = mediaResolution_.find(m); r != mediaResolution_.end()) code += resolutionCode(r->second);
      media.choices.push_back({mediaName(m), "Media " + std::to_string(mediaCodes_[m]), code + ">>setpagedevice"});
    }
    media.defaultChoice = mediaName(0);

    Option quality{"PrintQuality", "Print Quality", 30, "Normal", {}};
    for (size_t q = 0; q < 5; ++q) {
      std::string code =
          "<</cupsInteger" + std::to_string(kQualityCodeField) + " " + std::to_string(host::kQualityCodes[q]);
      if (const auto r = qualityResolution_.find(q); r != qualityResolution_.end()) code += resolutionCode(r->second);
      quality.choices.push_back({qualityName(q), qualityName(q), code + ">>setpagedevice"});
    }
    return {colour, media, quality};
  }

  std::string mediaName(size_t m) const { return "Media" + std::to_string(mediaCodes_[m]); }
  static std::string qualityName(size_t q) {
    std::string name = host::kQualityNames[q];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
  }

  static void writeOption(std::ostringstream& out, const Option& option) {
    out << "*OpenUI *" << option.keyword << "/" << option.text << ": PickOne\n"
        << "*OrderDependency: " << option.order << " AnySetup *" << option.keyword << "\n"
        << "*Default" << option.keyword << ": " << option.defaultChoice << "\n";
    for (const Choice& choice : option.choices) {
      out << "*" << option.keyword << " " << choice.name << "/" << choice.text << ": \"" << choice.code << "\"\n";
    }
    out << "*CloseUI: *" << option.keyword << "\n";
  }

  // The choice a combination makes of option 0 to 3: media type, print
  // quality, page size and colour model.
  std::pair<std::string, std::string> choiceOf(const Combination& c, int32_t option) const {
    switch (option) {
      case 0: return {"MediaType", mediaName(c.media)};
      case 1: return {"PrintQuality", qualityName(c.quality)};
      case 2: return {"PageSize", pages_[c.page].name};
      default: return {"ColorModel", c.colour == 1 ? "Gray" : "RGB"};
    }
  }

  // A pair of choices of two options is forbidden when no combination that
  // holds both prints as asked. Every combination that does not print must
  // hold a forbidden pair; the defaults must print.
  void constraints(std::ostringstream& out) const {
    using Pick = std::pair<std::string, std::string>;
    std::map<std::pair<Pick, Pick>, bool> printsSomewhere;
    forEach([&](const Combination& c) {
      const bool prints = printsAsAsked(c).has_value();
      for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = a + 1; b < 4; ++b) {
          bool& entry = printsSomewhere[{choiceOf(c, a), choiceOf(c, b)}];
          entry = entry || prints;
        }
      }
    });
    std::set<std::pair<Pick, Pick>> forbidden;
    for (const auto& [pair, prints] : printsSomewhere)
      if (!prints) forbidden.insert(pair);
    forEach([&](const Combination& c) {
      if (printsAsAsked(c)) return;
      for (int32_t a = 0; a < 4; ++a)
        for (int32_t b = a + 1; b < 4; ++b)
          if (forbidden.count({choiceOf(c, a), choiceOf(c, b)}) != 0) return;
      throw std::runtime_error("no pair of choices forbids media code " + std::to_string(mediaCodes_[c.media]) +
                               " at quality " + qualityName(c.quality) + " on " + pages_[c.page].name +
                               (c.colour == 1 ? " in black only" : ""));
    });
    if (!printsAsAsked({0, 2, 0, 0})) throw std::runtime_error("the default choices do not print");
    out << "*% Combinations without a print mode, and black only where it is not honoured.\n";
    for (const auto& [a, b] : forbidden) {
      out << "*UIConstraints: *" << a.first << " " << a.second << " *" << b.first << " " << b.second << "\n";
      out << "*UIConstraints: *" << b.first << " " << b.second << " *" << a.first << " " << a.second << "\n";
    }
  }

  std::vector<int16_t> mediaCodes_;
  std::vector<PageChoice> pages_;
  std::map<size_t, Resolution> qualityResolution_;
  std::map<size_t, Resolution> mediaResolution_;
};

}  // namespace
}  // namespace inkweave::cups

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ppd_generator OUT.ppd VERSION\n", stderr);
    return 2;
  }
  try {
    const inkweave::cups::PpdModel model;
    const std::string text = model.write(argv[2]);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ppd_generator: %s\n", error.what());
    return 1;
  }
}
