// Storing an extended-precision result as a single-precision real.
#pragma once

#include <cmath>
#include <cstdint>

#include "format/errors.hpp"

namespace nimbo {

// Every expression is carried in long double (x87, 64-bit significand) and
// rounded to float once, when stored. A result too large for single
// precision is the run-time error 2101; an invalid one (not a number) 2136.
inline float to_single(long double x) {
  const float f = static_cast<float>(x);
  if (std::isinf(f)) raise_math_error(kMathOverflow);
  if (std::isnan(f)) raise_math_error(kIndefinite);
  return f;
}

// A real truncated toward zero into a 16-bit integer; a value outside
// -32768..32767 (or not a number) cannot be converted: run-time error 2136.
inline std::int16_t to_int16_truncated(float x) {
  if (!(x > -32769.0f && x < 32768.0f)) raise_math_error(kIndefinite);
  return static_cast<std::int16_t>(static_cast<std::int32_t>(x));
}

}  // namespace nimbo
