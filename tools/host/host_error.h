// How the host library fails: a message for the user and the kind of fault,
// which each front end turns into its own status (an exit code, a CUPS
// message, a job state).
#pragma once

#include <stdexcept>
#include <string>

namespace inkweave::host {

enum class Failure : int {
  Settings,  // a value out of range, an unknown code, settings without a print mode
  Input,     // an input is missing, unreadable, truncated, malformed or too large
  Output,    // the printer stream cannot be written
  Library,   // the library refused a call
};

class HostError : public std::runtime_error {
 public:
  HostError(Failure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
  Failure failure() const { return failure_; }

 private:
  Failure failure_;
};

}  // namespace inkweave::host
