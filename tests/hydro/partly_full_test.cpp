#include "hydro/partly_full.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "format/real.hpp"
#include "hydro/design.hpp"

namespace nimbo {
namespace {

constexpr double kPi = std::numbers::pi;

// The section worked by hand from the angle the water surface subtends:
// at a quarter of the diameter it is 2 pi / 3, at three quarters 4 pi / 3,
// at half pi. Area / full = (t - sin t) / 2 pi, R / Rfull = (t - sin t) / t,
// hydraulic depth / D = (t - sin t) / (8 sin(t / 2)).
TEST(PartlyFullPipe, SectionAtDepthsWorkedByHand) {
  struct Case {
    double r, t;
  } const cases[] = {{0.25, 2 * kPi / 3}, {0.5, kPi}, {0.75, 4 * kPi / 3}};
  for (const Case& c : cases) {
    const double a = c.t - std::sin(c.t);
    const double area = a / (2 * kPi), velocity = std::pow(a / c.t, 2.0 / 3.0);
    EXPECT_NEAR(part_full_area_ratio(c.r), area, 1e-14) << c.r;
    EXPECT_NEAR(part_full_velocity_ratio(c.r), velocity, 1e-14) << c.r;
    EXPECT_NEAR(part_full_flow_ratio(c.r), area * velocity, 1e-14) << c.r;
    EXPECT_NEAR(part_full_hydraulic_depth_ratio(c.r), a / (8 * std::sin(c.t / 2)), 1e-14) << c.r;
  }
  // The figures of the design tables, to their four places.
  EXPECT_NEAR(part_full_flow_ratio(0.25), 0.1370, 5e-5);
  EXPECT_NEAR(part_full_velocity_ratio(0.25), 0.7007, 5e-5);
  EXPECT_NEAR(part_full_flow_ratio(0.75), 0.9119, 5e-5);
  EXPECT_NEAR(part_full_velocity_ratio(0.75), 1.1335, 5e-5);
}

TEST(PartlyFullPipe, HalfFullAndFullCarryTheirShareExactly) {
  EXPECT_DOUBLE_EQ(part_full_flow_ratio(0.5), 0.5);
  EXPECT_DOUBLE_EQ(part_full_velocity_ratio(0.5), 1.0);
  EXPECT_DOUBLE_EQ(part_full_hydraulic_depth_ratio(0.5), kPi / 8);
  EXPECT_DOUBLE_EQ(part_full_flow_ratio(1.0), 1.0);
  EXPECT_DOUBLE_EQ(part_full_velocity_ratio(1.0), 1.0);
  EXPECT_EQ(part_full_flow_ratio(0.0), 0.0);
  EXPECT_TRUE(std::isinf(part_full_hydraulic_depth_ratio(1.0)));
}

TEST(PartlyFullPipe, LargestFlowJustBelowTheCrown) {
  EXPECT_NEAR(max_flow_ratio(), 1.0757, 1e-4);
  EXPECT_NEAR(max_flow_depth_ratio(), 0.938, 1e-3);
  // A maximum: the depths on either side carry less.
  const double r = max_flow_depth_ratio();
  EXPECT_LT(part_full_flow_ratio(r - 1e-4), max_flow_ratio());
  EXPECT_LT(part_full_flow_ratio(r + 1e-4), max_flow_ratio());
}

TEST(PartlyFullPipe, NormalDepthInvertsTheFlowRatio) {
  // Shallow to the largest flow, and between full and the largest flow,
  // where the lower of the two depths is the one returned.
  for (const double r : {1e-4, 0.01, 0.1, 0.25, 0.5, 0.62, 0.75, 0.9, 0.93}) {
    const std::optional<double> back = normal_depth_ratio(part_full_flow_ratio(r));
    ASSERT_TRUE(back) << r;
    EXPECT_NEAR(*back, r, 1e-12 * std::max(1.0, 1 / r)) << r;
  }
  const std::optional<double> full = normal_depth_ratio(1.0);
  ASSERT_TRUE(full);
  EXPECT_LT(*full, max_flow_depth_ratio());
  EXPECT_NEAR(part_full_flow_ratio(*full), 1.0, 1e-13);
  EXPECT_EQ(normal_depth_ratio(0.0), 0.0);
  EXPECT_FALSE(normal_depth_ratio(max_flow_ratio() * (1 + 1e-9)));
}

TEST(PartlyFullPipe, HydraulicsOfADesignFlow) {
  // A 1 ft pipe carrying 10 cfs full: half of it flows half full at the
  // full velocity 10 / (pi / 4), with Froude V / sqrt(g pi / 8).
  const PipeHydraulics half = pipe_hydraulics(5, 10, 1);
  EXPECT_DOUBLE_EQ(half.full_velocity, 40 / kPi);
  EXPECT_NEAR(half.depth_ratio, 0.5, 1e-12);
  EXPECT_NEAR(half.velocity, 40 / kPi, 1e-10);
  EXPECT_NEAR(half.froude, (40 / kPi) / std::sqrt(kGravityFtPerS2 * kPi / 8), 1e-10);
  EXPECT_EQ(half.regime, FlowRegime::Supercritical);

  // A slow flow in a large pipe: 1 cfs in a 3 ft pipe that carries 10 full.
  const PipeHydraulics slow = pipe_hydraulics(1, 10, 3);
  EXPECT_LT(slow.froude, 1);
  EXPECT_EQ(slow.regime, FlowRegime::Subcritical);
  EXPECT_NEAR(slow.velocity, 1 / (kPi * 9 / 4 * part_full_area_ratio(slow.depth_ratio)), 1e-12);

  // More than the pipe carries at any depth: full, under pressure.
  const PipeHydraulics over = pipe_hydraulics(10.8, 10, 1);
  EXPECT_EQ(over.regime, FlowRegime::Full);
  EXPECT_EQ(over.depth_ratio, 1);
  EXPECT_DOUBLE_EQ(over.velocity, 10.8 / (kPi / 4));
  // Above full capacity but below the largest flow it still runs partly full.
  EXPECT_NE(pipe_hydraulics(10.7, 10, 1).regime, FlowRegime::Full);
}

// No flow, however it comes (none, a negative one, or not a number): no
// depth and no velocity, while the pipe's own full velocity stands.
TEST(PartlyFullPipe, NoFlowHasNoDepthNorVelocity) {
  for (const double Q : {0.0, -3.0, std::nan("")}) {
    EXPECT_EQ(normal_depth_ratio(Q / 10), 0.0) << Q;
    const PipeHydraulics h = pipe_hydraulics(Q, 10, 1);
    EXPECT_DOUBLE_EQ(h.full_velocity, 40 / kPi) << Q;
    EXPECT_EQ(h.depth_ratio, 0) << Q;
    EXPECT_EQ(h.velocity, 0) << Q;
    EXPECT_EQ(h.froude, 0) << Q;
  }
  EXPECT_DOUBLE_EQ(full_velocity(10, 1), 40 / kPi);
}

// The capacity at a diameter the run did not design with is the run's own
// Manning, so where both exist they agree to single precision.
TEST(PartlyFullPipe, FullCapacityAgreesWithTheRunsDesign) {
  struct Case {
    float inches, slope, n;
  } const cases[] = {{18, 0.01f, 0.013f}, {36, 0.0025f, 0.015f}, {120, 0.05f, 0.011f}};
  for (const Case& c : cases) {
    PowerMemo powers;
    PipeInput pipe;
    pipe.NFROM = 1;
    pipe.DIAM = to_single((long double)c.inches / 12.0L);
    pipe.SL = 100;
    pipe.ELUP = to_single(100.0L + 100.0L * c.slope);
    pipe.ELDN = 100;
    pipe.ANN = c.n;
    const HydroOutcome<PipeDesign> d = DESIGN_PIPE(pipe, 1, powers);
    ASSERT_TRUE(d);
    const double q = full_flow_capacity(c.n, double(pipe.DIAM), double(d->SLOPE));
    EXPECT_NEAR(q, d->QCAP, 2e-6 * d->QCAP) << c.inches;
  }
}

}  // namespace
}  // namespace nimbo
