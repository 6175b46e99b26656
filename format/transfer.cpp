#include "format/transfer.hpp"

#include <algorithm>
#include <cstring>

#include "format/fields.hpp"
#include "format/fields_paths.hpp"

namespace nimbo {

static_assert(kFieldSlack == 16, "RecordBuffer keeps kFieldSlack free");

namespace {

// The template's items from the unit's cache, or else read into `local`.
const CompiledLayout* items_of(Unit& unit, std::string_view layout, bool input,
                               std::optional<CompiledLayout>& local) {
  if (const CompiledLayout* kept = unit.layouts().find(layout, input)) return kept;
  return &local.emplace(compile_layout(layout, input));
}

}  // namespace

// ---------------------------------------------------------------- record buffer

void RecordBuffer::grow(std::size_t need) {
  const std::size_t capacity = std::max(need, capacity_ * 2);
  auto bigger = std::make_unique<char[]>(capacity);
  std::memcpy(bigger.get(), data_, size_);
  heap_ = std::move(bigger);
  data_ = heap_.get();
  capacity_ = capacity;
}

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
      layout_(items_of(unit, layout, input_, local_)) {
  begin(true);
}

Transfer::Transfer(Unit& unit, Direction direction, std::string_view layout, ErrorExit exit,
                   LineEntered)
    : unit_(unit),
      input_(direction == Direction::Read),
      armed_(exit == ErrorExit::Armed),
      layout_(items_of(unit, layout, input_, local_)) {
  begin(false);
}

void Transfer::begin(bool enter) {
  if (input_ ? !unit_.readable() : !unit_.writable()) fail(kNotFormatted, ErrorClass::Operation);
  try {
    if (layout_->plan.empty()) {
      scanner_.emplace(layout_, static_cast<LayoutSink&>(*this));
      scanner_->begin();
    } else {
      plan_ = &layout_->plan;
      planned_steps_ = plan_->steps.size();
    }
    if (input_) {
      if (enter) enter_line();
      if (plan_ != nullptr) {
        const std::string_view line = unit_.whole_line();
        if (line.data() == nullptr) {
          to_scanner();
        } else {
          line_ = line.data();
          line_size_ = line.size();
        }
      }
    }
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

// The plan's next step, or the scanner's next data descriptor once the
// plan has run out.
DataEdit Transfer::take_edit() {
  if (plan_ != nullptr) {
    if (taken_ < planned_steps_) return take_step().edit;
    to_scanner();
  }
  return next_edit();
}

// Leaves the plan: the scanner walks the values handed over so far with the
// sink silent (their text is in the record already, and a plan step never
// ends a record), and the unit is brought to where the plan's fields have
// taken the reading, the line's end too when they went past it.
void Transfer::to_scanner() {
  scanner_.emplace(layout_, static_cast<LayoutSink&>(*this));
  scanner_->begin();
  silent_ = true;
  for (std::size_t k = 0; k < taken_; ++k) next_edit();
  silent_ = false;
  if (line_ != nullptr) {
    reading_to_column();
    line_ = nullptr;
  }
  plan_ = nullptr;
  planned_steps_ = 0;
}

// The unit's reading brought to the column the plan's fields have reached,
// past the line's end when they went past it (which ends the line for the
// scanner too).
void Transfer::reading_to_column() {
  line_ended_ = column_ > line_size_;
  unit_.advance_in_line(std::min(column_, line_size_), line_ended_);
}

DataEdit Transfer::next_edit() {
  DataEdit edit;
  for (;;) {
    switch (scanner_->next(edit)) {
      case ScanStop::Data:
        return edit;
      case ScanStop::Hold:
        continue;  // a line hold only counts at the end
      case ScanStop::End:
        throw TransferError{kUnknownItem, ErrorClass::DataFormat};
    }
  }
}

// The characters of one numeric field: at most w, ending before a comma
// (which is consumed) or at the end of the line (the rest are fill blanks),
// mostly as a view of the unit's own buffer.
std::string_view Transfer::take_field(int w) {
  if (line_ended_) return {chunk_, 0};
  if (w <= kFieldChunk) return unit_.field(w, true, line_ended_, chunk_);
  std::string& f = field_;
  f.clear();
  for (int left = w; left > 0 && !line_ended_;) {
    const int k = std::min(left, kFieldChunk);
    const int n = unit_.take(chunk_, k, true, line_ended_);
    f.append(chunk_, static_cast<std::size_t>(n));
    left -= n;
    if (n < k) break;  // a comma or the line end
  }
  // Room to read past the end, as the field readers may.
  f.append(kFieldReadable, ' ');
  return {f.data(), f.size() - kFieldReadable};
}

// The characters of a character field: exactly w, fill blanks past the end.
std::string_view Transfer::take_chars(int w) {
  std::string& f = field_;
  f.clear();
  for (int i = 0; i < w; ++i) {
    const int c = line_ended_ ? kLineEnd : unit_.get();
    if (c == kLineEnd) line_ended_ = true;
    f.push_back(c == kLineEnd ? ' ' : static_cast<char>(c));
  }
  return f;
}

// Aw of n characters: w > n right-justifies, w < n keeps the first w; A
// alone writes the n characters.
void Transfer::put_chars(std::string_view value, int w) {
  if (w < 0) return record_.append(value);
  const std::size_t width = static_cast<std::size_t>(w);
  if (width > value.size()) record_.append(width - value.size(), ' ');
  record_.append(value.substr(0, std::min(width, value.size())));
}

void Transfer::put_walked(std::int16_t value) {
  try {
    const DataEdit e = take_edit();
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

void Transfer::put_walked(float value) {
  try {
    const DataEdit e = take_edit();
    if (e.letter == 'F') {
      char* out = record_.extend(static_cast<std::size_t>(e.width));
      if (unit_.quick_ways()) {
        format_fixed(out, value, e.width, e.digits);
      } else {
        format_fixed_by_digits(out, value, e.width, e.digits);
      }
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
    const DataEdit e = take_edit();
    if (e.letter != 'A') fail(kCharWriteEdit, ErrorClass::DataFormat);
    put_chars(value, e.width);
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::get_walked(std::int16_t& value) {
  try {
    const DataEdit e = take_edit();
    if (e.letter == 'I') {
      const BlankMode mode = field_blank_mode(line_ended_);
      const std::string_view field = take_field(e.width);
      const int code = unit_.quick_ways()
                           ? read_integer_field(field.data(), field.size(), mode, value)
                           : read_integer_by_text(field, mode, value);
      if (code != 0) fail(code, ErrorClass::DataFormat);
    } else if (e.letter == 'A') {
      char bytes[sizeof value];
      read_chars(take_chars(e.width < 0 ? int{sizeof value} : e.width), e.width, bytes);
      std::memcpy(&value, bytes, sizeof value);
    } else {
      fail(kIntegerReadEdit, ErrorClass::DataFormat);
    }
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::get_walked(float& value) {
  try {
    const DataEdit e = take_edit();
    if (e.letter == 'F' || e.letter == 'E') {
      const BlankMode mode = field_blank_mode(line_ended_);
      const std::string_view field = take_field(e.width);
      const int code = unit_.quick_ways()
                           ? read_real_field(field.data(), field.size(), e.digits, mode, value)
                           : read_real_by_text(field, e.digits, mode, value);
      if (code != 0) fail(code, ErrorClass::DataFormat);
    } else if (e.letter == 'A') {
      char bytes[sizeof value];
      read_chars(take_chars(e.width < 0 ? int{sizeof value} : e.width), e.width, bytes);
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
    const DataEdit e = take_edit();
    if (e.letter != 'A') fail(kCharReadEdit, ErrorClass::DataFormat);
    const int w = e.width < 0 ? static_cast<int>(value.size()) : e.width;
    read_chars(take_chars(w), e.width, value);
  } catch (const TransferError& e) {
    fail(e);
  }
}

void Transfer::end() {
  try {
    if (plan_ != nullptr && plan_->ends[taken_].plain) {
      const PlanEnd& planned = plan_->ends[taken_];
      if (input_) {
        // The next read skips the rest of the line from there, as after
        // the scanner's walk.
        reading_to_column();
      } else {
        record_.append_short(plan_->text.data() + planned.text_at, planned.text_size);
        unit_.write_record(record_.view(), planned.hold);
      }
    } else {
      if (plan_ != nullptr) to_scanner();
      const ScanStop stop = scanner_->finish();
      if (!input_) unit_.write_record(record_.view(), stop == ScanStop::Hold);
    }
  } catch (const TransferError& e) {
    fail(e);
  }
  record_.clear();
}

// ---------------------------------------------------------------- sink

void Transfer::text(std::string_view chars) {
  if (!silent_) record_.append(chars);
}

void Transfer::skip(int n) {
  if (silent_) return;
  if (!input_) {
    record_.append(static_cast<std::size_t>(n), ' ');
    return;
  }
  for (int i = 0; i < n && !line_ended_; ++i) {
    if (unit_.get() == kLineEnd) line_ended_ = true;
  }
}

void Transfer::record_end() {
  if (silent_) return;
  if (input_) {
    enter_line();
    return;
  }
  unit_.write_record(record_.view(), false);
  record_.clear();
}

}  // namespace nimbo
