// The quick ways through the commonest fields, inline, so that the planned
// steps of a transfer (format/transfer.hpp) compile them in place: Fw.d of
// up to 16 positions and 7 decimals, and plain Iw and Fw.d fields read from
// a line. Each declines (returns false, nothing written or stored) where it
// cannot vouch for the result, and the field editors of format/fields.hpp
// take over; tests hold each to them.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "format/errors.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbo {

namespace kernels {

inline constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ull;
inline constexpr std::uint64_t kZeroDigits = kOnes * '0';  // "00000000"
inline constexpr std::uint32_t kPow5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125};
inline constexpr std::uint32_t kPow10[] = {1,      10,      100,      1000,     10000,
                                           100000, 1000000, 10000000, 100000000};
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline constexpr std::uint64_t kHigh = 0x8080'8080'8080'8080ull;
inline constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7Full;

// The high bit of every byte of v equal to c (exact: no byte disturbs another).
[[gnu::always_inline]] inline std::uint64_t bytes_equal(std::uint64_t v, unsigned char c) {
  const std::uint64_t x = v ^ (kOnes * c);
  return ~(((x & kLow7) + kLow7) | x) & kHigh;
}

// The high bit of every byte of v that is not a digit '0'..'9'.
[[gnu::always_inline]] inline std::uint64_t non_digits(std::uint64_t v) {
  const std::uint64_t x = v ^ (kOnes * '0');
  return (((x & kLow7) + kOnes * 0x76) | x) & kHigh;
}

// Eight digit values (0..9), the first in the lowest byte, as a number.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint64_t v) {
  v = v * 10 + (v >> 8);  // pairs in the even bytes
  return (((v & 0x0000'00FF'0000'00FFull) * (100 + (1'000'000ull << 32))) +
          (((v >> 16) & 0x0000'00FF'0000'00FFull) * (1 + (10'000ull << 32)))) >>
         32;
}

// The eight decimal digits of v < 10^8 as values 0..9 in one word, the first
// digit in the lowest byte (the first in memory): two halves of four digits,
// then pairs, then single digits, each step a multiply-shift on all lanes at
// once (a / 100 = a x 10486 >> 20 for a < 10^4, b / 10 = b x 103 >> 10 for
// b < 100). Built in a register, the digits are stored once, as whole words:
// reading back digits stored byte by byte stalls the store forwarding.
[[gnu::always_inline]] inline std::uint64_t digit_bytes(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000'007F'0000'007Full;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F'000F'000F'000Full;
  return tens | ((x - tens * 10) << 8);
}

// The same digits in ASCII.
[[gnu::always_inline]] inline std::uint64_t ascii_digits(std::uint32_t v) {
  return digit_bytes(v) + kZeroDigits;
}

}  // namespace kernels

// Fw.d by one integer multiplication, for d up to 7 and fields up to 16 wide
// (every F field of the program), into out[0..w) with 16 bytes of room past
// it. A float is m x 2^e with m < 2^24, so t = |value| x 10^d = m x 5^d x
// 2^(e + d) is exact in 64 bits (m x 5^d < 2^41) and the field shows t
// rounded half up at its point, as long as that is below 10^7 (from there on
// the 7 significant digits decide, not d: declined). The digit string's
// 16th-digit rounding cannot change that half-up decision: t / 2^(e + d) =
// m x 5^d < 2^41, so a t that is not itself on a half lies at least t x 2^-41
// (4.5e-13 t) from the nearest half, farther than the string's half unit of
// its 16th digit (at most 5e-15 t) can reach; a t on a half has at most 8
// digits, which the string holds exactly. Infinities and NaN are declined.
[[gnu::always_inline]] inline bool format_fixed_scaled(char* out, float value, int w, int d) {
  using namespace kernels;
  if (w <= 0 || w > 16 || d < 0 || d > 7) return false;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  if (biased == 0xFF) return false;
  std::uint64_t m = bits & 0x7F'FFFFu;
  int e2 = -149;
  if (biased != 0) {
    m |= 0x80'0000u;
    e2 = biased - 150;
  }
  const std::uint64_t scaled = m * kPow5[d];
  // t = scaled x 2^-shift; a normal m is at least 2^23, so a shift below 0
  // makes t 2^24 or more.
  const int shift = -(e2 + d);
  if (shift < 0) return false;
  std::uint64_t shown = 0;  // t below 2^-23 rounds to 0
  if (shift == 0) {
    shown = scaled;
  } else if (shift < 64) {
    shown = (scaled + (std::uint64_t{1} << (shift - 1))) >> shift;
  }
  if (shown >= 10'000'000) return false;
  const auto whole = static_cast<std::uint32_t>(shown);
  // Its digits, from the bit width (an estimate of the count or one less),
  // alongside the digits themselves rather than after them.
  const int estimate = (std::bit_width(whole) * 1233) >> 12;
  const int digits = estimate + (whole >= kPow10[estimate]);
  // Integer digits: those beyond the d after the point; "0." for a zero
  // with no fraction digits.
  int integer_digits = digits > d ? digits - d : 0;
  if (integer_digits == 0 && d == 0) integer_digits = 1;
  const bool minus = (bits >> 31) != 0 && shown != 0;
  const int need = (minus ? 1 : 0) + integer_digits + 1 + d;
  if (need > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return true;
  }
  // The last integer_digits + d (at most 8) of the eight-digit string.
  const int k = integer_digits + d;
  const std::uint64_t ascii = ascii_digits(whole) >> (8 * (8 - k));
  std::memcpy(out, "                ", 16);
  char* p = out + (w - need);
  if (minus) *p++ = '-';
  std::memcpy(p, &ascii, 8);
  p[integer_digits] = '.';
  const std::uint64_t fraction_digits = ascii >> (8 * integer_digits);
  std::memcpy(p + integer_digits + 1, &fraction_digits, 8);
  return true;
}

// Iw of up to 16 positions, into out[0..w) with 16 bytes of room past it:
// right-justified, a minus sign and no plus; w asterisks when the digits do
// not fit. Never declines.
[[gnu::always_inline]] inline void format_integer_quick(char* out, std::int16_t value, int w) {
  using namespace kernels;
  if (w <= 0) return;
  const bool minus = value < 0;
  const auto magnitude = static_cast<std::uint32_t>(minus ? -static_cast<int>(value) : value);
  const int digits = magnitude >= 10000  ? 5
                     : magnitude >= 1000 ? 4
                     : magnitude >= 100  ? 3
                     : magnitude >= 10   ? 2
                                         : 1;
  const int need = digits + (minus ? 1 : 0);
  if (need > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memcpy(out, "                ", 16);
  char* p = out + (w - need);
  if (minus) *p++ = '-';
  const std::uint64_t ascii = ascii_digits(magnitude) >> (8 * (8 - digits));
  std::memcpy(p, &ascii, 8);
}

namespace kernels {

// mantissa x 10^exp10 correctly rounded to double, by the C library.
double decimal_by_strtod(std::uint64_t mantissa, int exp10, bool negative);

// mantissa x 10^exp10, correctly rounded to double.
//
// Exact operands and one correctly rounded operation give the correctly
// rounded result: a mantissa below 2^53 is an exact double, and so is every
// power of ten up to 10^22 (5^22 < 2^53). The deck's fields ("104.0788",
// "0.013", "363.1") all take this path, which is about fifteen times quicker
// than strtod; any other value goes through strtod.
[[gnu::always_inline]] inline double decimal_to_double(std::uint64_t mantissa, int exp10,
                                                       bool negative) {
  static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");
  if (mantissa < (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    const auto m = static_cast<double>(mantissa);
    const double v = exp10 >= 0 ? m * kExactPow10[exp10] : m / kExactPow10[-exp10];
    return negative ? -v : v;
  }
  return decimal_by_strtod(mantissa, exp10, negative);
}

// The double of a field read to single precision: kBadReal beyond its range.
[[gnu::always_inline]] inline int store_real(double v, float& value) {
  if (!(v <= 3.4028235677973362E38)) return kBadReal;
  value = static_cast<float>(v);
  return 0;
}

#if defined(__SSE2__)
// The sixteen places of a field, digit values (0 for a blank), as a number:
// three multiply-adds of neighbouring places, ten, a hundred, ten thousand.
[[gnu::always_inline]] inline std::uint64_t sixteen_places(__m128i digits) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 0, 0, 0, 0));
  const auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
  const auto second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  return std::uint64_t{first} * 100'000'000 + second;
}
#endif

}  // namespace kernels

// A plain Fw.d field in blank-as-zero mode: 1 to 16 digits and blanks with
// at most one point, from a buffer readable for 16 bytes. False, nothing
// stored, for any other field (a tab, a sign, an exponent, a comma...);
// otherwise the value and the code (0, or kBadReal beyond the single range).
//
// The field's characters are taken as they lie, the places past the field
// made '0': its 16 places read as one 16-digit number, the padding as zeros
// after the last character, which the exponent takes back. A point is taken
// out by moving the places before it up one, into its own place, which
// leaves the digits without it.
bool read_plain_real_by_words(const char* chars, std::size_t n, int d, float& value, int& code);

#if defined(__SSE2__)
// The same with the sixteen places in one SSE2 register (every x86-64
// processor has it), classified in a few compares.
[[gnu::always_inline]] inline bool read_plain_real(const char* chars, std::size_t n, int d,
                                                   float& value, int& code) {
  using namespace kernels;
  if (n == 0 || n > 16) return false;
  const __m128i place = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i inside = _mm_cmplt_epi8(place, _mm_set1_epi8(static_cast<char>(n)));
  const __m128i zeros = _mm_set1_epi8('0');
  const __m128i v =
      _mm_or_si128(_mm_and_si128(inside, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars))),
                   _mm_andnot_si128(inside, zeros));
  const __m128i point = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i value_of = _mm_sub_epi8(v, zeros);
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(value_of, _mm_set1_epi8(-1)),
                                      _mm_cmplt_epi8(value_of, _mm_set1_epi8(10)));
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digit, blank), point)) != 0xFFFF) return false;
  __m128i digits = _mm_and_si128(value_of, digit);  // blanks and the point give 0
  const auto points = static_cast<unsigned>(_mm_movemask_epi8(point));
  int exp10 = -d - (16 - static_cast<int>(n));
  if (points != 0) {
    if ((points & (points - 1)) != 0) return false;  // two points or more
    const int at = std::countr_zero(points);
    const __m128i before = _mm_cmplt_epi8(place, _mm_set1_epi8(static_cast<char>(at)));
    digits = _mm_or_si128(_mm_slli_si128(_mm_and_si128(digits, before), 1),
                          _mm_andnot_si128(before, digits));
    exp10 = -(15 - at);
  }
  code = store_real(decimal_to_double(sixteen_places(digits), exp10, false), value);
  return true;
}
#else
inline bool read_plain_real(const char* chars, std::size_t n, int d, float& value, int& code) {
  return read_plain_real_by_words(chars, n, d, value, code);
}
#endif

// A plain Iw field in blank-as-zero mode: 1 to 8 digits, blanks and tabs,
// from a buffer readable for 8 bytes. False, nothing stored, for any other
// field; otherwise the value and the code (0, or kFieldTooLong beyond 16
// bits, the value stored cut to 16 bits). The characters, right-aligned in
// one word with '0' before them, are classified and made a number eight at
// a time.
[[gnu::always_inline]] inline bool read_plain_integer(const char* chars, std::size_t n,
                                                      std::int16_t& value, int& code) {
  using namespace kernels;
  if (n == 0 || n > 8) return false;
  std::uint64_t v;
  std::memcpy(&v, chars, 8);
  const int lead = 8 - static_cast<int>(n);
  v = lead == 0 ? v : (v << (8 * lead)) | (kZeroDigits & ((std::uint64_t{1} << (8 * lead)) - 1));
  const std::uint64_t blank = bytes_equal(v, ' ') | bytes_equal(v, '\t');
  const std::uint64_t other = non_digits(v);
  if ((other & ~blank) != 0) return false;
  const std::uint64_t digits = (v ^ kZeroDigits) & ~((other >> 7) * 0xFF);
  const auto magnitude = static_cast<std::int32_t>(eight_digits(digits));  // below 10^8
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude & 0xFFFF));
  code = magnitude > 32767 ? kFieldTooLong : 0;
  return true;
}

}  // namespace nimbo
