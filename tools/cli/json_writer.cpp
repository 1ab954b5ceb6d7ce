/*
 * Rounding goes through text: to_chars prints six significant digits and from_chars reads them
 * back as the nearest double, while infinities and NaN pass through unchanged.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

namespace inkweave::cli {

double shortNumber(double value) {
  if (!std::isfinite(value)) return value;
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  double rounded = value;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace inkweave::cli
