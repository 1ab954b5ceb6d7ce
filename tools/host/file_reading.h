// Whole-input reads with clear failures: a file, or standard input for "-".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inkweave::host {

// The bytes of a file, or of standard input when the path is "-"; `what`
// names it in messages ("image", "printer stream"). Throws
// HostError(Failure::Input) when it is missing, a directory, unreadable or
// larger than maxBytes.
std::vector<uint8_t> readInputBytes(const std::string& path, const std::string& what, uint64_t maxBytes);

// How messages name an input: its path, or "standard input" for "-".
std::string inputName(const std::string& path);

}  // namespace inkweave::host
