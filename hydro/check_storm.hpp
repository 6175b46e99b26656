// A check storm: a second rainfall under which the pipes designed for the
// deck's rainfall are run, at the same times of concentration (the 100-year
// storm over a 10-year design, say). Its peak flows are C x A times its
// intensity at each pipe's time of concentration; the legacy run never
// forms them, so they are worked out in double precision.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace nimbo {

struct CheckStorm {
  // The formula i = C1 x Y^C2 / (T + C3) in/h, or, when `curve` is not
  // empty, the curve's intensity at T.
  double C1 = 0, C2 = 0, C3 = 0;
  double return_period = 0;                      // Y, years
  std::vector<std::pair<double, double>> curve;  // duration (min), intensity (in/h)
};

// The storm's intensity at duration T minutes, in/h; none where the formula
// has T + C3 at or below zero or the result is not a finite number. On the
// curve, as the deck's curve is read: linear between the points that hold
// T, the first segment extended below the first point; past the last
// duration the last point's intensity is held, the larger intensity a
// longer storm would give at most (intensities fall with duration).
std::optional<double> storm_intensity(const CheckStorm& storm, double T);

// Its peak flow in cfs for an accumulated C x A of `sum_ca` acres.
std::optional<double> storm_flow(const CheckStorm& storm, double T, double sum_ca);

}  // namespace nimbo
