// Output files written where the user pointed: a regular file appears under
// its name only once complete (written to a temporary file beside it, then
// renamed), a device, FIFO or socket is written in place, a symbolic link
// has its target written and stays a link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace inkweave::cli {

// An output that is standard output ("-"), a file written in place (a
// character or block device, a FIFO, a socket), or a regular file created
// next to its final path and renamed onto it by commit(). A symbolic link is
// followed to the file it names, and the rules apply to that file. Creating
// it fails at once when the path cannot be written, before any work is done;
// destroying it without commit() leaves no file behind, and so does SIGINT,
// SIGTERM or SIGHUP while a temporary file is open.
//
// SIGPIPE is ignored once an output goes to standard output or to a FIFO or
// socket, so that a reader that goes away ends the program with the usual
// write failure (exit status 4, "Broken pipe") rather than a silent death.
class OutputFile {
 public:
  // `force` allows binary output to a terminal; `forceOption` names the
  // option that gives it in the refusal (a command without --force has none).
  OutputFile(std::string path, std::string what, bool force = false, bool forceOption = true);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool toStandardOutput() const { return path_ == "-"; }
  // True when the output is the program's standard output, given as "-" or
  // by a name of the same file (/dev/stdout, say): nothing else may go there.
  bool sharesStandardOutput() const { return toStandardOutput() || sharesStandardOutput_; }
  // The path as given, for messages.
  const std::string& path() const { return path_; }
  // The open descriptor, for writers that take one (standard output: 1).
  int descriptor() const { return fd_; }

  void write(std::span<const uint8_t> bytes);
  void commit();

 private:
  [[noreturn]] void fail(const std::string& action, int error);
  void openInPlace(const std::string& file, bool socket);
  void openTemporary(const std::string& file, mode_t mode);

  std::string path_;
  std::string what_;
  std::string finalPath_;  // the file a temporary file is renamed onto
  std::string tempPath_;
  int tempSlot_ = -1;  // the temporary file's place in the signal handler's list
  int fd_ = -1;
  bool committed_ = false;
  bool sharesStandardOutput_ = false;
};

}  // namespace inkweave::cli
