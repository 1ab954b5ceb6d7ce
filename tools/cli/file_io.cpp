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

}  // namespace

OutputFile::OutputFile(std::string path, std::string what, bool /*force*/)
    : path_(std::move(path)), what_(std::move(what)) {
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
