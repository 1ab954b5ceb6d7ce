// What the tests that run programs share: running one with a time limit,
// one that runs beside the test (a server) and is stopped however the test
// ends, scratch folders, a free port on the loopback interface, and reading
// files back. POSIX only: the cross builds compile none of it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace inkweave::test {

struct RunResult {
  int status = -1;  // exit status; 128 + n when killed by signal n
  bool timedOut = false;
  std::string out;  // standard output, unless it went to a file
  std::string err;
};

struct RunOptions {
  std::string input;                     // file for standard input; empty: /dev/null
  std::string output;                    // file for standard output; empty: kept in RunResult::out
  std::vector<std::string> environment;  // NAME=VALUE added to the test's own
  double timeoutSeconds = 60;
};

// Runs a program (argv[0] a path, or a name looked up in PATH, /usr/sbin and
// /usr/bin) and waits for it, killing it once the time is up.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program that runs beside the test (a server): started in a process group
// of its own with its output in a log file and `environment` (NAME=VALUE)
// added to the test's, and stopped when the object goes, whatever the test
// did meanwhile.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& log,
                    const std::vector<std::string>& environment = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  bool running();
  int pid() const { return pid_; }
  // SIGTERM, then SIGKILL after `graceSeconds`; the exit status.
  int stop(double graceSeconds = 10);

 private:
  int pid_ = -1;
  int status_ = -1;
};

// A program of the system by name, or empty when it is not installed.
std::string findProgram(const std::string& name);

// A folder of its own for each test, readable by everyone (a scheduler's
// filters run as another user), removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A port on the loopback interface that nothing listens on just now; 0 when
// none can be had.
int freePort();

std::vector<uint8_t> readFile(const std::string& path);
// The last `bytes` of a file, for messages.
std::string tail(const std::string& path, size_t bytes = 6000);

}  // namespace inkweave::test
