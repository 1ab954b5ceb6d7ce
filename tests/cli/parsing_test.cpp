// The command line's habits through the program: --version and help for every
// command, values attached to short options and after "=", grouped short
// flags, "--" before an image whose name starts with a dash, and several
// images and copies making the pages of one job. The refusals are in
// errors_test.cpp.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace inkweave::cli_test {
namespace {

struct AcceptedCase {
  const char* name;
  std::vector<std::string> args;
  const char* out;  // found in standard output (ECMAScript regular expression)
  int pages;        // pages of the stream written to out.prn; 0 when none is
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

// Small pictures print fast at one picture pixel per host pixel: -q5 selects
// mode 4 on media 0, fast mode 1, the default quality mode 2, black-only at
// quality 5 mode 13.
const AcceptedCase kAccepted[] = {
    {"Version", {"--version"}, R"(^inkweave \d+\.\d+\.\d+\n$)", 0},
    {"VersionOfACommand", {"inspect", "--version"}, R"(^inkweave \d+\.\d+\.\d+\n$)", 0},
    {"TopLevelHelp", {"-h"}, "^usage: inkweave COMMAND ", 0},
    {"ShortHelp", {"print", "-h"}, "^usage: inkweave print ", 0},
    {"HelpCommand", {"help", "inspect"}, "^usage: inkweave inspect ", 0},
    {"AttachedQualityCode", {"print", "a.ppm", "--fit", "none", "-q5", "-oout.prn"},
     R"(^a\.ppm on a4: print mode 4, 1 page, .* -> out\.prn\n$)", 1},
    {"AttachedQualityName", {"print", "a.ppm", "--fit=none", "-qfast", "-o", "out.prn"}, "print mode 1, 1 page, ", 1},
    {"ValuesAfterEquals", {"print", "a.ppm", "--fit=none", "--quality=HIGH", "--output=out.prn"},
     "print mode 4, 1 page, ", 1},
    {"GroupedFlagWithValue", {"print", "a.ppm", "--fit", "none", "-kq5", "-o", "out.prn"}, "print mode 13, 1 page, ",
     1},
    {"DashNamedImageAfterTheEndOfOptions", {"print", "--fit", "none", "-o", "out.prn", "--", "-odd.ppm"},
     R"(^-odd\.ppm on a4: print mode 2, 1 page, )", 1},
    {"SeveralImagesOneJob", {"print", "a.ppm", "b.ppm", "--fit", "none", "-o", "out.prn", "--", "-odd.ppm"},
     R"(^3 images on a4: print mode 2, 3 pages, )", 3},
    {"CopiesOfEachPage", {"print", "a.ppm", "b.ppm", "--fit", "none", "--copies", "2", "-o", "out.prn"},
     R"(^2 images on a4: print mode 2, 4 pages, )", 4},
    // A value may start with a dash: an offset left of the printable area.
    {"PlacementOptions", {"print", "a.ppm", "--dpi", "300", "--rotate", "90", "--position", "-2mm,3", "-n1", "-o",
                          "out.prn"},
     "print mode 2, 1 page, ", 1},
    {"TimingsOfEachStage", {"print", "a.ppm", "--timings", "-o", "out.prn"},
     R"(\ntime: reading [0-9.]+ s, picture [0-9.]+ s, separation [0-9.]+ s, halftoning [0-9.]+ s \(host [0-9.]+ s\); )"
     R"(library [0-9.]+ s; writing [0-9.]+ s\n)"
     R"(pages: [0-9.]+ s from start to end, the library waiting [0-9.]+ s of it for rows; halftoning: )"
     R"(diffusion [0-9.]+ s, packing [0-9.]+ s \(stages made by threads overlap\)\n$)",
     1},
};

class CommandLine : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(CommandLine, Accepted) {
  const AcceptedCase& c = GetParam();
  ScratchFolder folder;
  std::mt19937 rng(3);
  for (const char* name : {"a.ppm", "b.ppm", "-odd.ppm"}) {
    writePicture(folder.file(name), framedNoise(16, 8, rng, false), Format::PpmRaw);
  }
  const RunResult run = runCli(c.args, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(c.out))) << run.out;
  if (c.pages == 0) return;
  const RunResult listing = runCli({"inspect", "out.prn"}, folder.path());
  ASSERT_EQ(listing.status, 0) << listing.err;
  const std::string pages = ", " + std::to_string(c.pages) + (c.pages == 1 ? " page, " : " pages, ");
  EXPECT_NE(listing.out.find(pages), std::string::npos)
      << listing.out.substr(std::min(listing.out.size(), listing.out.rfind("stream: ")));
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandLine, ::testing::ValuesIn(kAccepted),
                         [](const ::testing::TestParamInfo<AcceptedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
