// Conversion of one fixed-width field between its characters and a number.
//
// Reading gets the characters of one field as the transfer took them from the
// line: at most w characters, cut before a comma (the comma ends the field and
// is consumed by the transfer) and cut at the end of the line (positions past
// it are fill blanks, which are always skipped, so they are simply absent).
//
// Writing appends exactly w characters to the record (A without a width: the
// value's length). Writing never fails: a value too wide shows asterisks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/errors.hpp"

namespace nimbo {

// Numeric input blank mode: a blank (or tab) is the digit 0, or is skipped.
enum class BlankMode { Zero, Null };

// A field that does not convert gives kBadReal, kFieldTooLong or kBadInteger
// of format/errors.hpp (class "Data format").

// How a read transfer takes a numeric field from the line, the rule every
// input unit's `take` follows: at most w characters, cut before a comma
// (which is used up, so the next field starts right after it) or at the end
// of the line, which ends the line for the rest of the record: every later
// field takes nothing. Here on a line held whole, from position `from`.
struct LineField {
  std::string_view text;    // the characters taken; the comma is not among them
  std::size_t next = 0;     // where the next field starts
  bool comma = false;       // a comma ended the field
  bool line_ended = false;  // the line ended before w characters were taken
};
constexpr LineField take_line_field(std::string_view line, std::size_t from, int w) {
  LineField f;
  std::size_t pos = from, taken = 0;
  for (int i = 0; i < w; ++i) {
    if (pos >= line.size()) {
      f.line_ended = true;
      break;
    }
    if (line[pos++] == ',') {
      f.comma = true;
      break;
    }
    ++taken;
  }
  f.text = line.substr(std::min(from, line.size()), taken);
  f.next = pos;
  return f;
}

// The blank mode a read transfer gives its next numeric field: blanks are
// zeros until the line has ended within an earlier field.
constexpr BlankMode field_blank_mode(bool line_ended) {
  return line_ended ? BlankMode::Null : BlankMode::Zero;
}

// Iw. Returns 0, kFieldTooLong or kBadInteger. On kFieldTooLong for an
// integer outside -32768..32767 the value has been stored, cut to 16 bits.
int read_integer(std::string_view field, BlankMode mode, std::int16_t& value);

// Fw.d and Ew.d. Returns 0, kBadReal or kFieldTooLong; `value` is set only on 0.
int read_real(std::string_view field, int d, BlankMode mode, float& value);

// The same two readers for a field whose characters lie in a buffer that
// can be read for at least kFieldReadable bytes from `chars`, past the
// field's n characters too: plain fields up to 16 characters wide (digits,
// blanks, a point) are then taken a word at a time.
inline constexpr std::size_t kFieldReadable = 16;
int read_integer_field(const char* chars, std::size_t n, BlankMode mode, std::int16_t& value);
int read_real_field(const char* chars, std::size_t n, int d, BlankMode mode, float& value);

// Aw (w < 0: A without a width) into a value of value.size() characters.
// `field` holds the w characters taken (fill blanks as blanks).
void read_chars(std::string_view field, int w, std::span<char> value);

// Iw, Fw.d and Ew.d into exactly w characters at `out`, which must have
// room for w + kFieldSlack: narrow fields are laid out with whole-word
// stores that may leave bytes past out[w - 1].
inline constexpr int kFieldSlack = 16;
void format_integer(char* out, std::int16_t value, int w);
void format_fixed(char* out, float value, int w, int d);
void format_exponent(char* out, float value, int w, int d);

}  // namespace nimbo
