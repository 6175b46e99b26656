// Field text of random widths through the field readers, directly and
// through a transfer reading a deck line, against a second reading of the
// conversion rules written here from their description alone.
//
// Input: byte 0 the width w (1..48), byte 1 the digits d (bits 0-1), the
// blank mode (bit 2: blanks skipped, as after the end of a line), the
// descriptor (bit 3: I, else F), the path (bit 4: a transfer), the width of
// the transfer's second field (bits 5-7); the rest is the field text, or the
// bytes of the deck for a transfer.
//
// Property: the reader accepts exactly the fields the rules accept, with the
// value the rules give; a rejected field fails with the rules' code, and an
// integer outside 16 bits is stored cut to its low 16 bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "format/field_kernels.hpp"
#include "format/fields.hpp"
#include "format/transfer.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace nimbo;
using namespace nimbo::fuzz;

struct Expected {
  int code = 0;
  bool stored = true;  // the integer is stored (also when cut to 16 bits)
  std::int16_t integer = 0;
  float real = 0.0f;
};

// Blank handling shared by both fields: a blank or tab is the digit 0, or
// is skipped when the mode says so.
std::string blanks_handled(std::string_view field, bool skip_blanks) {
  std::string out;
  for (char c : field) {
    if (c == ' ' || c == '\t') {
      if (skip_blanks) continue;
      c = '0';
    }
    out += c;
  }
  return out;
}

// Iw: leading zeros dropped, at most 36 characters; then an optional sign
// and digits, the digits perhaps led by "radix#" (radix 0 meaning 16, at
// most 36; letters are digits 10..35); a value within 32 bits, and within
// 16 bits to be accepted.
Expected rules_integer(std::string_view field, bool skip_blanks) {
  std::string text = blanks_handled(field, skip_blanks);
  text.erase(0, text.find_first_not_of('0') == std::string::npos ? text.size()
                                                                 : text.find_first_not_of('0'));
  Expected e;
  if (text.size() > 36) return {kFieldTooLong, false};
  if (text.empty()) return e;
  static const std::regex kInteger("([+-]?)(?:([0-9]*)#)?([0-9A-Za-z]+)");
  std::smatch m;
  if (!std::regex_match(text, m, kInteger)) return {kBadInteger, false};
  long radix = 10;
  if (m[2].matched) {
    radix = 0;
    for (char c : m[2].str()) radix = std::min(radix * 10 + (c - '0'), 1000L);
    if (radix == 0) radix = 16;
    if (radix > 36) return {kBadInteger, false};
  }
  long long magnitude = 0;
  for (char c : m[3].str()) {
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (digit >= radix) return {kBadInteger, false};
    magnitude = magnitude * radix + digit;
    if (magnitude > 2147483648LL) return {kBadInteger, false};
  }
  const bool negative = m[1] == "-";
  if (!negative && magnitude > 2147483647LL) return {kBadInteger, false};
  const long long v = negative ? -magnitude : magnitude;
  e.integer = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<unsigned long long>(v) & 0xFFFFu));
  if (v < -32768 || v > 32767) e.code = kFieldTooLong;
  return e;
}

// Fw.d: the text is built with a mark that stands at the start of every
// number part (the field's start, after a sign, after an exponent letter):
// there zeros are dropped and a 0 goes before anything else; a sign after
// anything else starts an exponent; a 0 ends a text whose mark is set. At
// most 40 characters. Then: sign, digits with at most one point, perhaps an
// exponent; 18 significant digits at most; no point means d implied
// decimals; the magnitude at most that of the largest single-precision value
// once rounded.
Expected rules_real(std::string_view field, int d, bool skip_blanks) {
  std::string text;
  bool mark = true;
  for (char c : blanks_handled(field, skip_blanks)) {
    if (c == '0' && mark) continue;
    if (c == '+' || c == '-') {
      if (!mark) text += 'E';
      mark = true;
    } else {
      if (mark) text += '0';
      mark = c == 'E' || c == 'e' || c == 'D' || c == 'd';
    }
    text += c;
  }
  if (mark) text += '0';
  if (text.size() > 40) return {kFieldTooLong};

  static const std::regex kReal("([+-]?)([0-9]*)(\\.([0-9]*))?(?:[EeDd]([+-]?[0-9]+))?");
  std::smatch m;
  if (!std::regex_match(text, m, kReal)) return {kBadReal};
  std::string digits = m[2].str() + m[4].str();
  if (digits.empty()) return {kBadReal};
  long exponent = 0;
  if (m[5].matched)
    exponent = std::clamp(std::strtol(m[5].str().c_str(), nullptr, 10), -1000000L, 1000000L);
  if (!m[3].matched) exponent -= d;
  // value = 0.<digits> x 10^(integer digits + exponent), digits cut to 18
  // significant ones.
  long place = static_cast<long>(m[2].length()) + exponent;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    digits = "0";
  } else {
    place -= static_cast<long>(first);
    digits = digits.substr(first, 18);
  }
  const std::string number = m[1].str() + "0." + digits + "E" + std::to_string(place);
  const double v = std::strtod(number.c_str(), nullptr);
  if (std::fabs(v) > 3.4028235677973362E38) return {kBadReal};
  Expected e;
  e.real = static_cast<float>(v);
  return e;
}

bool same_real(float a, float b) {
  std::uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

std::string describe(std::string_view field, const Expected& want, int code) {
  return "field [" + std::string(field) + "] expected code " + std::to_string(want.code) +
         ", read code " + std::to_string(code);
}

// The in-place readers of planned transfers take plain fields only, in
// blank-as-zero mode, from a buffer that can be read 16 bytes on: where
// they take one, the rules' value and code.
void read_in_place(std::string_view field, bool integer, int d, const Expected& want) {
  char buffer[64 + 16];
  if (field.size() > 64) return;
  std::memset(buffer, 'x', sizeof buffer);
  std::memcpy(buffer, field.data(), field.size());
  int code = -1;
  if (integer) {
    std::int16_t value = 12345;
    if (!read_plain_integer(buffer, field.size(), value, code)) return;
    check(code == want.code && value == want.integer, "an integer read in place differs",
          describe(field, want, code));
  } else {
    float value = 1.25f;
    if (!read_plain_real(buffer, field.size(), d, value, code)) return;
    check(code == want.code && (code != 0 || same_real(value, want.real)),
          "a real read in place differs", describe(field, want, code));
  }
}

void read_directly(std::string_view field, bool integer, int d, bool skip_blanks) {
  if (integer) {
    const Expected want = rules_integer(field, skip_blanks);
    if (!skip_blanks) read_in_place(field, true, d, want);
    std::int16_t value = 12345;
    const int code = read_integer(field, skip_blanks ? BlankMode::Null : BlankMode::Zero, value);
    check(code == want.code, "Iw accepts or rejects against the rules",
          describe(field, want, code));
    check(value == (want.stored ? want.integer : 12345), "Iw gives another value than the rules",
          describe(field, want, code));
  } else {
    const Expected want = rules_real(field, d, skip_blanks);
    if (!skip_blanks) read_in_place(field, false, d, want);
    float value = 1.25f;
    const int code = read_real(field, d, skip_blanks ? BlankMode::Null : BlankMode::Zero, value);
    check(code == want.code, "Fw.d accepts or rejects against the rules",
          describe(field, want, code));
    check(same_real(value, code == 0 ? want.real : 1.25f),
          "Fw.d gives another value than the rules", describe(field, want, code));
  }
}

// A deck file of the given bytes, read with one transfer of two fields.
class Bytes final : public InputFile {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  long read(char* buffer, std::size_t n) override {
    const std::size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// The characters of one field of a line, by the column rules: at most w, up
// to a comma (taken, not part of the field) or the end of the line.
std::string_view take(std::string_view line, std::size_t& at, int w, bool& line_ended) {
  const std::size_t start = at;
  for (int i = 0; i < w && !line_ended; ++i) {
    if (at == line.size()) {
      line_ended = true;
      break;
    }
    if (line[at] == ',') {
      ++at;
      return line.substr(start, at - 1 - start);
    }
    ++at;
  }
  return line.substr(start, at - start);
}

void read_through_transfer(std::string_view bytes, bool integer_first, int w, int d, int w2) {
  // The first line: up to LF (a CR just before it is not data) or code 26.
  const std::size_t stop = bytes.find_first_of(std::string_view("\n\x1a", 2));
  std::string_view line = bytes.substr(0, stop);
  if (stop != std::string_view::npos && bytes[stop] == '\n' && !line.empty() &&
      line.back() == '\r') {
    line.remove_suffix(1);
  }
  const bool no_line = bytes.empty() || bytes.front() == '\x1a';

  const std::string layout =
      integer_first
          ? " (I" + std::to_string(w) + ",F" + std::to_string(w2) + ".0)"
          : " (F" + std::to_string(w) + "." + std::to_string(d) + ",I" + std::to_string(w2) + ")";
  std::size_t at = 0;
  bool ended = false;
  const std::string_view first = take(line, at, w, ended);
  const bool skip_second = ended;  // fill blanks from the line end on
  const std::string_view second = take(line, at, w2, ended);
  const Expected a = integer_first ? rules_integer(first, false) : rules_real(first, d, false);
  const Expected b =
      integer_first ? rules_real(second, 0, skip_second) : rules_integer(second, skip_second);
  const int want = no_line ? 1298 : a.code != 0 ? a.code : b.code;

  StreamInputUnit unit("deck.dat", std::make_unique<Bytes>(bytes));
  std::int16_t integer = 777;
  float real = 7.5f;
  int code = 0;
  try {
    Transfer t(unit, Direction::Read, layout, ErrorExit::Armed);
    if (integer_first) {
      t.get(integer);
      t.get(real);
    } else {
      t.get(real);
      t.get(integer);
    }
    t.end();
  } catch (const TransferError& e) {
    code = e.code;
  }
  const std::string seen = "line [" + std::string(line) + "] layout " + layout + " expected code " +
                           std::to_string(want) + ", read code " + std::to_string(code);
  check(code == want, "a transfer accepts or rejects a line against the rules", seen);
  if (code == 0) {
    check(integer == (integer_first ? a.integer : b.integer), "a transfer reads another integer",
          seen);
    check(same_real(real, integer_first ? b.real : a.real), "a transfer reads another real", seen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int w = 1 + data[0] % 48;
  const int d = data[1] & 3;
  const bool skip_blanks = (data[1] & 4) != 0;
  const bool integer = (data[1] & 8) != 0;
  const bool transfer = (data[1] & 16) != 0;
  static constexpr int kSecondWidths[8] = {10, 5, 1, 2, 3, 8, 15, 40};
  const int w2 = kSecondWidths[data[1] >> 5];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (transfer) {
    read_through_transfer(rest, integer, w, d, w2);
  } else {
    // A field as the transfer hands it over: cut before a comma and after w.
    std::string_view field = rest.substr(0, std::min(rest.find(','), static_cast<std::size_t>(w)));
    read_directly(field, integer, d, skip_blanks);
  }
  return 0;
}
