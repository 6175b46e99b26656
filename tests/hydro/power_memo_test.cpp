// Powers are remembered by the bits of x and y; what comes back must be
// what forming the power afresh gives, for values met once, met again, and
// met after another pair took their place in the memo; and an error is
// returned every time, never remembered.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "format/errors.hpp"
#include "hydro/power.hpp"

namespace nimbo {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(PowerMemo, RememberedPowersAreTheFormedOnes) {
  PowerMemo memo;
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> base(1e-3f, 1e3f);
  const float exponents[] = {0.77f, 0.385f, 2.667f, 0.1875f, 0.2f, -1.5f, 3.0f};
  std::vector<std::pair<float, float>> pairs;
  for (int i = 0; i < 20000; ++i) pairs.emplace_back(base(rng), exponents[rng() % 7]);
  // Each pair three times, far apart and close together, so that some come
  // back from the memo and others after their entry was taken over.
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto [x, y] = pairs[(i * 7919 + static_cast<std::size_t>(pass)) % pairs.size()];
      ASSERT_EQ(bits(*real_power(memo, x, y)), bits(form_real_power(x, y))) << x << " ** " << y;
      ASSERT_EQ(bits(*real_power(memo, x, y)), bits(form_real_power(x, y))) << x << " ** " << y;
    }
  }
}

// The exponents with lanes of their own, and two without, over a pool of
// bases met in random order: both paths (found, formed and kept) are taken
// many times for each, a base's entry is taken over by the others of its
// set and formed again, and one base under every exponent is never given
// another exponent's power.
TEST(PowerMemo, LanesGiveTheFormedPowers) {
  PowerMemo memo;
  std::mt19937 rng(27);
  std::uniform_real_distribution<float> base(0.001f, 600.0f);
  std::vector<float> pool(6000);
  for (float& x : pool) x = base(rng);
  const float exponents[] = {kPowerLanes[0].y, kPowerLanes[1].y, 0.77f, 0.2f};
  for (const float y : exponents) {
    int found = 0, formed = 0;
    for (int i = 0; i < 60000; ++i) {
      const float x = pool[rng() % pool.size()];
      (memo.find(bits(x), bits(y)) != nullptr ? found : formed) += 1;
      ASSERT_EQ(bits(*real_power(memo, x, y)), bits(form_real_power(x, y))) << x << " ** " << y;
      ASSERT_NE(memo.find(bits(x), bits(y)), nullptr) << x << " ** " << y;
    }
    EXPECT_GT(found, 1000) << y;
    EXPECT_GT(formed, 1000) << y;
  }
  for (const float x : pool) {
    for (const float y : exponents)
      ASSERT_EQ(bits(*real_power(memo, x, y)), bits(form_real_power(x, y))) << x << " ** " << y;
  }
}

TEST(PowerMemo, ErrorsAreReturnedEveryTime) {
  PowerMemo memo;
  const auto code = [&](float x, float y) {
    const HydroOutcome<float> power = real_power(memo, x, y);
    return power ? 0 : math_error_code(power.fault());
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(code(-2.0f, 2.0f), kNegativeBasePower);
    EXPECT_EQ(code(0.0f, -1.0f), kZeroNegativePower);
    EXPECT_EQ(code(10.0f, 60.0f), kMathOverflow);  // 1e60 is too large
    EXPECT_EQ(code(NAN, 2.0f), kIndefinite);
    EXPECT_EQ(code(10.0f, 2.0f), 0);
  }
  EXPECT_EQ(bits(*real_power(memo, 10.0f, 2.0f)), bits(100.0f));
}

// The required diameters go past the memo: the same powers, the same
// errors, and nothing left in the memo for a later look-up to find.
TEST(PowerMemo, PowersPastTheMemoAreTheRememberedOnes) {
  PowerMemo memo, unused;
  const auto code = [](const HydroOutcome<float>& p) { return p ? 0 : math_error_code(p.fault()); };
  const float cases[][2] = {{2.5f, 0.1875f}, {1.0e-3f, 0.1875f}, {7.0f, 0.0f},     {0.0f, 0.0f},
                            {-1.0f, 0.0f},   {0.0f, 2.0f},       {0.0f, -1.0f},    {-2.0f, 2.0f},
                            {10.0f, 60.0f},  {NAN, 2.0f},        {3.0e4f, 0.1875f}};
  for (const auto& [x, y] : cases) {
    const HydroOutcome<float> past = unkept_real_power(unused, x, y);
    const HydroOutcome<float> kept = real_power(memo, x, y);
    ASSERT_EQ(code(past), code(kept)) << x << " ** " << y;
    if (kept) {
      EXPECT_EQ(bits(*past), bits(*kept)) << x << " ** " << y;
    }
    // (An empty entry holds the bits of zeros: a zero base never looks.)
    if (x > 0.0f) {
      EXPECT_EQ(unused.find(bits(x), bits(y)), nullptr) << x << " ** " << y;
    }
  }
}

}  // namespace
}  // namespace nimbo
