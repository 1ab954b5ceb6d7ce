// The printer application as a user and an IPP client meet it: a server of
// the test's own, its sub-commands, CUPS's IPP conformance tests, documents
// submitted in every colour mode and quality and read back with the stream
// decoder, a cancelled job, a refused document format and failed jobs.
#ifdef INKWEAVE_PRINTER_APP_PATH

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_harness.h"
#include "host/test_images.h"
#include "printer_app/app_harness.h"
#include "support/stream_facts.h"

namespace inkweave::app_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#define ASSERT_SERVER_UP(server) ASSERT_TRUE((server).up()) << (server).failure()

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string missingTools() {
  if (access(testPagePath().c_str(), R_OK) != 0) return "CUPS's test page " + testPagePath() + " is missing";
  for (const char* program : {"gs", "ipptool"}) {
    if (test::findProgram(program).empty()) return std::string(program) + " is not installed";
  }
  return "";
}

#define SKIP_WITHOUT_TOOLS()                                            \
  do {                                                                  \
    if (const std::string missing = missingTools(); !missing.empty()) { \
      GTEST_SKIP() << missing;                                          \
    }                                                                   \
  } while (false)

// ---------------------------------------------------------------------------
// IPP conformance.

// One test of an ipptool run and its result.
struct IppResult {
  std::string name;
  std::string result;  // PASS, FAIL or SKIP
  std::string detail;  // the lines ipptool printed under it
};

std::vector<IppResult> ippResults(const std::string& report) {
  std::vector<IppResult> results;
  const std::regex line(R"(^ +(.*\S) +\[(PASS|FAIL|SKIP)\]$)");
  std::istringstream in(report);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch match;
    if (std::regex_match(text, match, line)) {
      results.push_back({match[1], match[2], ""});
    } else if (!results.empty()) {
      results.back().detail += text + "\n";
    }
  }
  return results;
}

// A copy of a test file of ipptool's folder without the tests whose sample
// files are missing, as their SKIP-IF-MISSING asks: ipptool 2.4 stops at the
// first FILE it cannot read even in a test it skips. The names of the tests
// left out go to `leftOut`; the files it includes are linked beside it.
std::string withoutMissingSamples(const test::Scratch& scratch, const std::string& name,
                                  std::vector<std::string>& leftOut) {
  const fs::path folder = ipptoolDirectory();
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path link = scratch.path() / entry.path().filename();
    if (entry.path().extension() == ".test" && entry.path().filename() != name && !fs::exists(link))
      fs::create_symlink(entry.path(), link);
  }
  std::ifstream in(folder / name);
  std::ostringstream out;
  std::string line;
  std::string block;
  int depth = 0;
  bool missing = false;
  std::string testName;
  const std::regex skipIfMissing(R"(^\s*SKIP-IF-MISSING\s+(\S+))");
  const std::regex nameLine(R"re(^\s*NAME\s+"(.*)")re");
  while (std::getline(in, line)) {
    const bool opens = depth == 0 && line.rfind('{', 0) == 0;
    if (depth == 0 && !opens) {
      out << line << "\n";
      continue;
    }
    block += line + "\n";
    std::smatch match;
    if (std::regex_search(line, match, skipIfMissing) && !fs::exists(folder / match[1].str())) missing = true;
    if (std::regex_search(line, match, nameLine) && testName.empty()) testName = match[1];
    for (const char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    if (depth == 0) {
      if (missing) {
        leftOut.push_back(testName);
      } else {
        out << block;
      }
      block.clear();
      testName.clear();
      missing = false;
    }
  }
  const std::string path = scratch.file(name);
  std::ofstream(path) << out.str();
  return path;
}

RunResult ipptool(const AppServer& server, const std::string& testFile) {
  return test::runProgram({"ipptool", "-t", "-I", "-f", testPagePath(), server.printerUri(), testFile},
                          {.input = "", .output = "", .environment = {}, .timeoutSeconds = 240});
}

void report(const std::string& what, const std::string& text) {
  fs::create_directories(INKWEAVE_PRINTER_APP_TEST_OUTPUT);
  std::ofstream(std::string(INKWEAVE_PRINTER_APP_TEST_OUTPUT) + "/" + what) << text;
}

// CUPS's IPP Everywhere test passes: every test that runs, but for the one
// expectation PAPPL 1.3 does not meet (overrides-supported: it has no page
// overrides, and the driver does not claim them). The tests it leaves out
// for lack of sample files, and those its own conditions skip, are written
// to the build tree.
TEST(PrinterApp, PassesTheIppEverywhereTest) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  // printer-up-time must be above 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  test::Scratch tests;
  std::vector<std::string> leftOut;
  const std::string file = withoutMissingSamples(tests, "ipp-everywhere.test", leftOut);
  const RunResult run = ipptool(server, file);
  ASSERT_FALSE(run.timedOut) << server.logTail();
  const std::vector<IppResult> results = ippResults(run.out);
  ASSERT_FALSE(results.empty()) << run.out << run.err;
  std::map<std::string, std::vector<std::string>> byResult;
  for (const IppResult& result : results) {
    byResult[result.result].push_back(result.name);
    if (result.result != "FAIL") continue;
    EXPECT_EQ(result.name, "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes")
        << result.detail << server.logTail();
    std::istringstream details(result.detail);
    std::string detail;
    while (std::getline(details, detail)) {
      if (detail.find("EXPECTED:") != std::string::npos) {
        EXPECT_NE(detail.find("EXPECTED: overrides-supported"), std::string::npos) << result.detail;
      }
    }
  }
  std::ostringstream text;
  for (const char* kind : {"PASS", "FAIL", "SKIP"}) {
    text << kind << " (" << byResult[kind].size() << "):\n";
    for (const std::string& name : byResult[kind]) text << "  " << name << "\n";
  }
  text << "left out for lack of sample files (" << leftOut.size() << "):\n";
  for (const std::string& name : leftOut) text << "  " << name << "\n";
  report("ipp-everywhere.txt", text.str());
  std::cout << "ipp-everywhere.test: " << byResult["PASS"].size() << " passed, " << byResult["FAIL"].size()
            << " failed, " << byResult["SKIP"].size() << " skipped by their conditions, " << leftOut.size()
            << " left out for lack of sample files; " << INKWEAVE_PRINTER_APP_TEST_OUTPUT "/ipp-everywhere.txt\n";
  EXPECT_GT(byResult["PASS"].size(), 20u);
  EXPECT_GT(leftOut.size(), 0u);
}

// The attributes test and the test page through Print-Job pass whole, and the
// page prints.
TEST(PrinterApp, PassesGetPrinterAttributesAndPrintJobTests) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  for (const char* name : {"get-printer-attributes.test", "print-job.test"}) {
    SCOPED_TRACE(name);
    const RunResult run = ipptool(server, ipptoolDirectory() + "/" + name);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<IppResult> results = ippResults(run.out);
    ASSERT_EQ(results.size(), 1u) << run.out;
    EXPECT_EQ(results[0].result, "PASS") << results[0].detail;
  }
  const RunResult jobs = server.run({"jobs", "-u", server.printerUri()});
  std::smatch id;
  ASSERT_TRUE(std::regex_search(jobs.out, id, std::regex("^([0-9]+) "))) << jobs.out;
  EXPECT_EQ(server.waitForJob(std::stoi(id[1])).state, IPP_JSTATE_COMPLETED) << server.logTail();
}

// ---------------------------------------------------------------------------
// Documents in every colour mode and quality.

struct ModeCase {
  const char* colour;   // print-color-mode
  const char* quality;  // print-quality
  int32_t mode;         // the print mode media code 0 selects (inkweave modes)
};
constexpr ModeCase kModeCases[] = {
    {"color", "draft", 0},       {"color", "normal", 2},       {"color", "high", 4},
    {"monochrome", "draft", 11}, {"monochrome", "normal", 12}, {"monochrome", "high", 13},
};

struct Document {
  const char* name;
  // Writes the document into the folder; its path.
  std::string (*make)(const test::Scratch& scratch);
};

std::string testPage(const test::Scratch&) { return testPagePath(); }
std::string jpegPicture(const test::Scratch& scratch) {
  const std::string path = scratch.file("noise.jpg");
  writeBytes(path, host_test::encodeJpeg(host_test::noise(300, 200, 3, 7)));
  return path;
}
std::string pngPicture(const test::Scratch& scratch) {
  const std::string path = scratch.file("noise.png");
  writeBytes(path, host_test::encodePng(host_test::noise(200, 300, 3, 11)));
  return path;
}
// The test page as PWG raster at 300 dpi: a raster at other than the mode's
// resolution is scaled to it.
std::string pwgRaster(const test::Scratch& scratch) {
  const std::string path = scratch.file("testpage.pwg");
  const RunResult made =
      test::runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-dcupsColorSpace=19",
                        "-dcupsBitsPerColor=8", "-r300", "-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432",
                        "-dFIXEDMEDIA", "-dPDFFitPage", "-sOutputFile=" + path, testPagePath()});
  return made.status == 0 ? path : "";
}

constexpr Document kDocuments[] = {
    {"TestPage", testPage}, {"Jpeg", jpegPicture}, {"Png", pngPicture}, {"PwgRaster", pwgRaster}};

void PrintTo(const Document& document, std::ostream* out) { *out << document.name; }

class SubmittedDocument : public ::testing::TestWithParam<Document> {};

// Each document prints on 4x6 paper in every colour mode and quality: a
// whole stream of one page in the mode the options select, with dots on
// every plane the mode prints. The first is previewed for a person to look
// at; the submit-to-output time of each is written to the build tree.
TEST_P(SubmittedDocument, PrintsInTheModeItsOptionsSelect) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  const std::string document = GetParam().make(server.scratch());
  ASSERT_FALSE(document.empty());
  std::ostringstream timings;
  for (const ModeCase& c : kModeCases) {
    const std::string jobName = std::string(GetParam().name) + "-" + c.colour + "-" + c.quality;
    SCOPED_TRACE(jobName);
    const Clock::time_point started = Clock::now();
    std::string failure;
    const std::optional<int> job =
        server.submit(document,
                      {"media=na_index-4x6_4x6in", std::string("print-color-mode=") + c.colour,
                       std::string("print-quality=") + c.quality, "job-name=" + jobName},
                      &failure);
    ASSERT_TRUE(job.has_value()) << failure;
    const JobStatus status = server.waitForJob(*job);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << server.logTail();
    timings << jobName << " " << seconds << " s\n";
    const test::StreamFacts facts = test::inspectStream(server.outputOf(jobName), c.mode);
    ASSERT_TRUE(facts.valid) << facts.fault;
    EXPECT_EQ(facts.pages, 1);
    EXPECT_EQ(facts.printModes, std::vector<int32_t>{c.mode});
    EXPECT_TRUE(facts.planesWithoutDots.empty()) << "plane " << facts.planesWithoutDots.front() << " has no dot";
    if (&c == &kModeCases[0]) {
      const std::string preview =
          std::string(INKWEAVE_PRINTER_APP_TEST_OUTPUT) + "/" + GetParam().name + "-preview.png";
      fs::create_directories(INKWEAVE_PRINTER_APP_TEST_OUTPUT);
      const RunResult drawn =
          test::runProgram({INKWEAVE_CLI_PATH, "inspect", server.outputOf(jobName), "--preview", preview});
      EXPECT_EQ(drawn.status, 0) << drawn.err;
      uint32_t width = 0;
      uint32_t height = 0;
      EXPECT_TRUE(cli_test::readPngSize(test::readFile(preview), width, height));
      std::cout << "preview: " << preview << "\n";
    }
  }
  report(std::string(GetParam().name) + "-timings.txt", timings.str());
}

INSTANTIATE_TEST_SUITE_P(Documents, SubmittedDocument, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Cancelling, refusing and failing.

// After a job that did not print, the next one does.
void expectItGoesOnPrinting(const AppServer& server) {
  const std::optional<int> next = server.submit(testPagePath(), {"media=na_index-4x6_4x6in", "job-name=next"});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(server.waitForJob(*next).state, IPP_JSTATE_COMPLETED) << server.logTail();
}

// A job cancelled while its page prints stops there, and the stream the
// printer got is whole: the page and the job are ended.
TEST(PrinterApp, ACancelledJobLeavesAWholeStream) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  const std::optional<int> job =
      server.submit(testPagePath(), {"media=iso_a4_210x297mm", "print-quality=high", "job-name=cancelled"});
  ASSERT_TRUE(job.has_value());
  const std::string output = server.outputOf("cancelled");
  const Clock::time_point submitted = Clock::now();
  while (!(fs::exists(output) && fs::file_size(output) > 0) && Clock::now() - submitted < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(output)) << server.logTail();
  const RunResult cancelled = server.run({"cancel", "-u", server.printerUri(), "-j", std::to_string(*job)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.out << cancelled.err;
  const JobStatus status = server.waitForJob(*job);
  // As a rule the job is cancelled inside its page; one that finished first
  // must be whole all the same.
  EXPECT_TRUE(status.state == IPP_JSTATE_CANCELED || status.state == IPP_JSTATE_COMPLETED) << status.message;
  const test::StreamFacts facts = test::inspectStream(output, 4);
  EXPECT_TRUE(facts.valid) << facts.fault;
  EXPECT_EQ(facts.pages, 1);
  EXPECT_EQ(facts.printModes, std::vector<int32_t>{4});
  expectItGoesOnPrinting(server);
}

// Jobs cancelled right after they are sent, each on the idle printer, so
// that the cancel meets the job as it starts: each ends cancelled (or
// printed, when it was quicker), and the server goes on. A job that lost its
// document as it started once brought the server down.
TEST(PrinterApp, JobsCancelledAsTheyStartLeaveTheServerUp) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  http_t* http = httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  ASSERT_NE(http, nullptr);
  for (int k = 0; k < 16; ++k) {
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.printerUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/inkweave-test", testPagePath().c_str());
    ASSERT_EQ(cupsLastError(), IPP_STATUS_OK) << cupsLastErrorString() << server.logTail();
    const int job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    ASSERT_GT(job, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(40 * (k % 4)));
    ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_JOB);
    ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.printerUri().c_str());
    ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(http, cancel, "/ipp/print/inkweave-test"));
    const JobStatus status = server.waitForJob(job);
    ASSERT_TRUE(status.state == IPP_JSTATE_CANCELED || status.state == IPP_JSTATE_COMPLETED)
        << "job " << job << ": " << status.message << server.logTail();
  }
  httpClose(http);
  expectItGoesOnPrinting(server);
}

// A document in a format the printer does not read is never printed. A
// client expects the request refused with client-error-document-format-not-
// supported; PAPPL 1.3 checks the format against attributes that do not hold
// the formats and so takes the job, which it then aborts. Either way nothing
// reaches the printer and the server goes on.
TEST(PrinterApp, DoesNotPrintADocumentFormatItDoesNotRead) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  const std::string text = server.scratch().file("note.txt");
  std::ofstream(text) << "plain text\n";
  http_t* http = httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  ASSERT_NE(http, nullptr);
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.printerUri().c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "note");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "text/plain");
  ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/inkweave-test", text.c_str());
  const ipp_status_t status = cupsLastError();
  const int job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  ippDelete(response);
  httpClose(http);
  if (status == IPP_STATUS_OK) {
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_ABORTED);
  } else {
    EXPECT_EQ(status, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED) << cupsLastErrorString();
  }
  EXPECT_FALSE(fs::exists(server.outputOf("note")) && fs::file_size(server.outputOf("note")) > 0);
  expectItGoesOnPrinting(server);
}

struct FailingJob {
  const char* name;
  std::vector<std::string> options;
  bool brokenPdf;       // the document is no PDF, though it says so
  const char* message;  // in job-state-message
  const char* reason;   // in job-state-reasons
};

// A job the driver cannot print fails with its reason in the job's state
// message; the server goes on.
TEST(PrinterApp, AJobThatCannotPrintFailsWithItsReason) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  const std::string broken = server.scratch().file("broken.pdf");
  std::ofstream(broken) << "%PDF-1.4\nnot a PDF at all\n";
  const FailingJob cases[] = {
      {"photo-on-media-0",
       {"inkweave-quality=photo"},
       false,
       "no print mode for media code 0, quality photo",
       "document-unprintable-error"},
      {"broken-pdf",
       {"document-format=application/pdf"},
       true,
       "Ghostscript could not render the PDF",
       "document-format-error"},
  };
  for (const FailingJob& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    options.push_back(std::string("job-name=") + c.name);
    const std::optional<int> job = server.submit(c.brokenPdf ? broken : testPagePath(), options);
    ASSERT_TRUE(job.has_value());
    const JobStatus status = server.waitForJob(*job);
    EXPECT_EQ(status.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    EXPECT_TRUE(status.has(c.reason)) << testing::PrintToString(status.reasons);
  }
  expectItGoesOnPrinting(server);
}

// A printer whose device takes no byte (/dev/full): the page stops at the
// first delivery that cannot be written, the job is aborted with the reason,
// and the server stays up for the next job.
TEST(PrinterApp, AJobWhosePrinterCannotBeWrittenFailsWithItsReason) {
  SKIP_WITHOUT_TOOLS();
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is missing";
  AppServer server("file:///dev/full");
  ASSERT_SERVER_UP(server);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::optional<int> job = server.submit(testPagePath(), {"media=na_index-4x6_4x6in"});
    ASSERT_TRUE(job.has_value());
    const JobStatus status = server.waitForJob(*job);
    EXPECT_EQ(status.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(status.message.find("cannot write to the printer's device"), std::string::npos) << status.message;
    EXPECT_TRUE(status.has("aborted-by-system")) << testing::PrintToString(status.reasons);
  }
}

// PAPPL's sub-commands reach the test's server: printers, status, jobs,
// and shutdown, which ends it.
TEST(PrinterApp, SubCommandsReachTheServer) {
  SKIP_WITHOUT_TOOLS();
  AppServer server;
  ASSERT_SERVER_UP(server);
  EXPECT_EQ(server.run({"printers"}).out, "inkweave-test\n");
  EXPECT_NE(server.run({"status", "-u", server.printerUri()}).out.find("idle"), std::string::npos);
  const std::optional<int> job = server.submit(testPagePath(), {"media=na_index-4x6_4x6in", "job-name=listed"});
  ASSERT_TRUE(job.has_value());
  server.waitForJob(*job);
  const RunResult jobs = server.run({"jobs", "-u", server.printerUri()});
  EXPECT_NE(jobs.out.find(std::to_string(*job) + " completed"), std::string::npos) << jobs.out;
  EXPECT_EQ(server.shutDown(), 0) << server.logTail();
}

}  // namespace
}  // namespace inkweave::app_test

#endif  // INKWEAVE_PRINTER_APP_PATH
