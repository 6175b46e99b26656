// Field editors, row by row. In every field text and expected field '_'
// stands for a blank, so that padding and justification show.
#include "format/fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/field_writers.hpp"
#include "support/float_bits.hpp"

namespace nimbo {
namespace {

using testing::write_exponent;
using testing::write_fixed;
using testing::write_integer;

std::string blanks(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

using testing::from_bits;

struct Descriptor {
  char letter;
  int w;  // -1: A without a width
  int d;
};

// "I5", "F8.2", "E9.3", "A5", "A".
Descriptor parse_descriptor(std::string_view text) {
  Descriptor desc{text[0], -1, 0};
  if (text.size() > 1) {
    desc.w = std::atoi(std::string(text.substr(1)).c_str());
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos) {
      desc.d = std::atoi(std::string(text.substr(point + 1)).c_str());
    }
  }
  return desc;
}

// ---------------------------------------------------------------------------
// Reading I, F and E fields.

struct ReadCase {
  std::string_view field;  // as the transfer hands it over: cut at a comma or the line end
  std::string_view descriptor;
  float value;    // the value read (for I, the integer; on 1251, the value stored)
  int error = 0;  // expected return code
  BlankMode mode = BlankMode::Zero;
};

constexpr float kUntouched = -777.0f;  // marks a destination that must not be written

void check_reads(const std::vector<ReadCase>& rows) {
  for (const ReadCase& row : rows) {
    const Descriptor desc = parse_descriptor(row.descriptor);
    const std::string field = blanks(row.field);
    SCOPED_TRACE("field [" + std::string(row.field) + "] " + std::string(row.descriptor));
    ASSERT_LE(static_cast<int>(field.size()), desc.w) << "row's field is wider than its descriptor";
    if (desc.letter == 'I') {
      std::int16_t value = -777;
      EXPECT_EQ(read_integer(field, row.mode, value), row.error);
      if (row.error == kBadInteger || (row.error == kFieldTooLong && row.value == kUntouched)) {
        EXPECT_EQ(value, -777) << "value must be left alone";
      } else {
        EXPECT_EQ(value, static_cast<std::int16_t>(row.value));
      }
    } else {
      float value = kUntouched;
      EXPECT_EQ(read_real(field, desc.d, row.mode, value), row.error);
      // Bit for bit: the sign of a zero counts.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(row.value))
          << "read " << value << ", expected " << row.value;
    }
  }
}

TEST(FieldReading, EdgeCaseTable) {
  check_reads({
      {"___12", "I5", 12},
      {"12___", "I5", 12000},
      {"12", "I5", 12},  // the line ends after "12"
      {"_-3__", "I5", -300},
      {"1", "I5", 1},  // "1,234": the transfer cuts the field at the comma
      {"_____", "I5", 0},
      {"__2.5", "F5.0", 2.5f},
      {"2.5__", "F5.0", 2.5f},
      {"25___", "F5.0", 25000.0f},
      {"1.5-3", "F5.0", 0.0015f},
      {".5___", "F5.0", 0.5f},
      {"__1E2", "F5.0", 100.0f},
      {"__150", "F5.2", 1.5f},
      {"1.5X", "F5.0", kUntouched, kBadReal},
      {"40000", "I5", -25536, kFieldTooLong},  // stored cut to 16 bits: 40000 - 65536
  });
}

TEST(FieldReading, IntegerLimitsRadixAndSyntax) {
  check_reads({
      {"32767", "I5", 32767},
      {"-32768", "I6", -32768},
      {"32768", "I5", -32768, kFieldTooLong},
      {"-32769", "I6", 32767, kFieldTooLong},
      {"2147483647", "I10", -1, kFieldTooLong},        // low 16 bits 0xFFFF
      {"-2147483648", "I11", 0, kFieldTooLong},        // low 16 bits 0x0000
      {"2147483648", "I10", kUntouched, kBadInteger},  // beyond 32 bits
      {"16#FF", "I5", 255},
      {"-16#ff", "I6", -255},
      {"0#1F", "I4", 31},  // radix 0 is 16
      {"36#Z", "I4", 35},
      {"8#9", "I3", kUntouched, kBadInteger},   // digit not below the radix
      {"37#1", "I4", kUntouched, kBadInteger},  // radix above 36
      {"1A", "I2", kUntouched, kBadInteger},
      {"1.5", "I3", kUntouched, kBadInteger},
      {"5-", "I2", kUntouched, kBadInteger},
      {"-", "I1", kUntouched, kBadInteger},  // a sign is not a number
      {"1_2", "I3", 12, 0, BlankMode::Null},
      {"1\t2", "I3", 102},  // a tab is a blank
      // 36 characters are the most; dropped leading zeros do not count.
      {"+00000000000000000000000000000000000", "I36", 0},
      {"+000000000000000000000000000000000000", "I37", kUntouched, kFieldTooLong},
      {"000000000000000000000000000000000000000007", "I42", 7},
  });
}

TEST(FieldReading, RealSyntaxDigitsAndRange) {
  check_reads({
      {"-0", "F2.0", from_bits(0x8000'0000)},
      {"-.5", "F3.0", -0.5f},
      {"5-", "F2.0", 5.0f},  // "5E-" with exponent 0
      {"1.5E", "F4.0", 1.5f},
      {"1.5d-2", "F6.0", 0.015f},
      {"1.5D2", "F5.0", 150.0f},
      {"", "F5.0", 0.0f},         // the line ended before the field
      {"1_._5", "F5.0", 10.05f},  // blanks are zeros: "10.05"
      {"1_._5", "F5.0", 1.5f, 0, BlankMode::Null},
      {"2\t", "F2.0", 20.0f},
      // Implied decimals only without a point, also with an exponent.
      {"1.50", "F5.2", 1.5f},
      {"15E1", "F5.2", 1.5f},
      // Exactly 1 + 5 * 2^-23 when scaled by the exponent; dividing the
      // (inexact) double 100000053644180309 by 1e17 would give 1 + 4 * 2^-23.
      {"100000053644180309", "F18.17", 0x1.00000ap+0f},
      // Only 18 significant digits count: the 19 digits lie just above the
      // double rounding boundary 1 + 2^-24 + 2^-53 (1.00000005960464488641...)
      // and would give 1 + 2^-23; the first 18 lie below it and read as 1, as
      // long as they are cut and not rounded.
      {"1.000000059604644887", "F20.0", 1.0f},
      // Dropped integer digits still count their places.
      {"12345678901234567890123", "F23.0", 0x1.4ea15cp+73f},
      // Zeros after the point before the first digit are not significant.
      {".0000000000000000000012345", "F26.0", 1.2345e-21f},
      // 40 characters of text at most; the 0 put before a leading digit
      // counts, a dropped leading blank does not.
      {"111111111111111111111111111111111111111", "F39.0", 0x1.4e5ce2p+126f},
      {"1111111111111111111111111111111111111111", "F40.0", kUntouched, kFieldTooLong},
      {"_111111111111111111111111111111111111111", "F40.0", 0x1.4e5ce2p+126f},
      // The largest value is FLT_MAX; the next double already rounds to infinity.
      {"3.4028235677973362E38", "F21.0", FLT_MAX},
      {"-3.402823567797337E38", "F21.0", kUntouched, kBadReal},
      {"1E99999999999", "F13.0", kUntouched, kBadReal},
      {"1E-99999999999", "F14.0", 0.0f},
      {"1E-40", "F5.0", 0x1.16c2p-133f},  // subnormal
      {"8E-46", "F5.0", 0x1p-149f},       // rounds up to the smallest subnormal
      {"7E-46", "F5.0", 0.0f},            // below half of it
      {"1.5.3", "F5.0", kUntouched, kBadReal},
      {"+-1", "F3.0", kUntouched, kBadReal},
      {"1E2E3", "F5.0", kUntouched, kBadReal},
      {"1E2.5", "F5.0", kUntouched, kBadReal},
  });
}

// ---------------------------------------------------------------------------
// Writing I, F and E fields.

struct WriteCase {
  float value;  // for I, the integer
  std::string_view descriptor;
  std::string_view expected;
};

void check_writes(const std::vector<WriteCase>& rows) {
  for (const WriteCase& row : rows) {
    const Descriptor desc = parse_descriptor(row.descriptor);
    SCOPED_TRACE(std::string(row.descriptor) + " of bits " +
                 std::to_string(std::bit_cast<std::uint32_t>(row.value)));
    std::string record = "|";  // what was in the record before stays
    switch (desc.letter) {
      case 'I':
        write_integer(record, static_cast<std::int16_t>(row.value), desc.w);
        break;
      case 'F':
        write_fixed(record, row.value, desc.w, desc.d);
        break;
      case 'E':
        write_exponent(record, row.value, desc.w, desc.d);
        break;
      default:
        FAIL() << "no such descriptor";
    }
    EXPECT_EQ(record, "|" + blanks(row.expected));
    EXPECT_EQ(record.size(), 1u + static_cast<std::size_t>(desc.w));
  }
}

TEST(FieldWriting, EdgeCaseTable) {
  check_writes({
      {12.5f, "F8.2", "___12.50"},
      {-3.25f, "F8.2", "___-3.25"},
      {0.0078f, "F8.4", "___.0078"},
      {0.5f, "F8.2", "_____.50"},
      {0.0f, "F8.2", "_____.00"},
      {-0.001f, "F8.2", "_____.00"},
      {0.3f, "F7.0", "_____0."},
      {0.7f, "F7.0", "_____1."},
      {2.675f, "F8.2", "____2.67"},
      {0.125f, "F5.2", "__.13"},
      {9.996f, "F5.2", "10.00"},
      {102.35f, "F11.4", "___102.3500"},
      {12345.678f, "F11.4", "_12345.6800"},
      {123456.0f, "F5.0", "*****"},
      {12.5f, "E9.3", "_.125E+02"},
      {0.0078f, "E9.3", "_.780E-02"},
      {-12.5f, "E9.3", "-.125E+02"},
      {0.0f, "E9.3", "_.000E+00"},
      {1.0e-6f, "E9.3", "_.100E-05"},
      {-3, "I5", "___-3"},
      {1234, "I3", "***"},
  });
}

TEST(FieldWriting, RoundingCarriesAndLimits) {
  check_writes({
      // Negative zero has no sign.
      {from_bits(0x8000'0000), "F5.2", "__.00"},
      {from_bits(0x8000'0000), "E9.3", "_.000E+00"},
      // A carry through every digit adds an integer digit ...
      {9.9999f, "F6.3", "10.000"},
      {9.9999f, "E9.3", "_.100E+02"},
      {99.5f, "F4.0", "100."},
      // ... and can make the field too narrow.
      {0.999f, "F3.2", "***"},
      {0.994f, "F3.2", ".99"},
      // Exactly half of the last shown digit rounds up, also to a new digit.
      {0.5f, "F3.0", "_1."},
      {-0.5f, "F3.0", "-1."},
      {2.5f, "F3.0", "_3."},
      {0.25f, "F3.1", "_.3"},
      {-0.125f, "F5.2", "_-.13"},
      // Stored just below a half: 0.45 is 0.44999998..., 0.005 is 0.0049999998...
      {0.45f, "F3.1", "_.4"},
      {0.005f, "F5.2", "__.00"},
      {0.006f, "F5.2", "__.01"},   // no digit kept, the first cut one rounds up
      {0.0004f, "F5.2", "__.00"},  // first digit two places past the last shown
      // At most 7 significant digits; the rest print as zeros.
      {123456789.0f, "F12.1", "_123456800.0"},
      {FLT_MAX, "F40.0", "340282300000000000000000000000000000000."},
      {FLT_MAX, "E12.5", "__.34028E+39"},
      {1.0f / 3.0f, "E15.10", ".3333333000E+00"},
      {from_bits(0x0000'0001), "E9.3", "_.140E-44"},  // smallest subnormal, 1.4013e-45
      {from_bits(0x0000'0001), "F5.2", "__.00"},
      {1e10f, "E9.3", "_.100E+11"},
      {7.5f, "E6.0", "_.E+02"},  // no digit shown: 7.5 rounds to 1 at the next place
      {-12.5f, "E8.3", "********"},
      // Integers.
      {-32768, "I6", "-32768"},
      {-32768, "I5", "*****"},
      {32767, "I5", "32767"},
      {0, "I3", "__0"},
      {-1, "I1", "*"},
  });
}

TEST(FieldWriting, NotFiniteValuesFromBits) {
  check_writes({
      {from_bits(0x7F80'0000), "F8.2", "*#INF***"},
      {from_bits(0xFF80'0000), "E9.3", "*#INF****"},  // no sign on an infinity
      {from_bits(0x7F80'0000), "F3.0", "*#I"},
      {from_bits(0xFFC0'0000), "F8.2", "*#IND***"},  // the indefinite
      {from_bits(0xFFC0'0000), "E5.1", "*#IND"},
      {from_bits(0x7FC0'0000), "F8.2", "*#NAN***"},  // positive quiet NaN
      {from_bits(0xFFC0'0001), "F5.2", "*#NAN"},     // a payload
      {from_bits(0x7F80'0001), "E6.1", "*#NAN*"},    // signalling
  });
}

// Ew.d from the C library's correctly rounded 16-digit string (`printed`,
// "%.15e" of |value| widened to double) and the field's rounding by digit
// N+1: a second, independent opinion on the editor's own integer conversion.
std::string reference_exponent(float value, const char* printed, int d) {
  const int n = std::min(d, 7);
  bool zero = value == 0.0f;
  int x = 0;
  std::uint64_t kept = 0;  // the first n digits as an integer
  if (!zero) {
    const std::string digits = std::string(1, printed[0]) + std::string(printed + 2, 15);
    x = std::atoi(printed + 18) + 1;
    if (n == 0) {
      zero = digits[0] < '5';
      ++x;
    } else {
      kept = std::stoull(digits.substr(0, static_cast<std::size_t>(n)));
      if (digits[static_cast<std::size_t>(n)] >= '5') ++kept;
      if (std::to_string(kept).size() > static_cast<std::size_t>(n)) {
        kept /= 10;
        ++x;
      }
    }
  }
  std::string shown = zero || n == 0 ? "" : std::to_string(kept);
  shown.resize(static_cast<std::size_t>(d), '0');
  if (zero) x = 0;
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", x < 0 ? '-' : '+', std::abs(x));
  std::string field = (std::signbit(value) && !zero ? "-." : ".") + shown + exponent;
  return std::string(static_cast<std::size_t>(d + 6) - field.size(), ' ') + field;
}

TEST(FieldWriting, ExactDigitsAgreeWithCLibrary) {
  std::vector<float> values;
  // A spread over all finite bit patterns, both signs ...
  for (std::uint32_t i = 0; i < (1u << 17); ++i) {
    const float v = from_bits(i * 2654435761u);
    if (std::isfinite(v)) values.push_back(v);
  }
  // ... and the neighbours of every power of ten and of two, where digit
  // strings carry (9.999999...) and where float exponents change.
  for (int k = -45; k <= 38; ++k) {
    const float p = static_cast<float>(std::pow(10.0L, k));
    float up = p, down = p;
    for (int i = 0; i < 4; ++i) {
      values.insert(values.end(), {up, down});
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0f);
    }
  }
  for (int k = -149; k <= 127; ++k) {
    const float p = std::ldexp(1.0f, k);
    values.insert(values.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY)});
  }
  values.insert(values.end(), {FLT_MAX, FLT_MIN, from_bits(0x007F'FFFF), from_bits(1), 0.0f,
                               from_bits(0x8000'0000)});

  int failures = 0;
  std::string record;
  for (float v : values) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.15e", std::fabs(static_cast<double>(v)));
    for (int d = 0; d <= 8; ++d) {  // every rounding place, and zeros past the 7th digit
      record.clear();
      write_exponent(record, v, d + 6, d);
      const std::string expected = reference_exponent(v, printed, d);
      if (record != expected && ++failures <= 10) {
        ADD_FAILURE() << "bits " << std::bit_cast<std::uint32_t>(v) << " E" << d + 6 << "." << d
                      << ": got [" << record << "], C library gives [" << expected << "]";
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(values.size(), 100'000u);
}

// ---------------------------------------------------------------------------
// Character fields.

// Written, an A field is laid out by the transfer: tests/format/layout_test.cpp.
TEST(FieldChars, Read) {
  struct ReadChars {
    std::string_view field;
    std::string_view descriptor;
    std::size_t length;  // of the destination
    std::string_view expected;
  };
  const ReadChars reads[] = {
      {"ABCDE", "A5", 3, "CDE"},  // w > n: the last n characters
      {"AB", "A2", 4, "AB__"},    // w < n: filled with blanks
      {"XYZ", "A", 3, "XYZ"},
  };
  for (const ReadChars& row : reads) {
    SCOPED_TRACE(std::string(row.field) + " " + std::string(row.descriptor));
    std::string value(row.length, '#');
    read_chars(blanks(row.field), parse_descriptor(row.descriptor).w, value);
    EXPECT_EQ(value, blanks(row.expected));
  }
}

}  // namespace
}  // namespace nimbo
