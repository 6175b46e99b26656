#include "hydro/power.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::bits_of;
using testing::run_end;

// Expected results were derived apart from this code, with exact rational
// arithmetic rounded to a 64-bit significand per step and to single
// precision at the end; they are given as bit patterns.
TEST(RealPower, Results) {
  PowerMemo memo;
  struct Case {
    float x, y;
    std::uint32_t bits;
  } const cases[] = {
      {10.0f, 0.2f, 0x3fcaddc8},    // RETPER 10 ** 0.2 of the worked example
      {2.0f, 0.5f, 0x3fb504f3},     // sqrt(2) rounded to single
      {100.0f, 0.77f, 0x420ab1da},  // GL ** 0.77 of the inlet time
      {0.01f, 0.385f, 0x3e2de671},  // GS ** 0.385
      {1.5f, 2.667f, 0x403cb809},   // D ** 2.667 of the capacity
      {3.0f, -2.0f, 0x3de38e39},    // 1/9
      {2.0f, 10.0f, 0x44800000},    // 1024 exactly
      {4.0f, 0.5f, 0x40000000},     // 2 exactly
      {1e-30f, 3.0f, 0x00000000},   // underflow is no error: 0.0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits_of(*real_power(memo, c.x, c.y)), c.bits) << c.x << " ** " << c.y;
  }
}

TEST(RealPower, ZeroExponentGivesOneForEveryBase) {
  PowerMemo memo;
  for (float x : {0.0f, -0.0f, -2.0f, -1e30f, 1e-30f, 7.5f}) {
    EXPECT_EQ(bits_of(*real_power(memo, x, 0.0f)), bits_of(1.0f)) << x;
  }
}

TEST(RealPower, ZeroBaseToPositivePowerIsZero) {
  PowerMemo memo;
  for (float y : {1e-30f, 0.385f, 2.667f, 3.0f}) {
    EXPECT_EQ(bits_of(*real_power(memo, 0.0f, y)), bits_of(0.0f)) << y;
  }
}

TEST(RealPower, RunTimeErrors) {
  PowerMemo memo;
  struct Case {
    float x, y;
    int code;
  } const cases[] = {
      {0.0f, -1.0f, kZeroNegativePower},
      {0.0f, -0.5f, kZeroNegativePower},
      {-2.0f, 2.0f, kNegativeBasePower},  // whole-number exponents too
      {-8.0f, 3.0f, kNegativeBasePower},
      {-0.02f, 0.385f, kNegativeBasePower},
      {-1.0f, -1.0f, kNegativeBasePower},
      {1e30f, 2.0f, kMathOverflow},  // 1e60 does not fit single precision
      {10.0f, 39.0f, kMathOverflow},
  };
  for (const Case& c : cases) {
    const HydroOutcome<float> power = real_power(memo, c.x, c.y);
    ASSERT_FALSE(power) << c.x << " ** " << c.y;
    EXPECT_EQ(math_error_code(power.fault()), c.code) << c.x << " ** " << c.y;
    // As the run meets it: the error report, with no message written.
    testing::ReportCapture report;
    const auto end = run_end([&] { report.value_or_stop(power); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(end->status, kExitError);
    EXPECT_EQ(end->code, c.code);
    EXPECT_EQ(end->cls, ErrorClass::None);
    EXPECT_EQ(report.bytes(), "");
  }
}

TEST(RealPower, LargestResultThatFitsIsNoError) {
  PowerMemo memo;
  // 2 ** 127.9 lies below the largest single-precision value.
  EXPECT_TRUE(std::isfinite(*real_power(memo, 2.0f, 127.9f)));
  EXPECT_GT(*real_power(memo, 2.0f, 127.9f), 1e38f);
}

// The quick power against the extended one: the program's own exponents
// and others, over bases spread across the range the decks give (and far
// beyond), the bases next to powers of two, and the results near the ends
// of the single range. Where the quick way gives a value it is the
// extended way's, and it gives one for nearly every power.
TEST(RealPower, QuickPowersAreTheExtendedOnes) {
  std::mt19937 rng(19);
  const float exponents[] = {0.2f,    0.77f, 0.385f, 2.667f, 0.1875f, 0.5f,
                             -0.385f, -2.0f, 3.0f,   0.125f, 1.0f,    10.0f};
  long in_range = 0, quick = 0;  // in range: results well inside the single range
  int failures = 0;
  const auto check = [&](float x, float y) {
    in_range += std::fabs(static_cast<double>(y) * std::log2(static_cast<double>(x))) < 125.0;
    const std::optional<float> q = quick_real_power(x, y);
    if (!q) return;
    ++quick;
    const float extended = extended_real_power(x, y);
    if (bits_of(*q) != bits_of(extended) && ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << x << " ** " << y << ": quick " << *q << ", extended "
                    << extended;
    }
  };
  for (const float y : exponents) {
    for (int i = 0; i < 400000; ++i) {
      // Bases of every exponent from 2^-40 to 2^40.
      const std::uint32_t bits = (rng() & 0x007F'FFFFu) | ((87u + rng() % 80u) << 23);
      check(std::bit_cast<float>(bits), y);
    }
    for (int k = -30; k <= 30; ++k) {
      const float p = std::ldexp(1.0f, k);
      check(p, y);
      check(std::nextafter(p, 0.0f), y);
      check(std::nextafter(p, INFINITY), y);
    }
  }
  // Exponents of any size, and results on the edge of the single range.
  for (int i = 0; i < 400000; ++i) {
    const float x = std::bit_cast<float>(
        static_cast<std::uint32_t>((rng() & 0x007F'FFFFu) | ((120u + rng() % 16u) << 23)));
    check(x, static_cast<float>(static_cast<int>(rng() % 20001) - 10000) / 100.0f);
  }
  for (float e = 120.0f; e < 130.0f; e += 0.001f) check(2.0f, e);
  // The one power among 10^8 searched (bases from 1, 8, 64 and 0.01 up,
  // the program's exponents) whose double rounds to another single than the
  // extended result: the double falls exactly on the half way between two
  // singles, the extended result just above it. The quick way must leave it
  // to the extended way.
  const float across = 0x1.b1296ep+0f;
  EXPECT_FALSE(quick_real_power(across, 0.2f).has_value());
  EXPECT_NE(bits_of(static_cast<float>(std::exp2(0.2f * std::log2(static_cast<double>(across))))),
            bits_of(extended_real_power(across, 0.2f)));
  EXPECT_EQ(bits_of(form_real_power(across, 0.2f)), bits_of(extended_real_power(across, 0.2f)));
  EXPECT_EQ(failures, 0);
  EXPECT_GT(quick, in_range - in_range / 1000) << "the quick way should take nearly every power";
  EXPECT_GT(in_range, 4'000'000);
}

}  // namespace
}  // namespace nimbo
