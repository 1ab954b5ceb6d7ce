#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_error.h"

namespace inkweave::cli {
namespace {

std::string errorText(int error) { return std::strerror(error); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<uint8_t> readFileBytes(const std::string& path, const std::string& what, uint64_t maxBytes) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw CliError(Exit::Input, "cannot open " + what + " " + path + ": " + errorText(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw CliError(Exit::Input, "cannot read " + what + " " + path + ": " + errorText(errno));
  }
  if (S_ISDIR(info.st_mode)) throw CliError(Exit::Input, "cannot read " + what + " " + path + ": it is a directory");
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > maxBytes) {
    throw CliError(Exit::Input, what + " " + path + " is " + std::to_string(info.st_size) +
                                    " bytes; files larger than " + std::to_string(maxBytes) + " bytes are not read");
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CliError(Exit::Input, "cannot read " + what + " " + path + ": " + errorText(errno));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > maxBytes) {
      throw CliError(Exit::Input, what + " " + path + " is larger than " + std::to_string(maxBytes) +
                                      " bytes; it is not read");
    }
  }
  return bytes;
}

OutputFile::OutputFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
  if (toStandardOutput()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw CliError(Exit::Output, "cannot write " + what_ + " " + path_ + ": it is a directory");
  }
  std::string pattern = path_ + ".tmp-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) fail("write", errno);
  tempPath_ = pattern;
  // mkstemp makes the file private; give it the mode a new file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, static_cast<mode_t>(0666 & ~mask));
}

OutputFile::~OutputFile() {
  if (toStandardOutput()) return;
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void OutputFile::fail(const std::string& action, int error) {
  throw CliError(Exit::Output, "cannot " + action + " " + what_ + " " + path_ + ": " + errorText(error));
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    done += static_cast<size_t>(put);
  }
}

void OutputFile::commit() {
  if (toStandardOutput()) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("write", errno);
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) fail("write", errno);
  committed_ = true;
}

}  // namespace inkweave::cli
