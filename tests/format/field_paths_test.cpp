// The quick ways of the field editors against the ways they stand beside:
// the leading digits in double precision against the exact integer method,
// fields up to 16 wide laid out a word at a time against wider fields laid
// out a character at a time, and plain fields read in one pass (or a word
// at a time) against the reading that builds the field's text first.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/fields.hpp"
#include "format/fields_paths.hpp"
#include "support/field_writers.hpp"

namespace nimbo {
namespace {

using testing::write_exponent;
using testing::write_fixed;

std::string describe(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (bits %08x)", v, std::bit_cast<std::uint32_t>(v));
  return text;
}

// Values the writers meet: a spread over all bit patterns, the neighbours of
// every power of ten and two (where digit strings carry and exponents
// change), whole numbers, short binary fractions and the report's own kinds
// of value (elevations, slopes, times, flows).
std::vector<float> spread_of_values() {
  std::vector<float> v;
  for (std::uint32_t i = 0; i < (1u << 20); ++i) v.push_back(std::bit_cast<float>(i * 2654435761u));
  for (int k = -45; k <= 38; ++k) {
    float up = static_cast<float>(std::pow(10.0L, k)), down = up;
    for (int i = 0; i < 16; ++i) {
      v.insert(v.end(), {up, down});
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0f);
    }
  }
  for (int k = -149; k <= 127; ++k) {
    const float p = std::ldexp(1.0f, k);
    v.insert(v.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY)});
  }
  for (int i = 0; i <= 200000; ++i) v.push_back(static_cast<float>(i));
  for (int i = 1; i <= 4096; ++i) {
    for (int j = 1; j <= 12; ++j) v.push_back(std::ldexp(static_cast<float>(i), -j));
  }
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 100000; ++i) {
    v.insert(v.end(),
             {100 + u(rng) * 60, 0.002f + u(rng) * 0.02f, u(rng) * 50, u(rng) * 2500, -u(rng) * 9});
  }
  return v;
}

TEST(FieldPaths, QuickLeadingDigitsAreTheExactOnes) {
  int quick = 0, failures = 0;
  for (const float value : spread_of_values()) {
    LeadingDigits fast{}, exact{};
    if (!quick_leading_digits(value, fast)) continue;
    ++quick;
    exact_leading_digits(value, exact);
    if ((fast.digits != exact.digits || fast.x != exact.x || fast.zero != exact.zero) &&
        ++failures <= 10) {
      ADD_FAILURE() << describe(value) << ": quick " << fast.digits << " x " << fast.x << ", exact "
                    << exact.digits << " x " << exact.x;
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(quick, 1'000'000) << "the quick way should take most values";
}

TEST(FieldPaths, WholeNumbersAndShortFractionsTakeTheQuickWay) {
  for (const float value : {258.0f, 114.0f, 1.0f, 0.5f, 0.25f, 12345678.0f, 1.0e9f, 3.0f}) {
    LeadingDigits s{};
    EXPECT_TRUE(quick_leading_digits(value, s)) << describe(value);
  }
  // Zero, infinities, NaN and subnormals are left to the exact way.
  LeadingDigits s{};
  for (const float value : {0.0f, -0.0f, INFINITY, NAN, std::bit_cast<float>(1u)}) {
    EXPECT_FALSE(quick_leading_digits(value, s)) << describe(value);
  }
}

// F and E fields up to 16 wide are laid out with whole-word stores; wider
// ones character by character. A narrow field is the tail of the same
// field 16 wider, or all asterisks when the wider one needs more room.
TEST(FieldPaths, NarrowFieldsAreTheTailOfWideOnes) {
  std::mt19937 rng(5);
  const std::vector<float> values = spread_of_values();
  int failures = 0;
  for (int i = 0; i < 200000; ++i) {
    const float value = values[rng() % values.size()];
    const int w = 1 + static_cast<int>(rng() % 16),
              d = static_cast<int>(rng() % static_cast<unsigned>(w));
    for (const bool exponent : {false, true}) {
      std::string narrow, wide;
      if (exponent) {
        write_exponent(narrow, value, w, d);
        write_exponent(wide, value, w + 16, d);
      } else {
        write_fixed(narrow, value, w, d);
        write_fixed(wide, value, w + 16, d);
      }
      std::string expected = wide.substr(16);
      if (std::isfinite(value) && wide.find_first_not_of(' ') < 16)
        expected.assign(static_cast<std::size_t>(w), '*');
      if (!std::isfinite(value))
        expected = wide.substr(0, static_cast<std::size_t>(w));  // "*#INF" cut to w
      if (narrow != expected && ++failures <= 10) {
        ADD_FAILURE() << (exponent ? "E" : "F") << w << "." << d << " of " << describe(value)
                      << ": [" << narrow << "], wide [" << wide << "]";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(FieldPaths, CoreWritersLeaveTheBytesBeforeTheFieldAlone) {
  // The quick layout stores whole words from the field's start onwards: the
  // record before it must stay as it was, whatever the field.
  char buffer[8 + 16 + kFieldSlack];
  for (const float value : {1.0f, -0.001f, 123456.0f, 0.0078f, 1.0e9f}) {
    for (int w = 1; w <= 16; ++w) {
      std::memset(buffer, '#', sizeof buffer);
      format_fixed(buffer + 8, value, w, w / 3);
      EXPECT_EQ(std::string(buffer, 8), "########") << describe(value) << " F" << w;
      std::string expected;
      write_fixed(expected, value, w, w / 3);
      EXPECT_EQ(std::string(buffer + 8, static_cast<std::size_t>(w)), expected);
    }
  }
}

// Fields of plain characters and of every other kind the card rules know,
// with characters after the field in the buffer (the word-at-a-time reading
// looks at them and must not take them).
TEST(FieldPaths, PlainFieldsReadAsTheirTextReads) {
  std::mt19937 rng(3);
  static const char kAlphabet[] = "0123456789          ...--++,Ee\tDx#";
  int failures = 0, cases = 0, plain_reals = 0, plain_integers = 0;
  for (int i = 0; i < 300000; ++i) {
    char buffer[64];
    for (char& c : buffer) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    if (rng() % 2 == 0) {  // mostly numbers as the deck writes them
      const int len = std::snprintf(buffer, sizeof buffer, "%*.*f", static_cast<int>(rng() % 12),
                                    static_cast<int>(rng() % 5), (rng() % 200000) / 97.0 - 300.0);
      buffer[len] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    }
    const auto n = static_cast<std::size_t>(rng() % 21);
    const std::string field(buffer, n);
    const BlankMode mode = rng() % 4 == 0 ? BlankMode::Null : BlankMode::Zero;
    const int d = static_cast<int>(rng() % 4);
    ++cases;

    float by_text = -7.0f, plain = -7.0f, word = -7.0f;
    const int code = read_real_by_text(field, d, mode, by_text);
    const int plain_code = read_real(field, d, mode, plain);
    const int word_code = read_real_field(buffer, n, d, mode, word);
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    if ((plain_code != code || word_code != code || bits(plain) != bits(by_text) ||
         bits(word) != bits(by_text)) &&
        ++failures <= 10) {
      ADD_FAILURE() << "F" << n << "." << d << " [" << field << "] mode " << static_cast<int>(mode)
                    << ": text " << code << " " << by_text << ", plain " << plain_code << " "
                    << plain << ", word " << word_code << " " << word;
    }

    // The in-place readers of planned transfers: where they take a field
    // (blank-as-zero mode only), the value and code of the full reading.
    float in_place = -7.0f;
    int in_place_code = -1;
    if (mode == BlankMode::Zero && read_plain_real(buffer, n, d, in_place, in_place_code)) {
      ++plain_reals;
      if ((in_place_code != code || bits(in_place) != bits(by_text)) && ++failures <= 10) {
        ADD_FAILURE() << "F" << n << "." << d << " [" << field << "]: text " << code << " "
                      << by_text << ", in place " << in_place_code << " " << in_place;
      }
    }

    std::int16_t ib = -7, ip = -7, iw = -7;
    const int icode = read_integer_by_text(field, mode, ib);
    const int ip_code = read_integer(field, mode, ip);
    const int iw_code = read_integer_field(buffer, n, mode, iw);
    if ((ip_code != icode || iw_code != icode || ip != ib || iw != ib) && ++failures <= 10) {
      ADD_FAILURE() << "I" << n << " [" << field << "] mode " << static_cast<int>(mode) << ": text "
                    << icode << " " << ib << ", plain " << ip_code << " " << ip << ", word "
                    << iw_code << " " << iw;
    }
    std::int16_t in_place_integer = -7;
    if (mode == BlankMode::Zero && read_plain_integer(buffer, n, in_place_integer, in_place_code)) {
      ++plain_integers;
      if ((in_place_code != icode || in_place_integer != ib) && ++failures <= 10) {
        ADD_FAILURE() << "I" << n << " [" << field << "]: text " << icode << " " << ib
                      << ", in place " << in_place_code << " " << in_place_integer;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(cases, 300000);
  EXPECT_GT(plain_reals, 30000) << "most of the deck's kind of fields are plain";
  EXPECT_GT(plain_integers, 10000);
}

// Decimal texts of up to 18 significant digits, with and without a point
// and an exponent, read as the C library reads them: correctly rounded to
// double, then to float. Most go through the quick product or quotient by
// an exact power of ten, the rest through strtod.
TEST(FieldPaths, DecimalFieldsAreCorrectlyRounded) {
  std::mt19937_64 rng(12);
  int failures = 0;
  for (int i = 0; i < 300000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 18);
    std::string text = rng() % 4 == 0 ? "-" : "";
    std::string mantissa;
    for (int k = 0; k < digits; ++k) mantissa += static_cast<char>('0' + rng() % 10);
    const std::size_t point = rng() % (mantissa.size() + 1);
    if (rng() % 3 != 0) mantissa.insert(point, ".");
    text += mantissa;
    if (rng() % 3 == 0) text += "E" + std::to_string(static_cast<int>(rng() % 61) - 30);
    if (text.size() > 40) continue;
    float value = -7.0f;
    const int code = read_real(text, 0, BlankMode::Zero, value);
    const double expected = std::strtod(text.c_str(), nullptr);
    if (std::fabs(expected) > 3.4028235677973362E38) {  // beyond single precision: 1236
      EXPECT_EQ(code, kBadReal) << text;
      continue;
    }
    const float want = static_cast<float>(expected);
    if ((code != 0 || std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(want)) &&
        ++failures <= 10) {
      ADD_FAILURE() << "[" << text << "]: " << code << " " << describe(value) << ", C library "
                    << describe(want);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(FieldPaths, SignsBeforeTheDigitsAndAfterDroppedZeros) {
  // A sign after blanks read as zeros, which are dropped, and a sign with no
  // digit after it: found by fuzzing the one-pass reading.
  struct Case {
    const char* field;
    int code;
    int value;
  };
  for (const Case c :
       {Case{" +", kBadInteger, -7}, Case{"0-", kBadInteger, -7}, Case{"  -5", 0, -5},
        Case{"0-5 ", 0, -50}, Case{"- ", 0, 0}, Case{"+", kBadInteger, -7}}) {
    std::int16_t v = -7;
    EXPECT_EQ(read_integer(c.field, BlankMode::Zero, v), c.code) << "[" << c.field << "]";
    EXPECT_EQ(v, c.value) << "[" << c.field << "]";
  }
}

}  // namespace
}  // namespace nimbo
