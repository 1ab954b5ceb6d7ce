// The printer application is built where PAPPL is; its tests exist where the
// build tells them where it is.
#ifdef INKWEAVE_PRINTER_APP_PATH

#include "printer_app/app_harness.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

namespace inkweave::app_test {
namespace {

// Drives a printer application server for tests by running its sub-commands as separate programs
// and by sending it IPP requests over the loopback port. The constructor starts the server, polls
// it until it answers, then adds one printer under the name below; each failed step leaves a
// reason and returns early. After that, a job's id from `submit` feeds `waitForJob`, which polls
// `jobStatus` until the job ends. The port and the environment list are shared state, so the
// server and the sub-commands agree on where to meet.
constexpr const char* kPrinterName = "inkweave-test";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

bool JobStatus::has(const std::string& reason) const {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

std::string testPagePath() { return INKWEAVE_CUPS_DATA_DIR "/data/default-testpage.pdf"; }
std::string ipptoolDirectory() { return INKWEAVE_CUPS_DATA_DIR "/ipptool"; }

// Everything the server and its sub-commands write stays in the scratch
// folder: PAPPL puts its local socket under SNAP_COMMON (as root) or TMPDIR.
AppServer::AppServer(const std::string& deviceUri) : port_(test::freePort()) {
  namespace fs = std::filesystem;
  fs::create_directories(scratch_.path() / "spool");
  fs::create_directories(scratch_.path() / "out");
  // Set before anything is started, because both the server and `run` below read it.
  environment_ = {"SNAP_COMMON=" + scratch_.path().string(), "TMPDIR=" + scratch_.path().string(),
                  "LSAN_OPTIONS=suppressions=" INKWEAVE_PRINTER_APP_LSAN_SUPPRESSIONS};
  if (port_ == 0) {
    failure_ = "no free port on the loopback interface";
    return;
  }
  server_ = std::make_unique<test::BackgroundProgram>(
      std::vector<std::string>{INKWEAVE_PRINTER_APP_PATH, "server", "-o", "server-port=" + std::to_string(port_), "-o",
                               "listen-hostname=localhost", "-o", "spool-directory=" + scratch_.file("spool"), "-o",
                               "state-file=" + scratch_.file("state"), "-o", "server-options=no-multicast,no-tls", "-o",
                               "log-level=debug", "-o", "log-file=" + scratch_.file("server.log")},
      scratch_.file("server.out"), environment_);
  const Clock::time_point started = Clock::now();
  bool answers = false;
  // Three ways out: an answer, a server that has exited, or 30 seconds gone. The time is checked
  // only between tries, and a try may itself take up to 10 seconds, so the wait can pass 30.
  while (!answers && server_->running() && secondsSince(started) < 30) {
    answers = run({"status", "-u", systemUri()}, 10).out.find("Running") != std::string::npos;
    if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!answers) {
    failure_ = "the server did not come up:\n" + logTail();
    return;
  }
  const RunResult added = run({"add", "-u", systemUri(), "-d", kPrinterName, "-m", "inkweave", "-v",
                               deviceUri.empty() ? "file://" + scratch_.file("out") : deviceUri});
  if (added.status != 0) {
    failure_ = "cannot add the printer: " + added.out + added.err + logTail();
    return;
  }
  up_ = true;
}

AppServer::~AppServer() {
  // Null when the constructor found no free port and returned before starting anything.
  if (server_) server_->stop();
}

std::string AppServer::printerUri() const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + kPrinterName;
}
std::string AppServer::systemUri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/system"; }

// Always a path under `out`, even when the constructor was given another device.
std::string AppServer::outputOf(const std::string& jobName) const { return scratch_.file("out/" + jobName + ".prn"); }

std::string AppServer::logTail() const {
  return test::tail(scratch_.file("server.out")) + test::tail(scratch_.file("server.log"));
}

RunResult AppServer::run(const std::vector<std::string>& args, double timeoutSeconds) const {
  std::vector<std::string> argv = {INKWEAVE_PRINTER_APP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.environment = environment_;
  options.timeoutSeconds = timeoutSeconds;
  return test::runProgram(argv, options);
}

std::optional<int> AppServer::submit(const std::string& file, const std::vector<std::string>& options,
                                     std::string* failure) const {
  std::vector<std::string> args = {"submit", "-u", printerUri()};
  for (const std::string& option : options) {
    args.push_back("-o");
    args.push_back(option);
  }
  args.push_back(file);
  const RunResult submitted = run(args);
  std::smatch id;
  // The id is the run of digits that starts the output, so "12 abc" gives 12. The match points
  // into `submitted.out`, which must outlive it.
  if (submitted.status == 0 && std::regex_search(submitted.out, id, std::regex("^([0-9]+)"))) return std::stoi(id[1]);
  if (failure != nullptr) *failure = submitted.out + submitted.err;
  return std::nullopt;
}

JobStatus AppServer::jobStatus(int jobId) const {
  JobStatus status;
  http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  // The default status is pending with no reasons, so `waitForJob` takes a failed connection for
  // an unfinished job and tries again.
  if (http == nullptr) return status;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri().c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // cupsDoRequest frees the request, so only the response is deleted below.
  ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
  // A missing attribute reads as 0, which is below IPP_JSTATE_CANCELED and so counts as not ended.
  status.state = static_cast<ipp_jstate_t>(ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0));
  if (const char* message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr))
    status.message = message;
  ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
  // The count is 0 when the attribute is missing, which leaves the list empty.
  for (int i = 0; i < ippGetCount(reasons); ++i) status.reasons.emplace_back(ippGetString(reasons, i, nullptr));
  ippDelete(response);
  httpClose(http);
  return status;
}

JobStatus AppServer::waitForJob(int jobId, double timeoutSeconds) const {
  const Clock::time_point started = Clock::now();
  // Asked once before the loop, so a job that has already ended returns without a sleep.
  JobStatus status = jobStatus(jobId);
  // A server that is gone ends no more jobs.
  while (status.state < IPP_JSTATE_CANCELED && secondsSince(started) < timeoutSeconds && server_->running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = jobStatus(jobId);
  }
  // After a timeout or a server exit this is the last state read, possibly unfinished, so callers
  // must check it.
  return status;
}

int AppServer::shutDown() {
  // The sub-command's own result is dropped; the value returned comes from the server process.
  run({"shutdown"});
  return server_->stop(30);
}

}  // namespace inkweave::app_test

#endif  // INKWEAVE_PRINTER_APP_PATH
