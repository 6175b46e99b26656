// The field editors of format/fields.hpp on a growing record, for the tests:
// each appends the field's w characters to `record` (nothing for w <= 0).
// The program writes its fields through a transfer (format/transfer.hpp),
// which calls the same editors on its own record buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/fields.hpp"

namespace nimbo::testing {

namespace field_writers {

// Room for w characters and the editors' slack, the field written there,
// and the record cut back to its w new characters.
template <class Format>
void append_field(std::string& record, int w, Format format) {
  if (w <= 0) return;
  const std::size_t at = record.size();
  record.resize(at + static_cast<std::size_t>(w) + kFieldSlack);
  format(record.data() + at);
  record.resize(at + static_cast<std::size_t>(w));
}

}  // namespace field_writers

inline void write_integer(std::string& record, std::int16_t value, int w) {
  field_writers::append_field(record, w, [&](char* out) { format_integer(out, value, w); });
}

inline void write_fixed(std::string& record, float value, int w, int d) {  // Fw.d
  field_writers::append_field(record, w, [&](char* out) { format_fixed(out, value, w, d); });
}

inline void write_exponent(std::string& record, float value, int w, int d) {  // Ew.d
  field_writers::append_field(record, w, [&](char* out) { format_exponent(out, value, w, d); });
}

}  // namespace nimbo::testing
