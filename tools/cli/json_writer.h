// The program's JSON documents: nlohmann's ordered_json, whose objects keep
// their keys in the order they are set, written compactly on one line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace inkweave::cli {

using Json = nlohmann::ordered_json;

// The number rounded to six significant digits, so that the listing shows
// 0.913333 rather than every digit of the double.
double shortNumber(double value);

// The JSON text of a value, without spaces and with a closing newline. Bytes
// of strings that are not UTF-8 (a file name, say) are written as U+FFFD
// rather than failing.
std::string jsonText(const Json& value);

}  // namespace inkweave::cli
