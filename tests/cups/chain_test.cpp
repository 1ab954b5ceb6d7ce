// CUPS's own test page through CUPS's own filter chain, as cupsfilter runs it
// for the built PPD (pdftopdf, the rasteriser and rastertoinkweave), in
// several sets of options; and through a scheduler of the test's own, from
// lp to the printed file.
#ifdef INKWEAVE_FILTER_PATH

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_harness.h"
#include "cups/cups_harness.h"

namespace inkweave::cups_test {
namespace {

using test::freePort;
using test::tail;

// Why the chain cannot run here, or empty when it can.
std::string missingForTheChain() {
  if (testPagePath().empty()) return "CUPS's test page " INKWEAVE_CUPS_DATADIR "/data/default-testpage.pdf is missing";
  for (const char* program : {"cupsfilter", "gs"}) {
    if (findProgram(program).empty()) return std::string(program) + " is not installed";
  }
  for (const char* filter : {"pdftopdf", "gstoraster"}) {
    const std::string path = std::string(INKWEAVE_CUPS_SERVERBIN) + "/filter/" + filter;
    if (access(path.c_str(), X_OK) != 0) return path + " is missing (package cups-filters)";
  }
  return "";
}

struct ChainCase {
  const char* name;
  std::vector<std::string> options;
  int32_t mode;
  int64_t pages;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class TestPageChain : public ::testing::TestWithParam<ChainCase> {};

// The page prints in the mode its options select, once per copy, with dots
// on every plane of the mode; the A4 page is drawn for a person to look at.
TEST_P(TestPageChain, PrintsInTheChosenMode) {
  const ChainCase& c = GetParam();
  if (const std::string missing = missingForTheChain(); !missing.empty()) GTEST_SKIP() << missing;
  Scratch scratch;
  const std::string serverBin = makeServerBin(scratch.path());
  {
    std::ofstream conf(scratch.file("cups-files.conf"));
    conf << "ServerBin " << serverBin << "\n";
  }
  std::vector<std::string> argv = {
      "cupsfilter", "-c", scratch.file("cups-files.conf"), "-e", "-p", INKWEAVE_PPD_PATH, "-m", "printer/inkweave"};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  argv.push_back(testPagePath());
  RunOptions options;
  options.output = scratch.file("page.prn");
  options.timeoutSeconds = 240;
  const auto started = std::chrono::steady_clock::now();
  const RunResult run = runProgram(argv, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("PAGE: 1 "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
  const StreamFacts facts = inspectStream(options.output, c.mode);
  ASSERT_TRUE(facts.valid) << facts.fault;
  EXPECT_EQ(facts.pages, c.pages);
  EXPECT_EQ(facts.printModes, std::vector<int32_t>(static_cast<size_t>(c.pages), c.mode));
  EXPECT_TRUE(facts.planesWithoutDots.empty()) << "plane " << facts.planesWithoutDots.front() << " has no dot";
  RecordProperty("seconds", std::to_string(seconds));

  if (std::string(c.name) == "A4") {
    std::filesystem::create_directories(INKWEAVE_CUPS_TEST_OUTPUT);
    const std::string preview = INKWEAVE_CUPS_TEST_OUTPUT "/testpage-a4.png";
    const RunResult drawn = runProgram({INKWEAVE_CLI_PATH, "inspect", options.output, "--preview", preview});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_TRUE(cli_test::readPngSize(readFile(preview), width, height));
    // The preview spans the dots, from the first to the last; the test page's
    // drawing fills the width of the imageable area.
    EXPECT_GE(width, 800u);
    EXPECT_GE(height, 400u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OptionSets, TestPageChain,
    ::testing::Values(
        ChainCase{"A4", {"-o", "PageSize=A4"}, 2, 1}, ChainCase{"Letter", {"-o", "PageSize=Letter"}, 2, 1},
        // Every quality of media code 0, on a small paper.
        ChainCase{"Draft", {"-o", "PageSize=Postcard", "-o", "PrintQuality=Draft"}, 0, 1},
        ChainCase{"Fast", {"-o", "PageSize=Postcard", "-o", "PrintQuality=Fast"}, 1, 1},
        ChainCase{"Normal", {"-o", "PageSize=Postcard", "-o", "PrintQuality=Normal"}, 2, 1},
        ChainCase{"High", {"-o", "PageSize=Postcard", "-o", "PrintQuality=High"}, 4, 1},
        ChainCase{"Photo", {"-o", "PageSize=Postcard", "-o", "MediaType=Media26", "-o", "PrintQuality=Photo"}, 10, 1},
        ChainCase{"Borderless", {"-o", "PageSize=Postcard.Fullbleed"}, 15, 1},
        ChainCase{"BlackOnly", {"-o", "PageSize=Postcard", "-o", "ColorModel=Gray"}, 12, 1},
        // Copies: the rasteriser sends the page once and the filter makes
        // the copies; collated ones the rasteriser makes itself.
        ChainCase{"Copies", {"-o", "PageSize=Postcard", "-o", "PrintQuality=Draft", "-n", "2"}, 0, 2},
        ChainCase{"CollatedCopies",
                  {"-o", "PageSize=Postcard", "-o", "PrintQuality=Draft", "-n", "2", "-o", "Collate=True"},
                  0,
                  2}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A scheduler of the test's own on a private port, with its configuration,
// state, spool and logs in the scratch folder and a file device, the driver
// installed into a prefix of its own, whose model lpinfo lists; a queue made
// from the built PPD with lpadmin, the test page printed with lp and waited
// for with lpstat. The scheduler stops when the test ends, however it ends.
TEST(Scheduler, PrintsTheTestPageThroughAQueue) {
  if (const std::string missing = missingForTheChain(); !missing.empty()) GTEST_SKIP() << missing;
  for (const char* program : {"cupsd", "lpadmin", "lp", "lpstat", "lpinfo", "cancel"}) {
    if (findProgram(program).empty()) GTEST_SKIP() << program << " is not installed (packages cups, cups-client)";
  }
  Scratch scratch;
  namespace fs = std::filesystem;
  for (const char* folder : {"conf", "spool", "spool/tmp", "cache", "state", "log", "out"}) {
    fs::create_directories(scratch.path() / folder);
    fs::permissions(scratch.path() / folder, fs::perms(0755));
  }
  const int port = freePort();
  ASSERT_GT(port, 0);
  const std::string host = "localhost:" + std::to_string(port);
  const std::string conf = scratch.file("conf/cupsd.conf");
  const std::string files = scratch.file("conf/cups-files.conf");
  {
    // Everyone may do everything: the scheduler listens on the loopback
    // interface only, for this test alone.
    std::ofstream out(conf);
    out << "Listen " << host << "\nLogLevel debug\nMaxLogSize 0\nWebInterface No\nBrowsing No\n"
        << "BrowseLocalProtocols none\nDefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
        << "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
        << "</Policy>\n";
  }
  // The driver as cmake --install lays it out, into a prefix of the test's
  // own; a data folder that is the system's with that model folder added.
  std::string filter = INKWEAVE_FILTER_PATH;
  fs::path models = scratch.path() / "models";
  if (std::string(INKWEAVE_INSTALLED_FILTER).empty()) {
    fs::create_directories(models / "inkweave");
    fs::copy_file(INKWEAVE_PPD_PATH, models / "inkweave" / "inkweave.ppd");
  } else {
    const fs::path prefix = scratch.path() / "prefix";
    const RunResult installed = runProgram({INKWEAVE_CMAKE_COMMAND, "--install", INKWEAVE_BUILD_DIR, "--prefix",
                                            prefix.string(), "--component", "cups", "--config", INKWEAVE_BUILD_CONFIG});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    filter = (prefix / INKWEAVE_INSTALLED_FILTER).string();
    models = (prefix / INKWEAVE_INSTALLED_PPD).parent_path().parent_path();
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms::others_read,
                      fs::perm_options::add);
    }
  }
  const fs::path data = scratch.path() / "data";
  fs::create_directories(data / "model");
  for (const auto& entry : fs::directory_iterator(INKWEAVE_CUPS_DATADIR)) {
    if (entry.path().filename() != "model") fs::create_symlink(entry.path(), data / entry.path().filename());
  }
  if (fs::is_directory(INKWEAVE_CUPS_DATADIR "/model")) {
    for (const auto& entry : fs::directory_iterator(INKWEAVE_CUPS_DATADIR "/model")) {
      if (entry.path().filename() != "inkweave")
        fs::create_symlink(entry.path(), data / "model" / entry.path().filename());
    }
  }
  fs::create_symlink(models / "inkweave", data / "model" / "inkweave");
  fs::permissions(data, fs::perms(0755));
  fs::permissions(data / "model", fs::perms(0755));
  {
    std::ofstream out(files);
    out << "ServerRoot " << scratch.file("conf") << "\nServerBin " << makeServerBin(scratch.path(), filter)
        << "\nDataDir " << data.string() << "\nRequestRoot " << scratch.file("spool") << "\nTempDir "
        << scratch.file("spool/tmp") << "\nCacheDir " << scratch.file("cache") << "\nStateDir " << scratch.file("state")
        << "\nAccessLog " << scratch.file("log/access_log") << "\nErrorLog " << scratch.file("log/error_log")
        << "\nPageLog " << scratch.file("log/page_log") << "\nPrintcap " << scratch.file("printcap")
        << "\nFileDevice Yes\n";
  }
  const std::string errorLog = scratch.file("log/error_log");
  BackgroundProgram scheduler({"cupsd", "-f", "-c", conf, "-s", files}, scratch.file("log/cupsd.out"));

  bool up = false;
  for (int tries = 0; tries < 100 && !up && scheduler.running(); ++tries) {
    up = runProgram({"lpstat", "-h", host, "-r"}).out.find("scheduler is running") != std::string::npos;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(up) << "the scheduler did not come up:\n" << tail(scratch.file("log/cupsd.out")) << tail(errorLog);

  // The model is listed, and a queue can be made from it.
  const RunResult models_listed = runProgram({"lpinfo", "-h", host, "-m"});
  EXPECT_NE(models_listed.out.find("inkweave/inkweave.ppd inkweave "), std::string::npos) << models_listed.out;
  const RunResult fromModel = runProgram({"lpadmin", "-h", host, "-p", "inkweave-model", "-E", "-v",
                                          "file://" + scratch.file("out/model.prn"), "-m", "inkweave/inkweave.ppd"});
  EXPECT_EQ(fromModel.status, 0) << fromModel.err;
  // (lpstat shows a file URI as the path after "file:".)
  const RunResult queues = runProgram({"lpstat", "-h", host, "-v"});
  EXPECT_NE(queues.out.find("device for inkweave-model: //" + scratch.file("out/model.prn")), std::string::npos)
      << queues.out;
  const std::string device = "file://" + scratch.file("out/job.prn");

  const RunResult added =
      runProgram({"lpadmin", "-h", host, "-p", "inkweave-test", "-E", "-v", device, "-P", INKWEAVE_PPD_PATH});
  ASSERT_EQ(added.status, 0) << added.err;
  const RunResult submitted = runProgram({"lp", "-h", host, "-d", "inkweave-test", "-n", "2", "-o", "PageSize=Postcard",
                                          "-o", "PrintQuality=Draft", testPagePath()});
  ASSERT_EQ(submitted.status, 0) << submitted.err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(submitted.out, id, std::regex("request id is inkweave-test-([0-9]+)")))
      << submitted.out;
  const int job = std::stoi(id[1]);

  // Until lpstat lists the job no longer among those not completed.
  bool done = false;
  const auto started = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - started < std::chrono::seconds(240)) {
    const RunResult pending = runProgram({"lpstat", "-h", host, "-o", "inkweave-test"});
    done = pending.status == 0 && pending.out.find("inkweave-test-" + std::to_string(job)) == std::string::npos;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(done) << "the job did not finish:\n" << tail(errorLog);
  const RunResult completed = runProgram({"lpstat", "-h", host, "-W", "completed", "-o", "inkweave-test"});
  EXPECT_NE(completed.out.find("inkweave-test-" + std::to_string(job)), std::string::npos) << completed.out;

  // Completed, not stopped or aborted: the scheduler's own word.
  http_t* http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  ASSERT_NE(http, nullptr);
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(http, &jobs, "inkweave-test", 0, CUPS_WHICHJOBS_ALL);
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  for (int i = 0; i < count; ++i)
    if (jobs[i].id == job) state = jobs[i].state;
  cupsFreeJobs(count, jobs);
  httpClose(http);
  EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << tail(errorLog);

  const std::string log = tail(errorLog, size_t{1} << 20);
  EXPECT_NE(log.find("PAGE: 1 2"), std::string::npos) << tail(errorLog);
  const StreamFacts facts = inspectStream(scratch.file("out/job.prn"), 0);
  ASSERT_TRUE(facts.valid) << facts.fault;
  EXPECT_EQ(facts.pages, 2);
  EXPECT_EQ(facts.printModes, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(facts.planesWithoutDots.empty());

  // A job cancelled while its page prints: the scheduler sends the filters
  // SIGTERM, and the stream the printer got ends with the page ended.
  const RunResult second = runProgram(
      {"lp", "-h", host, "-d", "inkweave-model", "-o", "PageSize=A4", "-o", "PrintQuality=High", testPagePath()});
  ASSERT_EQ(second.status, 0) << second.err;
  std::smatch secondId;
  ASSERT_TRUE(std::regex_search(second.out, secondId, std::regex("request id is inkweave-model-([0-9]+)")))
      << second.out;
  const std::string printed = scratch.file("out/model.prn");
  const auto submittedAt = std::chrono::steady_clock::now();
  while (!(fs::exists(printed) && fs::file_size(printed) > 0) &&
         std::chrono::steady_clock::now() - submittedAt < std::chrono::seconds(240)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(printed)) << tail(errorLog);
  EXPECT_EQ(runProgram({"cancel", "-h", host, "-a", "inkweave-model"}).status, 0);
  // The job counts as cancelled at once; its filters end after that, and the
  // scheduler logs when the last one has.
  const std::regex filterEnded("\\[Job " + secondId[1].str() + "\\] PID [0-9]+ \\([^)]*rastertoinkweave\\) ");
  const auto cancelledAt = std::chrono::steady_clock::now();
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - cancelledAt < std::chrono::seconds(120)) {
    const std::string log = tail(errorLog, size_t{1} << 20);
    ended = std::regex_search(log, filterEnded);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ended) << tail(errorLog);
  // Cancelled inside the page as a rule; a machine fast enough to finish the
  // page first leaves a complete stream, which must be whole all the same.
  const StreamFacts cut = inspectStream(printed, 4);
  EXPECT_TRUE(cut.valid) << cut.fault;
  EXPECT_EQ(cut.pages, 1);
  // What the filter says on its way out may not reach the log: once a job is
  // cancelled the scheduler need not read its filters' messages any more (the
  // filter's own test checks them). It must not have crashed.
  const std::string logAfter = tail(errorLog, size_t{1} << 20);
  EXPECT_EQ(logAfter.find("rastertoinkweave) crashed"), std::string::npos) << tail(errorLog);
  EXPECT_EQ(scheduler.stop(), 0) << tail(errorLog);
}

}  // namespace
}  // namespace inkweave::cups_test

#endif  // INKWEAVE_FILTER_PATH
