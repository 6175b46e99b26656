// Inlet time: the overland flow time of a pipe's own catchment to its
// upstream manhole, by the Kirpich form.
#pragma once

#include "hydro/faults.hpp"
#include "hydro/power.hpp"

namespace nimbo {

// An overland slope of magnitude below 1e-6 (1e-6 itself passes): the
// inlet time would divide by it.
bool zero_overland_slope(float GS);

// The powers of the overland flow length and of the overland slope.
inline constexpr float kInletLengthPower = 0.77f;
inline constexpr float kInletSlopePower = 0.385f;

// TI = (GL ** 0.77 x 0.0078) / GS ** 0.385 minutes, GL the overland flow
// length in feet and GS the overland slope in ft/ft of a pipe's node card 2.
// A slope of magnitude below 1e-6 is the fault ZeroOverlandSlope; a negative
// GL or GS is the run-time error of a negative base (MathError).
HydroOutcome<float> INLET_TIME(float GL, float GS, PowerMemo& powers);

}  // namespace nimbo
