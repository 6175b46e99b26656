#include "hydro/grade_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hydro/partly_full.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double g = 32.2;

// The figures below use the run's constants as it stores them:
// 0.464f = 0.46399998664856, 2.667f = 2.6670000553131. For an 18 in pipe
// with n = 0.013 the full conveyance is
//   0.464 / 0.013 x 1.5^2.667 = 35.692306 x 2.9487326 = 105.24707 cfs,
// the capacity at slope S being 105.24707 x S^0.5.
constexpr double kConveyance18 = 105.24707;

GradeLinePipe pipe18(double down_invert, double up_invert, double flow) {
  GradeLinePipe p;
  p.down_invert = down_invert;
  p.up_invert = up_invert;
  p.length = 300;
  p.roughness = 0.013;
  p.diameter = 1.5;
  p.flow = flow;
  return p;
}

GradeLine run(const std::vector<GradeLinePipe>& pipes) {
  const Outcome<GradeLine, GradeLineFault> out = grade_line(pipes);
  EXPECT_TRUE(out.ok());
  return out.ok() ? *out : GradeLine{};
}

PipeGrade one(const GradeLinePipe& p) {
  const GradeLine line = run({p});
  EXPECT_EQ(line.pipes.size(), 1u);
  if (line.pipes.size() != 1) return {};
  EXPECT_TRUE(line.pipes[0].has_value());
  return line.pipes[0].value_or(PipeGrade{});
}

// The flow area at depth y, by the depth ratio (partly_full.hpp), for the
// references.
double area_of(double D, double y) { return D * D / 4 * kPi * part_full_area_ratio(y / D); }

// 3.848096 cfs in an 18 in pipe is critical at half full: there
// A = pi D^2 / 8 = 0.883573 ft^2 and T = D, so Q^2 = g A^3 / T
// = 32.2 x 0.689806 / 1.5 = 14.807844, Q = 3.8480961.
constexpr double kHalfCritical18 = 3.8480961242270357;

TEST(GradeLine, CriticalDepthAndSpecificForceWorkedByHand) {
  EXPECT_NEAR(critical_depth(kHalfCritical18, 1.5), 0.75, 1e-9);
  // Q^2 T = g A^3 holds at every depth the solver returns, shallow to near full.
  for (const double Q : {1e-4, 0.05, 1.0, 3.848, 20.0, 200.0}) {
    const double yc = critical_depth(Q, 1.5);
    ASSERT_GT(yc, 0) << Q;
    ASSERT_LT(yc, 1.5) << Q;
    const double t = part_full_angle(yc / 1.5), A = area_of(1.5, yc), T = 1.5 * std::sin(t / 2);
    EXPECT_NEAR(Q * Q * T / (g * A * A * A), 1.0, 1e-9) << Q;
  }
  // Half full: A ybar of a half circle is 2 R^3 / 3 = D^3 / 12 = 0.28125;
  // Q^2 / (g A) = 14.807844 / (32.2 x 0.883573) = 0.520467.
  const double A = kPi * 1.5 * 1.5 / 8;
  EXPECT_NEAR(specific_force(kHalfCritical18, 1.5, 0.75),
              kHalfCritical18 * kHalfCritical18 / (g * A) + 1.5 * 1.5 * 1.5 / 12, 1e-12);
  EXPECT_NEAR(specific_force(kHalfCritical18, 1.5, 0.75), 0.801717, 1e-6);
  // At the crown the free surface and the pressure head give one value:
  // the full area pi D^2 / 4 with its centroid D/2 down, pi D^3 / 8.
  const double Af = kPi * 1.5 * 1.5 / 4;
  const double crown = kHalfCritical18 * kHalfCritical18 / (g * Af) + kPi * 1.5 * 1.5 * 1.5 / 8;
  EXPECT_NEAR(specific_force(kHalfCritical18, 1.5, 1.5), crown, 1e-12);
  EXPECT_NEAR(specific_force(kHalfCritical18, 1.5, 1.5 - 1e-9), crown, 1e-6);
  // 2 ft of pressure head: 0.5 ft more head over the full area.
  EXPECT_NEAR(specific_force(kHalfCritical18, 1.5, 2.0), crown + Af * 0.5, 1e-12);
  // Shallow: the series and the closed form meet (theta/2 = 0.25 at y/D
  // = (1 - cos 0.25) / 2 = 0.015544).
  const double y = 1.5 * (1 - std::cos(0.25)) / 2;
  EXPECT_NEAR(specific_force(1.0, 1.5, y * (1 - 1e-12)), specific_force(1.0, 1.5, y * (1 + 1e-12)),
              1e-9 * specific_force(1.0, 1.5, y));
}

// 18 in, n 0.013, 300 ft at 0.002, 20 cfs: the capacity is
// 105.24707 x 0.044721 = 4.7068 cfs, so it flows full. The full friction
// slope is (20 / 105.24707)^2 = 0.0361110, over 300 ft 10.8333 ft; the
// velocity 20 / (pi x 0.5625) = 11.31768 ft/s, its head 128.0899 / 64.4 =
// 1.988975 ft.
TEST(GradeLine, PipeUnderPressureItsWholeLength) {
  struct Case {
    const char* what;
    std::optional<double> tailwater;
    double hgl_down;
  } const cases[] = {
      {"tailwater 100.0 ft above the crown", 100.0, 100.0},
      // The outlet crown is 95 + 1.5 = 96.5 ft; a full pipe starts there
      // when what it discharges into is lower, or unknown.
      {"tailwater below the crown", 95.8, 96.5},
      {"no tailwater", std::nullopt, 96.5},
  };
  for (const Case& c : cases) {
    GradeLinePipe p = pipe18(95.0, 95.6, 20);
    p.tailwater = c.tailwater;
    const PipeGrade r = one(p);
    EXPECT_EQ(r.regime, GradeRegime::Pressurized) << c.what;
    EXPECT_TRUE(r.surcharged) << c.what;
    EXPECT_FALSE(r.normal_depth) << c.what;
    EXPECT_FALSE(r.froude) << c.what;
    EXPECT_NEAR(r.hgl_down, c.hgl_down, 1e-5) << c.what;
    EXPECT_NEAR(r.hgl_up, c.hgl_down + 10.8333, 1e-3) << c.what;
    EXPECT_NEAR(r.egl_up - r.hgl_up, 1.988975, 1e-5) << c.what;
    EXPECT_NEAR(r.egl_down - r.hgl_down, 1.988975, 1e-5) << c.what;
    EXPECT_NEAR(r.depth_up, r.hgl_up - 95.6f, 1e-4) << c.what;
  }
  // At exactly its capacity with a free outlet the pipe runs full with its
  // surface at the crown, 96.5 to 97.1 ft: full, not surcharged.
  GradeLinePipe at = pipe18(95.0, 95.6, kConveyance18 * std::sqrt(0.002));
  at.full_capacity = at.flow;
  const PipeGrade crown = one(at);
  EXPECT_EQ(crown.regime, GradeRegime::Pressurized);
  EXPECT_FALSE(crown.surcharged);
  EXPECT_NEAR(crown.hgl_down, 96.5, 1e-5);
  EXPECT_NEAR(crown.hgl_up, 97.1, 1e-5);
  // The capacity given instead of worked out: the same figures.
  GradeLinePipe p = pipe18(95.0, 95.6, 20);
  p.tailwater = 100.0;
  p.full_capacity = kConveyance18 * std::sqrt(0.002);
  EXPECT_NEAR(one(p).hgl_up, 110.8333, 1e-3);
}

// A reference for mild pipes: the surface profile stepped in distance by
// the classical Runge-Kutta rule in very fine steps, on the section by the
// depth ratio (partly_full.hpp), from the outlet water surface the method
// found, after the reach under pressure.
double reference_mild_inlet(const GradeLinePipe& p, double capacity, double outlet_surface) {
  const double D = p.diameter, L = p.length, S0 = (p.up_invert - p.down_invert) / L;
  const double qn = p.flow / capacity, full_friction = S0 * qn * qn;
  double h = outlet_surface - p.down_invert, x = 0;
  if (h >= D) {
    x = (h - D) / (S0 - full_friction);
    if (x >= L) return outlet_surface + full_friction * L;
    h = D;
  }
  const auto slope = [&](double y) {  // dy/dx going upstream
    const double r = std::min(y / D, 1.0);
    const double V = p.flow / area_of(D, y);
    const double froude2 = V * V / (g * D * part_full_hydraulic_depth_ratio(r));
    const double q = part_full_flow_ratio(r);
    return -(S0 - full_friction / (q * q)) / (1 - froude2);
  };
  const int steps = 5000;
  const double dx = (L - x) / steps;
  double y = h;
  for (int i = 0; i < steps; ++i) {
    const double k1 = slope(y), k2 = slope(y + dx / 2 * k1), k3 = slope(y + dx / 2 * k2),
                 k4 = slope(y + dx * k3);
    y = std::min(D, y + dx / 6 * (k1 + 2 * k2 + 2 * k3 + k4));
  }
  return p.up_invert + y;
}

// 18 in at 0.002 over 300 ft carries 4.7068 cfs full; 2 cfs is
// q = 0.424918. Its normal depth is 0.68267 ft: y/D = 0.455116, the angle
// 4 asin(sqrt(0.455116)) = 2.96182, theta - sin theta = 2.78301, so
// A / Afull = 2.78301 / 2 pi = 0.442929 and (R / Rfull)^(2/3) =
// (2.78301 / 2.96182)^(2/3) = 0.959336, their product 0.424918 = q. Its
// critical depth is 0.53317 ft: angle 2.55501, A = 0.28125 x 2.00150 =
// 0.562921, T = 1.5 sin(1.277506) = 1.435947, g A^3 / T = 32.2 x 0.178378 /
// 1.435947 = 4.0000 = Q^2. So it is mild. A tailwater at 96.2 ft, 1.2 ft over the outlet invert,
// holds the surface up: the inlet surface lies above the normal depth's (95.6 + 0.683 = 96.283) and
// below the tailwater moved up by the fall (96.2 + 0.6 = 96.8), nearer the normal depth the farther
// upstream.
TEST(GradeLine, MildPipeHeldUpByADeepTailwater) {
  GradeLinePipe p = pipe18(95.0, 95.6, 2);
  const double capacity = kConveyance18 * std::sqrt(0.002);
  const double yn = 1.5 * *normal_depth_ratio(2 / capacity);
  EXPECT_NEAR(yn, 0.68267, 1e-5);
  const double yc = critical_depth(2, 1.5);
  EXPECT_NEAR(yc, 0.53317, 1e-5);
  p.tailwater = 96.2;
  const PipeGrade r = one(p);
  EXPECT_EQ(r.regime, GradeRegime::Subcritical);
  EXPECT_FALSE(r.surcharged);
  ASSERT_TRUE(r.normal_depth);
  EXPECT_NEAR(*r.normal_depth, yn, 1e-6);
  EXPECT_NEAR(r.critical_depth, yc, 1e-6);
  EXPECT_LT(*r.froude, 1);
  EXPECT_FLOAT_EQ(r.hgl_down, 96.2f);
  EXPECT_GT(r.hgl_up, 95.6 + yn);
  EXPECT_LT(r.hgl_up, 96.2 + 0.6);
  EXPECT_NEAR(r.hgl_up, reference_mild_inlet(p, capacity, 96.2), 0.01);
  // A longer pipe at the same slope comes nearer the normal depth.
  GradeLinePipe longer = pipe18(95.0, 96.2, 2);
  longer.length = 600;
  longer.tailwater = 96.2;
  const PipeGrade far = one(longer);
  EXPECT_LT(far.depth_up, r.depth_up);
  EXPECT_GT(far.depth_up, yn);
  // A tailwater below the outlet's (yc + D)/2 = 1.01659 ft gives way to it.
  p.tailwater = 95.5;
  const PipeGrade low = one(p);
  EXPECT_NEAR(low.hgl_down, 95.0 + (yc + 1.5) / 2, 1e-5);
  EXPECT_NEAR(low.hgl_up, reference_mild_inlet(p, capacity, low.hgl_down), 0.01);
}

// The same 2 cfs pipe under a tailwater of 97.0 ft, 0.5 ft over the outlet
// crown: the grade line rises at the full friction slope
// 0.002 x 0.424918^2 = 0.00036112 while the crown rises at 0.002, so they
// meet 0.5 / (0.002 - 0.00036112) = 305.1 ft upstream: beyond the inlet,
// which is then under 97.0 + 300 x 0.00036112 = 97.1083 ft of grade line.
// At 96.8 ft they meet 0.3 / 0.00163888 = 183.05 ft upstream, and from
// there the surface falls below the crown.
TEST(GradeLine, MildPipeUnderPressureFromItsOutlet) {
  GradeLinePipe p = pipe18(95.0, 95.6, 2);
  const double capacity = kConveyance18 * std::sqrt(0.002);
  p.tailwater = 97.0;
  const PipeGrade all = one(p);
  EXPECT_EQ(all.regime, GradeRegime::Pressurized);
  EXPECT_TRUE(all.surcharged);
  EXPECT_NEAR(all.hgl_up, 97.1083, 1e-4);
  ASSERT_TRUE(all.normal_depth);  // it does not flow full by its capacity

  p.tailwater = 96.8;
  const PipeGrade part = one(p);
  EXPECT_EQ(part.regime, GradeRegime::Subcritical);
  EXPECT_TRUE(part.surcharged);
  // Below the crown at the inlet (97.1), above where the crown was met
  // (96.5 + 183.05 x 0.002 = 96.866) less the rest of the fall.
  EXPECT_LT(part.depth_up, 1.5);
  EXPECT_NEAR(part.hgl_up, reference_mild_inlet(p, capacity, 96.8), 0.01);
}

// A steep pipe: 18 in at 0.02 over 300 ft (fall 6 ft) carries
// 105.24707 x 0.141421 = 14.8842 cfs full; 3.848096 cfs is q = 0.25854,
// normal depth about 0.35 D, below the critical depth D/2 = 0.75 ft. The
// inlet stands at critical depth, 106.0 + 0.75 = 106.75 ft, whatever the
// tailwater below the outlet crown: a backwater from the crown rises about
// as the pool does, 1.5 ft against a 6 ft fall.
TEST(GradeLine, SteepPipeInletAtCriticalDepthWhateverTheTailwaterBelowTheCrown) {
  const std::optional<double> tailwaters[] = {std::nullopt, 90.0,  100.0, 100.5,
                                              100.75,       101.0, 101.4, 101.49};
  for (const std::optional<double>& tw : tailwaters) {
    GradeLinePipe p = pipe18(100.0, 106.0, kHalfCritical18);
    p.tailwater = tw;
    const PipeGrade r = one(p);
    const double label = tw.value_or(-1);
    EXPECT_NEAR(r.critical_depth, 0.75, 1e-6) << label;
    EXPECT_NEAR(r.hgl_up, 106.75, 1e-5) << label;
    EXPECT_NEAR(r.depth_up, 0.75, 1e-5) << label;
    ASSERT_TRUE(r.normal_depth);
    EXPECT_LT(*r.normal_depth, 0.75) << label;
    EXPECT_GT(*r.froude, 1) << label;
    EXPECT_FALSE(r.surcharged) << label;
    // Velocity head at the inlet: at critical depth V^2 = g A / T, so
    // V^2 / 2g is half the hydraulic depth, pi D / 16 = 0.294524 ft
    // (V = 3.848096 / 0.883573 = 4.35516 ft/s).
    EXPECT_NEAR(r.egl_up - r.hgl_up, 0.294524, 1e-5) << label;
    // Up to the outlet's critical depth (100.75) nothing holds the flow:
    // it leaves at its supercritical depth, near the normal depth after
    // 300 ft.
    if (!tw || *tw <= 100.75) {
      EXPECT_EQ(r.regime, GradeRegime::Supercritical) << label;
      EXPECT_NEAR(r.depth_down, *r.normal_depth, 1e-3) << label;
      EXPECT_FALSE(r.jump_station) << label;
    }
  }
}

// The same steep pipe drowned: at 108.0 ft the grade line rises at
// (3.848096 / 105.24707)^2 = 0.00133682 against the crown's 0.02, so the
// pipe is under pressure for (108 - 101.5) / 0.0186632 = 348.3 ft, more
// than its length: the inlet is at 108.0 + 300 x 0.00133682 = 108.4010 ft.
// Below the crown the backwater falls from the crown to critical depth in
// 28.97 ft (the direct step method: the integral of (1 - F^2) / (S0 - Sf)
// over the depth, 0.75 to 1.5 ft, worked in 400,000 steps). At 107.0 ft the
// reach under pressure is 5.5 / 0.0186632 = 294.70 ft, and the free
// surface over the last 5.30 ft reaches the inlet at a depth of 1.3955 ft
// (the same steps): backed up. At 106.5 ft the reach under pressure is
// 5 / 0.0186632 = 267.91 ft, and the backwater meets critical depth
// 300 - 267.91 - 28.97 = 3.12 ft below the inlet: the flow leaves the inlet
// at critical depth and jumps just below it.
TEST(GradeLine, SteepPipeDrownedByTheTailwater) {
  GradeLinePipe p = pipe18(100.0, 106.0, kHalfCritical18);
  p.tailwater = 108.0;
  const PipeGrade r = one(p);
  EXPECT_EQ(r.regime, GradeRegime::Pressurized);
  EXPECT_TRUE(r.surcharged);
  EXPECT_NEAR(r.hgl_up, 108.4010, 1e-4);
  EXPECT_NEAR(r.hgl_down, 108.0, 1e-5);

  p.tailwater = 107.0;
  const PipeGrade backed = one(p);
  EXPECT_EQ(backed.regime, GradeRegime::Subcritical);
  EXPECT_TRUE(backed.surcharged);
  EXPECT_NEAR(backed.depth_up, 1.3955, 0.01);
  EXPECT_FALSE(backed.jump_station);

  p.tailwater = 106.5;
  const PipeGrade jump = one(p);
  EXPECT_EQ(jump.regime, GradeRegime::Mixed);
  EXPECT_TRUE(jump.surcharged);
  EXPECT_NEAR(jump.hgl_up, 106.75, 1e-5);
  ASSERT_TRUE(jump.jump_station);
  EXPECT_GT(*jump.jump_station, 3.12);
  EXPECT_LT(*jump.jump_station, 20);
}

// Where the supercritical flow from the inlet has reached its normal depth
// yn, the jump stands where the backwater from the outlet has yn's
// sequent depth y2, M(y2) = M(yn): a tailwater a little under y2 is swept
// out of the pipe, one a little over it holds a jump inside. A long pipe,
// so that the supercritical profile is at yn well before the jump.
TEST(GradeLine, JumpWhereTheSpecificForcesMeet) {
  GradeLinePipe p = pipe18(100.0, 112.0, kHalfCritical18);  // 0.02 over 600 ft
  p.length = 600;
  const PipeGrade free_outlet = one(p);
  ASSERT_TRUE(free_outlet.normal_depth);
  const double yn = *normal_depth_ratio(kHalfCritical18 / (kConveyance18 * std::sqrt(0.02))) * 1.5;
  const double target = specific_force(kHalfCritical18, 1.5, yn);
  double lo = 0.75, hi = 1.5;  // the sequent depth, on the subcritical side
  for (int k = 0; k < 60; ++k) {
    const double mid = (lo + hi) / 2;
    (specific_force(kHalfCritical18, 1.5, mid) < target ? lo : hi) = mid;
  }
  const double y2 = lo;
  ASSERT_GT(y2, 0.80);
  ASSERT_LT(y2, 1.45);

  p.tailwater = 100.0 + y2 - 0.02;
  const PipeGrade swept = one(p);
  EXPECT_EQ(swept.regime, GradeRegime::Supercritical);
  EXPECT_NEAR(swept.depth_down, yn, 1e-3);
  EXPECT_FALSE(swept.jump_station);

  p.tailwater = 100.0 + y2 + 0.02;
  const PipeGrade held = one(p);
  EXPECT_EQ(held.regime, GradeRegime::Mixed);
  ASSERT_TRUE(held.jump_station);
  // The backwater from the outlet falls 0.02 ft to y2 within a few feet
  // (the pool's surface is nearly level while the bed falls 0.02 per ft).
  EXPECT_GT(*held.jump_station, 590);
  EXPECT_LT(*held.jump_station, 600);
  EXPECT_NEAR(held.hgl_down, 100.0 + y2 + 0.02, 1e-5);
  EXPECT_NEAR(held.hgl_up, 112.75, 1e-5);
  EXPECT_FALSE(held.surcharged);
}

// Three full pipes in a chain, each 18 in at 0.002 over 300 ft with
// 20 cfs, 0.1 ft drops at the manholes. Each rises 10.8333 ft at the full
// friction slope; the velocity head is 1.988975 ft throughout.
//   to the outfall (tailwater 100): 100 -> 110.8333, EGL 112.8223; its
//     manhole, K 0.5: loss 0.994488, water surface 113.8168
//   the next, from 113.8168 (above its (yc + D)/2) -> 124.6501, EGL
//     126.6391; K 1.0: loss 1.988975, water surface 128.6281
//   the top one, from 128.6281 -> 139.4614, EGL 141.4504; K 0: surface
//     141.4504
TEST(GradeLine, ChainWithStructureLosses) {
  // Given upstream first, to be worked from the outfall all the same.
  std::vector<GradeLinePipe> chain = {pipe18(91.4, 92.0, 20), pipe18(90.7, 91.3, 20),
                                      pipe18(90.0, 90.6, 20)};
  chain[0].down = 1;
  chain[0].loss_k = 0;
  chain[1].down = 2;
  chain[1].loss_k = 1.0;
  chain[2].tailwater = 100.0;
  chain[2].loss_k = 0.5;
  const GradeLine line = run(chain);
  struct Expect {
    int at;
    double hgl_down, hgl_up, egl_up, loss_k, loss, surface;
  } const expected[] = {
      {2, 100.0, 110.8333, 112.8223, 0.5, 0.994488, 113.8168},
      {1, 113.8168, 124.6501, 126.6391, 1.0, 1.988975, 128.6281},
      {0, 128.6281, 139.4614, 141.4504, 0.0, 0.0, 141.4504},
  };
  for (const Expect& e : expected) {
    const auto at = static_cast<std::size_t>(e.at);
    ASSERT_TRUE(line.pipes[at]) << e.at;
    ASSERT_TRUE(line.manholes[at]) << e.at;
    const PipeGrade& r = *line.pipes[at];
    const ManholeGrade& m = *line.manholes[at];
    EXPECT_NEAR(r.hgl_down, e.hgl_down, 2e-3) << e.at;
    EXPECT_NEAR(r.hgl_up, e.hgl_up, 2e-3) << e.at;
    EXPECT_NEAR(r.egl_up, e.egl_up, 2e-3) << e.at;
    EXPECT_FLOAT_EQ(m.energy, r.egl_up) << e.at;
    EXPECT_FLOAT_EQ(m.loss_k, static_cast<float>(e.loss_k)) << e.at;
    EXPECT_NEAR(m.structure_loss, e.loss, 1e-5) << e.at;
    EXPECT_NEAR(m.water_surface, e.surface, 2e-3) << e.at;
  }
}

// A pipe without flow has no grade line and its manhole no water surface;
// a pipe discharging into that manhole meets a free outlet there.
TEST(GradeLine, PipeWithoutFlowHasNoGradeLine) {
  for (const double none : {0.0, -1.0, std::nan("")}) {
    std::vector<GradeLinePipe> pipes = {pipe18(90.0, 90.6, none), pipe18(90.7, 91.3, 2)};
    pipes[0].tailwater = 95.0;
    pipes[1].down = 0;
    const GradeLine line = run(pipes);
    EXPECT_FALSE(line.pipes[0]) << none;
    EXPECT_FALSE(line.manholes[0]) << none;
    ASSERT_TRUE(line.pipes[1]) << none;
    // 2 cfs in this pipe (see the mild case): (0.53317 + 1.5) / 2 = 1.01659 ft.
    EXPECT_NEAR(line.pipes[1]->hgl_down, 90.7 + 1.01659, 1e-5) << none;
  }
}

TEST(GradeLine, FaultsAsValues) {
  struct Case {
    const char* what;
    void (*spoil)(GradeLinePipe&);
    std::size_t kind;  // index in GradeLineFault
  } const cases[] = {
      {"no diameter", [](GradeLinePipe& p) { p.diameter = 0; }, 0},
      {"diameter not a number", [](GradeLinePipe& p) { p.diameter = std::nan(""); }, 0},
      {"no length", [](GradeLinePipe& p) { p.length = -5; }, 1},
      {"flat", [](GradeLinePipe& p) { p.up_invert = p.down_invert; }, 2},
      {"rising", [](GradeLinePipe& p) { p.up_invert = p.down_invert - 1; }, 2},
      {"no roughness", [](GradeLinePipe& p) { p.roughness = 0; }, 3},
      {"capacity 0", [](GradeLinePipe& p) { p.full_capacity = 0.0; }, 3},
      {"negative loss", [](GradeLinePipe& p) { p.loss_k = -0.1; }, 4},
      {"infinite flow", [](GradeLinePipe& p) { p.flow = INFINITY; }, 5},
      {"tailwater not a number", [](GradeLinePipe& p) { p.tailwater = std::nan(""); }, 6},
      {"tailwater above a manhole",
       [](GradeLinePipe& p) {
         p.down = 0;
         p.tailwater = 1.0;
       },
       6},
      {"down link out of range", [](GradeLinePipe& p) { p.down = 7; }, 7},
  };
  for (const Case& c : cases) {
    std::vector<GradeLinePipe> pipes = {pipe18(90.0, 90.6, 2), pipe18(90.7, 91.3, 2)};
    pipes[1].down = 0;
    c.spoil(pipes[1]);
    const Outcome<GradeLine, GradeLineFault> out = grade_line(pipes);
    ASSERT_FALSE(out.ok()) << c.what;
    EXPECT_EQ(out.fault().index(), c.kind) << c.what;
    std::visit([&](const auto& f) { EXPECT_EQ(f.pipe, 1) << c.what; }, out.fault());
  }
  // A loop 1 -> 2 -> 3 -> 1 beside the outfall pipe 0: the walk from
  // pipe 1 comes back to it.
  std::vector<GradeLinePipe> loop(4, pipe18(90.0, 90.6, 2));
  loop[1].down = 2;
  loop[2].down = 3;
  loop[3].down = 1;
  const Outcome<GradeLine, GradeLineFault> out = grade_line(loop);
  ASSERT_FALSE(out.ok());
  ASSERT_TRUE(std::holds_alternative<GradeLineClosedLoop>(out.fault()));
  EXPECT_EQ(std::get<GradeLineClosedLoop>(out.fault()).pipe, 1);
  EXPECT_TRUE(grade_line(std::span<const GradeLinePipe>{}).ok());
}

// Random single pipes, mild ones against the fine-stepped reference: the
// inlet water surface within 0.01 ft of the converged profile, from 6 in to
// 10 ft, shallow flows to nearly full, short and long, with and without a
// tailwater (above the crown too).
TEST(GradeLine, MildInletWithinAHundredthOfAConvergedProfile) {
  std::mt19937_64 rng(7);
  const auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  const double sizes[] = {0.5, 1, 1.5, 2, 3, 4, 6, 8, 10};
  int mild = 0;
  double worst = 0;
  for (int k = 0; k < 400; ++k) {
    GradeLinePipe p;
    p.diameter = sizes[rng() % 9];
    p.length = 20 + 580 * unit();
    const double S = std::exp(std::log(1e-4) + unit() * std::log(500.0));  // 1e-4 .. 0.05
    p.down_invert = 100;
    p.up_invert = 100 + S * p.length;
    p.roughness = 0.013;
    const double capacity = full_flow_capacity(0.013, p.diameter, S);
    p.flow = capacity * std::exp(std::log(0.01) + unit() * std::log(99.9));  // to 0.999
    if (rng() % 2) p.tailwater = 100 + 2.5 * unit() * p.diameter;
    const PipeGrade r = one(p);
    ASSERT_TRUE(r.normal_depth);
    if (*r.normal_depth <= r.critical_depth) continue;
    ++mild;
    const double error = std::fabs(reference_mild_inlet(p, capacity, r.hgl_down) - r.hgl_up);
    worst = std::max(worst, error);
    EXPECT_LT(error, 0.01) << "D " << p.diameter << " L " << p.length << " S " << S << " q "
                           << p.flow / capacity;
  }
  EXPECT_GT(mild, 150);
  RecordProperty("worst_ft", std::to_string(worst));
}

// Steep pipes against a reference stepped in depth (the direct step
// method, midpoint rule, fine steps): the distance over which the
// backwater from a tailwater below the crown falls to critical depth, so
// whether it reaches the inlet and at what depth; the supercritical
// profile from the inlet; and the jump where their specific forces meet.
struct SteepReference {
  double D, S0, Q, qn;
  double rate(double y) const {  // dx/dy = (1 - F^2) / (S0 - Sf)
    const double r = y / D;
    const double V = Q / area_of(D, y);
    const double froude2 = V * V / (g * D * part_full_hydraulic_depth_ratio(r));
    const double q = part_full_flow_ratio(r);
    return (1 - froude2) / (S0 * (1 - qn * qn / (q * q)));
  }
  // (distance, depth) from y0 towards y1, n steps in depth evenly in
  // ln|y - y_asymptote|.
  std::vector<std::pair<double, double>> table(double y0, double y1, double toward, int n) const {
    std::vector<std::pair<double, double>> t{{0, y0}};
    const double a = std::log(std::fabs(y0 - toward)), b = std::log(std::fabs(y1 - toward));
    const double s = y0 > toward ? 1 : -1;
    double x = 0;
    for (int i = 0; i < n; ++i) {
      const double ya = toward + s * std::exp(a + (b - a) * i / n);
      const double yb = toward + s * std::exp(a + (b - a) * (i + 1) / n);
      x += std::fabs(rate((ya + yb) / 2) * (yb - ya));
      t.emplace_back(x, yb);
    }
    return t;
  }
};

double depth_at(const std::vector<std::pair<double, double>>& t, double x) {
  if (x >= t.back().first) return t.back().second;
  const auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(x, -1e300));
  if (it == t.begin()) return it->second;
  const auto before = it - 1;
  const double f = (x - before->first) / (it->first - before->first);
  return before->second + f * (it->second - before->second);
}

TEST(GradeLine, SteepPipesAgainstADirectStepReference) {
  std::mt19937_64 rng(11);
  const auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  const double sizes[] = {0.5, 1, 1.5, 2, 3, 4, 6};
  int seen[3] = {0, 0, 0};  // backed up, swept out, jump inside
  for (int k = 0; k < 60; ++k) {
    GradeLinePipe p;
    p.diameter = sizes[rng() % 7];
    p.length = 20 + 580 * unit();
    const double S = std::exp(std::log(0.005) + unit() * std::log(40.0));  // 0.005 .. 0.2
    p.down_invert = 100;
    p.up_invert = 100 + S * p.length;
    p.roughness = 0.013;
    const double capacity = full_flow_capacity(0.013, p.diameter, S);
    p.flow = capacity * std::exp(std::log(0.01) + unit() * std::log(99.0));
    const double D = p.diameter, L = p.length, yc = critical_depth(p.flow, D);
    const double tw = yc + unit() * (0.999 * D - yc);
    p.tailwater = 100 + tw;
    const PipeGrade r = one(p);
    ASSERT_TRUE(r.normal_depth);
    const double yn = *r.normal_depth;
    if (yn >= yc) continue;
    const SteepReference ref{D, S, p.flow, p.flow / capacity};
    const auto back = ref.table(tw, yc * (1 + 1e-12), yn, 20000);
    const std::string label = "D " + std::to_string(D) + " L " + std::to_string(L) + " S " +
                              std::to_string(S) + " tw " + std::to_string(tw);
    if (back.back().first >= L) {
      ++seen[0];
      EXPECT_EQ(r.regime, GradeRegime::Subcritical) << label;
      EXPECT_NEAR(r.hgl_up, p.up_invert + depth_at(back, L), 0.01) << label;
      continue;
    }
    EXPECT_NEAR(r.hgl_up, p.up_invert + yc, 1e-5) << label;
    const auto down = ref.table(yc, yn + 1e-9 * D, yn, 20000);
    const auto super = [&](double x) { return specific_force(p.flow, D, depth_at(down, x)); };
    const auto sub = [&](double x) { return specific_force(p.flow, D, depth_at(back, L - x)); };
    if (super(L) >= sub(L)) {
      ++seen[1];
      EXPECT_EQ(r.regime, GradeRegime::Supercritical) << label;
      EXPECT_NEAR(r.depth_down, depth_at(down, L), 0.01) << label;
      continue;
    }
    ++seen[2];
    double lo = L - back.back().first, hi = L;
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      (super(mid) >= sub(mid) ? lo : hi) = mid;
    }
    EXPECT_EQ(r.regime, GradeRegime::Mixed) << label;
    ASSERT_TRUE(r.jump_station) << label;
    EXPECT_NEAR(*r.jump_station, lo, 0.1) << label;
    EXPECT_NEAR(r.depth_down, tw, 1e-5) << label;
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 5);
  EXPECT_GT(seen[2], 5);
}

// Pipes far outside a design's range (0.6 in to 30 ft, slopes 1e-7 to 0.9,
// a billionth of the capacity to 50 times it, tailwaters far below and far
// above): the grade line stays finite and self-consistent (a regime that
// matches the depths, the energy never below the water surface).
TEST(GradeLine, ExtremePipesStayFinite) {
  int worked = 0;
  for (const double D : {0.05, 1.0, 30.0}) {
    for (const double S : {1e-7, 1e-3, 0.9}) {
      for (const double q : {1e-9, 1e-3, 0.5, 0.999999, 1.0, 50.0}) {
        for (const std::optional<double> tw : {std::optional<double>(), std::optional(-1e3),
                                               std::optional(0.99 * D), std::optional(1e3)}) {
          GradeLinePipe p;
          p.diameter = D;
          p.length = 1000;
          p.down_invert = 0;
          p.up_invert = S * 1000;
          p.roughness = 0.013;
          p.flow = q * full_flow_capacity(0.013, D, S);
          p.tailwater = tw;
          const PipeGrade r = one(p);
          const std::string label =
              "D " + std::to_string(D) + " S " + std::to_string(S) + " q " + std::to_string(q);
          for (const float v : {r.hgl_up, r.hgl_down, r.egl_up, r.egl_down, r.depth_up,
                                r.depth_down, r.critical_depth}) {
            ASSERT_TRUE(std::isfinite(v)) << label;
          }
          EXPECT_GT(r.critical_depth, 0) << label;
          EXPECT_LE(r.critical_depth, static_cast<float>(D)) << label;  // equal once rounded
          EXPECT_GT(r.depth_up, 0) << label;
          EXPECT_GT(r.depth_down, 0) << label;
          EXPECT_GE(r.egl_up, r.hgl_up) << label;
          EXPECT_GE(r.egl_down, r.hgl_down) << label;
          // Surcharged by the depths, where they are clear of the crown
          // (a pipe at exactly its capacity runs with its surface there).
          const auto clear = [&](float y) { return std::fabs(y - D) > 1e-5 * D; };
          if (clear(r.depth_up) && clear(r.depth_down)) {
            EXPECT_EQ(r.surcharged, r.depth_up > D || r.depth_down > D) << label;
          }
          EXPECT_EQ(r.normal_depth.has_value(), q < 1) << label;
          if (r.regime == GradeRegime::Supercritical || r.regime == GradeRegime::Mixed) {
            EXPECT_LE(*r.normal_depth, r.critical_depth) << label;
          }
          if (r.regime == GradeRegime::Pressurized) {
            EXPECT_GE(r.depth_up, D * (1 - 1e-6)) << label;
            EXPECT_GE(r.depth_down, D * (1 - 1e-6)) << label;
          }
          ++worked;
        }
      }
    }
  }
  EXPECT_EQ(worked, 3 * 3 * 6 * 4);
}

// At the critical slope the normal and critical depths meet: 3.848096 cfs
// is critical at half full in 18 in, where it is half the capacity, so the
// slope is (2 x 3.848096 / 105.24707)^2 = 0.00534727. Just below it the
// pipe is mild, just above steep, and either way the inlet is at or just
// above critical depth (0.75 ft) after 600 ft from a free outlet.
TEST(GradeLine, MildAndSteepMeetAtTheCriticalSlope) {
  const double critical_slope = std::pow(2 * kHalfCritical18 / kConveyance18, 2);
  EXPECT_NEAR(critical_slope, 0.00534727, 1e-8);
  for (const double f : {1 - 1e-3, 1 - 1e-6, 1 + 1e-6, 1 + 1e-3}) {
    GradeLinePipe p = pipe18(100.0, 100.0 + 600 * critical_slope * f, kHalfCritical18);
    p.length = 600;
    const PipeGrade r = one(p);
    ASSERT_TRUE(r.normal_depth) << f;
    EXPECT_NEAR(*r.normal_depth, 0.75, 1e-3) << f;
    EXPECT_NEAR(r.critical_depth, 0.75, 1e-6) << f;
    EXPECT_GE(r.depth_up, 0.75 - 1e-4) << f;
    EXPECT_LT(r.depth_up, 0.80) << f;
    if (f < 1) {
      EXPECT_EQ(r.regime, GradeRegime::Subcritical) << f;
      EXPECT_NEAR(r.depth_down, (0.75 + 1.5) / 2, 1e-5) << f;
    } else {
      EXPECT_EQ(r.regime, GradeRegime::Supercritical) << f;
      EXPECT_NEAR(r.depth_up, 0.75, 1e-5) << f;
    }
  }
}

// Networks of the deck generator: its trees, inverts, lengths, roughness
// and diameters as laid, with the flow of an intensity drawn per network
// over each pipe's accumulated CA (many pipes surcharged, some steep).
struct Generated {
  std::vector<GradeLinePipe> pipes;
};

Generated generated(unsigned long seed, int count) {
  gendeck::Options o;
  o.seed = seed;
  o.pipes = count;
  std::mt19937_64 rng(seed);
  std::vector<gendeck::detail::Pipe> tree = gendeck::detail::links(o, rng);
  gendeck::detail::design(tree, rng);
  const double intensity = 2 + 10 * gendeck::detail::unit(rng);  // in/h
  Generated g;
  for (const gendeck::detail::Pipe& q : tree) {
    GradeLinePipe p;
    p.up_invert = q.up;
    p.down_invert = q.down;
    p.length = q.length;
    p.roughness = q.n;
    p.diameter = q.diameter / 12.0;
    p.flow = intensity * q.sum_ca;
    p.down = q.parent < 0 ? kToOutfall : q.parent;
    p.loss_k = 1.5 * gendeck::detail::unit(rng);
    if (q.parent < 0 && gendeck::detail::unit(rng) < 0.7) {
      p.tailwater = q.down + 3 * p.diameter * gendeck::detail::unit(rng);
    }
    g.pipes.push_back(p);
  }
  return g;
}

TEST(GradeLine, PropertiesOverGeneratedNetworks) {
  int mild = 0, steep = 0, full = 0, surcharged = 0;
  for (unsigned long seed = 1; seed <= 12; ++seed) {
    const Generated net = generated(seed, 150);
    const GradeLine line = run(net.pipes);
    ASSERT_EQ(line.pipes.size(), net.pipes.size());
    for (std::size_t i = 0; i < net.pipes.size(); ++i) {
      const GradeLinePipe& p = net.pipes[i];
      ASSERT_TRUE(line.pipes[i] && line.manholes[i]) << seed << " " << i;
      const PipeGrade& r = *line.pipes[i];
      const ManholeGrade& m = *line.manholes[i];
      surcharged += r.surcharged;
      // The structure's surface stands at least at the energy leaving it,
      // by its loss; the grade line never above the energy line.
      EXPECT_GE(m.water_surface, r.egl_up) << seed << " " << i;
      EXPECT_FLOAT_EQ(m.energy, r.egl_up) << seed << " " << i;
      EXPECT_GE(m.structure_loss, 0) << seed << " " << i;
      EXPECT_GE(r.egl_up, r.hgl_up) << seed << " " << i;
      EXPECT_GE(r.egl_down, r.hgl_down) << seed << " " << i;
      // What it discharges into: its outlet's energy at least that surface
      // (a jump swept out loses energy, it never gains it).
      const std::optional<double> receiving =
          p.down == kToOutfall
              ? p.tailwater
              : std::optional<double>(
                    line.manholes[static_cast<std::size_t>(p.down)]->water_surface);
      if (receiving) {
        EXPECT_GE(r.egl_down, *receiving - 1e-4) << seed << " " << i;
      }
      if (!r.normal_depth) {
        ++full;
        EXPECT_EQ(r.regime, GradeRegime::Pressurized);
        EXPECT_GE(r.depth_up, p.diameter - 1e-4);
        EXPECT_GE(r.depth_down, p.diameter - 1e-4);
      } else if (*r.normal_depth > r.critical_depth) {
        ++mild;
        // A mild pipe's surface is never below the critical depth.
        EXPECT_GE(r.depth_up, r.critical_depth) << seed << " " << i;
        EXPECT_GE(r.depth_down, r.critical_depth) << seed << " " << i;
        EXPECT_NE(r.regime, GradeRegime::Supercritical);
        EXPECT_NE(r.regime, GradeRegime::Mixed);
        if (receiving) {
          EXPECT_GE(r.hgl_down, *receiving - 1e-4) << seed << " " << i;
        }
      } else {
        ++steep;
        EXPECT_GE(r.depth_up, r.critical_depth - 1e-5) << seed << " " << i;
      }
    }
  }
  EXPECT_GT(mild, 100);
  EXPECT_GT(steep, 20);
  EXPECT_GT(full, 100);
  EXPECT_GT(surcharged, 100);
}

// The order pipes are given in does not matter: the same network shuffled,
// its down links renumbered, has the same grade line pipe for pipe.
TEST(GradeLine, SameGradeLineWhateverTheOrderOfThePipes) {
  const Generated net = generated(5, 300);
  const GradeLine line = run(net.pipes);
  std::vector<int> perm(net.pipes.size());
  for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<int>(i);
  std::shuffle(perm.begin(), perm.end(), std::mt19937_64(3));
  std::vector<GradeLinePipe> shuffled(net.pipes.size());
  std::vector<int> where(net.pipes.size());
  for (std::size_t i = 0; i < perm.size(); ++i) where[static_cast<std::size_t>(perm[i])] = int(i);
  for (std::size_t i = 0; i < perm.size(); ++i) {
    GradeLinePipe p = net.pipes[static_cast<std::size_t>(perm[i])];
    if (p.down != kToOutfall) p.down = where[static_cast<std::size_t>(p.down)];
    shuffled[i] = p;
  }
  const GradeLine again = run(shuffled);
  for (std::size_t i = 0; i < perm.size(); ++i) {
    const auto& a = line.pipes[static_cast<std::size_t>(perm[i])];
    const auto& b = again.pipes[i];
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->hgl_up, b->hgl_up) << i;
    EXPECT_EQ(a->hgl_down, b->hgl_down) << i;
    EXPECT_EQ(line.manholes[static_cast<std::size_t>(perm[i])]->water_surface,
              again.manholes[i]->water_surface)
        << i;
  }
}

// A normal depth handed in (the design's) is taken only for the very flow
// ratio it was solved for: the same one gives the same grade line to the
// bit, any other is solved anew, and a planted angle shows it is read.
TEST(GradeLine, NormalDepthGivenOnlyForItsOwnFlowRatio) {
  const Generated net = generated(7, 300);
  const auto same = [](const GradeLine& a, const GradeLine& b) {
    if (a.pipes.size() != b.pipes.size()) return false;
    for (std::size_t i = 0; i < a.pipes.size(); ++i) {
      const auto &x = a.pipes[i], &y = b.pipes[i];
      if (x.has_value() != y.has_value()) return false;
      if (!x) continue;
      if (x->hgl_up != y->hgl_up || x->hgl_down != y->hgl_down || x->egl_up != y->egl_up ||
          x->egl_down != y->egl_down || x->depth_up != y->depth_up ||
          x->depth_down != y->depth_down || x->critical_depth != y->critical_depth ||
          x->normal_depth != y->normal_depth || x->froude != y->froude || x->regime != y->regime ||
          x->surcharged != y->surcharged || x->jump_station != y->jump_station ||
          a.manholes[i]->water_surface != b.manholes[i]->water_surface)
        return false;
    }
    return true;
  };
  const GradeLine solved = run(net.pipes);
  std::vector<GradeLinePipe> given = net.pipes, other = net.pipes, planted = net.pipes;
  int part_full = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const GradeLinePipe& p = net.pipes[i];
    const double capacity =
        p.full_capacity
            ? *p.full_capacity
            : full_flow_capacity(p.roughness, p.diameter, (p.up_invert - p.down_invert) / p.length);
    const double q = p.flow / capacity;
    if (!(q < 1)) continue;
    ++part_full;
    given[i].normal = NormalAngle{q, part_full_angle(normal_depth_ratio(q).value_or(1))};
    other[i].normal = NormalAngle{std::nextafter(q, 0.0), 1.0};
    planted[i].normal = NormalAngle{q, given[i].normal->angle * 0.9};
  }
  ASSERT_GT(part_full, 50);
  EXPECT_TRUE(same(run(given), solved));
  EXPECT_TRUE(same(run(other), solved));
  EXPECT_FALSE(same(run(planted), solved));
}

}  // namespace
}  // namespace nimbo
