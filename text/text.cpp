#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace nimbo::design {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string shortest(float value) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

void append_integer(std::string& out, long value) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

namespace {

constexpr std::uint64_t kPow5[] = {1,     5,      25,      125,     625,      3125,     15625,
                                   78125, 390625, 1953125, 9765625, 48828125, 244140625};
constexpr std::uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// x / 10^j for x < 10^9 (< 2^30) as one product and shift: with 2^l >=
// 10^j and c = ceil(2^(30 + l) / 10^j), x * c / 2^(30 + l) is x / 10^j
// plus less than 1 / 10^j, so its floor is the quotient, and x * c <
// 2^61.
struct Reciprocal {
  std::uint64_t factor;
  int shift;
};
constexpr std::array<Reciprocal, 9> kReciprocals = [] {
  std::array<Reciprocal, 9> table{};
  for (int j = 0; j < 9; ++j) {
    const int l = std::bit_width(kPow10[j] - 1);
    table[j].shift = 30 + l;
    table[j].factor = ((std::uint64_t{1} << table[j].shift) + kPow10[j] - 1) / kPow10[j];
  }
  return table;
}();
constexpr std::uint32_t divide_by_pow10(std::uint32_t x, int j) {
  return static_cast<std::uint32_t>((x * kReciprocals[j].factor) >> kReciprocals[j].shift);
}

// The last eight digits of x < 10^9 in ASCII, zeros in front, the first
// in the lowest byte (as they lie in memory): split in fours, the fours in
// twos, the twos in ones, every lane of the word at once. No table, no
// branch, and no store of pieces read back as a whole (which the processor
// cannot forward and waits for).
constexpr std::uint64_t last_eight_digits(std::uint32_t x) {
  const std::uint32_t upper = x / 10000;
  std::uint64_t v = (upper - x / 100'000'000 * 10000) | (std::uint64_t{x - upper * 10000} << 32);
  // In 32-bit lanes under 10^4, lane / 100 = lane x 10486 / 2^20.
  const std::uint64_t hundreds = ((v * 10486) >> 20) & 0x0000'007F'0000'007Full;
  v = hundreds | ((v - 100 * hundreds) << 16);
  // In 16-bit lanes under 100, lane / 10 = lane x 103 / 2^10.
  const std::uint64_t tens = ((v * 103) >> 10) & 0x000F'000F'000F'000Full;
  v = tens | ((v - 10 * tens) << 8);
  return v + 0x3030'3030'3030'3030ull;
}

void store(char* at, std::uint64_t bytes) { std::memcpy(at, &bytes, sizeof bytes); }

// The floats nearest the powers of ten from 0.01 to 100000, from which on a
// value has one digit more before the point: 10^(k-1) <= value < 10^k, k
// from -2 (0.001) to 5. (0.01f, just below 0.01, counts as k = -1: k sets
// the scale, and eight digits there are as good for it as nine.)
constexpr float kPowerOfTen[] = {0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f};

constexpr int digits_before_point(float size) {
  int k = -2;
  for (const float p : kPowerOfTen) k += size >= p;
  return k;
}

// Per binade from 2^-10 (where 0.001 is) to 2^16 (where 100000 is): the k
// of its first value, the bits of the power of ten, if any, from which on
// within it k is one more (positive floats order as their bits do), and
// 5^(9 - k) for either side.
constexpr int kFirstBiased = 127 - 10;
struct Binade {
  int k;
  std::uint32_t next_power;
  std::uint64_t pow5_below, pow5_from;
};
constexpr auto kBinades = [] {
  std::array<Binade, 27> table{};
  float first = 0.0009765625f;
  for (Binade& b : table) {
    b.k = digits_before_point(first);
    b.next_power = std::bit_cast<std::uint32_t>(kPowerOfTen[b.k + 2]);
    b.pow5_below = kPow5[9 - b.k];
    b.pow5_from = kPow5[8 - b.k];
    first *= 2;
  }
  return table;
}();

// The count of trailing digits in which `above` and `under` (< 10^9, at
// least 6 apart) differ: the most that can be dropped with a number still
// between them. Most values drop one or two digits and take no branch;
// those read from a deck with a few decimals drop more.
int digits_apart(std::uint32_t above, std::uint32_t under) {
  int count = (above / 10 != under / 10) + (above / 100 != under / 100);
  if (above / 1000 != under / 1000) {
    above /= 1000;
    under /= 1000;
    for (count = 3; above / 10 != under / 10; ++count) {
      above /= 10;
      under /= 10;
    }
  }
  return count;
}

// The text of a value is at most sign, five digits, point and eleven
// decimals; its parts are stored as whole words, which may end past it.
constexpr std::size_t kTextRoom = 40;

// The shortest text of a value in [0.001, 100000) that is not a whole
// number, in fixed notation (which to_chars takes there, being never
// longer), at text[1, 1 + length) (text[0] is for a sign); 0 where it
// does not vouch for the digits. With value = m x 2^e and k digits before the
// point, D = 9 - k decimals (nine significant digits, which read back as
// any float) make the value N / 2^s with N = m x 5^D and s = -(e + D),
// exact in 64 bits (m x 5^11 < 2^51), and its rounding interval
// (2N -+ 5^D) / 2^(s+1): ends odd over a power of two, so never a decimal
// at this scale or a coarser one, and whether they count as inside (for an
// even m) never matters. As many digits are dropped as leave a number
// inside; of those the nearest to the value is shown, a tie to the even
// one (to_chars's rule; every float of the range checked). A power of two
// is declined: its interval is narrower below.
std::size_t write_short_fixed(char* text, std::uint32_t bits) {
  const std::uint32_t fraction = bits & 0x7F'FFFFu;
  if (fraction == 0) return 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const Binade& binade = kBinades[biased - kFirstBiased];
  const bool from_power = (bits & 0x7FFF'FFFFu) >= binade.next_power;
  const int k = binade.k + from_power;
  const int decimals = 9 - k;
  const std::uint64_t m = fraction | 0x80'0000u;
  const int s = 150 - biased - decimals;
  const std::uint64_t p = from_power ? binade.pow5_from : binade.pow5_below;
  const std::uint64_t n = m * p;
  // Whole numbers at this scale: the last inside and the one under the
  // first inside.
  const auto above = static_cast<std::uint32_t>((2 * n + p) >> (s + 1));
  const auto under = static_cast<std::uint32_t>((2 * n - p) >> (s + 1));
  if (above <= under) return 0;  // no nine digits inside: never met
  const int dropped = digits_apart(above, under);
  // The value at the scale of the last digit kept: q and a fraction, which
  // is r / 2^s of a unit of that digit, rounded to nearest, a tie to even.
  const auto whole = static_cast<std::uint32_t>(n >> s);
  std::uint32_t q = divide_by_pow10(whole, dropped);
  const std::uint64_t r =
      (std::uint64_t{whole - q * kPow10[dropped]} << s) | (n & ((std::uint64_t{1} << s) - 1));
  const std::uint64_t unit = std::uint64_t{kPow10[dropped]} << s;
  q += 2 * r + (q & 1) > unit;
  // q has k + d digits, d after the point: with k > 0, the first k of
  // its nine s[0, 9) before the point; else "0" and d decimals, -k zeros
  // first. Each part goes as one word (two for more than eight decimals),
  // overwriting what the one before wrote past its end.
  const int d = decimals - dropped;
  const std::uint32_t top = q / 100'000'000;
  const std::uint64_t last_eight = last_eight_digits(q);  // s[1, 9)
  const std::uint64_t first_eight = (last_eight << 8) | ('0' + top);
  const int whole_digits = std::max(k, 1);
  store(text + 1, k > 0 ? first_eight >> (8 * (9 - k - d)) : '0');
  text[1 + whole_digits] = '.';
  char* const decimal_text = text + 2 + whole_digits;
  // More than eight decimals: the first (d - 8) are zeros and s[0].
  const std::uint64_t leading = 0x3030'3030'3030'3030ull + (std::uint64_t{top} << 56);
  store(decimal_text, leading >> ((8 * (16 - d)) & 63));
  store(decimal_text + std::max(d - 8, 0), last_eight >> (8 * (8 - std::min(d, 8))));
  return static_cast<std::size_t>(whole_digits + 1 + d);
}

}  // namespace

void append_shortest(std::string& out, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const float size = std::bit_cast<float>(bits & 0x7FFF'FFFFu);
  char text[kTextRoom];
  text[0] = '-';
  std::size_t length = 0;
  if (size < 100000.0f) {
    // A whole number under 100000 (a diameter, a length, a ratio of 1) is
    // its digits: every such float is apart from its neighbours by less
    // than one, and no exponent form of it is shorter.
    const auto whole = static_cast<std::uint32_t>(size);
    if (static_cast<float>(whole) == size) {
      // (to_chars's loop beats the word-wide digits here, by a little in
      // a mixed row and by a third in a run of whole numbers.)
      length = static_cast<std::size_t>(std::to_chars(text + 1, text + sizeof text, whole).ptr -
                                        text - 1);
    } else if (size >= 0.001f) {
      length = write_short_fixed(text, bits);
    }
  }
  if (length == 0) {
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<std::size_t>(r.ptr - text));
    return;
  }
  const std::size_t sign = bits >> 31;
  out.append(text + 1 - sign, length + sign);
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;  // continuation bytes
    unsigned long code = 0, least = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, code = c & 0x07, least = 0x10000;
    }
    bool ok = n > 0 && i + n < text.size();
    for (std::size_t k = 1; ok && k <= n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      ok = (b & 0xC0) == 0x80;
      code = (code << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    ok = ok && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (ok) {
      out.append(text.substr(i, n + 1));
      i += n + 1;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    out += text;
  else
    out += csv_field(text);
}

void append_json_string(std::string& out, std::string_view text) {
  // Printable ASCII other than '"' and '\\' (names and notes, nearly
  // always) is UTF-8 already and needs no escape.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
      out += json_string(text);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : valid_utf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c));
          out += u;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string xml_text(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\r':
        out += "&#13;";  // a bare CR would be read back as LF
        break;
      default:
        // U+FFFE and U+FFFF are UTF-8 but no XML character.
        if (valid.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < valid.size() &&
            (valid[i + 2] == '\xBE' || valid[i + 2] == '\xBF')) {
          out += '?';
          i += 2;
        } else {
          out += (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') ? '?' : c;
        }
    }
  }
  return out;
}

}  // namespace nimbo::design
