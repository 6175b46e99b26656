#include "format/transfer.hpp"

#include <algorithm>
#include <cstring>

#include "format/fields.hpp"

namespace nimbo {

namespace {

// A value with no data descriptor left for it, and values under the wrong
// kind of descriptor (class "Data format").
constexpr int kIntegerReadEdit = 1233;
constexpr int kRealReadEdit = 1234;
constexpr int kCharReadEdit = 1240;
constexpr int kIntegerWriteEdit = 1241;
constexpr int kRealWriteEdit = 1244;
constexpr int kCharWriteEdit = 1246;

static_assert(kFieldSlack == 16, "RecordBuffer keeps kFieldSlack free");

// One record buffer serves every transfer (they never nest).
RecordBuffer& record_buffer() {
  static RecordBuffer buffer;
  return buffer;
}

std::string& field_buffer() {
  static std::string buffer = [] {
    std::string b;
    b.reserve(64);
    return b;
  }();
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------- record buffer

void RecordBuffer::grow(std::size_t need) { chars_.resize(std::max(need, chars_.size() * 2), ' '); }

void RecordBuffer::append(std::string_view text) {
  if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
}

void RecordBuffer::append(std::size_t n, char c) {
  if (n != 0) std::memset(extend(n), c, n);
}

// ---------------------------------------------------------------- transfer

Transfer::Transfer(Unit& unit, Direction direction, std::string_view layout, ErrorExit exit)
    : unit_(unit),
      input_(direction == Direction::Read),
      armed_(exit == ErrorExit::Armed),
      record_(record_buffer()),
      compiled_(cached_layout(layout, input_)),
      scanner_(layout, input_, *this),
      compiled_scanner_(compiled_, *this) {
  record_.clear();
  if (input_ ? !unit_.readable() : !unit_.writable()) fail(kNotFormatted, ErrorClass::Operation);
  try {
    if (compiled_) {
      compiled_scanner_.begin();
    } else {
      scanner_.begin();
    }
    if (input_) enter_line();
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::fail(int code, ErrorClass cls) {
  record_.clear();
  if (armed_) throw TransferError{code, cls};
  raise_file_error(code, cls, unit_.name());
}

void Transfer::enter_line() {
  if (!unit_.next_line()) throw TransferError{kEndOfFile, ErrorClass::Operation};
  line_ended_ = false;
}

DataEdit Transfer::next_edit() {
  DataEdit edit;
  for (;;) {
    switch (compiled_ ? compiled_scanner_.next(edit) : scanner_.next(edit)) {
      case ScanStop::Data: return edit;
      case ScanStop::Hold: continue;  // a line hold only counts at the end
      case ScanStop::End: throw TransferError{kUnknownItem, ErrorClass::DataFormat};
    }
  }
}

// The characters of one numeric field: at most w, ending before a comma
// (which is consumed) or at the end of the line (the rest are fill blanks).
// Fields up to kFieldChunk wide, every field of the system, are taken in one
// call to the unit, mostly as a view of its own buffer.
constexpr int kFieldChunk = 128;

std::string_view Transfer::take_field(int w) {
  static char chunk[kFieldChunk + kFieldReadable];
  if (line_ended_) return {chunk, 0};
  if (w <= kFieldChunk) return unit_.field(w, true, line_ended_, chunk);
  std::string& f = field_buffer();
  f.clear();
  for (int left = w; left > 0 && !line_ended_;) {
    const int k = std::min(left, kFieldChunk);
    const int n = unit_.take(chunk, k, true, line_ended_);
    f.append(chunk, static_cast<std::size_t>(n));
    left -= n;
    if (n < k) break;  // a comma or the line end
  }
  // Room to read past the end, as the field readers may.
  f.append(kFieldReadable, ' ');
  return {f.data(), f.size() - kFieldReadable};
}

// The characters of a character field: exactly w, fill blanks past the end.
static std::string_view take_chars(Unit& unit, bool& line_ended, int w) {
  std::string& f = field_buffer();
  f.clear();
  for (int i = 0; i < w; ++i) {
    const int c = line_ended ? kLineEnd : unit.get();
    if (c == kLineEnd) line_ended = true;
    f.push_back(c == kLineEnd ? ' ' : static_cast<char>(c));
  }
  return f;
}

// Aw of n characters: w > n right-justifies, w < n keeps the first w; A
// alone writes the n characters (as write_chars).
void Transfer::put_chars(std::string_view value, int w) {
  if (w < 0) return record_.append(value);
  const std::size_t width = static_cast<std::size_t>(w);
  if (width > value.size()) record_.append(width - value.size(), ' ');
  record_.append(value.substr(0, std::min(width, value.size())));
}

void Transfer::put(std::int16_t value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter == 'I') {
      format_integer(record_.extend(static_cast<std::size_t>(e.width)), value, e.width);
    } else if (e.letter == 'A') {
      put_chars(std::string_view(reinterpret_cast<const char*>(&value), sizeof value), e.width);
    } else {
      fail(kIntegerWriteEdit, ErrorClass::DataFormat);
    }
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::put(float value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter == 'F') {
      format_fixed(record_.extend(static_cast<std::size_t>(e.width)), value, e.width, e.digits);
    } else if (e.letter == 'E') {
      format_exponent(record_.extend(static_cast<std::size_t>(e.width)), value, e.width, e.digits);
    } else if (e.letter == 'A') {
      put_chars(std::string_view(reinterpret_cast<const char*>(&value), sizeof value), e.width);
    } else {
      fail(kRealWriteEdit, ErrorClass::DataFormat);
    }
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::put(std::string_view value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter != 'A') fail(kCharWriteEdit, ErrorClass::DataFormat);
    put_chars(value, e.width);
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::get(std::int16_t& value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter == 'I') {
      const BlankMode mode = line_ended_ ? BlankMode::Null : BlankMode::Zero;
      const std::string_view field = take_field(e.width);
      const int code = read_integer_field(field.data(), field.size(), mode, value);
      if (code != 0) fail(code, ErrorClass::DataFormat);
    } else if (e.letter == 'A') {
      char bytes[sizeof value];
      read_chars(take_chars(unit_, line_ended_, e.width < 0 ? int{sizeof value} : e.width), e.width, bytes);
      std::memcpy(&value, bytes, sizeof value);
    } else {
      fail(kIntegerReadEdit, ErrorClass::DataFormat);
    }
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::get(float& value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter == 'F' || e.letter == 'E') {
      const BlankMode mode = line_ended_ ? BlankMode::Null : BlankMode::Zero;
      const std::string_view field = take_field(e.width);
      const int code = read_real_field(field.data(), field.size(), e.digits, mode, value);
      if (code != 0) fail(code, ErrorClass::DataFormat);
    } else if (e.letter == 'A') {
      char bytes[sizeof value];
      read_chars(take_chars(unit_, line_ended_, e.width < 0 ? int{sizeof value} : e.width), e.width, bytes);
      std::memcpy(&value, bytes, sizeof value);
    } else {
      fail(kRealReadEdit, ErrorClass::DataFormat);
    }
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::get(std::span<char> value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter != 'A') fail(kCharReadEdit, ErrorClass::DataFormat);
    const int w = e.width < 0 ? static_cast<int>(value.size()) : e.width;
    read_chars(take_chars(unit_, line_ended_, w), e.width, value);
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::end() {
  try {
    const ScanStop stop = compiled_ ? compiled_scanner_.finish() : scanner_.finish();
    if (!input_) unit_.write_record(record_.view(), stop == ScanStop::Hold);
  } catch (const TransferError& e) {
    fail(e);
  }
  record_.clear();
}

// ---------------------------------------------------------------- sink

void Transfer::text(std::string_view chars) { record_.append(chars); }

void Transfer::skip(int n) {
  if (!input_) {
    record_.append(static_cast<std::size_t>(n), ' ');
    return;
  }
  for (int i = 0; i < n && !line_ended_; ++i) {
    if (unit_.get() == kLineEnd) line_ended_ = true;
  }
}

void Transfer::record_end() {
  if (input_) {
    enter_line();
    return;
  }
  unit_.write_record(record_.view(), false);
  record_.clear();
}

}  // namespace nimbo
