// Storing an extended-precision result as a single-precision real.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "format/errors.hpp"

namespace nimbo {

// Every expression is carried in long double (x87, 64-bit significand) and
// rounded to float once, when stored. A result too large for single
// precision is the run-time error 2101; an invalid one (not a number) 2136:
// to_single raises it, and single_error gives it (0 for none) to the
// callers that take it as a value.
inline int single_error(float f) {
  if (std::isinf(f)) return kMathOverflow;
  if (std::isnan(f)) return kIndefinite;
  return 0;
}

inline float to_single(long double x) {
  const float f = static_cast<float>(x);
  if (const int error = single_error(f); error != 0) raise_math_error(error);
  return f;
}

// A real truncated toward zero into a 16-bit integer; a value outside
// -32768..32767 (or not a number) cannot be converted: run-time error 2136,
// or no value from the form that does not raise it.
inline std::optional<std::int16_t> int16_truncated(float x) {
  if (!(x > -32769.0f && x < 32768.0f)) return std::nullopt;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(x));
}
inline std::int16_t to_int16_truncated(float x) {
  const std::optional<std::int16_t> i = int16_truncated(x);
  if (!i) raise_math_error(kIndefinite);
  return *i;
}

}  // namespace nimbo
