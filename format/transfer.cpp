#include "format/transfer.hpp"

#include <cstring>

#include "format/fields.hpp"

namespace nimbo {

namespace {

// Codes of a malformed template (class "Data format").
constexpr int kRunsPastEnd = 1200;
constexpr int kUnknownItem = 1205;
constexpr int kZeroRepeat = 1206;
constexpr int kNoWidth = 1207;
constexpr int kZeroWidth = 1208;
constexpr int kNoPoint = 1209;
constexpr int kNoDigits = 1210;
constexpr int kZeroCharWidth = 1213;
constexpr int kCountedTextOnInput = 1214;
constexpr int kNoTextCount = 1215;
constexpr int kTooDeep = 1221;
constexpr int kCountBeforeClose = 1222;
constexpr int kCountBeforeComma = 1223;
constexpr int kMisplacedNumber = 1224;
constexpr int kQuotedTextOnInput = 1225;
constexpr int kCountBeforeQuote = 1226;
constexpr int kCountBeforeSlash = 1227;
constexpr int kCountBeforeHold = 1228;
constexpr int kNoOpenParen = 1232;
constexpr int kIntegerReadEdit = 1233;
constexpr int kRealReadEdit = 1234;
constexpr int kCharReadEdit = 1240;
constexpr int kIntegerWriteEdit = 1241;
constexpr int kRealWriteEdit = 1244;
constexpr int kCharWriteEdit = 1246;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One record buffer serves every transfer (they never nest), so building a
// record allocates nothing once the buffer has grown to the longest line.
std::string& record_buffer() {
  static std::string buffer = [] {
    std::string b;
    b.reserve(256);
    return b;
  }();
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

// ---------------------------------------------------------------- scanner

void LayoutScanner::fail(int code) const { throw TransferError{code, ErrorClass::DataFormat}; }

void LayoutScanner::skip_blanks() {
  while (pos_ < layout_.size() && layout_[pos_] == ' ') ++pos_;
}

long LayoutScanner::number() {
  skip_blanks();
  if (pos_ >= layout_.size() || !is_digit(layout_[pos_])) return -1;
  long n = 0;
  while (pos_ < layout_.size()) {
    const char c = layout_[pos_];
    if (is_digit(c)) {
      if (n < 100000000) n = n * 10 + (c - '0');
    } else if (c != ' ') {
      break;
    }
    ++pos_;
  }
  return n;
}

void LayoutScanner::begin() {
  skip_blanks();
  if (pos_ >= layout_.size() || layout_[pos_] != '(') fail(kNoOpenParen);
  ++pos_;
  levels_[0] = Level{1, 1, pos_, 0};
  depth_ = 1;
  revert_pos_ = pos_;
  revert_count_ = 1;
  revert_depth_ = 1;
}

LayoutScanner::Stop LayoutScanner::next(DataEdit& edit) {
  if (current_left_ > 0) {
    --current_left_;
    edit = current_;
    data_mark_ = true;
    return Stop::Data;
  }
  return scan(edit);
}

LayoutScanner::Stop LayoutScanner::finish() {
  data_mark_ = false;
  ending_ = true;
  if (current_left_ > 0) return Stop::Data;  // a repeated descriptor still serves: stop at once
  DataEdit unused;
  return scan(unused);
}

LayoutScanner::Stop LayoutScanner::scan(DataEdit& edit) {
  const std::size_t size = layout_.size();
  for (;;) {
    const long count = number();
    skip_blanks();
    if (pos_ >= size) fail(kRunsPastEnd);
    const char c = upper(layout_[pos_++]);
    switch (c) {
      case 'I':
      case 'F':
      case 'E':
      case 'A': {
        DataEdit e;
        e.letter = c;
        const long w = number();
        if (c == 'A') {
          if (w == 0) fail(kZeroCharWidth);
        } else {
          if (w < 0) fail(kNoWidth);
          if (w == 0) fail(kZeroWidth);
          skip_blanks();
          const bool point = pos_ < size && layout_[pos_] == '.';
          if (c != 'I' && !point) fail(kNoPoint);
          if (point) {
            ++pos_;
            const long d = number();
            if (d < 0) fail(kNoDigits);
            if (c != 'I') e.digits = static_cast<int>(d);  // Iw.m: the minimum digits are not used
          }
        }
        if (count == 0) fail(kZeroRepeat);
        e.width = static_cast<int>(w);
        current_ = e;
        current_left_ = (count < 0 ? 1 : count) - 1;
        ++data_seen_;
        if (!ending_) data_mark_ = true;
        edit = e;
        return Stop::Data;
      }
      case '(': {
        if (count == 0) fail(kZeroRepeat);
        if (depth_ == kMaxLevels) fail(kTooDeep);
        const int repeat = count < 0 ? 1 : static_cast<int>(count);
        levels_[static_cast<std::size_t>(depth_++)] = Level{repeat, repeat, pos_, data_seen_};
        continue;
      }
      case ')': {
        if (count >= 0) fail(kCountBeforeClose);
        Level& level = levels_[static_cast<std::size_t>(depth_ - 1)];
        // A group directly inside the outer parentheses that has served a
        // value is where a new record starts when the values outlast the template.
        if (depth_ == 2 && data_seen_ > level.data_at_open &&
            !(revert_depth_ == 2 && revert_pos_ == level.start)) {
          revert_pos_ = level.start;
          revert_count_ = level.written;
          revert_depth_ = 2;
        }
        if (level.remaining > 1) {
          --level.remaining;
          pos_ = level.start;
          continue;
        }
        if (depth_ > 1) {
          --depth_;
          continue;
        }
        if (data_mark_) {
          sink_.record_end();
          pos_ = revert_pos_;
          depth_ = revert_depth_;
          if (depth_ == 2) levels_[1] = Level{revert_count_, revert_count_, revert_pos_, data_seen_};
          continue;
        }
        --pos_;  // stay on the outer ")": the template has nothing more to give
        return Stop::End;
      }
      case '\'': {
        if (input_) fail(kQuotedTextOnInput);
        if (count >= 0) fail(kCountBeforeQuote);
        for (;;) {
          const std::size_t start = pos_;
          while (pos_ < size && layout_[pos_] != '\'') ++pos_;
          if (pos_ >= size) fail(kRunsPastEnd);
          sink_.text(layout_.substr(start, pos_ - start));
          ++pos_;
          if (pos_ < size && layout_[pos_] == '\'') {  // a doubled apostrophe stands for one
            sink_.text("'");
            ++pos_;
            continue;
          }
          break;
        }
        continue;
      }
      case 'H': {
        if (input_) fail(kCountedTextOnInput);
        if (count < 0) fail(kNoTextCount);
        const auto n = static_cast<std::size_t>(count);
        if (size - pos_ < n) fail(kRunsPastEnd);
        sink_.text(layout_.substr(pos_, n));
        pos_ += n;
        continue;
      }
      case 'X':
        if (count == 0) fail(kZeroRepeat);
        sink_.skip(count < 0 ? 1 : static_cast<int>(count));
        continue;
      case '/':
        if (count >= 0) fail(kCountBeforeSlash);
        sink_.record_end();
        continue;
      case '\\':
      case '$':
        if (count >= 0) fail(kCountBeforeHold);
        return Stop::Hold;
      case ',':
        if (count >= 0) fail(kCountBeforeComma);
        continue;
      case '.':
        fail(kMisplacedNumber);
      default:
        fail(kUnknownItem);
    }
  }
}

// ---------------------------------------------------------------- transfer

Transfer::Transfer(Unit& unit, Direction direction, std::string_view layout, ErrorExit exit)
    : unit_(unit),
      input_(direction == Direction::Read),
      armed_(exit == ErrorExit::Armed),
      record_(record_buffer()),
      scanner_(layout, input_, *this) {
  record_.clear();
  if (input_ ? !unit_.readable() : !unit_.writable()) fail(kNotFormatted, ErrorClass::Operation);
  try {
    scanner_.begin();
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
    switch (scanner_.next(edit)) {
      case LayoutScanner::Stop::Data: return edit;
      case LayoutScanner::Stop::Hold: continue;  // a line hold only counts at the end
      case LayoutScanner::Stop::End: throw TransferError{kUnknownItem, ErrorClass::DataFormat};
    }
  }
}

// The characters of one numeric field: at most w, ending before a comma
// (which is consumed) or at the end of the line (the rest are fill blanks).
std::string_view Transfer::take_field(int w) {
  std::string& f = field_buffer();
  f.clear();
  for (int i = 0; i < w && !line_ended_; ++i) {
    const int c = unit_.get();
    if (c == kLineEnd) {
      line_ended_ = true;
      break;
    }
    if (c == ',') break;
    f.push_back(static_cast<char>(c));
  }
  return f;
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

void Transfer::put(std::int16_t value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter == 'I') {
      write_integer(record_, value, e.width);
    } else if (e.letter == 'A') {
      write_chars(record_, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), e.width);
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
      write_fixed(record_, value, e.width, e.digits);
    } else if (e.letter == 'E') {
      write_exponent(record_, value, e.width, e.digits);
    } else if (e.letter == 'A') {
      write_chars(record_, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), e.width);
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
    write_chars(record_, value, e.width);
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::get(std::int16_t& value) {
  try {
    const DataEdit e = next_edit();
    if (e.letter == 'I') {
      const BlankMode mode = line_ended_ ? BlankMode::Null : BlankMode::Zero;
      const int code = read_integer(take_field(e.width), mode, value);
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
      const int code = read_real(take_field(e.width), e.digits, mode, value);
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
    const LayoutScanner::Stop stop = scanner_.finish();
    if (!input_) unit_.write_record(record_, stop == LayoutScanner::Stop::Hold);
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
  unit_.write_record(record_, false);
  record_.clear();
}

}  // namespace nimbo
