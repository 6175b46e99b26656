#include "hydro/power.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "format/errors.hpp"
#include "format/real.hpp"

namespace nimbo {

PowerMemo::PowerMemo(bool quick) : quick_(quick), slots_(std::size_t{1} << kBits) {
  std::size_t at = 0;
  for (std::size_t l = 0; l < kLanes; ++l) {
    lane_at_[l] = at;
    at += std::size_t{1} << kPowerLanes[l].bits;
  }
  entries_.resize(at);
}

namespace {

// 2 ** (y * log2 x) in extended precision, not yet stored.
long double extended_power(float x, float y) {
  // The legacy library formed the power through the base-2 logarithm on the
  // 64-bit significand; an underflow simply gives 0.0 (or a denormal).
  const long double e = static_cast<long double>(y) * std::log2(static_cast<long double>(x));
  return std::exp2(e);
}

}  // namespace

namespace {

// The special cases of x ** y, decided before any memo is looked at; none
// for a positive x and a y that is not 0.
std::optional<HydroOutcome<float>> special_power(float x, float y) {
  if (y == 0.0f) return HydroOutcome<float>(1.0f);
  if (x == 0.0f) {
    if (y > 0.0f) return HydroOutcome<float>(0.0f);
    return HydroOutcome<float>(MathError{kZeroNegativePower});
  }
  if (x < 0.0f) return HydroOutcome<float>(MathError{kNegativeBasePower});
  return std::nullopt;
}

HydroOutcome<float> formed_power(const PowerMemo& memo, float x, float y) {
  std::optional<float> quick;
  if (memo.quick()) quick = quick_real_power(x, y);
  return quick ? HydroOutcome<float>(*quick) : stored(extended_power(x, y));
}

}  // namespace

HydroOutcome<float> kept_real_power(PowerMemo& memo, float x, float y) {
  if (auto special = special_power(x, y)) return *special;
  const auto xb = std::bit_cast<std::uint32_t>(x), yb = std::bit_cast<std::uint32_t>(y);
  if (const float* kept = memo.find(xb, yb)) return *kept;
  const HydroOutcome<float> power = formed_power(memo, x, y);
  if (power) memo.keep(xb, yb, *power);
  return power;
}

HydroOutcome<float> unkept_real_power(const PowerMemo& memo, float x, float y) {
  if (auto special = special_power(x, y)) return *special;
  return formed_power(memo, x, y);
}

std::optional<float> quick_real_power(float x, float y) {
  const double e = static_cast<double>(y) * std::log2(static_cast<double>(x));
  if (!(std::fabs(e) < 126.0)) return std::nullopt;  // near the single range's ends, NaN
  const double d = std::exp2(e);
  // Single precision keeps the top 23 of the double's 52 fraction bits; the
  // 29 below decide the rounding, and a value within kMargin units of the
  // half way between two singles is left to the extended way.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 28, kMargin = 4096;
  const std::uint64_t low = std::bit_cast<std::uint64_t>(d) & ((kHalf << 1) - 1);
  if ((low > kHalf ? low - kHalf : kHalf - low) <= kMargin) return std::nullopt;
  return static_cast<float>(d);
}

float form_real_power(float x, float y) {
  if (const std::optional<float> quick = quick_real_power(x, y)) return *quick;
  return extended_real_power(x, y);
}

float extended_real_power(float x, float y) { return to_single(extended_power(x, y)); }

}  // namespace nimbo
