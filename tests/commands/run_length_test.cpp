#include "commands/run_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace inkweave {
namespace {

using Bytes = std::vector<uint8_t>;

// Every coding is held to the bound the raster reservations rely on: at most
// two output bytes per input byte.
Bytes encode(const Bytes& input) {
  Bytes out(2 * input.size() + 1, 0xCC);
  const int32_t n = runLengthEncode(out.data(), input.data(), static_cast<int32_t>(input.size()));
  EXPECT_LE(n, static_cast<int32_t>(2 * input.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Decodes the code back; nullopt when a count byte is 0x80 or a run is cut off.
std::optional<Bytes> decode(const Bytes& code) {
  Bytes out;
  size_t i = 0;
  while (i < code.size()) {
    const uint8_t c = code[i++];
    if (c == 0x80) return std::nullopt;
    if (c < 0x80) {
      if (code.size() - i < static_cast<size_t>(c) + 1) return std::nullopt;
      out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(i),
                 code.begin() + static_cast<std::ptrdiff_t>(i + c + 1));
      i += c + 1u;
    } else {
      if (i >= code.size()) return std::nullopt;
      out.insert(out.end(), static_cast<size_t>(257 - c), code[i++]);
    }
  }
  return out;
}

// The coder's rule written plainly, one input byte at a time, to hold the
// word-at-a-time run scan of the real coder to the same bytes.
Bytes referenceEncode(const Bytes& in) {
  Bytes out;
  std::optional<size_t> literal;
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t b = in[i];
    size_t r = 0;
    while (i < in.size() && in[i] == b) ++i, ++r;
    if (literal) {
      if (r == 1) {
        out.push_back(b);
        if (++out[*literal] == 127) literal.reset();
        continue;
      }
      if (r == 2) {
        if (out[*literal] + 3 < 128) {
          out[*literal] = static_cast<uint8_t>(out[*literal] + 2);
        } else {
          literal = out.size();
          out.push_back(1);
        }
        out.push_back(b);
        out.push_back(b);
        continue;
      }
      literal.reset();
    }
    for (; r > 128; r -= 128) out.insert(out.end(), {0x81, b});
    if (r >= 2) {
      out.insert(out.end(), {static_cast<uint8_t>(257 - r), b});
    } else {
      literal = out.size();
      out.insert(out.end(), {0, b});
    }
  }
  return out;
}

Bytes counting(int n, int from = 1) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(from + i));
  return out;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct CodeCase {
  std::string name;
  Bytes input;
  Bytes expected;
};

TEST(RunLengthEncode, ProducesTheExactCode) {
  const std::vector<CodeCase> cases = {
      {"single", {0x41}, {0x00, 0x41}},
      {"pair", {0x41, 0x41}, {0xFF, 0x41}},
      {"triple", {0x41, 0x41, 0x41}, {0xFE, 0x41}},
      {"pair joins literal", {0x41, 0x42, 0x42}, {0x02, 0x41, 0x42, 0x42}},
      {"triple closes literal", {0x41, 0x42, 0x42, 0x42}, {0x00, 0x41, 0xFE, 0x42}},
      {"literal goes on after pair", {0x41, 0x42, 0x42, 0x43}, {0x03, 0x41, 0x42, 0x42, 0x43}},
      {"pair then single", {0x41, 0x41, 0x42}, {0xFF, 0x41, 0x00, 0x42}},
      {"128 zeros", Bytes(128, 0), {0x81, 0x00}},
      {"129 zeros", Bytes(129, 0), {0x81, 0x00, 0x00, 0x00}},
      {"130 zeros", Bytes(130, 0), {0x81, 0x00, 0xFF, 0x00}},
      {"300 zeros", Bytes(300, 0), {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
      {"full literal run then a new one", counting(129), cat(cat({0x7F}, counting(128)), {0x00, 0x81})},
      {"pair fits a literal of 125", cat(cat(counting(125), {0xEE, 0xEE}), {0x01}),
       cat(cat({0x7F}, counting(125)), {0xEE, 0xEE, 0x01})},
      {"pair opens a new literal after 126", cat(cat(counting(126), {0xEE, 0xEE}), {0x01}),
       cat(cat({0x7D}, counting(126)), {0x02, 0xEE, 0xEE, 0x01})},
      {"empty", {}, {}},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(encode(c.input), c.expected) << c.name;
  }
}

TEST(RunLengthEncode, RoundTripsAndMatchesThePlainRule) {
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes input;
    const int pieces = pick(1, 12);
    for (int p = 0; p < pieces; ++p) {
      switch (pick(0, 4)) {
        case 0: {  // a run, often longer than one repeat run can hold
          const int n = pick(1, 400);
          input.insert(input.end(), static_cast<size_t>(n), static_cast<uint8_t>(pick(0, 255)));
          break;
        }
        case 1: {  // distinct bytes around the 128-byte literal limit, then a short run
          const Bytes distinct = counting(pick(124, 129), pick(0, 255));
          input.insert(input.end(), distinct.begin(), distinct.end());
          input.insert(input.end(), static_cast<size_t>(pick(1, 3)), static_cast<uint8_t>(0xEE));
          break;
        }
        case 2: {  // a sparse raster: mostly distinct bytes, a pair or a run of three now and then
          const int n = pick(1, 600);
          for (int i = 0; i < n; ++i) input.push_back(static_cast<uint8_t>(pick(0, 15) == 0 ? 0 : pick(1, 40)));
          break;
        }
        default: {  // noise from a small alphabet: many runs of 1 to 3
          const int n = pick(1, 300);
          for (int i = 0; i < n; ++i) input.push_back(static_cast<uint8_t>(pick(0, 2) * 0x55));
          break;
        }
      }
    }
    const Bytes code = encode(input);
    ASSERT_EQ(decode(code), input) << "trial " << trial;
    ASSERT_EQ(code, referenceEncode(input)) << "trial " << trial;
  }
}

struct TrimCase {
  std::string name;
  int32_t rows;
  std::vector<int> nonzero;  // byte indexes set to 1
  int32_t columns;
};

TEST(TrimmedColumns, DropsWholeZeroUnitsFromTheRight) {
  // A unit is 2 x rows bytes: 320 for 160 rows per parity, 64 for 32.
  const std::vector<TrimCase> cases = {
      {"all zero", 160, {}, 0},
      {"last byte set", 160, {2559}, 128},
      {"first byte only", 160, {0}, 16},
      {"right half zero", 160, {100, 1279}, 64},
      {"first byte of a unit", 160, {4 * 320}, 80},
      {"small pass, unit 6", 32, {6 * 64 + 63}, 112},
      {"small pass, first unit", 32, {63}, 16},
  };
  for (const TrimCase& c : cases) {
    Bytes block(static_cast<size_t>(16 * c.rows), 0);
    for (int i : c.nonzero) block[static_cast<size_t>(i)] = 1;
    EXPECT_EQ(trimmedColumns(block.data(), c.rows), c.columns) << c.name;
  }
}

}  // namespace
}  // namespace inkweave
