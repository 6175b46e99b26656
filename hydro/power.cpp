#include "hydro/power.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "format/errors.hpp"
#include "format/real.hpp"

namespace nimbo {

namespace {

// The powers already formed, by the bits of x and y. The run's powers repeat
// a great deal (every pipe of a diameter has the same D^2.667, every visit
// the same RETPER^C2, overland slopes and lengths come in few values), and
// forming one costs the x87 logarithm and exponential: a quarter of the time
// of a whole run before the memo. With 16384 entries of 12 bytes (in the
// level-2 cache) a million-pipe deck forms 0.6 powers per pipe instead of
// 4.4, and the required diameters of resized pipes, all different, are most
// of those; with 4096 entries it formed 1.2 (the overland lengths and slopes
// pushed each other out), 5% more time. Only results are kept, never an
// error: the special cases are decided before the memo is looked at, and a
// result too large for single precision raises its error every time.
struct Memo {
  std::uint32_t x = 0;  // 0 (a zero base never gets here): empty
  std::uint32_t y = 0;
  float power = 0.0f;
};
constexpr int kMemoBits = 14;
std::array<Memo, std::size_t{1} << kMemoBits> memo;

std::size_t slot(std::uint32_t x, std::uint32_t y) {
  return ((x * 0x9E37'79B1u) ^ (y * 0x85EB'CA77u)) >> (32 - kMemoBits);
}

}  // namespace

float real_power(float x, float y) {
  if (y == 0.0f) return 1.0f;
  if (x == 0.0f) {
    if (y > 0.0f) return 0.0f;
    raise_math_error(kZeroNegativePower);
  }
  if (x < 0.0f) raise_math_error(kNegativeBasePower);
  const auto xb = std::bit_cast<std::uint32_t>(x), yb = std::bit_cast<std::uint32_t>(y);
  Memo& m = memo[slot(xb, yb)];
  if (m.x == xb && m.y == yb) return m.power;
  const float power = form_real_power(x, y);
  m = Memo{xb, yb, power};
  return power;
}

float form_real_power(float x, float y) {
  // The legacy library formed the power through the base-2 logarithm on the
  // 64-bit significand; an underflow simply gives 0.0 (or a denormal).
  const long double e = static_cast<long double>(y) * std::log2(static_cast<long double>(x));
  return to_single(std::exp2(e));
}

}  // namespace nimbo
