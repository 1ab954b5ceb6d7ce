#include "file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli_error.h"
#include "job_driver.h"

namespace inkweave::cli {
namespace {

std::string errorText(int error) { return std::strerror(error); }

// The signals that end the program while a temporary file may be open.
constexpr std::array<int, 3> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP};

// The temporary files that SIGINT, SIGTERM and SIGHUP must not leave behind.
// This is the program's one piece of process-wide mutable state, because a
// signal handler can reach nothing else: a fixed list of slots, each a path
// buffer and a flag. A slot's path is written while its flag is clear and is
// published by setting the flag; the handler removes the paths of the slots
// whose flag is set, then dies of the same signal. Slots are taken and given
// back by the main thread only.
struct TemporarySlot {
  volatile std::sig_atomic_t used;
  char path[PATH_MAX];
};
constinit TemporarySlot temporarySlots[4] = {};
constinit volatile std::sig_atomic_t handlersInstalled = 0;

// Async-signal-safe: unlink, sigaction and raise only. The signal stays
// blocked while the handler runs, so the raised one is delivered, with its
// default action, as the handler returns: the exit status says the program
// was killed by it.
extern "C" void removeTemporariesAndDie(int signal) {
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.used != 0) ::unlink(slot.path);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

// Installs the handler for the cleanup signals, once. A signal the program
// was started with ignored (nohup, say) stays ignored.
void installHandlers() {
  if (handlersInstalled != 0) return;
  handlersInstalled = 1;
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndDie;
  sigemptyset(&action.sa_mask);
  for (const int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kCleanupSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// Takes a slot for a temporary file's path; -1 when none is free or the path
// does not fit (the file is then still removed by the destructor, but not on
// a signal). Called with the cleanup signals blocked.
int registerTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < std::size(temporarySlots); ++i) {
    TemporarySlot& slot = temporarySlots[i];
    if (slot.used != 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    installHandlers();
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterTemporary(int slot) {
  if (slot >= 0) temporarySlots[static_cast<size_t>(slot)].used = 0;
}

// Blocks the cleanup signals for its lifetime: a temporary file is created
// and registered as one step, so that no signal falls between the two.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kCleanupSignals) sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~CleanupSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// A reader that goes away makes writes fail with EPIPE, which is reported,
// instead of killing the program without a word.
void ignoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

// The file a symbolic link leads to: the canonical path of an existing one;
// for a dangling link, the links read one by one up to the first name that
// does not exist, which is where the new file goes. Sets `error` and returns
// nothing when the chain cannot be followed.
std::optional<std::string> linkTarget(const std::string& link, int& error) {
  if (char* resolved = ::realpath(link.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  if (errno != ENOENT) {
    error = errno;
    return std::nullopt;
  }
  std::filesystem::path current = link;
  // As many links as the system follows in one path before ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current.string();
      error = errno;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) return current.string();
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
    if (length < 0) {
      error = errno;
      return std::nullopt;
    }
    text.resize(static_cast<size_t>(length));
    // A relative target is taken from the link's folder; an absolute one
    // replaces the path.
    current = current.parent_path() / text;
  }
  error = ELOOP;
  return std::nullopt;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

OutputFile::OutputFile(std::string path, std::string what, bool force, bool forceOption)
    : path_(std::move(path)), what_(std::move(what)) {
  // Binary output would garble a terminal: refused unless forced.
  const auto refuseTerminal = [&](int fd, const std::string& name) {
    if (force || ::isatty(fd) == 0) return;
    // A constructor that throws runs no destructor: the descriptor opened
    // here is closed here.
    if (fd != STDOUT_FILENO) ::close(fd);
    fd_ = -1;
    throw CliError(Exit::Usage, "will not write the " + what_ + " to " + name +
                                    ", a terminal; redirect standard output to a file or a pipe" +
                                    (forceOption ? ", or give --force to write it all the same" : ""));
  };
  if (toStandardOutput()) {
    refuseTerminal(STDOUT_FILENO, "standard output");
    ignoreBrokenPipes();
    fd_ = STDOUT_FILENO;
    return;
  }

  // What the path names, links followed; a path that does not exist yet may
  // still be a dangling link, whose target is then created.
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    if (errno != ENOENT) fail("write", errno);
    struct stat link {};
    std::string file = path_;
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      int error = 0;
      const std::optional<std::string> target = linkTarget(path_, error);
      if (!target) fail("write", error);
      file = *target;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    openTemporary(file, static_cast<mode_t>(0666 & ~mask));
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    throw CliError(Exit::Output, "cannot write " + what_ + " " + path_ + ": it is a directory");
  }
  struct stat standardOutput {};
  if (::fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(info, standardOutput)) {
    // The program's own standard output under another name (/dev/stdout, a
    // link to the file it was redirected to): written through descriptor 1
    // at its own offset, neither replaced nor truncated.
    refuseTerminal(STDOUT_FILENO, path_);
    sharesStandardOutput_ = true;
    ignoreBrokenPipes();
    fd_ = ::dup(STDOUT_FILENO);
    if (fd_ < 0) fail("write", errno);
    return;
  }
  if (S_ISREG(info.st_mode)) {
    // Replaced by a new file of the same permissions. A link is kept: its
    // target is the file replaced.
    std::string file = path_;
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      int error = 0;
      const std::optional<std::string> target = linkTarget(path_, error);
      if (!target) fail("write", error);
      file = *target;
    }
    openTemporary(file, static_cast<mode_t>(info.st_mode & 07777));
    return;
  }
  // Devices, FIFOs and sockets are written as they are. The path is opened
  // as given: the kernel follows links, /proc's among them.
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) ignoreBrokenPipes();
  openInPlace(path_, S_ISSOCK(info.st_mode));
  refuseTerminal(fd_, path_);
}

void OutputFile::openInPlace(const std::string& file, bool socket) {
  if (!socket) {
    // No O_CREAT, no O_TRUNC: the file is there and stays what it is. A FIFO
    // blocks here until a reader opens it.
    do {
      fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail("write", errno);
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (file.size() >= sizeof address.sun_path) fail("write", ENAMETOOLONG);
  std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("write", errno);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    fail("write", error);
  }
}

void OutputFile::openTemporary(const std::string& file, mode_t mode) {
  std::string pattern = file + ".tmp-XXXXXX";
  {
    const CleanupSignalsBlocked blocked;
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail("write", errno);
    tempSlot_ = registerTemporary(pattern);
  }
  tempPath_ = pattern;
  finalPath_ = file;
  // mkstemp makes the file private; give it the mode a new file would have,
  // or the one of the file it replaces.
  ::fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
  if (toStandardOutput()) return;
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    unregisterTemporary(tempSlot_);
  }
}

void OutputFile::fail(const std::string& action, int error) {
  throw CliError(Exit::Output, "cannot " + action + " " + what_ + " " + path_ + ": " + errorText(error));
}

void OutputFile::write(std::span<const uint8_t> bytes) { host::DescriptorSink(fd_, what_ + " " + path_).write(bytes); }

void OutputFile::commit() {
  if (toStandardOutput()) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("write", errno);
  if (!tempPath_.empty()) {
    // Renamed first, unregistered after: a signal in between finds the
    // temporary name gone, never the finished file removed.
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) fail("write", errno);
    unregisterTemporary(tempSlot_);
  }
  committed_ = true;
}

}  // namespace inkweave::cli
