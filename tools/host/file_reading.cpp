/*
 * Reads a whole input into memory under a size cap and reports each failure as a HostError that
 * names the input. A regular file's size is checked before reading, and the bytes are counted
 * again as they arrive, because a pipe has no size to ask for and a file can grow meanwhile. A
 * scope guard holds the descriptor, so the throwing paths release it too.
 */
#include "file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_error.h"

namespace inkweave::host {
namespace {

std::string errorText(int error) { return std::strerror(error); }

// Closes a descriptor it opened when it goes out of scope.
class Descriptor {
 public:
  Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Descriptor() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

}  // namespace

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::vector<uint8_t> readInputBytes(const std::string& path, const std::string& what, uint64_t maxBytes) {
  const bool standardInput = path == "-";
  const std::string name = inputName(path);
  // Standard input is not owned, so it stays open for the rest of the process.
  const Descriptor fd(standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC), !standardInput);
  if (fd.get() < 0) throw HostError(Failure::Input, "cannot open " + what + " " + name + ": " + errorText(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw HostError(Failure::Input, "cannot read " + what + " " + name + ": " + errorText(errno));
  }
  if (S_ISDIR(info.st_mode)) throw HostError(Failure::Input, "cannot read " + what + " " + name + ": it is a directory");
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > maxBytes) {
    throw HostError(Failure::Input, what + " " + name + " is " + std::to_string(info.st_size) +
                                        " bytes; files larger than " + std::to_string(maxBytes) + " bytes are not read");
  }
  std::vector<uint8_t> bytes;
  // Only a regular file's size foretells its length; for other inputs the vector grows as it is
  // filled.
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal arrived before any byte was read, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      throw HostError(Failure::Input, "cannot read " + what + " " + name + ": " + errorText(errno));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
    // Checked after each block, so the vector passes the limit by at most one buffer, 65536 bytes;
    // exactly maxBytes is still accepted.
    if (bytes.size() > maxBytes) {
      throw HostError(Failure::Input, what + " " + name + " is larger than " + std::to_string(maxBytes) +
                                          " bytes; it is not read");
    }
  }
  return bytes;
}

}  // namespace inkweave::host
