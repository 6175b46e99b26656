#include "hydro/inlet_time.hpp"

#include <cmath>

#include "format/real.hpp"

namespace nimbo {

static_assert(has_power_lane(kInletSlopePower), "the inlet slopes' powers have a memo lane");

// Strictly below: a slope of exactly the single-precision 1e-6 passes.
bool zero_overland_slope(float GS) { return std::fabs(GS) < 1.0e-6f; }

HydroOutcome<float> INLET_TIME(float GL, float GS, PowerMemo& powers) {
  if (zero_overland_slope(GS)) return ZeroOverlandSlope{GL};
  // The slope's entry is on its way while the length's power is formed:
  // lengths come in too many values to be worth a look-up (hydro/power.hpp).
  powers.prefetch(GS, kInletSlopePower);
  const HydroOutcome<float> P1 = unkept_real_power(powers, GL, kInletLengthPower);
  if (!P1) return P1;
  const HydroOutcome<float> P2 = real_power(powers, GS, kInletSlopePower);
  if (!P2) return P2;
  // The product first, then the quotient, rounded once when stored.
  return stored((static_cast<long double>(*P1) * static_cast<long double>(0.0078f)) /
                static_cast<long double>(*P2));
}

}  // namespace nimbo
