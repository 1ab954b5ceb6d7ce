/*
 * Converts an ink order between three letters and Ink values, and finds the ink of a plane.
 */
#include "inks.h"

#include <cctype>

namespace inkweave::host {

std::optional<InkOrder> parseInks(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  InkOrder order{};
  bool seen[3] = {false, false, false};
  for (size_t i = 0; i < 3; ++i) {
    const int c = std::tolower(static_cast<unsigned char>(text[i]));
    const int index = c == 'c' ? 0 : c == 'm' ? 1 : c == 'y' ? 2 : -1;
    // With exactly three letters and no repeats, an accepted order holds each ink once: "YmC"
    // passes, "ccm" fails at its second c.
    if (index < 0 || seen[index]) return std::nullopt;
    seen[index] = true;
    // The cast relies on cyan, magenta and yellow being 0, 1 and 2 in Ink.
    order[i] = static_cast<Ink>(index);
  }
  return order;
}

std::string inkLetters(const InkOrder& inks) {
  std::string letters;
  for (const Ink ink : inks) letters += ink == Ink::Cyan ? 'c' : ink == Ink::Magenta ? 'm' : 'y';
  return letters;
}

Ink inkOfPlane(const InkOrder& inks, int32_t plane) {
  if (plane == 3) return Ink::Black;
  return inks[static_cast<size_t>(plane % 4)];
}

}  // namespace inkweave::host
