// The real power x ** y of the run's arithmetic, on single-precision reals.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hydro/faults.hpp"

namespace nimbo {

// The powers already formed in one run, by the bits of x and y. The run's
// powers repeat a great deal (every pipe of a diameter has the same
// D^2.667, every visit the same RETPER^C2, overland slopes and lengths come
// in few values), and forming one costs the x87 logarithm and exponential: a
// quarter of the time of a whole run before the memo. With 16384 entries of
// 12 bytes (in the level-2 cache) a million-pipe deck forms 0.6 powers per
// pipe instead of 4.4, and the required diameters of resized pipes, all
// different, are most of those; with 4096 entries it formed 1.2 (the
// overland lengths and slopes pushed each other out), 5% more time. Only
// results are kept, never an error.
class PowerMemo {
 public:
  // `quick`: powers are formed the quick way where it vouches for them (off,
  // always the extended way: the general way the tests compare with).
  explicit PowerMemo(bool quick = true) : quick_(quick), slots_(std::size_t{1} << kBits) {}
  bool quick() const { return quick_; }

  // The power remembered for (x, y), or null.
  const float* find(std::uint32_t x, std::uint32_t y) const {
    const Slot& s = slots_[slot(x, y)];
    return s.x == x && s.y == y ? &s.power : nullptr;
  }
  void keep(std::uint32_t x, std::uint32_t y, float power) { slots_[slot(x, y)] = {x, y, power}; }
  // Starts bringing the entry of (x, y) into the cache: the entries of one
  // pipe's overland length and slope lie far apart and are seldom cached
  // (the deck and the report stream through), so both are asked for at once.
  void prefetch(float x, float y) const {
    __builtin_prefetch(
        &slots_[slot(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y))]);
  }

 private:
  struct Slot {
    std::uint32_t x = 0;  // 0 (a zero base never gets here): empty
    std::uint32_t y = 0;
    float power = 0.0f;
  };
  static constexpr int kBits = 14;
  static std::size_t slot(std::uint32_t x, std::uint32_t y) {
    return ((x * 0x9E37'79B1u) ^ (y * 0x85EB'CA77u)) >> (32 - kBits);
  }
  bool quick_;
  std::vector<Slot> slots_;
};

// x ** y, rounded to single precision:
//   y == 0           -> 1.0, whatever x is (0 and negative bases included)
//   x == 0, y > 0    -> 0.0
//   x == 0, y < 0    -> run-time error 2134 "REAL zero to negative power"
//   x < 0,  y != 0   -> run-time error 2133 "negative REAL to REAL power",
//                       whole-number exponents too (-2 ** 2 is not 4 here)
//   x > 0            -> 2 ** (y * log2 x), carried at extended precision
// A result too large for single precision is run-time error 2101. The
// special cases are decided before the memo is looked at, and a result too
// large is its error every time. The run-time errors are returned.
HydroOutcome<float> real_power(PowerMemo& memo, float x, float y);

// real_power without the memo, neither looked at nor filled: for powers
// seldom met twice (the required diameters of resized pipes, all
// different), whose entries would only push out the ones that come back.
HydroOutcome<float> unkept_real_power(const PowerMemo& memo, float x, float y);

// The power of a positive x, formed afresh: what real_power gives for it.
// Raises 2101 (too large) or 2136 (not a number, x NaN).
float form_real_power(float x, float y);

// The two ways form_real_power takes, which the tests hold to each other.
// The extended way: 2 ** (y * log2 x) in extended precision, rounded to
// single once. The quick way, in double precision, about six times quicker:
// with the library's log2 and exp2 within an ulp and y x log2 x rounded
// once, its result is within (|e| + 1) x 2^-51 of the exact power
// relatively, the extended way's within (|e| + 1) x 2^-62, so for e = y x
// log2 x below 126 in size the two lie within 4 (|e| + 1) units (508 at
// most) of the double's last place of each other. Both round to the same
// single unless a half way between two singles lies between them: the quick
// way declines (no value) within 4096 units of one, about once in 65,000
// powers, and for |e| of 126 or more (results near or beyond the single
// range, which the extended way rounds and reports).
std::optional<float> quick_real_power(float x, float y);
float extended_real_power(float x, float y);

}  // namespace nimbo
