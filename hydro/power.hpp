// The real power x ** y of the run's arithmetic, on single-precision reals.
#pragma once

namespace nimbo {

// x ** y, rounded to single precision:
//   y == 0           -> 1.0, whatever x is (0 and negative bases included)
//   x == 0, y > 0    -> 0.0
//   x == 0, y < 0    -> run-time error 2134 "REAL zero to negative power"
//   x < 0,  y != 0   -> run-time error 2133 "negative REAL to REAL power",
//                       whole-number exponents too (-2 ** 2 is not 4 here)
//   x > 0            -> 2 ** (y * log2 x), carried at extended precision
// A result too large for single precision is run-time error 2101.
// Powers already formed are remembered (by the bits of x and y) and not
// formed again.
float real_power(float x, float y);

// The power of a positive x, formed afresh: what real_power gives for it.
// Raises 2101 (too large) or 2136 (not a number, x NaN).
float form_real_power(float x, float y);

}  // namespace nimbo
