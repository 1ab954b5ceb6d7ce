#include "json_writer.h"

#include <cstdio>

namespace inkweave::cli {

void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::beginObject() {
  separate();
  text_ += '{';
  first_.push_back(true);
}

void JsonWriter::endObject() {
  first_.pop_back();
  text_ += '}';
}

void JsonWriter::beginArray() {
  separate();
  text_ += '[';
  first_.push_back(true);
}

void JsonWriter::endArray() {
  first_.pop_back();
  text_ += ']';
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendString(name);
  text_ += ':';
  afterKey_ = true;
}

void JsonWriter::value(int64_t number) {
  separate();
  text_ += std::to_string(number);
}

void JsonWriter::value(double number) {
  separate();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", number);
  text_ += buffer;
}

void JsonWriter::value(bool flag) {
  separate();
  text_ += flag ? "true" : "false";
}

void JsonWriter::value(std::string_view text) {
  separate();
  appendString(text);
}

void JsonWriter::appendString(std::string_view text) {
  text_ += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      text_ += buffer;
    } else {
      text_ += c;
    }
  }
  text_ += '"';
}

void JsonWriter::null() {
  separate();
  text_ += "null";
}

}  // namespace inkweave::cli
