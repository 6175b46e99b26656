// A pipe as designed: the new standard size where the run resized it, else
// the size laid (also when no standard size is large enough), with its
// full-flow capacity and the depth and velocity of the peak flow in it.
// Values the report does not show, for the views and the deck check alike:
// worked out once in double precision from the run's values and rounded
// once to single precision.
//
// A peak flow above the full capacity (no standard size carries it, or the
// new size's capacity falls short by its rounding) is surcharged: it flows
// full under pressure, at the flow over the pipe's area. It is not given the
// partly full depth that would carry it (up to 1.076 times the full flow a
// depth of 0.94 does), which would show an overloaded pipe as one with room
// to spare.
#pragma once

#include <optional>
#include <string_view>

#include "hydro/partly_full.hpp"

namespace nimbo {

// All empty for a diameter or capacity of 0 or less; the capacity and the
// full velocity alone for a peak flow of 0 or less.
struct DesignedPipe {
  float diameter_in = 0;
  std::optional<float> full_capacity;  // cfs: the run's QCAP where not resized
  std::optional<float> full_velocity;  // capacity over the pipe's area, ft/s
  std::optional<float> depth_ratio;    // normal depth / diameter; 1 flowing full
  std::optional<float> velocity;       // at that depth, ft/s
  std::optional<FlowRegime> regime;
  // At the normal depth, by the hydraulic depth (A over the top width); none
  // flowing full or surcharged. Kept in double: only a band test reads it.
  std::optional<double> froude;
  // The normal-depth solve behind depth_ratio, for a grade line that
  // works the same flow ratio (grade_line takes it from GradeLinePipe).
  std::optional<NormalAngle> normal;
};

// What the run decided for one pipe, as DESIGN_PIPE left it.
struct PipeDecision {
  float ANN = 0;    // roughness
  float SLOPE = 0;  // ft/ft
  float QCAP = 0;   // full-flow capacity at the deck's diameter, cfs
  float QPEAK = 0;  // cfs
  float ORIG = 0;   // deck diameter, inches
  bool resized = false;
  std::optional<float> DNEW;  // new standard diameter, inches; none above 120
};

// The one rule for the diameter a pipe is designed at, in inches.
float design_diameter_in(const PipeDecision& d);

DesignedPipe designed_pipe(const PipeDecision& d);
// Whether designed_pipe's regime is Surcharged, without its normal-depth
// solve.
bool surcharged(const PipeDecision& d);

// "subcritical", "supercritical", "full", "surcharged"
std::string_view regime_name(FlowRegime regime);

}  // namespace nimbo
