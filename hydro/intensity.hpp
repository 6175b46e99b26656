// Rainfall intensity and peak flow by the rational method: the intensity
// from the three-constant formula or read off the intensity-duration curve.
#pragma once

#include "deck/records.hpp"
#include "hydro/faults.hpp"
#include "hydro/power.hpp"

namespace nimbo {

// Peak flow in cfs of a pipe with time of concentration T (minutes) and
// accumulated C x A of A acres. The sign of C1 alone chooses the rainfall:
//   C1 > 0:  Q = ((RETPER**C2 x A) x C1) / (T + C3)   (intensity formula, in/h x acres)
//   C1 <= 0: Q = CURVE_INTENSITY(T) x A
// The caller has made sure that |T + C3| is above 1e-7. The faults are the
// curve's and the run-time errors (MathError).
HydroOutcome<float> PEAK_FLOW(const RunCard& card, const Curve& curve, float T, float A,
                              PowerMemo& powers);

// The intensity in in/h behind PEAK_FLOW at duration T: the curve's value
// itself, or for the formula C1 x RETPER**C2 / (T + C3) with the same
// power, in double precision and rounded once (the run folds the area into
// the formula and never forms the intensity alone). Same conditions and
// faults as PEAK_FLOW.
HydroOutcome<float> INTENSITY(const RunCard& card, const Curve& curve, float T, PowerMemo& powers);

// The segment of the curve that holds duration T: points K = J - 1 and J,
// and D = DUR(J) - DUR(K) as stored; the lookup's faults, as below.
struct CurveSegment {
  int J;
  int K;
  float D;
};
HydroOutcome<CurveSegment> CURVE_SEGMENT(const Curve& curve, float T);

// Intensity in in/h at duration T, by linear interpolation on the segment
// DUR(K) <= T < DUR(J), J the first point with a duration strictly greater
// than T; below DUR(1) the first segment is extended backwards. At or beyond
// DUR(NPTS) the fault is DurationBeyondCurve; a zero-length segment met is
// EqualDurations. Both stop the run without a page eject.
HydroOutcome<float> CURVE_INTENSITY(const Curve& curve, float T);

}  // namespace nimbo
