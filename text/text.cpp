#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `q` ending just before `end`, two at a time.
char* write_digits(char* end, std::uint32_t q) {
  while (q >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  if (q >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * q, 2);
  } else {
    *--end = static_cast<char>('0' + q);
  }
  return end;
}

// The floats nearest the powers of ten from 0.01 to 100000, from which on a
// value has one digit more before the point: 10^(k-1) <= value < 10^k, k
// from -2 (0.001) to 5, but for 0.01f, below 0.01, whose text is "0.01".
constexpr float kPowerOfTen[] = {0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f};

constexpr int digits_before_point(float size) {
  int k = -2;
  for (const float p : kPowerOfTen) k += size >= p;
  return k;
}

// Per binade from 2^-10 (where 0.001 is) to 2^16 (where 100000 is): the k
// of its first value and the power of ten, if any, where k grows by one
// within it.
constexpr int kFirstBiased = 127 - 10;
struct Binade {
  int k;
  float next_power;
};
constexpr auto kBinades = [] {
  std::array<Binade, 27> table{};
  float first = 0.0009765625f;
  for (Binade& b : table) {
    b.k = digits_before_point(first);
    b.next_power = kPowerOfTen[b.k + 2];
    first *= 2;
  }
  return table;
}();

// The shortest text of a value in [0.001, 100000) that is not a whole
// number, in fixed notation (which to_chars takes there, being never
// longer), ending at `end`; null where it does not vouch for the digits.
// With value = m x 2^e and k digits before the point, D = 9 - k decimals
// (nine significant digits, which read back as any float) make the value
// N / 2^s with N = m x 5^D and s = -(e + D), exact in 64 bits (m x 5^11 <
// 2^51), and its rounding interval (2N -+ 5^D) / 2^(s+1): ends odd over a
// power of two, so never a decimal at this scale or a coarser one, and
// whether they count as inside (for an even m) never matters. Digits are
// dropped while a shorter number still lies inside; of those, the nearest
// to the value is shown, a tie to the even one (to_chars's rule; every
// float of the range checked). A power of two is declined: its interval is
// narrower below.
char* write_short_fixed(char* end, std::uint32_t bits) {
  const std::uint32_t fraction = bits & 0x7F'FFFFu;
  if (fraction == 0) return nullptr;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const Binade& binade = kBinades[biased - kFirstBiased];
  const int k = binade.k + (std::bit_cast<float>(bits & 0x7FFF'FFFFu) >= binade.next_power);
  const int decimals = 9 - k;
  const std::uint64_t m = fraction | 0x80'0000u;
  const int s = 150 - biased - decimals;
  const std::uint64_t p = kPow5[decimals];
  const std::uint64_t n = m * p;
  // Whole numbers at this scale: the last inside and the one under the
  // first inside.
  auto above = static_cast<std::uint32_t>((2 * n + p) >> (s + 1));
  auto under = static_cast<std::uint32_t>((2 * n - p) >> (s + 1));
  if (above <= under) return nullptr;  // no nine digits inside: never met
  auto q = static_cast<std::uint32_t>(n >> s);
  const std::uint64_t below_q = n & ((std::uint64_t{1} << s) - 1);
  int dropped = 0;
  std::uint32_t last = 0;         // the last digit dropped
  bool rest_zero = below_q == 0;  // nothing under it
  while (above / 10 > under / 10) {
    rest_zero &= last == 0;
    last = q % 10;
    q /= 10;
    above /= 10;
    under /= 10;
    ++dropped;
  }
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  const bool up = dropped == 0 ? below_q > half || (below_q == half && (q & 1))
                               : last > 5 || (last == 5 && (!rest_zero || (q & 1)));
  q += up;
  q = std::clamp(q, under + 1, above);
  // k + d digits: with k <= 0, after "0." and -k zeros.
  const int d = decimals - dropped;
  char* first = write_digits(end, q);
  if (k <= 0) {
    for (int z = 0; z < -k; ++z) *--first = '0';
    *--first = '.';
    *--first = '0';
  } else {
    // The k whole digits one place to the left, the point after them.
    char* const point = end - d - 1;
    std::memmove(first - 1, first, static_cast<std::size_t>(point - first + 1));
    *point = '.';
    --first;
  }
  return first;
}

}  // namespace

void append_shortest(std::string& out, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const float size = std::bit_cast<float>(bits & 0x7FFF'FFFFu);
  char text[32];
  char* const end = text + sizeof text;
  char* first = nullptr;
  if (size < 100000.0f) {
    // A whole number under 100000 (a diameter, a length, a ratio of 1) is
    // its digits: every such float is apart from its neighbours by less
    // than one, and no exponent form of it is shorter.
    const auto whole = static_cast<std::uint32_t>(size);
    if (static_cast<float>(whole) == size)
      first = write_digits(end, whole);
    else if (size >= 0.001f)
      first = write_short_fixed(end, bits);
  }
  if (first == nullptr) {
    const auto r = std::to_chars(text, end, value);
    out.append(text, static_cast<std::size_t>(r.ptr - text));
    return;
  }
  if (bits >> 31) *--first = '-';
  out.append(first, static_cast<std::size_t>(end - first));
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
