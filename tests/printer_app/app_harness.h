// What the printer application's tests share: a server of the test's own on
// a private loopback port, with its spool folder, state file, local socket
// and temporary files in a scratch folder, one printer whose device is a
// folder there, and the sub-commands and IPP requests that talk to it. The
// server is stopped when the object goes, however the test ends.
#pragma once

#include <cups/ipp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/programs.h"

namespace inkweave::app_test {

using test::RunResult;

struct JobStatus {
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  std::string message;               // job-state-message
  std::vector<std::string> reasons;  // job-state-reasons
  bool has(const std::string& reason) const;
};

class AppServer {
 public:
  // Starts the server and adds the printer, whose device is a folder of the
  // scratch folder unless `deviceUri` names another; check up() before going
  // on.
  explicit AppServer(const std::string& deviceUri = "");
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // The server answers and has the printer; else why not, with its log.
  bool up() const { return up_; }
  const std::string& failure() const { return failure_; }

  int port() const { return port_; }
  std::string printerUri() const;
  std::string systemUri() const;
  const test::Scratch& scratch() const { return scratch_; }
  // Where the printer writes the stream of a job named `jobName`.
  std::string outputOf(const std::string& jobName) const;
  std::string logTail() const;

  // A sub-command of the application, with the server's environment (its
  // local socket in the scratch folder).
  RunResult run(const std::vector<std::string>& args, double timeoutSeconds = 60) const;
  // `submit` of a file with -o options; the job id, or nullopt with the
  // sub-command's output in `failure`.
  std::optional<int> submit(const std::string& file, const std::vector<std::string>& options,
                            std::string* failure = nullptr) const;

  JobStatus jobStatus(int jobId) const;
  // Waits until the job has ended (completed, cancelled or aborted).
  JobStatus waitForJob(int jobId, double timeoutSeconds = 240) const;

  // Stops the server through the shutdown sub-command; its exit status.
  int shutDown();

 private:
  test::Scratch scratch_;
  int port_ = 0;
  std::vector<std::string> environment_;
  std::unique_ptr<test::BackgroundProgram> server_;
  bool up_ = false;
  std::string failure_;
};

// CUPS's test page and its ipptool folder.
std::string testPagePath();
std::string ipptoolDirectory();

}  // namespace inkweave::app_test
