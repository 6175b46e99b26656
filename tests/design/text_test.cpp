// The text forms of numbers and strings in the CSV, JSON and SVG outputs.
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "support/float_bits.hpp"

namespace nimbo::design {
namespace {

using nimbo::testing::from_bits;

TEST(Shortest, KnownValuesHaveTheirShortestText) {
  const std::pair<float, const char*> table[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1.0f, "1"},
      {0.1f, "0.1"},
      {0.01f, "0.01"},
      {10.0f, "10"},
      {1.0e-7f, "1e-07"},
      {16777216.0f, "16777216"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {105.5f, "105.5"},
      {0.008000009f, "0.008000009"},
      {1.0f / 3.0f, "0.33333334"},
  };
  for (const auto& [v, text] : table) EXPECT_EQ(shortest(v), text) << text;
}

TEST(Shortest, EveryTextReadsBackAsTheSameFloat) {
  // Bit patterns across the whole range, denormals and both signs included.
  for (std::uint64_t b = 0; b < 0x7F800000ull; b += 0x0001F3A7ull) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float v = from_bits(static_cast<std::uint32_t>(b) | sign);
      const std::string text = shortest(v);
      float back = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(r.ec, std::errc()) << text;
      ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << text;
      // Never longer than nine significant digits, which any float round-trips with.
      char nine[32];
      std::snprintf(nine, sizeof nine, "%.9g", double(v));
      ASSERT_LE(text.size(), std::string(nine).size()) << text;
    }
  }
}

// The appending form takes a quicker way for whole numbers: the same text
// as to_chars everywhere, at the edges of that way most of all.
TEST(Shortest, AppendedTextIsToCharsText) {
  auto to_chars_text = [](float v) {
    char b[32];
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
  };
  int wrong = 0;
  auto check = [&](float v) {
    std::string out = "x";
    append_shortest(out, v);
    wrong += out != "x" + to_chars_text(v);
  };
  for (long n = -100001; n <= 100001; ++n) {
    const auto v = static_cast<float>(n);
    check(v);
    check(std::nextafter(v, 0.0f));
    check(std::nextafter(v, 2e5f));
  }
  for (std::uint64_t b = 0; b < 0x7F800000ull; b += 0x0001F3A7ull) {
    check(from_bits(static_cast<std::uint32_t>(b)));
    check(from_bits(static_cast<std::uint32_t>(b) | 0x80000000u));
  }
  for (const float v : {-0.0f, 1e5f, -1e5f, 1e6f, 16777216.0f, 3e9f}) check(v);
  EXPECT_EQ(wrong, 0);
}

// Between 0.001 and 100000 the digits come from an exact integer scaling
// of their own. The texts where its choices show: a tie between two
// shortest texts (to the even digit, as to_chars), a value just under a
// power of ten that reads as it, the ends of the way, and powers of two
// (whose interval is narrower below).
TEST(Shortest, FixedWayKnownTexts) {
  const std::pair<float, const char*> table[] = {
      {0.00146484375f, "0.0014648438"},  // exact ...375: tie, up to the even 8
      {0.0166015625f, "0.016601562"},    // exact ...25: tie, down to the even 2
      {1.00390625f, "1.0039062"},
      {16384.0625f, "16384.062"},
      {-128.015625f, "-128.01562"},
      {0.01f, "0.01"},  // 0.01f is below 0.01
      {0.099999994f, "0.099999994"},
      {0.1f, "0.1"},
      {0.001f, "0.001"},
      {0.0009999999f, "0.0009999999"},
      {99999.99f, "99999.99"},
      {9.999999f, "9.999999"},
      {1.0000001f, "1.0000001"},
      {0.015f, "0.015"},  // a deck's few decimals: eight digits dropped
      {372.6f, "372.6"},
      {65536.5f, "65536.5"},
      {0.5f, "0.5"},
      {0.001953125f, "0.001953125"},
      {-0.0f, "-0"},
      {99999.0f, "99999"},
      {-7.0f, "-7"},
  };
  for (const auto& [v, text] : table) {
    std::string out = "x";
    append_shortest(out, v);
    EXPECT_EQ(out, std::string("x") + text);
  }
}

// to_chars's bytes for every float of whole binades there (the first and
// last of the way among them), a sample of every binade of the way, at its
// edges, and for random floats of the whole range. With NIMBO_EVERY_FLOAT
// set the sample is every float of the way, both signs (about a minute).
TEST(Shortest, FixedWayWritesToCharsBytes) {
  auto to_chars_text = [](float v) {
    char b[32];
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
  };
  long wrong = 0;
  std::string first_wrong;
  std::string out;
  auto check = [&](std::uint32_t bits) {
    const float v = from_bits(bits);
    out.clear();
    append_shortest(out, v);
    if (out != to_chars_text(v)) {
      if (wrong++ == 0) first_wrong = out + " for " + to_chars_text(v);
    }
  };
  const float binades[] = {0.0009765625f, 0.5f, 1.0f, 3.0f, 1000.0f, 65536.0f};
  for (const float start : binades) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(start) & 0xFF80'0000u;
    for (std::uint32_t k = 0; k < 0x80'0000u; ++k) {
      check(b + k);
      if ((k & 15) == 0) check((b + k) | 0x8000'0000u);
    }
  }
  // Every binade from 2^-10 to 2^16, each stride landing on other low
  // bits, the last digit's ties and carries among them.
  const bool every = std::getenv("NIMBO_EVERY_FLOAT") != nullptr;
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0.001f);
  const std::uint32_t last = std::bit_cast<std::uint32_t>(100000.0f);
  for (std::uint32_t b = first; b <= last; b += every ? 1 : 61) {
    check(b);
    check(b | 0x8000'0000u);
  }
  for (const float edge :
       {0.001f, 0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 99999.5f, 100000.0f}) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(edge);
    for (std::uint32_t k = b - 4096; k <= b + 4096; ++k) check(k);
  }
  for (int e = -10; e <= 16; ++e) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(std::ldexp(1.0f, e));
    for (std::uint32_t k = b - 64; k <= b + 64; ++k) check(k);
  }
  std::uint64_t x = 0x9E37'79B9'7F4A'7C15ull;
  for (int k = 0; k < 4'000'000; ++k) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const auto bits = static_cast<std::uint32_t>(x >> 32);
    if ((bits & 0x7F80'0000u) != 0x7F80'0000u) check(bits);
  }
  EXPECT_EQ(wrong, 0) << first_wrong;
}

TEST(CsvField, QuotedOnlyWhenItMustBe) {
  const std::pair<const char*, const char*> table[] = {
      {"", ""},
      {"plain", "plain"},
      {"above the standard sizes", "above the standard sizes"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(csv_field(in), out) << in;
}

TEST(JsonString, EscapesWhatJsonRequires) {
  const std::pair<std::string, std::string> table[] = {
      {"", "\"\""},
      {"deck.dat", "\"deck.dat\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\t", "\"tab\\t\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"\f", "\"\\u000c\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      // Bytes that are not UTF-8 become U+FFFD.
      {"\xFF", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a lone surrogate
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"\x7F\xEF\xBF\xBE", "\"\x7F\xEF\xBF\xBE\""},  // DEL and U+FFFE are JSON characters
  };
  for (const auto& [in, out] : table) EXPECT_EQ(json_string(in), out) << in;
}

TEST(ValidUtf8, KeepsUtf8AndReplacesTheRest) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> table[] = {
      {"ascii", "ascii"},
      {"\xC3\xA9", "\xC3\xA9"},                  // é
      {"\xE2\x86\x92", "\xE2\x86\x92"},          // →
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte character
      {"\xC3", R},                               // cut short
      {"\xE2\x86", R + R},
      {"\x80", R},                          // a continuation byte alone
      {"\xC0\xAF", R + R},                  // overlong '/'
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"a\xFFz", "a" + R + "z"},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(valid_utf8(in), out);
}

TEST(XmlText, EscapesMarkupAndDropsWhatXmlCannotHold) {
  const std::pair<std::string, std::string> table[] = {
      {"12\" \xE2\x86\x92 15\"", "12&quot; \xE2\x86\x92 15&quot;"},
      {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {"it's", "it&apos;s"},
      {"\f\x01", "??"},
      {"tab\tline\n", "tab\tline\n"},
      {"\xFE", "\xEF\xBF\xBD"},
      {"a\xEF\xBF\xBE"
       "b\xEF\xBF\xBF",
       "a?b?"},                                                  // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC"},  // U+FFFD, U+FFFC stay
      {"\xED\xB0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a lone low surrogate
      {"cr\rlf", "cr&#13;lf"},
      {std::string("nul\0", 4), "nul?"},
      {"\x7F", "\x7F"},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(xml_text(in), out) << in;
}

}  // namespace
}  // namespace nimbo::design
