#include "text/text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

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

// The shortest text of a value in [0.001, 100000) that is not a whole
// number, in fixed notation (which to_chars takes there, being never
// longer), or false where it does not vouch for the digits: the fewest
// decimals d whose nearest d-decimal number t / 10^d lies strictly inside
// the value's rounding interval. With value = m x 2^e, t = m x 5^d x 2^(e +
// d) rounded, all exact in 64 bits (m x 5^12 < 2^53); t reads back as the
// value when |t x 2^-(e + d) - m x 5^d| < 5^d / 2, half an ulp at that
// scale. A t that reads back has every larger d's too, so d is searched by
// halves between the value's first digit and its ninth (nine significant
// digits read back as any float). Declined: an interval's end met exactly,
// a t on a half (where a rule of ties would decide), and a power of two,
// whose interval is narrower below (the rare cases to_chars settles).
bool append_short_fixed(std::string& out, float value, float size) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t fraction = bits & 0x7F'FFFFu;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  if (fraction == 0 || biased == 0 || biased == 0xFF) return false;
  const std::uint64_t m = fraction | 0x80'0000u;
  const int e2 = biased - 150;
  // 1 when t / 10^d reads back, 0 when not, -1 declined.
  std::uint64_t t = 0;
  const auto reads_back = [&](int d) {
    const std::uint64_t scaled = m * kPow5[d];
    const int shift = -(e2 + d);
    if (shift <= 0 || shift >= 62) return -1;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if ((scaled & ((half << 1) - 1)) == half) return -1;
    t = (scaled + half) >> shift;
    const std::uint64_t back = t << shift;
    const std::uint64_t gap = back > scaled ? back - scaled : scaled - back;
    if (2 * gap == kPow5[d]) return -1;
    return 2 * gap < kPow5[d] ? 1 : 0;
  };
  // The value's digits before the point: 10^(k-1) <= size < 10^k.
  int k = -2;
  for (const float p : {0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f}) k += size >= p;
  int lo = std::max(1, 1 - k), hi = std::min(12, 9 - k);
  if (reads_back(hi) != 1) return false;
  std::uint64_t shown = t;  // at d = hi
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int r = reads_back(mid);
    if (r < 0) return false;
    if (r) {
      hi = mid;
      shown = t;
    } else {
      lo = mid + 1;
    }
  }
  const int d = hi;
  // The digits of `shown`, d of them after the point, made in one buffer.
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, shown).ptr;
  const auto count = static_cast<int>(end - digits);
  char text[40];
  char* p = text;
  if (std::signbit(value)) *p++ = '-';
  if (count <= d) {
    *p++ = '0';
    *p++ = '.';
    for (int z = count; z < d; ++z) *p++ = '0';
    p = std::copy(digits, end, p);
  } else {
    p = std::copy(digits, end - d, p);
    *p++ = '.';
    p = std::copy(end - d, end, p);
  }
  out.append(text, static_cast<std::size_t>(p - text));
  return true;
}

}  // namespace

void append_shortest(std::string& out, float value) {
  // A whole number under 100000 (a diameter, a length, a ratio of 1) is
  // its digits: every such float is apart from its neighbours by less than
  // one, and no exponent form of it is shorter.
  if (value > -100000.0f && value < 100000.0f &&
      value == static_cast<float>(static_cast<long>(value)) &&
      !(value == 0.0f && std::signbit(value))) {
    append_integer(out, static_cast<long>(value));
    return;
  }
  const float size = std::fabs(value);
  if (size >= 0.001f && size < 100000.0f && append_short_fixed(out, value, size)) return;
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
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
