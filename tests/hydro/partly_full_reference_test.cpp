// The part-full solve and hydraulics share their sines, arcsines and
// powers instead of working each out again; the outputs hold them to the
// bit. Here the way they were first written, kept as the reference, against
// the library over dense sweeps of flow ratios.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "hydro/design.hpp"
#include "hydro/designed_pipe.hpp"
#include "hydro/partly_full.hpp"

namespace nimbo {
namespace {

namespace reference {

constexpr double kPi = std::numbers::pi;

double theta_of(double r) {
  if (r <= 0) return 0;
  if (r >= 1) return 2 * kPi;
  return 4 * std::asin(std::sqrt(r));
}

double theta_minus_sin(double t) {
  if (t >= 0.5) return t - std::sin(t);
  const double t2 = t * t;
  double term = t * t2 / 6, sum = 0;
  for (int k = 2; k < 12; ++k) {
    sum += term;
    term *= -t2 / ((2.0 * k) * (2.0 * k + 1));
  }
  return sum;
}

double flow_ratio_at(double t) {
  if (t <= 0) return 0;
  const double a = theta_minus_sin(t);
  return a / (2 * kPi) * std::cbrt((a / t) * (a / t));
}
double log_slope_at(double t) {
  const double s = std::sin(t / 2);
  return 5.0 / 3.0 * (2 * s * s) / theta_minus_sin(t) - 2.0 / (3.0 * t);
}

const double kThetaMax = [] {
  double lo = kPi, hi = 2 * kPi - 1e-9;
  for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
    const double mid = (lo + hi) / 2;
    (log_slope_at(mid) > 0 ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}();

constexpr int kGuesses = 64;
constexpr double kGuessPower = 3.0 / 13.0;
const std::array<double, kGuesses + 1> kGuess = [] {
  std::array<double, kGuesses + 1> g{};
  const double qmax = flow_ratio_at(kThetaMax);
  g[kGuesses] = kThetaMax;
  for (int i = 1; i < kGuesses; ++i) {
    const double q = qmax * std::pow(double(i) / kGuesses, 1 / kGuessPower);
    double lo = 0, hi = kThetaMax;
    for (int k = 0; k < 200 && hi - lo > 1e-13; ++k) {
      const double mid = (lo + hi) / 2;
      (flow_ratio_at(mid) < q ? lo : hi) = mid;
    }
    g[i] = (lo + hi) / 2;
  }
  return g;
}();

double first_guess(double q, double qmax) {
  const double u = std::pow(q / qmax, kGuessPower) * kGuesses;
  const int i = std::min(kGuesses - 1, static_cast<int>(u));
  return kGuess[i] + (u - i) * (kGuess[i + 1] - kGuess[i]);
}

double area_ratio(double r) { return theta_minus_sin(theta_of(r)) / (2 * kPi); }

double hydraulic_depth_ratio(double r) {
  const double t = theta_of(r);
  if (t >= 2 * kPi) return INFINITY;
  if (t <= 0) return 0;
  return theta_minus_sin(t) / (8 * std::sin(t / 2));
}

std::optional<double> normal_depth_ratio(double q) {
  if (!(q > 0)) return 0.0;
  const double qmax = flow_ratio_at(kThetaMax);
  if (q > qmax) return std::nullopt;
  double lo = 0, hi = kThetaMax;
  double t = q >= qmax ? kThetaMax : first_guess(q, qmax);
  if (!(t > lo && t < hi)) t = (lo + hi) / 2;
  const double log_q = std::log(q);
  for (int k = 0; k < 100; ++k) {
    const double f = flow_ratio_at(t);
    if (f == q) break;
    (f < q ? lo : hi) = t;
    double next = t - (std::log(f) - log_q) / log_slope_at(t);
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    if (std::fabs(next - t) <= 1e-13 * t) {
      t = next;
      break;
    }
    t = next;
  }
  const double s = std::sin(t / 4);
  return s * s;
}

double full_flow_capacity(double n, double D, double S) {
  return std::pow(D, double(kCapacityDiameterPower)) * std::sqrt(S) * double(kCapacityCoefficient) /
         n;
}

PipeHydraulics pipe_hydraulics(double Q, double Qfull, double D) {
  PipeHydraulics h;
  const double area = kPi * D * D / 4;
  h.full_velocity = Qfull / (kPi * D * D / 4);
  if (!(Q > 0)) return h;
  const std::optional<double> r = normal_depth_ratio(Q / Qfull);
  if (!r) {
    h.depth_ratio = 1;
    h.velocity = Q / area;
    h.regime = FlowRegime::Full;
    return h;
  }
  h.depth_ratio = *r;
  h.velocity = Q / (area * area_ratio(*r));
  h.froude = h.velocity / std::sqrt(kGravityFtPerS2 * D * hydraulic_depth_ratio(*r));
  h.regime = h.froude < 1 ? FlowRegime::Subcritical : FlowRegime::Supercritical;
  return h;
}

}  // namespace reference

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Flow ratios from empty to past the largest flow: evenly over the whole
// range, by powers of ten near empty, around full and the largest flow a
// few ulps at a time, and random ones.
std::vector<double> flow_ratios() {
  std::vector<double> q;
  const double qmax = max_flow_ratio();
  for (int i = 0; i <= 200000; ++i) q.push_back(1.1 * i / 200000);
  for (double x = 1e-300; x < 1e-2; x *= 1.01) q.push_back(x);
  for (const double c : {0.5, 1.0, qmax}) {
    double lo = c, hi = c;
    for (int i = 0; i < 2000; ++i) {
      q.push_back(lo = std::nextafter(lo, 0.0));
      q.push_back(hi = std::nextafter(hi, 2.0));
    }
    q.push_back(c);
  }
  std::mt19937_64 random(27);
  std::uniform_real_distribution<double> unit(0.0, 1.08);
  for (int i = 0; i < 100000; ++i) q.push_back(unit(random));
  return q;
}

TEST(PartlyFullReference, NormalDepthBitForBitOverASweep) {
  const std::vector<double> q = flow_ratios();
  int solved = 0;
  for (const double x : q) {
    const std::optional<double> now = normal_depth_ratio(x),
                                then = reference::normal_depth_ratio(x);
    ASSERT_EQ(now.has_value(), then.has_value()) << x;
    if (!now) continue;
    ASSERT_EQ(bits(*now), bits(*then)) << x;
    ++solved;
  }
  // Both sides of the largest flow were reached.
  EXPECT_GT(solved, 300000);
  EXPECT_LT(solved, static_cast<int>(q.size()));
  EXPECT_EQ(bits(max_flow_ratio()), bits(reference::flow_ratio_at(reference::kThetaMax)));
}

TEST(PartlyFullReference, HydraulicsAndTheirAngleBitForBit) {
  const std::vector<double> q = flow_ratios();
  for (std::size_t i = 0; i < q.size(); ++i) {
    const double x = q[i];
    // Every ratio in one pipe, every eighth in two more.
    for (const double D : {1.75, 0.5, 10.0}) {
      if (D != 1.75 && i % 8 != 0) continue;
      const double Qfull = 3.7 * D;
      const double Q = x * Qfull;
      const PipeHydraulics now = pipe_hydraulics(Q, Qfull, D);
      const PipeHydraulics then = reference::pipe_hydraulics(Q, Qfull, D);
      ASSERT_EQ(bits(now.full_velocity), bits(then.full_velocity)) << x;
      ASSERT_EQ(bits(now.depth_ratio), bits(then.depth_ratio)) << x;
      ASSERT_EQ(bits(now.velocity), bits(then.velocity)) << x;
      ASSERT_EQ(bits(now.froude), bits(then.froude)) << x;
      ASSERT_EQ(now.regime, then.regime) << x;
      // The angle kept for the grade line is the one it would work out from
      // the depth, for the flow ratio it was solved for.
      ASSERT_EQ(now.normal.has_value(), Q > 0 && now.regime != FlowRegime::Full) << x;
      if (!now.normal) continue;
      ASSERT_EQ(bits(now.normal->flow_ratio), bits(Q / Qfull)) << x;
      ASSERT_EQ(bits(now.normal->angle),
                bits(part_full_angle(reference::normal_depth_ratio(Q / Qfull).value_or(1))))
          << x;
    }
  }
}

// The section's ratios by depth, which now share their helpers with the
// hydraulics.
TEST(PartlyFullReference, SectionRatiosBitForBit) {
  for (int i = 0; i <= 100000; ++i) {
    const double r = i / 100000.0;
    ASSERT_EQ(bits(part_full_area_ratio(r)), bits(reference::area_ratio(r))) << r;
    ASSERT_EQ(bits(part_full_hydraulic_depth_ratio(r)), bits(reference::hydraulic_depth_ratio(r)))
        << r;
    ASSERT_EQ(bits(part_full_flow_ratio(r)), bits(reference::flow_ratio_at(reference::theta_of(r))))
        << r;
  }
}

// The flow ratio at an angle from theta - sin theta given, as the grade
// line's profiles work it, against the angle alone.
TEST(PartlyFullReference, FlowRatioAtAnAngleBitForBit) {
  for (int i = -10; i <= 200000; ++i) {
    const double t = 2 * reference::kPi * i / 200000;
    ASSERT_EQ(bits(part_full_flow_ratio_at_angle(t, part_full_angle_minus_sine(t))),
              bits(reference::flow_ratio_at(t)))
        << t;
    ASSERT_EQ(bits(part_full_flow_ratio_at_angle(t)), bits(reference::flow_ratio_at(t))) << t;
  }
}

// The standard sizes' powers come from a table; every other diameter, and
// each a hair off a standard one, from pow as before.
TEST(PartlyFullReference, FullCapacityBitForBit) {
  std::vector<double> diameters;
  for (const float inches : PIPESIZES) {
    const double D = double(inches) / 12.0;
    diameters.insert(diameters.end(),
                     {D, std::nextafter(D, 0.0), std::nextafter(D, 20.0), double(inches / 12.0f)});
  }
  for (int i = 0; i <= 2000; ++i) diameters.push_back(i / 150.0);
  diameters.insert(diameters.end(), {-1.0, 11.0, 1e6, std::nan(""), INFINITY});
  for (const double D : diameters) {
    for (const double n : {0.011, 0.013, double(0.015f)}) {
      for (const double S : {0.0004, 0.01, double(0.0731f)}) {
        const double now = full_flow_capacity(n, D, S),
                     then = reference::full_flow_capacity(n, D, S);
        ASSERT_TRUE(bits(now) == bits(then) || (std::isnan(now) && std::isnan(then))) << D;
      }
    }
  }
}

// A resized pipe's design values, which take the capacity at its new size.
TEST(PartlyFullReference, DesignedPipeAtEachStandardSize) {
  for (const float inches : PIPESIZES) {
    for (const float peak : {0.3f, 4.0f, 37.5f, 400.0f}) {
      PipeDecision d;
      d.ANN = 0.013f;
      d.SLOPE = 0.004f;
      d.QCAP = 1;
      d.QPEAK = peak;
      d.ORIG = 12;
      d.resized = true;
      d.DNEW = inches;
      const DesignedPipe p = designed_pipe(d);
      const double D = double(inches) / 12.0;
      const double capacity = reference::full_flow_capacity(double(d.ANN), D, double(d.SLOPE));
      ASSERT_TRUE(p.full_capacity);
      EXPECT_EQ(*p.full_capacity, static_cast<float>(capacity)) << inches;
      if (double(peak) > capacity) {
        EXPECT_EQ(p.regime, FlowRegime::Surcharged) << inches;
        EXPECT_FALSE(p.normal) << inches;
        continue;
      }
      const PipeHydraulics h = reference::pipe_hydraulics(double(peak), capacity, D);
      EXPECT_EQ(p.depth_ratio, static_cast<float>(h.depth_ratio)) << inches;
      EXPECT_EQ(p.velocity, static_cast<float>(h.velocity)) << inches;
      ASSERT_TRUE(p.froude);
      EXPECT_EQ(bits(*p.froude), bits(h.froude)) << inches;
      ASSERT_TRUE(p.normal);
      EXPECT_EQ(bits(p.normal->flow_ratio), bits(double(peak) / capacity)) << inches;
    }
  }
}

}  // namespace
}  // namespace nimbo
