/*
 * Starts programs with posix_spawn, either waited for with their output captured, or left running
 * beside the test until stopped. Both ways look the program up, merge the environment and lead a
 * process group of their own, so that one signal to the negative pid reaches their children too.
 * The rest serves such tests: scratch folders, a loopback port and reading files back. Failures to
 * start throw, while a program's own failure shows only in its status.
 */
#if !defined(_WIN32)

#include "support/programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace inkweave::test {
namespace {

// Folds a waitpid status into one number the way shells do: exit 3 gives 3, death by SIGKILL (9)
// gives 137.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Only for calls that report through errno; posix_spawn returns its error instead, so its result
// is tested separately.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The test's environment with `added` (NAME=VALUE) put in.
std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& entry : added) {
    // The name keeps its '=', so that adding PATH=x replaces PATH but leaves a variable such as
    // PATHS alone. When a name is added twice, the last entry wins.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  return environment;
}

// The result points into the strings themselves, so they must outlive it and stay unchanged until
// the spawn. The null at the end is how posix_spawn finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string findProgram(const std::string& name) {
  // A name with a slash is taken as a path and never searched for.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // Added last, so PATH has precedence, yet system programs are found when PATH lacks the sbin
  // folders.
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    // The last folder has no colon after it, so find gives npos and the size stands in. For
    // "/a:/b" the pieces are 0 to 2 and 3 to 5; start then becomes 6 and the loop ends.
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Standard error (and standard output when it is kept) through pipes read as
// they fill, so that the program never blocks on them.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  const std::string program = findProgram(argv.at(0));
  if (program.empty()) throw std::runtime_error("no program " + argv[0]);
  int errPipe[2];
  int outPipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe's original ends out of started programs; the copies made by dup2
  // below do stay open in the child.
  check(pipe2(errPipe, O_CLOEXEC) == 0, "pipe");
  const bool keepOut = options.output.empty();
  if (keepOut) check(pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY,
                                   0);
  if (keepOut) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The program gets a process group of its own, so that a time-out ends
  // everything it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which the kill of -pid below relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> environment = environmentWith(options.environment);
  std::vector<char*> envp = pointersTo(environment);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = pointersTo(args);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its write ends, or the reads below would never see end of file and each
  // run would last until the time-out.
  close(errPipe[1]);
  if (keepOut) close(outPipe[1]);
  if (spawned != 0) {
    close(errPipe[0]);
    if (keepOut) close(outPipe[0]);
    throw std::runtime_error("cannot start " + program);
  }

  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(options.timeoutSeconds * 1000));
  std::vector<pollfd> fds = {{errPipe[0], POLLIN, 0}};
  if (keepOut) fds.push_back({outPipe[0], POLLIN, 0});
  char buffer[65536];
  // Counts the pipes that have not reached end of file; the loop ends when it drops to zero.
  size_t open = fds.size();
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    // Waits at most a second at a time, then checks the deadline again. A wait that ran out or was
    // interrupted by a signal just goes round once more.
    if (poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), 1000))) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      // Hang-up counts as an event as well: the read then returns 0 and the pipe is retired below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.err : result.out).append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the entry can stay in place and index 0 remains
        // standard error.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // After a time-out some pipes are still open here.
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int raw = 0;
  // Collects the child after a kill too, so no zombie remains.
  waitpid(pid, &raw, 0);
  result.status = statusOf(raw);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& log,
                                     const std::vector<std::string>& added) {
  const std::string program = findProgram(argv.at(0));
  if (program.empty()) throw std::runtime_error("no program " + argv[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the opening of the log: it copies descriptor 1, so both streams share one file
  // offset and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = pointersTo(args);
  std::vector<std::string> environment = environmentWith(added);
  std::vector<char*> envp = pointersTo(environment);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  pid_ = pid;
}

BackgroundProgram::~BackgroundProgram() { stop(); }

bool BackgroundProgram::running() {
  if (pid_ < 0) return false;
  int raw = 0;
  // With WNOHANG, waitpid returns 0 while the program still runs. Once it has ended, this call
  // reaps it, so the status is kept and pid_ is reset, as the system may give that pid to another
  // process.
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return true;
  status_ = statusOf(raw);
  pid_ = -1;
  return false;
}

int BackgroundProgram::stop(double graceSeconds) {
  // Makes stop repeatable: after the program has ended, by itself or by an earlier stop, the
  // stored status is returned and no signal is sent.
  if (!running()) return status_;
  kill(-pid_, SIGTERM);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(graceSeconds * 1000));
  while (running() && std::chrono::steady_clock::now() < deadline) usleep(20000);
  if (running()) {
    kill(-pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    status_ = statusOf(raw);
    pid_ = -1;
  }
  return status_;
}

Scratch::Scratch() {
  // Under a folder everyone may pass through: the scheduler runs its filters
  // as another user.
  std::filesystem::path base = std::filesystem::temp_directory_path();
  struct stat folder {};
  // Without search permission for others, another user could not reach anything below this folder.
  if (stat(base.c_str(), &folder) != 0 || (folder.st_mode & S_IXOTH) == 0) base = "/tmp";
  std::string pattern = (base / "inkweave-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  // mkdtemp creates the folder with mode 0700, which would shut other users out.
  chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

Scratch::~Scratch() {
  // The overload with an error code reports failure without throwing a filesystem error, which
  // must not leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname then reads back which it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(s);
  return bound ? ntohs(address.sin_port) : 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an exception.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string tail(const std::string& path, size_t bytes) {
  const std::vector<uint8_t> all = readFile(path);
  // For 10000 bytes and a limit of 6000 it starts at 4000; a shorter file is returned whole.
  const size_t from = all.size() > bytes ? all.size() - bytes : 0;
  return std::string(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

}  // namespace inkweave::test

#endif  // !_WIN32
