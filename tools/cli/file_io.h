// Whole-file reads with clear failures, and output files that appear under
// their name only once complete (written to a temporary file, then renamed).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inkweave::cli {

// The bytes of a file; `what` names it in messages ("image", "printer stream").
// Throws CliError(Input) when it is missing, a directory, unreadable or larger
// than maxBytes.
std::vector<uint8_t> readFileBytes(const std::string& path, const std::string& what, uint64_t maxBytes);

// An output that is either standard output ("-") or a file created next to
// its final path and renamed onto it by commit(). Creating it fails at once
// when the path cannot be written, before any work is done; destroying it
// without commit() leaves no file behind.
class OutputFile {
 public:
  OutputFile(std::string path, std::string what);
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
