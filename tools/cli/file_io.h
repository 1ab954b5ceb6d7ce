// Output files that appear under their name only once complete (written to a
// temporary file, then renamed).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inkweave::cli {

// An output that is either standard output ("-") or a file created next to
// its final path and renamed onto it by commit(). Creating it fails at once
// when the path cannot be written, before any work is done; destroying it
// without commit() leaves no file behind.
class OutputFile {
 public:
  // `force` allows binary output to a terminal.
  OutputFile(std::string path, std::string what, bool force = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool toStandardOutput() const { return path_ == "-"; }
  const std::string& path() const { return path_; }
  // The open descriptor, for writers that take one (standard output: 1).
  int descriptor() const { return fd_; }

  void write(std::span<const uint8_t> bytes);
  void commit();

 private:
  [[noreturn]] void fail(const std::string& action, int error);

  std::string path_;
  std::string what_;
  std::string tempPath_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace inkweave::cli
