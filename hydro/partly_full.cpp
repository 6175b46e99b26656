#include "hydro/partly_full.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "hydro/design.hpp"

namespace nimbo {

namespace {

constexpr double kPi = std::numbers::pi;

// The section is described by the angle theta the water surface subtends
// at the centre: 0 empty, 2 pi full; r = y/D = sin^2(theta/4).
double theta_of(double r) {
  if (r <= 0) return 0;
  if (r >= 1) return 2 * kPi;
  return 4 * std::asin(std::sqrt(r));
}

// theta - sin theta, by its series where the difference would lose its
// digits (a shallow flow).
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

// Flow ratio and its logarithmic derivative in theta, from a = theta -
// sin theta where the caller has it already: a sine each saved.
double flow_ratio_from(double t, double a) {
  if (t <= 0) return 0;
  return a / (2 * kPi) * std::cbrt((a / t) * (a / t));
}
double log_slope_from(double t, double a) {
  const double s = std::sin(t / 2);
  return 5.0 / 3.0 * (2 * s * s) / a - 2.0 / (3.0 * t);
}
double flow_ratio_at(double t) { return t <= 0 ? 0 : flow_ratio_from(t, theta_minus_sin(t)); }
double log_slope_at(double t) { return log_slope_from(t, theta_minus_sin(t)); }

// The area and the hydraulic depth ratios at angle t with a = theta_minus_sin(t).
double area_ratio_from(double a) { return a / (2 * kPi); }
double hydraulic_depth_ratio_from(double t, double a) {
  if (t >= 2 * kPi) return INFINITY;
  if (t <= 0) return 0;
  return a / (8 * std::sin(t / 2));
}

// The angle of the largest flow: where the logarithmic derivative is 0,
// between a half-full pipe (rising) and a full one (falling).
const double kThetaMax = [] {
  double lo = kPi, hi = 2 * kPi - 1e-9;
  for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
    const double mid = (lo + hi) / 2;
    (log_slope_at(mid) > 0 ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}();

// A first guess of the angle for a flow ratio, read off a table in
// u = (q / qmax)^(3/13): near empty the flow ratio grows as theta^(13/3), so
// theta is close to linear in u over the whole range and Newton needs two
// or three steps from the guess instead of six to twelve from a rough one.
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

}  // namespace

double part_full_area_ratio(double r) { return area_ratio_from(theta_minus_sin(theta_of(r))); }

double part_full_flow_ratio(double r) { return flow_ratio_at(theta_of(r)); }

double part_full_velocity_ratio(double r) {
  const double t = theta_of(r);
  if (t <= 0) return 0;
  const double rho = theta_minus_sin(t) / t;  // R / Rfull
  return std::cbrt(rho * rho);
}

double part_full_hydraulic_depth_ratio(double r) {
  const double t = theta_of(r);
  return hydraulic_depth_ratio_from(t, theta_minus_sin(t));
}

double part_full_angle(double r) { return theta_of(r); }

double part_full_angle_minus_sine(double theta) { return theta_minus_sin(theta); }

double part_full_flow_ratio_at_angle(double theta) { return flow_ratio_at(theta); }

double part_full_flow_ratio_at_angle(double theta, double a) { return flow_ratio_from(theta, a); }

double max_flow_ratio() { return flow_ratio_at(kThetaMax); }

double max_flow_depth_ratio() {
  const double s = std::sin(kThetaMax / 4);
  return s * s;
}

std::optional<double> normal_depth_ratio(double q) {
  if (!(q > 0)) return 0.0;
  const double qmax = max_flow_ratio();
  if (q > qmax) return std::nullopt;
  // Newton on log f(theta) = log q, kept inside a bracket that bisects
  // when a step would leave it; f rises from 0 to its maximum.
  double lo = 0, hi = kThetaMax;
  double t = q >= qmax ? kThetaMax : first_guess(q, qmax);
  if (!(t > lo && t < hi)) t = (lo + hi) / 2;
  const double log_q = std::log(q);
  for (int k = 0; k < 100; ++k) {
    const double a = theta_minus_sin(t);
    const double f = flow_ratio_from(t, a);
    if (f == q) break;
    (f < q ? lo : hi) = t;
    double next = t - (std::log(f) - log_q) / log_slope_from(t, a);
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

namespace {

// D^2.667 for each standard size in feet as designed_pipe forms it (inches
// / 12), by inch: a resized pipe's capacity without a pow of its own.
struct StandardPower {
  double feet = -1;  // none at this inch
  double power = 0;
};
const std::array<StandardPower, 121> kStandardPower = [] {
  std::array<StandardPower, 121> t{};
  for (const float inches : PIPESIZES) {
    const double D = double(inches) / 12.0;
    t[static_cast<std::size_t>(inches)] = {D, std::pow(D, double(kCapacityDiameterPower))};
  }
  return t;
}();

double diameter_power(double D) {
  const double inches = D * 12 + 0.5;  // the nearest inch
  if (inches >= 0 && inches < double(kStandardPower.size())) {
    const StandardPower& s = kStandardPower[static_cast<std::size_t>(inches)];
    if (s.feet == D) return s.power;
  }
  return std::pow(D, double(kCapacityDiameterPower));
}

}  // namespace

double full_flow_capacity(double n, double D, double S) {
  // The run's constants as it stores them (single precision).
  return diameter_power(D) * std::sqrt(S) * double(kCapacityCoefficient) / n;
}

double full_velocity(double Qfull, double D) { return Qfull / (kPi * D * D / 4); }

PipeHydraulics pipe_hydraulics(double Q, double Qfull, double D) {
  PipeHydraulics h;
  const double area = kPi * D * D / 4;
  h.full_velocity = full_velocity(Qfull, D);
  if (!(Q > 0)) return h;
  const double q = Q / Qfull;
  const std::optional<double> r = normal_depth_ratio(q);
  if (!r) {
    h.depth_ratio = 1;
    h.velocity = Q / area;
    h.regime = FlowRegime::Full;
    return h;
  }
  // The angle and theta - sin theta once for the area and the hydraulic
  // depth, as part_full_area_ratio and part_full_hydraulic_depth_ratio
  // would each work them out.
  const double t = theta_of(*r), a = theta_minus_sin(t);
  h.depth_ratio = *r;
  h.normal = NormalAngle{q, t};
  h.velocity = Q / (area * area_ratio_from(a));
  h.froude = h.velocity / std::sqrt(kGravityFtPerS2 * D * hydraulic_depth_ratio_from(t, a));
  h.regime = h.froude < 1 ? FlowRegime::Subcritical : FlowRegime::Supercritical;
  return h;
}

}  // namespace nimbo
