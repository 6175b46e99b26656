#include "views/markup.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "text/text.hpp"

namespace nimbo::design {

namespace {

// Two decimal digits at a time: "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[static_cast<std::size_t>(2 * k)] = static_cast<char>('0' + k / 10);
    pairs[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// The whole number n (the value times 10^d, rounded) with the point put in
// before its last d digits, after a '-' where `negative`.
void append_scaled(std::string& out, std::uint64_t n, int d, bool negative) {
  char b[32];
  char* at = b + sizeof b;
  for (int k = 0; k < d; ++k) {
    *--at = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (d > 0) *--at = '.';
  while (n >= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs.data() + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs.data() + 2 * n, 2);
  } else {
    *--at = static_cast<char>('0' + n);
  }
  if (negative) *--at = '-';
  out.append(at, b + sizeof b);
}

// "%.*f" of v with no decimal or one (the drawings' coordinates, nearly
// every number they hold), under 4e14, exactly and in doubles alone: 10v is
// 8v + 2v, each exact, and their sum s plus its rounding error e (Knuth's
// two-sum) is exactly 10v. Below 2^52 s is a whole number or its fraction
// is at least half an ulp from a half, so the fraction of s says which
// whole number is nearest, and at a half the sign of e does, e of 0 taking
// the even one: the rounding printf does of the binary value. False where
// that does not hold.
bool append_fixed_short(std::string& out, double v, int d) {
  if constexpr (FLT_EVAL_METHOD != 0) {
    return false;  // the two-sum needs each operation rounded to double
  } else {
    const double a = std::fabs(v);
    if ((d != 0 && d != 1) || !(a < 4e14)) return false;
    const double x = d == 1 ? a * 8.0 : a, y = d == 1 ? a * 2.0 : 0.0;
    const double s = x + y;
    const double y_in_s = s - x;
    const double e = (x - (s - y_in_s)) + (y - y_in_s);
    auto n = static_cast<std::uint64_t>(s);  // s >= 0: its whole part
    const double fraction = s - static_cast<double>(n);
    if (fraction > 0.5 || (fraction == 0.5 && (e > 0 || (e == 0 && (n & 1) != 0)))) ++n;
    append_scaled(out, n, d, std::signbit(v));
    return true;
  }
}

// "%.*f" of v with up to three decimals and under 1e15, exactly: v times
// 10^d is exact in the 64-bit significand of the x87 long double (53 bits
// by at most 10), so rounding it to an integer, half to even, is the
// rounding printf does of the binary value; then the digits, the point put
// in. False where that does not hold (the caller takes to_chars).
bool append_fixed_quick(std::string& out, double v, int d) {
  if constexpr (std::numeric_limits<long double>::digits != 64 ||
                std::endian::native != std::endian::little) {
    return false;
  } else {
    static constexpr long double kScale[] = {1.0L, 10.0L, 100.0L, 1000.0L};
    if (d < 0 || d > 3 || !(std::fabs(v) < 1e15)) return false;
    // Added to 2^63 the value (under 1e18) is rounded to a whole number,
    // half to even, and the sum's 64-bit significand is 2^63 plus that
    // number: no call to nearbyint (which saves and restores the
    // floating-point environment) and no change of the x87 control word.
    const long double sum = std::fabs(static_cast<long double>(v) * kScale[d]) + 0x1p63L;
    std::uint64_t significand = 0;
    std::memcpy(&significand, &sum, sizeof significand);
    append_scaled(out, significand - (std::uint64_t{1} << 63), d, std::signbit(v));
    return true;
  }
}

void append_fixed(std::string& out, Fixed v) {
  if (append_fixed_short(out, v.value, v.decimals)) return;
  if (append_fixed_quick(out, v.value, v.decimals)) return;
  // to_chars in the fixed format with a precision writes what printf's
  // "%.*f" does, the exact binary value rounded.
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, v.value, std::chars_format::fixed, v.decimals);
  if (r.ec == std::errc{}) {
    out.append(b, r.ptr);
    return;
  }
  // A real of more digits than that (up to 309 before the point).
  char big[400];
  const auto r2 =
      std::to_chars(big, big + sizeof big, v.value, std::chars_format::fixed, v.decimals);
  out.append(big, r2.ptr);
}

// The length of the UTF-8 sequence at p[0] (of `left` bytes), as
// valid_utf8 reads it: 0 when it is not UTF-8 there.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
  const unsigned char u = p[0];
  std::size_t n = 0;
  unsigned long code = 0, least = 0;
  if ((u & 0xE0) == 0xC0) {
    n = 1, code = u & 0x1F, least = 0x80;
  } else if ((u & 0xF0) == 0xE0) {
    n = 2, code = u & 0x0F, least = 0x800;
  } else if ((u & 0xF8) == 0xF0) {
    n = 3, code = u & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (n >= left) return 0;
  for (std::size_t k = 1; k <= n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[k] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n + 1;
}

// The bytes that stand for themselves in xml_text: ASCII but for the
// escaped characters and the controls other than tab and line feed.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = true;
  for (const char c : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
  plain['\t'] = plain['\n'] = true;
  return plain;
}();

}  // namespace

std::string fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, Fixed(value, decimals));
  return out;
}

std::string inches(float diameter) { return fixed(double(diameter), 0) + '"'; }

void append_xml_text(std::string& out, std::string_view text) {
  // xml_text's escapes made in place, runs of plain text copied whole; text
  // that is not UTF-8 (rare: a deck's name) goes through xml_text itself.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size(), start = out.size();
  std::size_t run = 0;  // the first byte not yet copied
  auto put = [&](std::size_t i, std::string_view instead) {
    out.append(text.data() + run, i - run);
    out += instead;
  };
  for (std::size_t i = 0; i < size;) {
    const unsigned char u = p[i];
    if (kPlain[u]) {
      ++i;
      continue;
    }
    std::string_view instead;
    std::size_t n = 1;
    if (u >= 0x80) {
      n = utf8_length(p + i, size - i);
      if (n == 0) {
        out.resize(start);
        out += xml_text(text);
        return;
      }
      // U+FFFE and U+FFFF are UTF-8 but no XML character.
      if (n == 3 && u == 0xEF && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
        instead = "?";
    } else if (u == '&') {
      instead = "&amp;";
    } else if (u == '<') {
      instead = "&lt;";
    } else if (u == '>') {
      instead = "&gt;";
    } else if (u == '"') {
      instead = "&quot;";
    } else if (u == '\'') {
      instead = "&apos;";
    } else if (u == '\r') {
      instead = "&#13;";
    } else if (u < 0x20 && u != '\t' && u != '\n') {
      instead = "?";
    }
    if (!instead.empty()) {
      put(i, instead);
      run = i + n;
    }
    i += n;
  }
  out.append(text.data() + run, size - run);
}

Numbers& Numbers::put(std::string_view letters) {
  text_ += letters;
  return *this;
}

Numbers& Numbers::put(Fixed v) {
  append_fixed(text_, v);
  return *this;
}

Numbers& Numbers::put(long v) {
  append_integer(text_, v);
  return *this;
}

Numbers& Numbers::point(double x, double y) {
  if (!text_.empty()) text_ += ' ';
  append_fixed(text_, Fixed(x));
  text_ += ',';
  append_fixed(text_, Fixed(y));
  return *this;
}

void Markup::end_tag() {
  if (!in_tag_) return;
  out_ += '>';
  in_tag_ = false;
}

Markup& Markup::open(std::string_view name) {
  end_tag();
  out_ += '<';
  out_ += name;
  open_.push_back(name);
  in_tag_ = true;
  return *this;
}

Markup& Markup::attr(std::string_view name, std::string_view value) {
  assert(in_tag_);
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_xml_text(out_, value);
  out_ += '"';
  return *this;
}

Markup& Markup::attr(std::string_view name, long value) {
  assert(in_tag_);
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_integer(out_, value);
  out_ += '"';
  return *this;
}

Markup& Markup::attr(std::string_view name, Fixed value) {
  assert(in_tag_);
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_fixed(out_, value);
  out_ += '"';
  return *this;
}

Markup& Markup::leaf() {
  assert(in_tag_ && !open_.empty());
  out_ += "/>";
  in_tag_ = false;
  open_.pop_back();
  return *this;
}

Markup& Markup::close() {
  assert(!open_.empty());
  end_tag();
  out_ += "</";
  out_ += open_.back();
  out_ += '>';
  open_.pop_back();
  return *this;
}

Markup& Markup::text(std::string_view text) {
  end_tag();
  append_xml_text(out_, text);
  return *this;
}

Markup& Markup::text(long value) {
  end_tag();
  append_integer(out_, value);
  return *this;
}

Markup& Markup::text(Fixed value) {
  end_tag();
  append_fixed(out_, value);
  return *this;
}

Markup& Markup::raw(std::string_view trusted) {
  end_tag();
  out_ += trusted;
  return *this;
}

void open_svg(Markup& m, std::string_view cls, Fixed w, Fixed h, long font_px) {
  open_svg_tag(m, cls, w, h, font_px);
  m.nl();
}

void open_svg_tag(Markup& m, std::string_view cls, Fixed w, Fixed h, long font_px) {
  Numbers box;
  box.put("0 0 ").put(w).put(" ").put(h);
  m.open("svg");
  if (!cls.empty()) m.attr("class", cls);
  m.attr("xmlns", "http://www.w3.org/2000/svg").attr("width", w).attr("height", h);
  m.attr("viewBox", box).attr("font-family", "DejaVu Sans, Verdana, sans-serif");
  m.attr("font-size", font_px);
}

}  // namespace nimbo::design
