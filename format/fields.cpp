// Field editors: I, F, E and A between the characters of one field and a value.
#include "format/fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The leading digits of the digit string, rounded to at most 7 significant
// digits for one field. Digits past the last kept one are '0'.
struct Shown {
  char digit[8];
  int x;
  bool zero;
};

// Filled in place: returning the struct in registers would read the digits
// back as whole words right after storing them byte by byte, a store-forwarding
// stall that cost about 30% of the time of a whole F field.
void leading_digits(float value, Shown& s) {
  const Decimal16 dec = decimal16(value);
  s.x = dec.x;
  s.zero = dec.digits == 0;
  // Digits 9..16 never reach a field (at most 7 are shown, the 8th rounds).
  // Two digits at a time from two independent halves: short dependency chains.
  const auto top = static_cast<std::uint32_t>(dec.digits / 100'000'000u);
  const std::uint32_t high = top / 10000, low = top % 10000;
  std::memcpy(s.digit + 0, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(s.digit + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(s.digit + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(s.digit + 6, kDigitPairs + 2 * (low % 100), 2);
}

// Round to n significant digits looking only at digit n+1: 5 or more adds one
// to digit n. n = 0 leaves "1" (one place up) when d1 is 5 or more, else
// nothing; n < 0 leaves nothing. Nothing left is zero.
void round_shown(Shown& s, int n) {
  if (s.zero) return;
  if (n <= 0) {
    if (n == 0 && s.digit[0] >= '5') {
      std::memcpy(s.digit, "10000000", 8);
      ++s.x;
    } else {
      std::memcpy(s.digit, "00000000", 8);
      s.x = 0;
      s.zero = true;
    }
    return;
  }
  // n <= 7: digit n+1 is digit[n].
  const bool up = s.digit[n] >= '5';
  std::memset(s.digit + n, '0', static_cast<std::size_t>(8 - n));
  if (!up) return;
  int i = n - 1;
  while (i >= 0 && s.digit[i] == '9') s.digit[i--] = '0';
  if (i >= 0) {
    ++s.digit[i];
  } else {
    s.digit[0] = '1';
    ++s.x;
  }
}

char shown_digit(const Shown& s, int index) {
  return index >= 0 && index < 8 ? s.digit[index] : '0';
}

// Appends w characters at the end of the record and returns where they start.
char* grow(std::string& record, int w) {
  const std::size_t at = record.size();
  record.resize(at + static_cast<std::size_t>(w));
  return record.data() + at;
}

// "*#INF", "*#IND" (the indefinite, a quiet NaN with the sign set and no
// payload) or "*#NAN", cut to w or filled with asterisks on the right.
void write_not_finite(std::string& record, float value, int w) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const char* text = std::isinf(value) ? "*#INF" : bits == 0xFFC0'0000u ? "*#IND" : "*#NAN";
  char* out = grow(record, w);
  for (int i = 0; i < w; ++i) out[i] = i < 5 ? text[i] : '*';
}

constexpr int kShownDigits = 7;  // significant digits of a single-precision value

}  // namespace

// ---------------------------------------------------------------------------
// Reading.

// Iw. Blanks are zeros ("12" and three blanks is 12000) unless the field
// ended early; leading zeros do not count toward the 36 characters. "16#FF"
// is 255 ("#FF" alone is radix 16 too: the radix 0 of "0#FF" is 16). 40000 is
// error 1251 with -25536 stored; 2147483648 is error 1274. A sign with no
// digit after it ("-") is not a whole number: 1274.
int read_integer(std::string_view field, BlankMode mode, std::int16_t& value) {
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

// Fw.d and Ew.d. A sign after a digit starts the exponent ("1.5-3" is
// 0.0015); blanks are zeros ("25" and three blanks in F5.0 is 25000.0); an
// empty field is 0. Without a point the last d digits are the fraction ("150"
// in F5.2 is 1.5). Only 18 significant digits count, further ones are dropped,
// not rounded. "1.5X" is error 1236.
int read_real(std::string_view field, int d, BlankMode mode, float& value) {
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

  // Correctly rounded to double from "<digits>E<exponent>"; with no decimal
  // point in it, the locale cannot change the reading.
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
  const double v = std::strtod(canonical, nullptr);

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

// Iw, right-justified, no plus sign: -3 in I5 is "   -3"; 1234 in I3 is "***".
void write_integer(std::string& record, std::int16_t value, int w) {
  if (w <= 0) return;
  char digits[6];
  int k = 0;
  std::int32_t magnitude = value < 0 ? -static_cast<std::int32_t>(value) : value;
  do {
    digits[k++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int need = k + (value < 0 ? 1 : 0);
  char* out = grow(record, w);
  if (need > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - need));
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
void write_fixed(std::string& record, float value, int w, int d) {
  assert(d >= 0);
  if (w <= 0) return;
  if (!std::isfinite(value)) return write_not_finite(record, value, w);

  Shown s;
  leading_digits(value, s);
  round_shown(s, std::min(d + s.x, kShownDigits));
  const int x = s.zero ? 0 : s.x;
  int integer_digits = x > 0 ? x : 0;
  if (integer_digits == 0 && d == 0) integer_digits = 1;
  const bool minus = std::signbit(value) && !s.zero;
  const int need = (minus ? 1 : 0) + integer_digits + 1 + d;

  char* out = grow(record, w);
  if (need > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - need));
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
void write_exponent(std::string& record, float value, int w, int d) {
  assert(d >= 0);
  if (w <= 0) return;
  if (!std::isfinite(value)) return write_not_finite(record, value, w);

  Shown s;
  leading_digits(value, s);
  round_shown(s, std::min(d, kShownDigits));
  const int x = s.zero ? 0 : s.x;
  const bool minus = std::signbit(value) && !s.zero;
  const int need = (minus ? 1 : 0) + d + 5;

  char* out = grow(record, w);
  if (need > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - need));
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

// Aw of n characters: w > n right-justifies, w < n keeps the first w; A
// alone writes the n characters.
void write_chars(std::string& record, std::string_view value, int w) {
  if (w < 0) {
    record.append(value);
    return;
  }
  const std::size_t width = static_cast<std::size_t>(w);
  if (width > value.size()) record.append(width - value.size(), ' ');
  record.append(value.substr(0, std::min(width, value.size())));
}

}  // namespace nimbo
