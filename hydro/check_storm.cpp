/*
 * Gives a storm's intensity at a duration, from its curve where it has one and otherwise from the
 * formula, and multiplies it by C x A for a peak flow. An empty intensity passes through
 * storm_flow as an empty flow.
 */
#include "hydro/check_storm.hpp"

#include <cmath>

namespace nimbo {

namespace {

std::optional<double> finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> curve_intensity(const std::vector<std::pair<double, double>>& curve,
                                      double T) {
  if (curve.size() == 1) return finite(curve.front().second);
  if (T >= curve.back().first) return finite(curve.back().second);
  std::size_t j = 1;
  while (j + 1 < curve.size() && curve[j].first <= T) ++j;
  const auto& [d0, i0] = curve[j - 1];
  const auto& [d1, i1] = curve[j];
  if (!(d1 > d0)) return finite(i1);
  // Below the first point T - d0 is negative: (10, 4) and (20, 3) at T = 5 give 4.5.
  return finite(i0 + (T - d0) * (i1 - i0) / (d1 - d0));
}

}  // namespace

std::optional<double> storm_intensity(const CheckStorm& storm, double T) {
  if (!storm.curve.empty()) return curve_intensity(storm.curve, T);
  const double denominator = T + storm.C3;
  // Negated so that a NaN denominator is refused too.
  if (!(denominator > 0)) return std::nullopt;
  return finite(storm.C1 * std::pow(storm.return_period, storm.C2) / denominator);
}

std::optional<double> storm_flow(const CheckStorm& storm, double T, double sum_ca) {
  const std::optional<double> i = storm_intensity(storm, T);
  if (!i) return std::nullopt;
  return finite(*i * sum_ca);
}

}  // namespace nimbo
