// The real power x ** y of the run's arithmetic, on single-precision reals.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "hydro/faults.hpp"

namespace nimbo {

// The exponents whose powers are formed with many different bases, each
// with a table of its own (a lane) keyed by the bits of x alone: the
// overland slopes (0.385) of the inlet times and the diameters (2.667) of
// the capacities. Sizes in bits of the entry count.
struct PowerLane {
  float y;
  int bits;
};
inline constexpr PowerLane kPowerLanes[] = {{0.385f, 11}, {2.667f, 8}};
constexpr bool has_power_lane(float y) {
  for (const PowerLane& lane : kPowerLanes)
    if (lane.y == y) return true;
  return false;
}

// The powers already formed in one run, by the bits of x and y. The run's
// powers repeat a great deal (every pipe of a diameter has the same
// D^2.667, every visit the same RETPER^C2, overland slopes come in few
// values), and forming one costs a logarithm and an exponential, about
// 16 ns the quick way. A look-up that misses the processor's caches costs
// more than that, though (50 ns and more), and the deck and the report
// stream through them: the memo is kept small, and what it would seldom
// find is formed every time (the overland lengths, of which a deck has
// thousands of values or hundreds of thousands: their look-ups missed the
// caches at every other pipe, in a table of 64 KB of their own too; and
// the required diameters). The exponents of kPowerLanes have a table each,
// 8 bytes an entry (the slopes 16 KB, the diameters 2 KB), so that the few
// values of the slopes and diameters are never pushed out by any other
// power; every other exponent shares one table of 1024 entries of 12
// bytes. Each lane is two-way: a set of two entries (one 16-byte piece of a
// cache line) for each hash of x, so that two values of one hash do not
// push each other out; on a deck whose slopes take 451 values the lane
// forms 451 of their powers, one-way 47,000, and the single table of
// 16384 entries for every power this memo was before 245,000. Only results
// are kept, never an error.
class PowerMemo {
 public:
  // `quick`: powers are formed the quick way where it vouches for them (off,
  // always the extended way: the general way the tests compare with).
  explicit PowerMemo(bool quick = true);
  bool quick() const { return quick_; }

  // The power remembered for (x, y), or null.
  const float* find(std::uint32_t x, std::uint32_t y) const {
    if (const int l = lane_of(y); l >= 0) {
      const Entry* set = &entries_[set_of(l, x)];
      if (set[0].x == x) return &set[0].power;
      return set[1].x == x ? &set[1].power : nullptr;
    }
    const Slot& s = slots_[slot(x, y)];
    return s.x == x && s.y == y ? &s.power : nullptr;
  }
  // A lane's newest entry goes first in its set, the one there second.
  void keep(std::uint32_t x, std::uint32_t y, float power) {
    if (const int l = lane_of(y); l >= 0) {
      Entry* set = &entries_[set_of(l, x)];
      set[1] = set[0];
      set[0] = {x, power};
    } else {
      slots_[slot(x, y)] = {x, y, power};
    }
  }
  // Starts bringing the entry of (x, y) into the cache, for a look-up that
  // follows other work.
  void prefetch(float x, float y) const {
    const auto xb = std::bit_cast<std::uint32_t>(x), yb = std::bit_cast<std::uint32_t>(y);
    if (const int l = lane_of(yb); l >= 0) {
      __builtin_prefetch(&entries_[set_of(l, xb)]);
    } else {
      __builtin_prefetch(&slots_[slot(xb, yb)]);
    }
  }

 private:
  struct Slot {
    std::uint32_t x = 0;  // 0 (a zero base never gets here): empty
    std::uint32_t y = 0;
    float power = 0.0f;
  };
  struct Entry {
    std::uint32_t x = 0;  // 0: empty
    float power = 0.0f;
  };
  static constexpr std::size_t kLanes = std::size(kPowerLanes);
  static constexpr int kBits = 10;
  static std::size_t slot(std::uint32_t x, std::uint32_t y) {
    return ((x * 0x9E37'79B1u) ^ (y * 0x85EB'CA77u)) >> (32 - kBits);
  }
  static int lane_of(std::uint32_t y) {
    for (std::size_t l = 0; l < kLanes; ++l)
      if (y == std::bit_cast<std::uint32_t>(kPowerLanes[l].y)) return static_cast<int>(l);
    return -1;
  }
  // The first of the two entries of x's set in lane l. The 64-bit product's
  // top bits spread the bits of nearby reals (slopes of a few decimals)
  // better than a 32-bit one.
  std::size_t set_of(int l, std::uint32_t x) const {
    const auto lane = static_cast<std::size_t>(l);
    const int sets = kPowerLanes[lane].bits - 1;
    return lane_at_[lane] + 2 * ((x * 0x9E37'79B9'7F4A'7C15ull) >> (64 - sets));
  }
  bool quick_;
  std::array<std::size_t, kLanes> lane_at_{};
  std::vector<Entry> entries_;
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
//
// A positive x with a y other than 0 is no special case: its power found in
// the memo is returned here, inline, and anything else (NaN included) goes
// to kept_real_power, which decides the special cases, forms and keeps.
HydroOutcome<float> kept_real_power(PowerMemo& memo, float x, float y);
inline HydroOutcome<float> real_power(PowerMemo& memo, float x, float y) {
  if (x > 0.0f && y != 0.0f) {
    if (const float* kept =
            memo.find(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y)))
      return *kept;
  }
  return kept_real_power(memo, x, y);
}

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
