// The inner paths of the field editors, which the tests hold to each other:
// the fast ways to a field and the plain ones they fall back on. Not for
// callers outside format/ (the transfers take the plain ones for a unit set
// to the general ways): they use format/fields.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/field_kernels.hpp"
#include "format/fields.hpp"

namespace nimbo {

// The first eight digits of the value's digit string (16 significant digits,
// correctly rounded; zeros past its end) as a number, and its decimal
// exponent X: |value| = 0.d1 d2 ... x 10^X. Zero is 0 with X = 0.
struct LeadingDigits {
  std::uint32_t digits;  // d1 d2 ... d8: 10^7 <= digits < 10^8, or 0 for zero
  int x;
  bool zero;
};
// Two ways to them: exactly, by integer arithmetic, and quickly, in double
// precision, which declines (returns false) where it cannot vouch for them.
// The writers take the quick way and the exact one where it declines.
void exact_leading_digits(float value, LeadingDigits& digits);
bool quick_leading_digits(float value, LeadingDigits& digits);

// Fw.d from the leading digits, for every field: what format_fixed writes
// where the quick way of format/field_kernels.hpp declines.
void format_fixed_by_digits(char* out, float value, int w, int d);

// The readers of format/fields.hpp in full, without the one-pass reading of
// plain fields (blanks, digits, one point, a leading sign) that they try
// first.
int read_integer_by_text(std::string_view field, BlankMode mode, std::int16_t& value);
int read_real_by_text(std::string_view field, int d, BlankMode mode, float& value);

}  // namespace nimbo
