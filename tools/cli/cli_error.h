// The one way the program fails: a message for the user and the exit code
// that tells scripts what went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace inkweave::cli {

// Exit codes, part of the command-line interface.
enum class Exit : int {
  Ok = 0,
  InvalidStream = 1,  // inspect: the printer stream has a fault
  Usage = 2,          // unknown option, bad value, unknown code, no print mode
  Input = 3,          // an input file is missing, unreadable, truncated or too large
  Output = 4,         // an output file cannot be written
  Library = 5,        // the library refused a call
};

class CliError : public std::runtime_error {
 public:
  CliError(Exit code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Exit code() const { return code_; }

 private:
  Exit code_;
};

}  // namespace inkweave::cli
