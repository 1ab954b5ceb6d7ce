#include "commands/run_length.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace inkweave {
namespace {

using Bytes = std::vector<uint8_t>;

using Coder = int32_t (*)(uint8_t*, const uint8_t*, int32_t);

struct NamedCoder {
  const char* name;
  Coder code;
};

// runLengthEncode and the codings behind it, each held to the same bytes.
const std::vector<NamedCoder>& coders() {
  static const std::vector<NamedCoder> all = {
      {"runLengthEncode", runLengthEncode},
      {"words", run_length_detail::encodeWords},
#if defined(__SSE2__)
      {"sse2", run_length_detail::encodeSse2},
#endif
  };
  return all;
}

// Every coding is held to the bound the raster reservations rely on: at most
// two output bytes per input byte, and no store past them (the coders store
// whole words up to there). The input sits at the end of its own allocation,
// so that a read past it is caught under the address sanitizer.
Bytes encode(const Bytes& input, Coder coder = runLengthEncode) {
  constexpr size_t kGuard = 64;
  const Bytes source(input);
  Bytes out(2 * input.size() + kGuard, 0xCC);
  const int32_t n = coder(out.data(), source.data(), static_cast<int32_t>(input.size()));
  EXPECT_LE(n, static_cast<int32_t>(2 * input.size()));
  EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(2 * input.size()), out.end(), 0xCC),
            static_cast<std::ptrdiff_t>(kGuard))
      << "stored past 2 x count";
  out.resize(static_cast<size_t>(std::max(n, 0)));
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
  for (const NamedCoder& coder : coders()) {
    for (const CodeCase& c : cases) {
      EXPECT_EQ(encode(c.input, coder.code), c.expected) << coder.name << ": " << c.name;
    }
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
    const Bytes expected = referenceEncode(input);
    ASSERT_EQ(decode(expected), input) << "trial " << trial;
    for (const NamedCoder& coder : coders()) {
      ASSERT_EQ(encode(input, coder.code), expected) << coder.name << ", trial " << trial;
    }
  }
}

// Inputs shaped like the raster and like its worst cases: random bytes with
// each bit set at a given density (zero bytes from nearly all to nearly
// none; the density changes along some inputs), with runs of 1 to 300 equal
// bytes planted anywhere, also at both ends, and stretches of distinct bytes
// that bring a literal run to 124..130 bytes before a pair or a run of
// three. Lengths from 0 to 3000, and now and then past the 4096 bytes the
// SSE2 coder scans at a time.
TEST(RunLengthEncode, EveryCodingMatchesThePlainRuleOnRasterLikeInput) {
  std::mt19937 rng(7340033);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto runLength = [&] {
    static const int kEdges[] = {1, 2, 3, 4, 126, 127, 128, 129, 130, 255, 256, 257, 258, 300};
    return pick(0, 1) == 0 ? kEdges[pick(0, 13)] : pick(1, pick(0, 3) == 0 ? 300 : 6);
  };
  auto value = [&](const Bytes& in, size_t at) {
    switch (pick(0, 3)) {
      case 0: return uint8_t{0};
      case 1: return at > 0 && at <= in.size() ? in[at - 1] : uint8_t{0};  // joins the run before it
      default: return static_cast<uint8_t>(pick(0, 255));
    }
  };
  static const int kDensities[] = {0, 2, 8, 24, 40, 64, 128, 200, 256};
  for (int trial = 0; trial < 4000; ++trial) {
    const int length = trial % 50 == 0 ? pick(3000, 9000) : pick(0, 7) == 0 ? pick(0, 140) : pick(0, 3000);
    Bytes input(static_cast<size_t>(length));
    const int segments = pick(1, 4);
    for (int segment = 0; segment < segments; ++segment) {
      const int per256 = kDensities[pick(0, 8)];
      const size_t from = input.size() * static_cast<size_t>(segment) / static_cast<size_t>(segments);
      const size_t to = input.size() * static_cast<size_t>(segment + 1) / static_cast<size_t>(segments);
      for (size_t i = from; i < to; ++i) {
        uint64_t draws = (uint64_t{rng()} << 32) | rng();  // eight 8-bit draws, one for each bit
        for (int bit = 0; bit < 8; ++bit, draws >>= 8)
          if (static_cast<int>(draws & 0xFF) < per256) input[i] = static_cast<uint8_t>(input[i] | (1u << bit));
      }
    }
    const int plants = length == 0 ? 0 : pick(0, 12);
    for (int k = 0; k < plants; ++k) {
      const int kind = pick(0, 5);
      const auto n = static_cast<size_t>(kind == 0 ? pick(124, 130) : runLength());
      const size_t room = input.size() - std::min(n, input.size());
      size_t at = static_cast<size_t>(pick(0, static_cast<int>(room)));
      if (kind == 1) at = 0;
      if (kind == 2) at = room;
      if (kind == 0) {  // distinct bytes, then a pair or a run of three
        for (size_t i = 0; i < n && at + i < input.size(); ++i) input[at + i] = static_cast<uint8_t>(17 + i);
        const uint8_t b = value(input, at + n);
        for (size_t i = n; i < n + static_cast<size_t>(pick(2, 3)) && at + i < input.size(); ++i) input[at + i] = b;
      } else {
        const uint8_t b = value(input, at);
        std::fill_n(input.begin() + static_cast<std::ptrdiff_t>(at), std::min(n, input.size() - at), b);
      }
    }
    const Bytes expected = referenceEncode(input);
    ASSERT_EQ(decode(expected), input) << "trial " << trial;
    for (const NamedCoder& coder : coders()) {
      ASSERT_EQ(encode(input, coder.code), expected) << coder.name << ", trial " << trial;
    }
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
