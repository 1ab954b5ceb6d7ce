// The inspector's account of a decoded stream: every command with its offset
// and named parameters, the passes, the reports and the totals. The text and
// JSON forms are both rendered from this one account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stream_decoder.h"

namespace inkweave::cli {

using FieldValue = std::variant<int64_t, double, std::string, std::vector<int64_t>>;

struct Field {
  std::string key;
  FieldValue value;
};

struct ListedCommand {
  size_t offset;
  uint8_t letter;
  uint8_t commandClass;
  size_t length;  // the envelope's L
  std::string what;
  std::vector<Field> fields;
};

struct PreviewInfo {
  std::string path;
  int32_t width;
  int32_t height;
  int64_t scale;       // one preview pixel stands for scale x scale 600-dpi dots
  bool heightLimited;  // reduced to the preview height limit rather than to the width
  std::vector<std::string> papers;  // by page: the paper outlined, empty where the stream does not tell it
};

struct Listing {
  size_t bytes = 0;
  std::vector<ListedCommand> commands;
  int64_t pages = 0;
  int64_t feedUnits = 0;  // sum of every feed
  std::optional<decoder::Fault> fault;
  std::optional<PreviewInfo> preview;
};

// Builds the account of a stream of `size` bytes; `fault` is the stream's
// first fault, if any (decoding or framing).
Listing buildListing(const decoder::Stream& stream, size_t size, const std::optional<decoder::Fault>& fault);

std::string renderText(const Listing& listing, const decoder::Stream& stream);
std::string renderJson(const Listing& listing, const decoder::Stream& stream);

const char* faultKindName(decoder::FaultKind kind);

}  // namespace inkweave::cli
