// The flow time at normal depth in the designed pipe, on plain values: in
// the pipe laid where it carries the flow, in the new size where resized,
// flowing full where no standard size is large enough; and none where the
// pipe's design would stop the run.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "hydro/design.hpp"
#include "hydro/runoff.hpp"

namespace nimbo {
namespace {

// A pipe 300 ft long at 0.01 with n = 0.013, laid at `inches`, carrying Q.
PipeInput pipe(float inches, float Q) {
  return PipeInput{1, 2, inches / 12.0f, 300.0f, 103.0f, 100.0f, 0.013f, Q};
}

// The flow ratio at the angle t the water surface subtends, and the
// velocity at normal depth by bisection on it (rising branch, depth up to
// 0.93 D): the working by hand.
double velocity_by_bisection(double Q, double Qfull, double D) {
  const auto ratio = [](double t) {
    const double a = t - std::sin(t);
    return a / (2 * std::numbers::pi) * std::cbrt((a / t) * (a / t));
  };
  double lo = 1e-9, hi = 5.27;
  for (int k = 0; k < 200; ++k) {
    const double mid = (lo + hi) / 2;
    (ratio(mid) < Q / Qfull ? lo : hi) = mid;
  }
  const double t = (lo + hi) / 2;
  return Q / ((t - std::sin(t)) / 8 * D * D);
}

TEST(NormalDepthFlowTime, TakesTheVelocityInThePipeAsDesigned) {
  // Full capacities at 0.01: 0.464 / 0.013 x D^2.667 x 0.1.
  const double q12 = 3.569231, q18 = 10.524707, q120 = 3.569231 * std::pow(10.0, 2.667);
  struct Case {
    const char* what;
    float laid_in, Q;
    double D, velocity;  // ft, ft/s
  };
  const Case cases[] = {
      // Carried by the pipe laid: part full in the 18".
      {"fits as laid", 18, 4.0f, 1.5, velocity_by_bisection(4.0, q18, 1.5)},
      {"lightly loaded", 18, 0.2f, 1.5, velocity_by_bisection(0.2, q18, 1.5)},
      // 8.475708 cfs is beyond the 12" (3.57): designed at 18".
      {"resized", 12, 8.475708f, 1.5, velocity_by_bisection(8.475708, q18, 1.5)},
      // Beyond 120": flows full in the pipe laid, Q over its whole area.
      {"above the standard sizes", 120, 2.0f * float(q120), 10,
       2 * q120 / (std::numbers::pi / 4 * 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerMemo powers;
    const PipeInput p = pipe(c.laid_in, c.Q);
    const std::optional<float> TF = normal_depth_flow_time(p, 1, powers);
    ASSERT_TRUE(TF);
    EXPECT_NEAR(*TF, 300 / c.velocity / 60, 2e-5 * *TF);
    const HydroOutcome<PipeDesign> d = DESIGN_PIPE(p, 1, powers);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*designed_velocity(p, *d), c.velocity, 2e-5 * c.velocity);
  }
  // The 12" as laid would have given 3.569 at most: 8.48 cfs at normal
  // depth in it does not exist, and its full-pipe velocity is 10.79 ft/s.
  EXPECT_GT(8.475708 / (std::numbers::pi / 4), velocity_by_bisection(8.475708, q18, 1.5));
}

TEST(NormalDepthFlowTime, NoneWhereTheDesignStopsOrThereIsNoFlow) {
  PowerMemo powers;
  PipeInput flat = pipe(18, 4.0f);
  flat.ELDN = flat.ELUP;  // a zero slope stops the design
  EXPECT_FALSE(normal_depth_flow_time(flat, 1, powers));
  EXPECT_FALSE(normal_depth_flow_time(pipe(18, 0.0f), 1, powers));
  EXPECT_FALSE(normal_depth_flow_time(pipe(18, -2.0f), 1, powers));
  // A pipe laid at 0 is designed at a standard size (4 cfs needs 12.5":
  // 15", 6.471927 cfs full) and flows in it.
  const std::optional<float> unlaid = normal_depth_flow_time(pipe(0, 4.0f), 1, powers);
  ASSERT_TRUE(unlaid);
  EXPECT_NEAR(*unlaid, 300 / velocity_by_bisection(4.0, 6.471927, 1.25) / 60, 2e-5 * *unlaid);
}

}  // namespace
}  // namespace nimbo
