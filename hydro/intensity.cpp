#include "hydro/intensity.hpp"

#include <cassert>
#include <cmath>

#include "format/real.hpp"

namespace nimbo {

namespace {
using ld = long double;
}  // namespace

HydroOutcome<float> PEAK_FLOW(const RunCard& card, const Curve& curve, float T, float A,
                              PowerMemo& powers) {
  // With C1 > 0 and C2 = 0 the deck also carries a curve, yet the formula
  // is used, with RETPER ** 0 = 1: only C1 chooses.
  if (card.C1 > 0.0f) {
    const HydroOutcome<float> P = real_power(powers, card.RETPER, card.C2);
    if (!P) return P;
    return stored(((ld(*P) * ld(A)) * ld(card.C1)) / (ld(T) + ld(card.C3)));
  }
  const HydroOutcome<float> I = CURVE_INTENSITY(curve, T);
  if (!I) return I;
  return stored(ld(*I) * ld(A));
}

HydroOutcome<float> INTENSITY(const RunCard& card, const Curve& curve, float T, PowerMemo& powers) {
  if (card.C1 > 0.0f) {
    const HydroOutcome<float> P = real_power(powers, card.RETPER, card.C2);
    if (!P) return P;
    return static_cast<float>(double(card.C1) * double(*P) / (double(T) + double(card.C3)));
  }
  return CURVE_INTENSITY(curve, T);
}

HydroOutcome<CurveSegment> CURVE_SEGMENT(const Curve& curve, float T) {
  // A curve in use has been read, and the reader accepts 2 to 100 points.
  assert(curve.NPTS >= 2 && curve.NPTS <= kMaxCurvePoints);
  const int NPTS = curve.NPTS;

  // Strictly greater: at a tabulated duration the segment that starts there
  // is used, so of equal durations the last point's intensity is returned.
  int J = 0;
  for (int k = 1; k <= NPTS; ++k) {
    if (curve.DUR(k) > T) {
      J = k;
      break;
    }
  }
  if (J == 0) return DurationBeyondCurve{T, curve.DUR(NPTS)};
  if (J == 1) J = 2;  // below the first duration: extend the first segment backwards
  const int K = J - 1;

  const HydroOutcome<float> D = stored(ld(curve.DUR(J)) - ld(curve.DUR(K)));
  if (!D) return D.fault();
  if (std::fabs(*D) <= 1.0e-7f) return EqualDurations{J, curve.DUR(J), K, curve.DUR(K)};
  return CurveSegment{J, K, *D};
}

HydroOutcome<float> CURVE_INTENSITY(const Curve& curve, float T) {
  const HydroOutcome<CurveSegment> segment = CURVE_SEGMENT(curve, T);
  if (!segment) return segment.fault();
  const int J = segment->J;
  const int K = segment->K;
  const float D = segment->D;
  // I = ((T - DUR(K)) x (RINT(J) - RINT(K))) / D + RINT(K): the differences
  // and their product at extended precision, divided by the stored D, the
  // intensity of K added last.
  return stored(((ld(T) - ld(curve.DUR(K))) * (ld(curve.RINT(J)) - ld(curve.RINT(K)))) / ld(D) +
                ld(curve.RINT(K)));
}

}  // namespace nimbo
