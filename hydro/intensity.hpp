// Rainfall intensity and peak flow by the rational method: the intensity
// from the three-constant formula or read off the intensity-duration curve.
#pragma once

#include <string_view>

#include "deck/records.hpp"
#include "format/unit.hpp"

namespace nimbo {

// The duration met lies at or beyond the curve's last duration. One numeric
// field for two values (T, then DUR(NPTS)): the two-line message is written
// twice, by reversion.
inline constexpr std::string_view kDurationExceededLayout =
    "(' DURATION VALUE OF ', F8.1,' ENCOUNTERED DURING ',        "
    "'CALCULATIONS EXCEEDS',/,'  MAXIMUM DURATION VALUE OF CURVE.',    "
    "'  NIMBO PROGRAM STOPS.')";

// The two durations of the segment below the first are equal: J, DUR(J), K, DUR(K).
inline constexpr std::string_view kZeroDivideDurationsLayout =
    " (' ZERO DIVIDE/ DURATIONS OF:', I3, E9.3, I3,E9.3,          "
    "'     NIMBO PROGRAM STOPS.')";

// Peak flow in cfs of a pipe with time of concentration T (minutes) and
// accumulated C x A of A acres. The sign of C1 alone chooses the rainfall:
//   C1 > 0:  Q = ((RETPER**C2 x A) x C1) / (T + C3)   (intensity formula, in/h x acres)
//   C1 <= 0: Q = CURVE_INTENSITY(T) x A
// The caller has made sure that |T + C3| is above 1e-7. May end the run
// (the curve's own stops, run-time errors of the real power).
float PEAK_FLOW(UnitRecord& units, const RunCard& card, const Curve& curve, float T, float A);

// Intensity in in/h at duration T, by linear interpolation on the segment
// DUR(K) <= T < DUR(J), J the first point with a duration strictly greater
// than T; below DUR(1) the first segment is extended backwards. At or beyond
// DUR(NPTS), and for a zero-length first segment met below DUR(1), it writes
// its message and stops the run without a page eject.
float CURVE_INTENSITY(UnitRecord& units, const Curve& curve, float T);

}  // namespace nimbo
