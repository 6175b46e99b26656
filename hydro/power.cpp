#include "hydro/power.hpp"

#include <cmath>

#include "format/errors.hpp"
#include "format/real.hpp"

namespace nimbo {

float real_power(float x, float y) {
  if (y == 0.0f) return 1.0f;
  if (x == 0.0f) {
    if (y > 0.0f) return 0.0f;
    raise_math_error(kZeroNegativePower);
  }
  if (x < 0.0f) raise_math_error(kNegativeBasePower);
  // The legacy library formed the power through the base-2 logarithm on the
  // 64-bit significand; an underflow simply gives 0.0 (or a denormal).
  const long double e = static_cast<long double>(y) * std::log2(static_cast<long double>(x));
  return to_single(std::exp2(e));
}

}  // namespace nimbo
