// rastertoinkweave on its own, with raster written through libcups: every
// layout it reads, pages and their copies, each kind of bad input, and a job
// cancelled in the middle of a page.
#ifdef INKWEAVE_FILTER_PATH

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cups/cups_harness.h"
#include "stream_decoder.h"

// Runs the built filter as a separate process and judges it from outside, by its exit status, its
// messages on standard error and the printer stream it leaves in a file. Most tests follow one
// path: headerFor and bandsPage make the pages, writeRaster stores them in a scratch folder,
// runFilter starts the filter, and inspectStream checks the result against the expected mode. The
// cancellation test spawns the filter itself, because it has to hold a pipe open and send a signal
// while the page is still incomplete; it passes on this environment.
extern char** environ;

namespace inkweave::cups_test {
namespace {

constexpr int16_t kPaper = 50;  // 3.5 x 5 in: 2103 x 3000 pixels at 600 dpi

// The arguments follow the order CUPS gives a filter: job, user, title, copies, options, file. The
// options stay empty, so the settings reach the filter through the page header alone.
RunResult runFilter(const std::string& raster, const std::string& output, const std::string& copies = "1") {
  RunOptions options;
  options.output = output;
  return runProgram({INKWEAVE_FILTER_PATH, "7", "user", "title", copies, "", raster}, options);
}

// The lambda keeps its own copy of the header, so the page outlives the caller's variable. Changes
// to a header have to come before this call, or the page will not have them.
RasterPage bandsPage(const cups_page_header2_t& header) {
  return {header, [header](int32_t y, uint8_t* row) { fillBands(header, y, row); }};
}

// One raster layout with the settings that go into its header; `mode` is the print mode the filter
// is expected to choose from them.
struct LayoutCase {
  const char* name;
  cups_cspace_t space;
  unsigned bits;
  int16_t quality;
  int32_t mode;
  int16_t media = 0;
};

// GoogleTest finds this by its name and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class FilterLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Each layout prints one page in the mode its settings select, with dots on
// every plane of the mode; grey layouts print black only, except on media
// that print in colour only, where the filter says so.
TEST_P(FilterLayouts, PrintsThePageInItsMode) {
  const LayoutCase& c = GetParam();
  Scratch scratch;
  // The header has no field for black only: headerFor uses the request's flag just to look up the
  // resolution, and the filter has to tell grey from the colour space.
  const bool grey = c.space == CUPS_CSPACE_K || c.space == CUPS_CSPACE_W || c.space == CUPS_CSPACE_SW;
  const host::JobRequest request{c.media, c.quality, kPaper, false, grey};
  writeRaster(scratch.file("page.ras"), {bandsPage(headerFor(request, c.space, c.bits, 500, 400))});
  const RunResult run = runFilter(scratch.file("page.ras"), scratch.file("out.prn"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The first number is the page, the second its copies.
  EXPECT_NE(run.err.find("PAGE: 1 1\n"), std::string::npos) << run.err;
  // The comparison below works both ways: the warning has to appear when grey is asked of a
  // colour-only medium, and has to be absent in every other case. The media code must be a known
  // one, since its index is used unchecked.
  const bool dropped = grey && !host::blackOnlyMedia(*host::mediaIndexFor(c.media));
  EXPECT_EQ(run.err.find("WARNING: black-only printing is not honoured on media code") != std::string::npos, dropped)
      << run.err;
  const StreamFacts facts = inspectStream(scratch.file("out.prn"), c.mode);
  ASSERT_TRUE(facts.valid) << facts.fault;
  EXPECT_EQ(facts.pages, 1);
  EXPECT_EQ(facts.printModes, std::vector<int32_t>{c.mode});
  // The message is built only when the check fails, so front() is never called on an empty list.
  EXPECT_TRUE(facts.planesWithoutDots.empty()) << "plane " << facts.planesWithoutDots.front() << " has no dot";
}

// Grey changes the mode at the same quality: quality 10 gives mode 2 in colour and 12 in grey,
// quality 20 gives 0 and 11. The last case asks for grey on media 26 and expects mode 6 with the
// warning. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FilterLayouts,
    ::testing::Values(LayoutCase{"sRGB8", CUPS_CSPACE_SRGB, 8, 10, 2}, LayoutCase{"RGB8", CUPS_CSPACE_RGB, 8, 10, 2},
                      LayoutCase{"RGB16", CUPS_CSPACE_RGB, 16, 10, 2}, LayoutCase{"CMYK8", CUPS_CSPACE_CMYK, 8, 10, 2},
                      LayoutCase{"CMYK16", CUPS_CSPACE_CMYK, 16, 20, 0}, LayoutCase{"K8", CUPS_CSPACE_K, 8, 10, 12},
                      LayoutCase{"K16", CUPS_CSPACE_K, 16, 20, 11}, LayoutCase{"W8", CUPS_CSPACE_W, 8, 5, 13},
                      LayoutCase{"sW8", CUPS_CSPACE_SW, 8, 15, 12},
                      LayoutCase{"K8OnColourMedia", CUPS_CSPACE_K, 8, 10, 6, 26}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A page header without its rows.
RasterPage headerOnly(const cups_page_header2_t& header) { return {header, nullptr, 0}; }

// Dots of each page of a stream, in page order.
std::vector<int64_t> dotsPerPage(const std::vector<uint8_t>& bytes) {
  const decoder::Stream stream = decoder::decode(bytes);
  std::vector<int64_t> dots;
  for (const decoder::Pass& pass : stream.passes) {
    // Pages count from 0 and several passes can belong to one page. The list grows to the highest
    // page seen, and a page skipped on the way keeps 0 dots.
    if (dots.size() <= static_cast<size_t>(pass.page)) dots.resize(static_cast<size_t>(pass.page) + 1, 0);
    for (const decoder::Entry& entry : pass.entries) dots[static_cast<size_t>(pass.page)] += entry.dots;
  }
  return dots;
}

// Every page of the raster is a page of the job, each made as many times as
// its header asks, or as the command line asks where the header leaves it;
// the copies print the same dots, one after the other.
TEST(Filter, PagesAndTheirCopies) {
  // A header count of 0 leaves the number to the command line.
  struct Case {
    unsigned headerCopies;
    const char* commandLineCopies;
    int32_t copiesMade;
  };
  // The first case takes 3 from the command line; in the second the header's 2 wins over the 5.
  for (const Case& c : {Case{0, "3", 3}, Case{2, "5", 2}}) {
    SCOPED_TRACE(c.commandLineCopies);
    Scratch scratch;
    const host::JobRequest request{0, 20, kPaper, false, false};  // 300 dpi
    std::vector<RasterPage> pages;
    // The heights differ so that the two pages have different dot counts and a swapped order would
    // show.
    for (unsigned height : {200u, 120u}) {
      cups_page_header2_t header = headerFor(request, CUPS_CSPACE_RGB, 8, 300, height);
      // Set before bandsPage copies the header into the page.
      header.NumCopies = c.headerCopies;
      pages.push_back(bandsPage(header));
    }
    writeRaster(scratch.file("pages.ras"), pages, true);
    const RunResult run = runFilter(scratch.file("pages.ras"), scratch.file("out.prn"), c.commandLineCopies);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string copies = std::to_string(c.copiesMade);
    // The text after the line break ties the count to the end of its line, so 3 cannot match 30,
    // and also fixes which kind of message comes next.
    EXPECT_NE(run.err.find("PAGE: 1 " + copies + "\nDEBUG"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PAGE: 2 " + copies + "\nINFO"), std::string::npos) << run.err;
    const StreamFacts facts = inspectStream(scratch.file("out.prn"), 0);
    ASSERT_TRUE(facts.valid) << facts.fault;
    EXPECT_EQ(facts.pages, 2 * c.copiesMade);
    const std::vector<int64_t> dots = dotsPerPage(readFile(scratch.file("out.prn")));
    ASSERT_EQ(dots.size(), static_cast<size_t>(2 * c.copiesMade));
    // Copies of a page lie together: with 3 copies, indices 0 to 2 are page 1 and 3 to 5 are page
    // 2. Each group is compared with its own first copy.
    for (int32_t copy = 1; copy < c.copiesMade; ++copy) {
      EXPECT_EQ(dots[static_cast<size_t>(copy)], dots[0]);
      EXPECT_EQ(dots[static_cast<size_t>(c.copiesMade + copy)], dots[static_cast<size_t>(c.copiesMade)]);
    }
    EXPECT_GT(dots[0], dots[static_cast<size_t>(c.copiesMade)]);  // the taller page holds more
  }
}

// A page wider than the longest line prints what the line holds: A4 turned
// is 7016 pixels across at 600 dpi, the line 6144.
TEST(Filter, RowsPastTheLongestLineAreCutOff) {
  Scratch scratch;
  const host::JobRequest request{0, 10, 4, false, false};
  // Only the width matters here, so 64 rows are enough.
  writeRaster(scratch.file("wide.ras"), {bandsPage(headerFor(request, CUPS_CSPACE_RGB, 8, 7016, 64))}, true);
  const RunResult run = runFilter(scratch.file("wide.ras"), scratch.file("out.prn"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The loss is (7016 - 6144) / 600 = 1.45 in.
  EXPECT_NE(run.err.find("DEBUG: page 1: the picture is 7016 x 64 host pixels and the printable area 6144 x 4961; "
                         "1.45 in at the right of it are cut off"),
            std::string::npos)
      << run.err;
  const StreamFacts facts = inspectStream(scratch.file("out.prn"), 2);
  ASSERT_TRUE(facts.valid) << facts.fault;
  EXPECT_EQ(facts.pages, 1);
  EXPECT_TRUE(facts.planesWithoutDots.empty());
}

// A fault ends the filter with status 1 and one ERROR line that names it;
// whatever stream was written before it stays well-formed.
TEST(Filter, BadInputIsAnErrorThatNamesIt) {
  const host::JobRequest good{0, 10, kPaper, false, false};
  const auto rgb = [](const host::JobRequest& request, unsigned width = 64, unsigned height = 48) {
    return headerFor(request, CUPS_CSPACE_RGB, 8, width, height);
  };
  // `error` is a part of the expected message, not all of it. `pagesWritten` counts the pages in
  // the stream, including one that was cut short; 0 means that the output has to stay empty.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string error;
    int64_t pagesWritten = 0;
    std::vector<std::string> arguments = {};  // instead of the usual ones
  };
  // Cases that fail on page 1's header expect no output at all, while those that fail later expect
  // one well-formed page. The size limit in the wider-than-paper case, 2197 x 3094, is 94 pixels
  // more each way than the paper's own 2103 x 3000.
  const std::vector<Case> cases = {
      {"empty input", [](const std::string& path) { writeRaster(path, {}, false, 0); }, "ERROR: the input is empty"},
      {"no raster",
       [](const std::string& path) {
         FILE* f = std::fopen(path.c_str(), "w");
         std::fputs("plain text, not a raster\n", f);
         std::fclose(f);
       },
       "ERROR: the input is not a CUPS raster"},
      {"no page", [](const std::string& path) { writeRaster(path, {}); }, "ERROR: the raster holds no page"},
      {"cut inside the pixels",
       [&](const std::string& path) {
         // The header still promises 48 rows. The fault shows only after 20 of them have been
         // read, so the page has already begun and counts as written.
         RasterPage page = bandsPage(rgb(good));
         page.rowsWritten = 20;
         writeRaster(path, {page});
       },
       "ERROR: the raster ends inside page 1, after row 20 of 48", 1},
      {"cut inside the second header, compressed",
       [&](const std::string& path) {
         writeRaster(path, {bandsPage(rgb(good))}, true);
         // The length of a compressed page is not known beforehand, so a file with one page is
         // measured first. The same page starts the second file, which puts the cut 600 bytes into
         // the next header.
         const auto size = std::filesystem::file_size(path);
         writeRaster(path, {bandsPage(rgb(good)), bandsPage(rgb(good))}, true, size + 600);
       },
       "ERROR: the raster ends inside the header of page 2", 1},
      {"cut inside the second header",
       [&](const std::string& path) {
         // Uncompressed sizes can be added up: 4 bytes of sync word, a header of 1796 and 64 x 48
         // pixels of 3 bytes make 11016, so the cut at 11116 lies 100 bytes into the second
         // header.
         writeRaster(path, {bandsPage(rgb(good)), bandsPage(rgb(good))}, false, 4 + 1796 + 64 * 48 * 3 + 100);
       },
       "ERROR: the raster ends inside the header of page 2", 1},
      {"zero width", [&](const std::string& path) { writeRaster(path, {headerOnly(rgb(good, 0, 48))}); },
       "ERROR: page 1 has a bad header (0 x 48 pixels, 8 bits a colour, 24 bits a pixel, 0 bytes a row)"},
      {"zero height", [&](const std::string& path) { writeRaster(path, {headerOnly(rgb(good, 64, 0))}); },
       "ERROR: page 1 has a bad header (64 x 0 pixels, 8 bits a colour, 24 bits a pixel, 192 bytes a row)"},
      {"wider than the paper", [&](const std::string& path) { writeRaster(path, {bandsPage(rgb(good, 20000, 10))}); },
       "ERROR: page 1: the page is 20000 x 10 pixels; 3.5x5in at 600 x 600 dpi takes 1 to 2197 x 3094"},
      {"taller than the paper",
       [&](const std::string& path) { writeRaster(path, {headerOnly(rgb(good, 10, 1000000))}); },
       "ERROR: page 1: the page is 10 x 1000000 pixels"},
      {"colour space",
       [&](const std::string& path) { writeRaster(path, {bandsPage(headerFor(good, CUPS_CSPACE_CMY, 8, 64, 48))}); },
       "ERROR: page 1: unsupported colour space 4; the driver reads sRGB, RGB, CMYK, K and W"},
      {"depth",
       [&](const std::string& path) { writeRaster(path, {bandsPage(headerFor(good, CUPS_CSPACE_K, 1, 64, 48))}); },
       "ERROR: page 1: unsupported depth of 1 bits a colour in K"},
      {"colour order",
       [&](const std::string& path) {
         // With one colour a pixel the bytes are the same in either order, so the filter can only
         // go by the header field.
         cups_page_header2_t header = headerFor(good, CUPS_CSPACE_W, 8, 64, 48);
         header.cupsColorOrder = CUPS_ORDER_BANDED;
         writeRaster(path, {bandsPage(header)});
       },
       "ERROR: page 1: the pixels are not in chunky order"},
      {"resolution",
       [&](const std::string& path) {
         cups_page_header2_t header = rgb({0, 20, kPaper, false, false});
         // Quality 20 prints at 300 dpi here, which is what headerFor filled in; the override
         // makes the header contradict its own settings.
         header.HWResolution[0] = header.HWResolution[1] = 600;
         writeRaster(path, {bandsPage(header)});
       },
       "ERROR: page 1: the page is at 600 x 600 dpi; media code 0, quality draft (code 20), 3.5x5in prints at 300 x "
       "300 dpi"},
      {"no print mode",
       [&](const std::string& path) {
         // This request has no facts, so headerFor falls back to 600 dpi; the filter has to
         // complain about the settings and not about the resolution.
         writeRaster(path, {bandsPage(rgb({7, 20, kPaper}))});
       },
       "ERROR: page 1: no print mode for media code 7, quality draft (code 20), 3.5x5in; with these choices the "
       "qualities normal, high print"},
      {"unknown media",
       [&](const std::string& path) {
         // The expected text stops at a comma inside the list, so it matches whatever codes
         // follow.
         writeRaster(path, {bandsPage(rgb({99, 10, kPaper}))});
       },
       "ERROR: page 1: unknown media code 99; the driver prints on media codes 0, 1, 7,"},
      {"unknown quality",
       [&](const std::string& path) {
         writeRaster(path, {bandsPage(rgb({0, 3, kPaper}))});
       },
       "ERROR: page 1: unknown quality code 3; the driver prints at 20 (draft), 15 (fast),"},
      {"unknown paper",
       [&](const std::string& path) {
         writeRaster(path, {bandsPage(rgb({0, 10, 0}))});
       },
       "ERROR: page 1: unknown paper size code 0; the driver knows 3 (a4),"},
      {"settings change",
       [&](const std::string& path) {
         // Both pages are valid alone and differ only in quality, 10 and then 5. The first is
         // printed before the second header is read, hence one page in the stream.
         writeRaster(path, {bandsPage(rgb(good)), bandsPage(rgb({0, 5, kPaper}))});
       },
       "ERROR: page 2 asks for media code 0, quality high (code 5), 3.5x5in, but the job prints media code 0, "
       "quality normal (code 10), 3.5x5in throughout",
       1},
      {"copies",
       [&](const std::string& path) { writeRaster(path, {bandsPage(rgb(good))}); },
       "ERROR: bad number of copies '0'; give 1 to 9999",
       0,
       {"7", "user", "title", "0", ""}},
      {"missing file",
       [](const std::string&) {},
       "ERROR: cannot open ",
       0,
       {"7", "user", "title", "1", "", "/nonexistent"}},
      {"arguments",
       [](const std::string&) {},
       "Usage: rastertoinkweave job user title copies options [file]",
       0,
       {"7", "user"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string raster = scratch.file("in.ras");
    // The cases for a missing file and for wrong arguments make nothing here, so the raster may
    // not exist afterwards.
    c.make(raster);
    std::vector<std::string> argv = {INKWEAVE_FILTER_PATH};
    if (c.arguments.empty()) {
      argv.insert(argv.end(), {"7", "user", "title", "1", "", raster});
    } else {
      argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    }
    // Arguments without a file read standard input: the raster.
    RunOptions options;
    options.output = scratch.file("out.prn");
    options.input = std::filesystem::exists(raster) ? raster : "";
    // A filter that waits for data that never comes fails its case instead of holding up the whole
    // run.
    options.timeoutSeconds = 30;
    const RunResult run = runProgram(argv, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    const std::vector<uint8_t> stream = readFile(options.output);
    if (c.pagesWritten == 0) {
      EXPECT_TRUE(stream.empty()) << stream.size() << " bytes";
    } else {
      // The cases that get this far start with a page of the `good` settings, which print in mode
      // 2.
      const StreamFacts facts = inspectStream(options.output, 2);
      EXPECT_TRUE(facts.valid) << facts.fault;
      EXPECT_EQ(facts.pages, c.pagesWritten);
    }
  }
}

// SIGTERM while the filter waits inside a page for rows that do not come:
// it stops within the line, ends the page and exits, and the stream is whole.
TEST(Filter, ATermSignalInsideAPageEndsThePage) {
  Scratch scratch;
  const host::JobRequest request{0, 10, 56, false, false};  // 3.5 x 10 in
  const cups_page_header2_t header = headerFor(request, CUPS_CSPACE_RGB, 8, 2000, 5000);
  writeRaster(scratch.file("page.ras"), {bandsPage(header)}, true);
  const std::vector<uint8_t> raster = readFile(scratch.file("page.ras"));

  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
  // The child must not keep the writing end, or it would hold its own input open.
  posix_spawn_file_actions_addclose(&actions, feed[1]);
  posix_spawn_file_actions_addopen(&actions, 1, scratch.file("out.prn").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, scratch.file("err.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // No file argument, so the filter reads the raster from standard input, the pipe.
  char* argv[] = {const_cast<char*>(INKWEAVE_FILTER_PATH),
                  const_cast<char*>("7"),
                  const_cast<char*>("user"),
                  const_cast<char*>("title"),
                  const_cast<char*>("1"),
                  const_cast<char*>(""),
                  nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, INKWEAVE_FILTER_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Leaves the filter as the only reader, so that writing to one that has died fails instead of
  // blocking.
  close(feed[0]);
  // Half of the page's data, and then nothing while the pipe stays open.
  const size_t half = raster.size() / 2;
  // The write blocks while the pipe is full, so it returns only when the filter has taken all but
  // what the pipe can hold.
  ASSERT_EQ(write(feed[1], raster.data(), half), static_cast<ssize_t>(half));
  // Once the filter has printed some lines of the page and stopped growing,
  // it waits for rows.
  const auto started = std::chrono::steady_clock::now();
  uintmax_t size = 0;
  // Two equal readings above 0, taken 300 ms apart, count as standing still. An output that stays
  // empty uses up the 60 s and fails the check after the loop.
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uintmax_t now = std::filesystem::file_size(scratch.file("out.prn"));
    if (now > 0 && now == size) break;
    size = now;
  }
  ASSERT_GT(size, 0u);
  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int raw = 0;
  bool exited = false;
  // WNOHANG makes waitpid return at once, with 0 while the filter still runs, so the limit of 10 s
  // can be kept.
  while (!exited && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(10)) {
    exited = waitpid(pid, &raw, WNOHANG) == pid;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Waiting again after SIGKILL reaps the process, so none is left behind when the test fails.
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  // The pipe stays open until the filter is gone: closing it earlier would end the input, and the
  // filter could stop for that reason instead of the signal. The assertion comes after this
  // cleanup because it leaves the test when it fails.
  close(feed[1]);
  ASSERT_TRUE(exited) << "the filter did not end within 10 s of SIGTERM";
  // WIFEXITED is false for a process killed by the signal, so the filter has to catch SIGTERM and
  // return 0 itself.
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  const std::vector<uint8_t> err = readFile(scratch.file("err.log"));
  const std::string messages(err.begin(), err.end());
  EXPECT_NE(messages.find("INFO: The job was cancelled"), std::string::npos) << messages;
  // The unfinished page must not be reported as printed, although the stream below holds it as one
  // page.
  EXPECT_EQ(messages.find("PAGE:"), std::string::npos) << messages;
  const StreamFacts facts = inspectStream(scratch.file("out.prn"), 2);
  ASSERT_TRUE(facts.valid) << facts.fault;
  EXPECT_EQ(facts.pages, 1);
  EXPECT_GT(std::filesystem::file_size(scratch.file("out.prn")), size);  // the page's end came after the signal
}

}  // namespace
}  // namespace inkweave::cups_test

#endif  // INKWEAVE_FILTER_PATH
