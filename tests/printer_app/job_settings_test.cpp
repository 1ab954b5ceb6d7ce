// How the printer application reads a job's IPP choices: the print mode,
// quality code, paper and black-only flag each set of choices gets, and the
// choices it refuses; and what its driver offers.
#ifdef INKWEAVE_PRINTER_APP_PATH

#include "job_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "host_error.h"
#include "printer_driver.h"

namespace inkweave::printer_app {
namespace {

struct SettingsCase {
  const char* name;
  IppChoices choices;
  int32_t mode;
  int16_t qualityCode;
  int16_t paper;
  bool noted;  // a note says the job prints otherwise than asked
};

IppChoices choices(const char* size, const char* type, ipp_quality_t quality, const char* choice = kQualityAuto,
                   bool monochrome = false, bool borderless = false) {
  IppChoices c;
  c.mediaSize = size;
  c.mediaType = type;
  c.quality = quality;
  c.qualityChoice = choice;
  c.monochrome = monochrome;
  c.borderless = borderless;
  return c;
}

// The modes are those of the `inkweave modes` table.
const SettingsCase kCases[] = {
    {"Draft", choices("iso_a4_210x297mm", "", IPP_QUALITY_DRAFT), 0, 20, 3, false},
    {"Normal", choices("iso_a4_210x297mm", "media-code-0", IPP_QUALITY_NORMAL), 2, 10, 3, false},
    {"High", choices("na_letter_8.5x11in", "media-code-0", IPP_QUALITY_HIGH), 4, 5, 13, false},
    {"Monochrome", choices("na_index-4x6_4x6in", "media-code-7", IPP_QUALITY_HIGH, kQualityAuto, true), 13, 5, 52,
     false},
    {"BorderlessNormal", choices("jpn_hagaki_100x148mm", "media-code-0", IPP_QUALITY_NORMAL, kQualityAuto, false, true),
     15, 10, 20, false},
    {"Photo", choices("na_index-4x6_4x6in", "media-code-26", IPP_QUALITY_NORMAL, "photo"), 10, 0, 52, false},
    {"FastByName", choices("iso_a4_210x297mm", "media-code-29", IPP_QUALITY_HIGH, "fast"), 5, 15, 3, false},
    // Normal has no mode on media code 1: high and fast are as near, the
    // finer prints.
    {"NearestQualityFiner", choices("iso_a4_210x297mm", "media-code-1", IPP_QUALITY_NORMAL), 7, 5, 3, true},
    // Draft has none on media code 26: normal is the nearest.
    {"NearestQualityUp", choices("iso_a4_210x297mm", "media-code-26", IPP_QUALITY_DRAFT), 6, 10, 3, true},
    // Black only is not honoured on media code 15: grey in colour.
    {"MonochromeInColour", choices("iso_a4_210x297mm", "media-code-15", IPP_QUALITY_NORMAL, kQualityAuto, true), 6, 10,
     3, true},
    {"BorderlessMonochromeInColour",
     choices("iso_a4_210x297mm", "media-code-0", IPP_QUALITY_HIGH, kQualityAuto, true, true), 8, 5, 3, true},
    // A size given by its dimensions, within a millimetre.
    {"SizeByDimensions",
     [] {
       IppChoices c = choices("", "", IPP_QUALITY_NORMAL);
       c.sizeWidth = 12700;
       c.sizeLength = 17790;
       return c;
     }(),
     2, 10, 55, false},
    {"WholeMillimetreName", choices("om_127x178mm_127x178.01mm", "", IPP_QUALITY_NORMAL), 2, 10, 51, false},
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class JobSettingsTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(JobSettingsTable, GivesTheModeTheChoicesSelect) {
  const SettingsCase& c = GetParam();
  const JobSettings settings = settingsFor(c.choices);
  EXPECT_EQ(settings.facts.mode, c.mode);
  EXPECT_EQ(settings.request.qualityCode, c.qualityCode);
  EXPECT_EQ(settings.request.paperSize, c.paper);
  EXPECT_EQ(settings.request.borderless, c.choices.borderless);
  EXPECT_EQ(!settings.notes.empty(), c.noted) << (settings.notes.empty() ? "" : settings.notes.front());
}

INSTANTIATE_TEST_SUITE_P(Choices, JobSettingsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(JobSettings, RefusesWhatTheDriverDoesNotKnowOrPrint) {
  struct Refused {
    IppChoices choices;
    const char* message;
  };
  const Refused cases[] = {
      {choices("na_legal_8.5x14in", "", IPP_QUALITY_NORMAL), "unknown media size 'na_legal_8.5x14in'"},
      {choices("iso_a4_210x297mm", "media-code-2", IPP_QUALITY_NORMAL), "unknown media type 'media-code-2'"},
      {choices("iso_a4_210x297mm", "stationery", IPP_QUALITY_NORMAL), "unknown media type 'stationery'"},
      {choices("iso_a4_210x297mm", "", IPP_QUALITY_NORMAL, "best"), "unknown inkweave-quality 'best'"},
      {choices("iso_a4_210x297mm", "", IPP_QUALITY_NORMAL, "20"), "unknown inkweave-quality '20'"},
      {choices("iso_a4_210x297mm", "", IPP_QUALITY_NORMAL, "photo"),
       "no print mode for media code 0, quality photo (code 0), a4; with these choices the qualities draft, fast, "
       "normal, high print"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      settingsFor(c.choices);
      ADD_FAILURE() << "accepted";
    } catch (const host::HostError& error) {
      EXPECT_EQ(error.failure(), host::Failure::Settings);
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
}

// Every paper with a PWG name, every media code, the modes' resolutions and
// the bleed as margin.
TEST(PrinterDriver, OffersWhatTheTablesHold) {
  const DriverOffer& offer = driverOffer();
  EXPECT_EQ(offer.media, (std::vector<std::string>{"iso_a4_210x297mm", "na_letter_8.5x11in", "jpn_hagaki_100x148mm",
                                                   "oe_photo-l_3.5x5in", "om_127x178mm_127x178.01mm",
                                                   "na_index-4x6_4x6in", "na_5x7_5x7in", "om_89x254mm_89.03x254mm"}));
  ASSERT_EQ(offer.mediaTypes.size(), std::size(host::kMediaCodes));
  for (const std::string& type : offer.mediaTypes) EXPECT_TRUE(mediaCodeOf(type).has_value()) << type;
  EXPECT_EQ(offer.resolutions, (std::vector<int32_t>{300, 600}));
  EXPECT_EQ(offer.margin, 199);  // 47/600 inch
  for (const std::string& name : offer.media) EXPECT_TRUE(paperCodeOf(name, 0, 0).has_value()) << name;
}

}  // namespace
}  // namespace inkweave::printer_app

#endif  // INKWEAVE_PRINTER_APP_PATH
