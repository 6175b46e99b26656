// Field editors: I, F, E and A between the characters of one field and a value.
#include "format/fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "format/field_kernels.hpp"
#include "format/fields_paths.hpp"

// The conversions' steps are written as functions for reading, but are
// inlined into the field writers and readers that use them, whatever the
// compiler's size heuristics: calls and the values they pass through memory
// were an eighth of the time of a field.
#define NIMBO_HOT [[gnu::always_inline]] inline

namespace nimbo {
namespace {

__extension__ typedef unsigned __int128 u128;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Value of a digit or letter as a digit (A..Z, either case, are 10..35);
// 99 for any other character.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

// ---------------------------------------------------------------------------
// The value's digit string for writing.

// |value| = 0.d1 d2 ... d16 x 10^x, the 16 digits correctly rounded (a tie
// goes to the even digit); zero is digits 0 with x = 0.
struct Decimal16 {
  std::uint64_t digits;  // 10^15 <= digits < 10^16, or 0 for zero
  int x;
};

constexpr std::uint64_t kPow10_16 = 10'000'000'000'000'000ull;

constexpr auto kPow5 = [] {
  std::array<u128, 35> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

constexpr auto kPow10 = [] {
  std::array<u128, 23> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Exact, with integer arithmetic: a finite float is m * 2^e with m below 2^24,
// so floor(|value| * 10^s) for the s that leaves 17 or 18 digits is an integer
// product or quotient of at most 192 bits, and whether anything was cut off
// (the sticky bit) is known exactly. Gives the digits of "%.15e" of the value
// widened to double (checked for every finite float) in about a tenth of the
// time, with no heap, locale or libc formatting involved.
Decimal16 decimal16(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value) & 0x7FFF'FFFFu;
  const int biased = static_cast<int>(bits >> 23);
  std::uint32_t m = bits & 0x7F'FFFFu;
  int e2 = -149;
  if (biased != 0) {
    m |= 0x80'0000u;
    e2 = biased - 150;
  }
  if (m == 0) return {0, 0};

  // 2^(b-1) <= |value| < 2^b, so 10^(x-1) <= |value| < 2 * 10^x for the
  // estimate x = floor((b-1) * log10 2) + 1; the true exponent is x or x+1.
  const int b = std::bit_width(m) + e2;
  const int x_est = (((b - 1) * 315653) >> 20) + 1;  // exact for |b| < 2620
  const int s = 17 - x_est;

  // q = floor(|value| * 10^s), 10^16 <= q < 2 * 10^17.
  std::uint64_t q;
  bool sticky;
  if (s >= 0 && s <= 27) {
    // Values from about 1e-10 up: m * 5^s fits in 87 bits.
    const u128 p =
        static_cast<u128>(m) * static_cast<std::uint64_t>(kPow5[static_cast<std::size_t>(s)]);
    const int t = e2 + s;
    if (t >= 0) {
      q = static_cast<std::uint64_t>(p) << t;
      sticky = false;
    } else {
      const int r = -t;  // 1..122
      q = static_cast<std::uint64_t>(p >> r);
      sticky = (p & ((u128{1} << r) - 1)) != 0;
    }
  } else if (s >= 0) {
    // m * 5^s (up to 168 bits) as three 64-bit limbs, then times 2^(e2+s).
    const int s1 = std::min(s, 27);
    const u128 a = static_cast<u128>(m) * kPow5[static_cast<std::size_t>(s - s1)];
    const std::uint64_t c = static_cast<std::uint64_t>(kPow5[static_cast<std::size_t>(s1)]);
    const u128 p0 = static_cast<u128>(static_cast<std::uint64_t>(a)) * c;
    const u128 p1 = static_cast<u128>(static_cast<std::uint64_t>(a >> 64)) * c + (p0 >> 64);
    const std::uint64_t limb[4] = {static_cast<std::uint64_t>(p0), static_cast<std::uint64_t>(p1),
                                   static_cast<std::uint64_t>(p1 >> 64), 0};
    const int r = -(e2 + s);  // 32..95: values this small are never integers
    assert(r > 0 && r < 192);
    const int word = r / 64, bit = r % 64;
    q = limb[word] >> bit;
    if (bit != 0) q |= limb[word + 1] << (64 - bit);
    sticky = bit != 0 && (limb[word] & ((std::uint64_t{1} << bit) - 1)) != 0;
    for (int i = 0; i < word; ++i) sticky = sticky || limb[i] != 0;
  } else {
    // |value| >= 10^17 is an integer below 2^128.
    const u128 v = static_cast<u128>(m) << e2;
    const u128 d = kPow10[static_cast<std::size_t>(-s)];
    q = static_cast<std::uint64_t>(v / d);
    sticky = v % d != 0;
  }

  // Keep 16 digits; the cut ones (`rest` of `unit`) and the sticky bit round.
  int x = x_est;
  std::uint64_t digits, rest, unit;
  if (q >= kPow10_16 * 10) {
    digits = q / 100, rest = q % 100, unit = 100;
    ++x;
  } else {
    digits = q / 10, rest = q % 10, unit = 10;
  }
  const std::uint64_t half = unit / 2;
  if (rest > half || (rest == half && (sticky || (digits & 1) != 0))) ++digits;
  if (digits == kPow10_16) return {digits / 10, x + 1};
  return {digits, x};
}

// v x 10^k with one correctly rounded operation (|k| <= 22: 10^k is exact).
NIMBO_HOT double scaled(double v, int k) {
  return k >= 0 ? v * kernels::kExactPow10[k] : v / kernels::kExactPow10[-k];
}

}  // namespace

void exact_leading_digits(float value, LeadingDigits& s) {
  const Decimal16 dec = decimal16(value);
  s.x = dec.x;
  s.zero = dec.digits == 0;
  // Digits 9..16 never reach a field (at most 7 are shown, the 8th rounds).
  s.digits = static_cast<std::uint32_t>(dec.digits / 100'000'000u);
}

namespace {

// t = |value| x 10^(8 - X) in double lies in [10^7, 10^8), and its whole part
// is the first eight digits. t is within half an ulp (2^-27 below 10^8) of
// the exact product, and the 16-digit string within half a unit of its 16th
// digit (5e-9 after scaling) of the value, so when t is farther than 1e-7
// from a whole number, neither error can move its whole part, nor can the
// 16-digit rounding carry into the eighth digit or into a new decade. That
// leaves about one value in five million to the exact path, and every value
// from 1e-14 to 1e29 to one multiplication or division, where the exact
// integer method's chain of dependent 128-bit steps bounded the speed of
// every F and E field. Of the 1.22e9 positive floats it takes, none gives
// digits other than the exact path's (checked for every one of them).
NIMBO_HOT bool quick_digits(float value, LeadingDigits& s) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value) & 0x7FFF'FFFFu;
  if (bits == 0 || bits >= 0x7F80'0000u) return false;  // zero, infinities, NaN
  const int biased = static_cast<int>(bits >> 23);
  if (biased == 0) return false;  // subnormal: far out of range below
  // 2^(b-1) <= |value| < 2^b, so X is x_est or x_est + 1 (as in decimal16).
  const int b = biased - 126;
  int x = (((b - 1) * 315653) >> 20) + 1;
  const int k = 8 - x;
  if (k < -21 || k > 22) return false;
  // Both scalings at once and the right one picked by index: which one it is
  // depends on the value alone, a branch on it went wrong as often as not,
  // and each wrong guess cost more than the second multiplication.
  const double v = std::fabs(static_cast<double>(value));
  const double scalings[2] = {scaled(v, k), scaled(v, k - 1)};
  const bool next_decade = scalings[0] >= 1e8;
  const double t = scalings[next_decade];
  x += next_decade;
  if (!(t >= 1e7 && t < 1e8)) return false;
  // Truncation is the whole part of a positive t, without the library floor.
  const auto whole = static_cast<std::uint32_t>(t);
  const double fraction = t - static_cast<double>(whole);  // exact
  if (fraction == 0.0) {
    // Whole numbers and short binary fractions (lengths, diameters, 0.5)
    // scale to a whole t: the product is then either that whole number
    // itself, and the digits are exact, or was rounded to it. With
    // |value| = m x 2^e2, the product by 10^kk is m x 5^kk x 2^(e2 + kk),
    // whole exactly when the bits shifted out are zeros; a value from 10^8
    // up is a whole number m x 2^e2 (e2 >= 3), and its quotient by 10^-kk
    // is whole when that divides it.
    const int kk = k - next_decade;
    const std::uint64_t m = (bits & 0x7F'FFFFu) | 0x80'0000u;
    if (kk < 0) {
      if (kk < -11) return false;  // the value would not fit in 64 bits
      const std::uint64_t whole_value = m << (biased - 150);
      if (whole_value % static_cast<std::uint64_t>(kPow10[static_cast<std::size_t>(-kk)]) != 0)
        return false;
    } else {
      if (kk > 17) return false;  // m x 5^kk fits in 64 bits up to 17
      const std::uint64_t q = m * static_cast<std::uint64_t>(kPow5[static_cast<std::size_t>(kk)]);
      const int e = biased - 150 + kk;
      if (e < 0 && (e <= -64 || (q & ((std::uint64_t{1} << -e) - 1)) != 0)) return false;
    }
  } else if (fraction < 1e-7 || fraction > 1 - 1e-7) {
    return false;
  }
  s.x = x;
  s.zero = false;
  s.digits = whole;
  return true;
}

NIMBO_HOT void leading_digits(float value, LeadingDigits& s) {
  if (value == 0.0f) {
    s = LeadingDigits{0, 0, true};
  } else if (!quick_digits(value, s)) {
    exact_leading_digits(value, s);
  }
}

using kernels::ascii_digits;
using kernels::kZeroDigits;

// The digit string rounded for one field: its first eight digits in ASCII
// (zeros past the rounding), its exponent, and whether it is zero.
struct Shown {
  std::uint64_t ascii;
  int x;
  bool zero;
};

constexpr std::uint32_t kPow10u[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// a / 10^k for any 32-bit a by one multiplication: with M = floor((2^64 - 1)
// / d) + 1, floor(a / d) = floor(a x M / 2^64) for every 32-bit a and d
// (Lemire, Kaser and Kurz, 2019). The hardware division it replaces was
// nearly a tenth of the time of the whole run.
constexpr auto kPow10Inverse = [] {
  std::array<std::uint64_t, 9> m{};
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = ~std::uint64_t{0} / kPow10u[k] + 1;
  return m;
}();

NIMBO_HOT std::uint32_t divide_by_pow10(std::uint32_t a, int k) {
  if (k == 0) return a;  // M would be 2^64
  return static_cast<std::uint32_t>(
      (static_cast<u128>(a) * kPow10Inverse[static_cast<std::size_t>(k)]) >> 64);
}

// Round to n significant digits looking only at digit n+1: 5 or more adds one
// to digit n. n = 0 leaves "1" (one place up) when d1 is 5 or more, else
// nothing; n < 0 leaves nothing. Nothing left is zero. n <= 7.
NIMBO_HOT Shown round_shown(const LeadingDigits& s, int n) {
  if (s.zero) return {kZeroDigits, 0, true};
  if (n <= 0) {
    if (n == 0 && s.digits >= 50'000'000) return {ascii_digits(10'000'000), s.x + 1, false};
    return {kZeroDigits, 0, true};
  }
  // Digit n+1 is 5 or more exactly when the digits past n make at least
  // half a unit of digit n.
  const std::uint32_t unit = kPow10u[8 - n];
  // Up or not is as good as random: added, not branched on.
  std::uint32_t kept = divide_by_pow10(s.digits, 8 - n) * unit;
  kept += unit * static_cast<std::uint32_t>(s.digits - kept >= unit / 2);
  int x = s.x;
  if (kept == 100'000'000) {  // every kept digit was 9, and rounded up
    kept = 10'000'000;
    ++x;
  }
  return {ascii_digits(kept), x, false};
}

char shown_digit(const Shown& s, int index) {
  return index >= 0 && index < 8 ? static_cast<char>(s.ascii >> (8 * index)) : '0';
}

// "*#INF", "*#IND" (the indefinite, a quiet NaN with the sign set and no
// payload) or "*#NAN", cut to w or filled with asterisks on the right.
void format_not_finite(char* out, float value, int w) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const char* text = std::isinf(value) ? "*#INF" : bits == 0xFFC0'0000u ? "*#IND" : "*#NAN";
  for (int i = 0; i < w; ++i) out[i] = i < 5 ? text[i] : '*';
}

void fill(char* out, char c, int w) { std::memset(out, c, static_cast<std::size_t>(w)); }

// Fields up to this width are laid out with whole 16-byte stores, which may
// run past the field into the slack the caller provides.
constexpr int kQuickWidth = 16;
static_assert(kFieldSlack >= kQuickWidth);

constexpr int kShownDigits = 7;  // significant digits of a single-precision value

using kernels::decimal_to_double;

}  // namespace

// mantissa x 10^exp10, correctly rounded to double by the C library from
// the text "<digits>E<exponent>"; with no decimal point in the text, the
// locale cannot change the reading.
double kernels::decimal_by_strtod(std::uint64_t mantissa, int exp10, bool negative) {
  char canonical[48];
  char* p = canonical;
  if (negative) *p++ = '-';
  char digit_text[20];
  int k = 0;
  do {
    digit_text[k++] = static_cast<char>('0' + mantissa % 10);
    mantissa /= 10;
  } while (mantissa != 0);
  while (k > 0) *p++ = digit_text[--k];
  *p++ = 'E';
  if (exp10 < 0) {
    *p++ = '-';
    exp10 = -exp10;
  }
  k = 0;
  do {
    digit_text[k++] = static_cast<char>('0' + exp10 % 10);
    exp10 /= 10;
  } while (exp10 != 0);
  while (k > 0) *p++ = digit_text[--k];
  *p = '\0';
  return std::strtod(canonical, nullptr);
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// ---- Word-at-a-time reading of plain fields up to 16 characters wide.
//
// A field's characters are classified eight at a time (digit, blank, point)
// and, when they are only
// digits and blanks (the blank-as-zero mode makes those zeros) with at most
// one point, converted with three multiplications per eight digits. No branch
// depends on the characters, where the character loop below mispredicted at
// every change from blanks to digits to point, and that was most of its time.

using kernels::bytes_equal;
using kernels::eight_digits;
using kernels::kOnes;
using kernels::non_digits;

// The bytes' high bits (as bytes_equal and non_digits leave them) as bits
// 0..7, byte i to bit i.
std::uint32_t byte_bits(std::uint64_t high_bits) {
  return static_cast<std::uint32_t>(((high_bits >> 7) * 0x0102'0408'1020'4080ull) >> 56);
}

// The low k bytes of a word set (k = 0..8).
std::uint64_t low_bytes64(unsigned k) {
  return k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1;
}

// The field's characters are taken as they lie, in two words, the bytes
// past the field made '0': its 16 places read as one 16-digit number N,
// with the point (if any) as a 0 and the padding as zeros after the last
// character, which the exponent takes back. With the digits A before a
// point at place p, N = A x 10^(16-p) + B for the digits B after it, and
// the mantissa without the point is A x 10^(15-p) + B = N - 9 (A x
// 10^(16-p)) / 10.
bool read_word_real(const char* chars, std::size_t n, int d, float& value, int& code) {
  if (n == 0 || n > 16) return false;
  constexpr std::uint64_t zeros = kOnes * '0';
  std::uint64_t lo, hi;
  std::memcpy(&lo, chars, 8);
  std::memcpy(&hi, chars + 8, 8);
  const unsigned in_lo = n >= 8 ? 8 : static_cast<unsigned>(n);
  const std::uint64_t keep_lo = low_bytes64(in_lo),
                      keep_hi = low_bytes64(static_cast<unsigned>(n) - in_lo);
  lo = (lo & keep_lo) | (zeros & ~keep_lo);
  hi = (hi & keep_hi) | (zeros & ~keep_hi);
  const std::uint64_t point_lo = bytes_equal(lo, '.'), point_hi = bytes_equal(hi, '.');
  const std::uint64_t other_lo = non_digits(lo), other_hi = non_digits(hi);
  if (((other_lo & ~(bytes_equal(lo, ' ') | point_lo)) |
       (other_hi & ~(bytes_equal(hi, ' ') | point_hi))) != 0) {
    return false;  // a tab, a sign, a letter, a comma...
  }
  // Digit values; blanks (zeros here) and the point give 0.
  const std::uint64_t digit_lo = (lo ^ zeros) & ~((other_lo >> 7) * 0xFF);
  const std::uint64_t digit_hi = (hi ^ zeros) & ~((other_hi >> 7) * 0xFF);
  const std::uint64_t places = eight_digits(digit_lo) * 100'000'000 + eight_digits(digit_hi);
  const std::uint32_t points = byte_bits(point_lo) | (byte_bits(point_hi) << 8);
  std::uint64_t mantissa = places;
  int exp10 = -d - (16 - static_cast<int>(n));
  if (points != 0) {
    if ((points & (points - 1)) != 0) return false;  // two points or more
    const auto at = static_cast<unsigned>(std::countr_zero(points));
    const std::uint64_t before_lo = low_bytes64(at), before_hi = at > 8 ? low_bytes64(at - 8) : 0;
    const std::uint64_t before =
        eight_digits(digit_lo & before_lo) * 100'000'000 + eight_digits(digit_hi & before_hi);
    mantissa = places - 9 * (before / 10);
    exp10 = -(15 - static_cast<int>(at));
  }
  const double v = decimal_to_double(mantissa, exp10, false);
  if (!(v <= 3.4028235677973362E38)) {
    code = kBadReal;
    return true;
  }
  value = static_cast<float>(v);
  code = 0;
  return true;
}

// The common field in one pass: blanks and digits, with at most one sign
// before the first digit other than 0. Anything else (a "#" radix, a sign in
// the wrong place, a sign with no digit, a letter) goes through the general
// reading below, and so does a field of more than 9 characters: up to 9 its
// text can neither be too long nor its value leave 32 bits.
bool read_plain_integer(std::string_view field, BlankMode mode, std::int16_t& value, int& code) {
  if (field.size() > 9) return false;
  bool negative = false, sign = false, digit = false;
  std::int32_t magnitude = 0;
  for (const char c : field) {
    const unsigned dv = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    if (dv <= 9) {
      magnitude = magnitude * 10 + static_cast<std::int32_t>(dv);
      digit = true;
    } else if (is_blank(c)) {
      if (mode == BlankMode::Zero) {
        magnitude *= 10;
        digit = true;
      }
    } else if ((c == '-' || c == '+') && !sign && magnitude == 0) {
      sign = true;
      negative = c == '-';
      digit = false;  // the zeros before it are dropped: a digit must follow
    } else {
      return false;
    }
  }
  if (sign && !digit) return false;  // "-" alone, 1274
  const std::int32_t v = negative ? -magnitude : magnitude;
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
  code = v < -32768 || v > 32767 ? kFieldTooLong : 0;
  return true;
}

}  // namespace

// Iw. Blanks are zeros ("12" and three blanks is 12000) unless the field
// ended early; leading zeros do not count toward the 36 characters. "16#FF"
// is 255 ("#FF" alone is radix 16 too: the radix 0 of "0#FF" is 16). 40000 is
// error 1251 with -25536 stored; 2147483648 is error 1274. A sign with no
// digit after it ("-") is not a whole number: 1274.
int read_integer(std::string_view field, BlankMode mode, std::int16_t& value) {
  if (int code; read_plain_integer(field, mode, value, code)) return code;
  return read_integer_by_text(field, mode, value);
}

int read_integer_by_text(std::string_view field, BlankMode mode, std::int16_t& value) {
  char text[36];
  int n = 0;
  for (char c : field) {
    if (is_blank(c)) {
      if (mode == BlankMode::Null) continue;
      c = '0';
    }
    if (c == '0' && n == 0) continue;
    if (n == 36) return kFieldTooLong;
    text[n++] = c;
  }

  int i = 0;
  const bool negative = n > 0 && text[0] == '-';
  if (n > 0 && (text[0] == '-' || text[0] == '+')) ++i;

  int radix = 10;
  const char* hash =
      static_cast<const char*>(std::memchr(text + i, '#', static_cast<std::size_t>(n - i)));
  if (hash != nullptr) {
    int r = 0;
    for (; text + i < hash; ++i) {
      const int dv = digit_value(text[i]);
      if (dv > 9) return kBadInteger;
      r = std::min(r * 10 + dv, 100);
    }
    ++i;  // the '#'
    if (r > 36) return kBadInteger;
    radix = r == 0 ? 16 : r;
  }

  if (i == n) {
    if (n == 0) {
      value = 0;
      return 0;
    }
    return kBadInteger;
  }
  const std::int64_t limit = negative ? 2147483648 : 2147483647;
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    const int dv = digit_value(text[i]);
    if (dv >= radix) return kBadInteger;
    magnitude = magnitude * radix + dv;
    if (magnitude > limit) return kBadInteger;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
  return v < -32768 || v > 32767 ? kFieldTooLong : 0;
}

namespace {

// The common field in one pass: blanks, digits and at most one point, with
// at most one sign before the first digit other than 0 and the point.
// Anything else (an exponent, a second point, a sign after a digit, a
// letter) goes through the general reading below, and so does a field of
// more than 18 characters: up to 18 it holds at most 18 significant digits,
// none of them dropped, and its text cannot be too long. Leading zeros leave
// the mantissa 0, so every digit is simply taken in, and each one after the
// point is one place of the exponent.
bool read_plain_real(std::string_view field, int d, BlankMode mode, float& value, int& code) {
  if (field.size() > 18) return false;
  bool negative = false, sign = false, point = false;
  std::uint64_t mantissa = 0;
  int after = 0;  // digits after the point
  for (const char c : field) {
    const unsigned dv = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    if (dv <= 9) {
      mantissa = mantissa * 10 + dv;
      after += point;
    } else if (is_blank(c)) {
      if (mode == BlankMode::Zero) {
        mantissa *= 10;
        after += point;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == '-' || c == '+') && !sign && !point && mantissa == 0) {
      sign = true;
      negative = c == '-';
    } else {
      return false;
    }
  }
  const double v = decimal_to_double(mantissa, point ? -after : -d, negative);
  if (!(std::fabs(v) <= 3.4028235677973362E38)) {
    code = kBadReal;
    return true;
  }
  value = static_cast<float>(v);
  code = 0;
  return true;
}

}  // namespace

// Fw.d and Ew.d. A sign after a digit starts the exponent ("1.5-3" is
// 0.0015); blanks are zeros ("25" and three blanks in F5.0 is 25000.0); an
// empty field is 0. Without a point the last d digits are the fraction ("150"
// in F5.2 is 1.5). Only 18 significant digits count, further ones are dropped,
// not rounded. "1.5X" is error 1236.
int read_real(std::string_view field, int d, BlankMode mode, float& value) {
  if (int code; read_plain_real(field, d, mode, value, code)) return code;
  return read_real_by_text(field, d, mode, value);
}

bool read_plain_real_by_words(const char* chars, std::size_t n, int d, float& value, int& code) {
  return read_word_real(chars, n, d, value, code);
}

int read_integer_field(const char* chars, std::size_t n, BlankMode mode, std::int16_t& value) {
  int code;
  if (mode == BlankMode::Zero && read_plain_integer(chars, n, value, code)) return code;
  return read_integer({chars, n}, mode, value);
}

int read_real_field(const char* chars, std::size_t n, int d, BlankMode mode, float& value) {
  int code;
  if (mode == BlankMode::Zero && read_word_real(chars, n, d, value, code)) return code;
  if (read_plain_real({chars, n}, d, mode, value, code)) return code;
  return read_real_by_text({chars, n}, d, mode, value);
}

int read_real_by_text(std::string_view field, int d, BlankMode mode, float& value) {
  // Build the text: at every start of a number part (mark set) zeros are
  // dropped and a 0 goes before anything else, so "-.5" becomes "-0.5" and
  // "1E" becomes "01E0". At most 40 characters.
  char text[40];
  int n = 0;
  bool mark = true;
  const auto put = [&](char c) {
    if (n == 40) return false;
    text[n++] = c;
    return true;
  };
  for (char c : field) {
    if (is_blank(c)) {
      if (mode == BlankMode::Null) continue;
      c = '0';
    }
    if (c == '0' && mark) continue;
    if (c == '+' || c == '-') {
      if (!mark && !put('E')) return kFieldTooLong;
      mark = true;
    } else {
      if (mark && !put('0')) return kFieldTooLong;
      mark = c == 'D' || c == 'd' || c == 'E' || c == 'e';
    }
    if (!put(c)) return kFieldTooLong;
  }
  if (mark && !put('0')) return kFieldTooLong;

  // [sign] digits [. digits] [E|D [sign] digits]: at most 18 significant
  // digits in `mantissa`, the decimal exponent of its last digit in `exp10`.
  int i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::uint64_t mantissa = 0;
  int significant = 0, digits = 0, exp10 = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return kBadReal;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++digits;
    if (significant == 0 && c == '0') {
      if (point) --exp10;
    } else if (significant < 18) {
      mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      ++significant;
      if (point) --exp10;
    } else if (!point) {
      ++exp10;  // a dropped integer digit still counts a place
    }
  }
  if (digits == 0) return kBadReal;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i == n) return kBadReal;
    int e = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
      e = std::min(e * 10 + (text[i] - '0'), 99999);
    exp10 += exp_negative ? -e : e;
  }
  if (i != n) return kBadReal;
  if (!point) exp10 -= d;  // implied decimals: exact, by the exponent

  const double v = decimal_to_double(mantissa, exp10, negative);

  // The largest double that still rounds to a finite float (infinity from an
  // out-of-range text fails here too).
  if (!(std::fabs(v) <= 3.4028235677973362E38)) return kBadReal;
  value = static_cast<float>(v);
  return 0;
}

// Aw into n characters: w > n keeps the last n of the field, w < n fills with
// blanks on the right; A alone takes n.
void read_chars(std::string_view field, int w, std::span<char> value) {
  const std::size_t n = value.size();
  const std::size_t width = w < 0 ? n : static_cast<std::size_t>(w);
  const std::size_t skip = width > n ? width - n : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = skip + i;
    value[i] = at < width && at < field.size() ? field[at] : ' ';
  }
}

// ---------------------------------------------------------------------------
// Writing.

bool quick_leading_digits(float value, LeadingDigits& s) { return quick_digits(value, s); }

// Iw, right-justified, no plus sign: -3 in I5 is "   -3"; 1234 in I3 is "***".
void format_integer(char* out, std::int16_t value, int w) {
  if (w <= 0) return;
  char digits[6];
  int k = 0;
  std::int32_t magnitude = value < 0 ? -static_cast<std::int32_t>(value) : value;
  do {
    digits[k++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int need = k + (value < 0 ? 1 : 0);
  if (need > w) return fill(out, '*', w);
  if (w <= kQuickWidth) {
    std::memset(out, ' ', kQuickWidth);
  } else {
    fill(out, ' ', w - need);
  }
  out += w - need;
  if (value < 0) *out++ = '-';
  while (k > 0) *out++ = digits[--k];
}

// Fw.d, from at most 7 significant digits, each field rounded once more from
// the 16-digit string by its first cut digit alone: F8.2 of 12.5 is
// "   12.50", of 0.5 is "     .50" (no zero before the point when d > 0), of
// -0.001 is "     .00" (no sign on a value that rounds to zero); F7.0 of 0.3 is
// "     0." and of 0.7 "     1."; F5.2 of 0.125 is "  .13" (a half rounds up)
// and of 9.996 "10.00"; F11.4 of 12345.678 is " 12345.6800"; too narrow is all
// asterisks.
void format_fixed(char* out, float value, int w, int d) {
  if (format_fixed_scaled(out, value, w, d)) return;
  format_fixed_by_digits(out, value, w, d);
}

void format_fixed_by_digits(char* out, float value, int w, int d) {
  assert(d >= 0);
  if (w <= 0) return;
  if (!std::isfinite(value)) return format_not_finite(out, value, w);

  LeadingDigits lead;
  leading_digits(value, lead);
  const Shown s = round_shown(lead, std::min(d + lead.x, kShownDigits));
  const int x = s.x;
  int integer_digits = x > 0 ? x : 0;
  if (integer_digits == 0 && d == 0) integer_digits = 1;
  const bool minus = std::signbit(value) && !s.zero;
  const int need = (minus ? 1 : 0) + integer_digits + 1 + d;
  if (need > w) return fill(out, '*', w);

  if (w <= kQuickWidth) {
    // The field's digits are the string's digits x - integer_digits onwards
    // (zeros before the string and after it), at most 15 of them, and the
    // first of them is digit 0 or one of up to 15 zeros before it: one
    // 16-byte word shifted into place, stored before and after the point.
    const int before = integer_digits - x;  // zeros before the string, 0..15
    const u128 string = s.ascii | (static_cast<u128>(kZeroDigits) << 64);
    const u128 zeros = static_cast<u128>(kZeroDigits) | (static_cast<u128>(kZeroDigits) << 64);
    const u128 digits =
        before == 0 ? string : (string << (8 * before)) | (zeros >> (128 - 8 * before));
    std::memcpy(out, "                ", kQuickWidth);
    char* p = out + (w - need);
    if (minus) *p++ = '-';
    std::memcpy(p, &digits, 16);
    p[integer_digits] = '.';
    const u128 fraction = digits >> (8 * integer_digits);
    std::memcpy(p + integer_digits + 1, &fraction, 16);
    return;
  }
  fill(out, ' ', w - need);
  out += w - need;
  if (minus) *out++ = '-';
  // The digit of place 10^p is digit x-1-p of the string.
  for (int p = integer_digits - 1; p >= 0; --p) *out++ = shown_digit(s, x - 1 - p);
  *out++ = '.';
  for (int p = 1; p <= d; ++p) *out++ = shown_digit(s, x - 1 + p);
}

// Ew.d: a point, d digits, then the exponent: E9.3 of 12.5 is " .125E+02", of
// -12.5 "-.125E+02", of 0.0078 " .780E-02", of zero " .000E+00". An exponent
// beyond 99 would be written in three digits without the E (".125+100").
void format_exponent(char* out, float value, int w, int d) {
  assert(d >= 0);
  if (w <= 0) return;
  if (!std::isfinite(value)) return format_not_finite(out, value, w);

  LeadingDigits lead;
  leading_digits(value, lead);
  const Shown s = round_shown(lead, std::min(d, kShownDigits));
  const int x = s.x;
  const bool minus = std::signbit(value) && !s.zero;
  const int need = (minus ? 1 : 0) + d + 5;
  if (need > w) return fill(out, '*', w);

  fill(out, ' ', w - need);
  out += w - need;
  if (minus) *out++ = '-';
  *out++ = '.';
  for (int i = 0; i < d; ++i) *out++ = shown_digit(s, i);
  const int magnitude = x < 0 ? -x : x;
  if (magnitude <= 99) {
    *out++ = 'E';
    *out++ = x < 0 ? '-' : '+';
  } else {
    *out++ = x < 0 ? '-' : '+';
    *out++ = static_cast<char>('0' + magnitude / 100);
  }
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
}

}  // namespace nimbo
