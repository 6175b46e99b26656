#include "hydro/power.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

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
    EXPECT_EQ(bits_of(real_power(memo, c.x, c.y)), c.bits) << c.x << " ** " << c.y;
  }
}

TEST(RealPower, ZeroExponentGivesOneForEveryBase) {
  PowerMemo memo;
  for (float x : {0.0f, -0.0f, -2.0f, -1e30f, 1e-30f, 7.5f}) {
    EXPECT_EQ(bits_of(real_power(memo, x, 0.0f)), bits_of(1.0f)) << x;
  }
}

TEST(RealPower, ZeroBaseToPositivePowerIsZero) {
  PowerMemo memo;
  for (float y : {1e-30f, 0.385f, 2.667f, 3.0f}) {
    EXPECT_EQ(bits_of(real_power(memo, 0.0f, y)), bits_of(0.0f)) << y;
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
    const auto end = run_end([&] { real_power(memo, c.x, c.y); });
    ASSERT_TRUE(end.has_value()) << c.x << " ** " << c.y;
    EXPECT_EQ(end->kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(end->status, kExitError);
    EXPECT_EQ(end->code, c.code) << c.x << " ** " << c.y;
    EXPECT_EQ(end->cls, ErrorClass::None);
  }
}

TEST(RealPower, LargestResultThatFitsIsNoError) {
  PowerMemo memo;
  // 2 ** 127.9 lies below the largest single-precision value.
  EXPECT_TRUE(std::isfinite(real_power(memo, 2.0f, 127.9f)));
  EXPECT_GT(real_power(memo, 2.0f, 127.9f), 1e38f);
}

}  // namespace
}  // namespace nimbo
