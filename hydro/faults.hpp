// The faults of the hydrology: each carries the values its message shows,
// in the message's order (the messages are written by report/messages.hpp).
// Every one ends the run. The steps of the hydrology return them as values,
// the run-time errors of the arithmetic too.
#pragma once

#include <cstdint>
#include <variant>

#include "format/outcome.hpp"
#include "format/real.hpp"

namespace nimbo {

// Inlet time: |GS| < 1e-6. The message shows the length, not the slope.
struct ZeroOverlandSlope {
  float GL;
};
// Curve lookup: the duration T lies at or beyond the last duration DUR(NPTS).
struct DurationBeyondCurve {
  float T;
  float last;
};
// Curve lookup: the segment's two durations are equal: J, DUR(J), K, DUR(K).
struct EqualDurations {
  int J;
  float DURJ;
  int K;
  float DURK;
};
// Upstream visit: |TC + C3| <= 1e-7.
struct ZeroTimeUpstream {
  float TC;
  float C3;
  int P;
};
// Upstream visit: |QPEAK| <= 1e-6 (it divides the flow time).
struct ZeroPeakFlow {
  float QPEAK;
  int P;
};
// Outfall visit: |TC + C3| <= 1e-7.
struct ZeroTimeOutfall {
  float TC;
  float C3;
  int P;
};
// Pipe design: |SL| <= 1e-6.
struct ZeroLength {
  float SL;
  int I;
};
// Pipe design: a slope of exactly zero, and one below zero.
struct ZeroSlope {
  std::int16_t NFROM;
  std::int16_t NTO;
};
struct NegativeSlope {
  std::int16_t NFROM;
  std::int16_t NTO;
};
// Pipe design: |ANN| <= 1e-7.
struct ZeroRoughness {
  float ANN;
  int I;
};
// Pipe design, resizing: |QPEAK x SLOPE x QPEAK| <= 1e-6.
struct ZeroResizeDivisor {
  float SLOPE;
  float QPEAK;
  int I;
};

// A run-time error of the arithmetic, by its code (format/errors.hpp): a
// result too large for single precision, not a number, or a real power
// that cannot be formed. It has no message of the report: the run ends with
// the error report.
struct MathError {
  int code;
};

using HydroFault =
    std::variant<ZeroOverlandSlope, DurationBeyondCurve, EqualDurations, ZeroTimeUpstream,
                 ZeroPeakFlow, ZeroTimeOutfall, ZeroLength, ZeroSlope, NegativeSlope, ZeroRoughness,
                 ZeroResizeDivisor, MathError>;

template <class T>
using HydroOutcome = Outcome<T, HydroFault>;

// x stored as a single-precision real, or the run-time error the store is.
inline HydroOutcome<float> stored(long double x) {
  const float f = static_cast<float>(x);
  if (const int error = single_error(f); error != 0) return MathError{error};
  return f;
}

// The code of a fault that is a run-time error of the arithmetic, else 0.
inline int math_error_code(const HydroFault& fault) {
  const MathError* e = std::get_if<MathError>(&fault);
  return e ? e->code : 0;
}

}  // namespace nimbo
