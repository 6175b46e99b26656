// Text forms of the tool's outputs: numbers, CSV fields, JSON strings, XML text.
#pragma once

#include <string>
#include <string_view>

namespace nimbo::design {

// The text without the blanks and tabs at either end.
std::string_view trimmed(std::string_view text);

// The shortest text that reads back as the same float ("0.1", "1e-07",
// "-0"). Not for infinities or NaN: callers leave those cells empty.
std::string shortest(float value);

// The same appended to `out`, and a whole number likewise: the writers of
// a million rows build them in one buffer, without a string per cell.
void append_shortest(std::string& out, float value);
void append_integer(std::string& out, long value);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD,
// so a deck name in any encoding can go into JSON and XML.
std::string valid_utf8(std::string_view text);

// A CSV field (RFC 4180): in double quotes, inner quotes doubled, when it
// holds a comma, a quote, a CR or an LF; otherwise as it is.
std::string csv_field(std::string_view text);
void append_csv_field(std::string& out, std::string_view text);

// A JSON string literal, quotes included: '"', '\' and control characters
// escaped, the rest UTF-8.
std::string json_string(std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// Character data and attribute values of XML: &, <, >, " and ' escaped, CR
// as a character reference; what XML cannot hold at all (control characters
// other than tab, LF and CR, U+FFFE, U+FFFF) shown as '?', bytes that are
// not UTF-8 (lone surrogates among them) as U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace nimbo::design
