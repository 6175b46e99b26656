#include "hydro/power.hpp"

#include <bit>
#include <cmath>

#include "format/errors.hpp"
#include "format/real.hpp"

namespace nimbo {

float real_power(PowerMemo& memo, float x, float y) {
  if (y == 0.0f) return 1.0f;
  if (x == 0.0f) {
    if (y > 0.0f) return 0.0f;
    raise_math_error(kZeroNegativePower);
  }
  if (x < 0.0f) raise_math_error(kNegativeBasePower);
  const auto xb = std::bit_cast<std::uint32_t>(x), yb = std::bit_cast<std::uint32_t>(y);
  if (const float* kept = memo.find(xb, yb)) return *kept;
  const float power = form_real_power(x, y);
  memo.keep(xb, yb, power);
  return power;
}

float form_real_power(float x, float y) {
  // The legacy library formed the power through the base-2 logarithm on the
  // 64-bit significand; an underflow simply gives 0.0 (or a denormal).
  const long double e = static_cast<long double>(y) * std::log2(static_cast<long double>(x));
  return to_single(std::exp2(e));
}

}  // namespace nimbo
