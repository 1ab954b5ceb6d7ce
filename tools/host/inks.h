// The inks of the colour planes. The library does not say which ink a plane
// holds; the program assumes cyan, magenta and yellow for planes 0, 1 and 2
// (and for planes 4, 5 and 6, which carry the same inks through the second
// set of head slots), black for plane 3, and lets --inks reorder the three.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace inkweave::host {

enum class Ink : uint8_t { Cyan, Magenta, Yellow, Black };

// Inks of planes 0, 1 and 2 (and 4, 5 and 6).
using InkOrder = std::array<Ink, 3>;
inline constexpr InkOrder kDefaultInks = {Ink::Cyan, Ink::Magenta, Ink::Yellow};

// Reads an order such as "cmy" or "ymc": each of c, m and y once.
std::optional<InkOrder> parseInks(std::string_view text);
std::string inkLetters(const InkOrder& inks);

// The ink of a plane under an order.
Ink inkOfPlane(const InkOrder& inks, int32_t plane);

}  // namespace inkweave::host
