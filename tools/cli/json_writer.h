// A small JSON writer: objects, arrays and scalars appended to a string, with
// the commas and escapes placed for the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inkweave::cli {

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next value inside an object.
  void key(std::string_view name);

  void value(int64_t number);
  void value(int32_t number) { value(static_cast<int64_t>(number)); }
  void value(size_t number) { value(static_cast<int64_t>(number)); }
  void value(double number);
  void value(bool flag);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void null();

  const std::string& text() const { return text_; }

 private:
  void separate();
  void appendString(std::string_view text);

  std::string text_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace inkweave::cli
