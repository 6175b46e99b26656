// One read or write of one record sequence through a layout template:
// begin (the constructor), one call per value in list order, then end().
//
//   write(units.out(), "(' NODES:',I5)", NNODES);
//   read(units.in(), " (4F10.0)", ErrorExit::Armed, AREA(I), COEF(I), GL, GS);
//
// A failure (a field that does not convert, the end of the file, a failed
// write) throws TransferError when the transfer's error exit is armed, and
// otherwise ends the run with a run-time error report.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/errors.hpp"
#include "format/field_kernels.hpp"
#include "format/fields.hpp"
#include "format/scanner.hpp"
#include "format/unit.hpp"

namespace nimbo {

enum class Direction { Write, Read };
enum class ErrorExit { None, Armed };

// The output record being built, held by its transfer: records up to
// kInline characters (every record of the program) cost no allocation, and
// a longer one moves to the heap once. kSlack characters past the end stay
// free for the field writers' whole-word stores.
class RecordBuffer {
 public:
  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  // Room for n more characters, counted into the record; returns where.
  [[gnu::always_inline]] char* extend(std::size_t n) {
    if (size_ + n + kSlack > capacity_) grow(size_ + n + kSlack);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  void append(std::string_view text);
  void append(std::size_t n, char c);
  // n characters from where 16 bytes can be read (a plan's text): up to 16
  // in one copy, into the slack the buffer keeps.
  [[gnu::always_inline]] void append_short(const char* from, std::size_t n) {
    char* at = extend(n);
    if (n <= kSlack) {
      std::memcpy(at, from, kSlack);
    } else {
      std::memcpy(at, from, n);
    }
  }
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_, size_}; }

 private:
  static constexpr std::size_t kSlack = 16;  // kFieldSlack of format/fields.hpp
  static constexpr std::size_t kInline = 512;
  void grow(std::size_t need);
  char inline_[kInline];  // not cleared: every character counted is written first
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t capacity_ = kInline;
  std::size_t size_ = 0;
};

class Transfer final : private LayoutSink {
 public:
  Transfer(Unit& unit, Direction direction, std::string_view layout,
           ErrorExit exit = ErrorExit::None);
  // A read of the line the unit has just entered, from its first column (a
  // fixed read that declined it, format/fixed_transfer.hpp): the line is not
  // entered again.
  enum LineEntered { kLineEntered };
  Transfer(Unit& unit, Direction direction, std::string_view layout, ErrorExit exit, LineEntered);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // A value whose field the plan knows is written or read right here; any
  // other goes the walked way, which leaves the plan where it must.
  [[gnu::always_inline]] void put(std::int16_t value) {
    if (const PlanStep* step = planned('I', 'I')) {
      const int w = step->edit.width;
      char* out = record_.extend(static_cast<std::size_t>(w));
      if (w <= 16) {
        format_integer_quick(out, value, w);
      } else {
        format_integer(out, value, w);
      }
      return;
    }
    put_walked(value);
  }
  void put(int value) { put(static_cast<std::int16_t>(value)); }
  [[gnu::always_inline]] void put(float value) {
    if (const PlanStep* step = planned('F', 'F')) {
      const int w = step->edit.width, d = step->edit.digits;
      char* out = record_.extend(static_cast<std::size_t>(w));
      if (!format_fixed_scaled(out, value, w, d)) format_fixed(out, value, w, d);
      return;
    }
    put_walked(value);
  }
  void put(std::string_view value);
  void put(const char* value) { put(std::string_view(value)); }

  // A plain field (digits and blanks, a point in a real) is read from the
  // line in place; any other (a comma in it, a tab, a sign, the end-of-file
  // mark...) goes to the scanner from its first column on.
  [[gnu::always_inline]] void get(std::int16_t& value) {
    if (!get_in_place('I', 'I', value)) get_walked(value);
  }
  [[gnu::always_inline]] void get(float& value) {
    if (!get_in_place('F', 'E', value)) get_walked(value);
  }
  void get(std::span<char> value);

  void end();

 private:
  // The plan's next step when its descriptor is one of the two letters (and,
  // on input, the line is whole in the unit's buffer, which a plan on input
  // implies): its text is in the record and its skip counted.
  [[gnu::always_inline]] const PlanStep* planned(char letter, char other) {
    if (taken_ >= planned_steps_) return nullptr;  // none left, or no plan
    const PlanStep& step = plan_->steps[taken_];
    if (step.edit.letter != letter && step.edit.letter != other) return nullptr;
    return &take_step();
  }
  // The plan's next step taken, whatever its descriptor.
  [[gnu::always_inline]] const PlanStep& take_step() {
    const PlanStep& step = plan_->steps[taken_++];
    if (step.text_size != 0)
      record_.append_short(plan_->text.data() + step.text_at, step.text_size);
    column_ += static_cast<std::size_t>(step.skip);
    return step;
  }
  // On input: the plan's next step, not yet taken, when its descriptor is
  // one of the two letters (a plan on input implies the line in the buffer).
  const PlanStep* planned_input(char letter, char other) const {
    if (taken_ >= planned_steps_) return nullptr;  // none left, or no plan
    const PlanStep& step = plan_->steps[taken_];
    return step.edit.letter == letter || step.edit.letter == other ? &step : nullptr;
  }
  // The characters of the line from column `at` for a field of w: as many
  // of them as the line still holds (none past its end).
  std::string_view line_field(std::size_t at, int w) const {
    const std::size_t from = at < line_size_ ? at : line_size_;
    return {line_ + from, std::min(static_cast<std::size_t>(w), line_size_ - from)};
  }
  // Whether the characters skipped from the column reached up to `at` hold
  // the end-of-file mark, which ends the line and the file where a skip
  // meets it: the scanner takes those.
  bool skips_end_of_file_mark(std::size_t at) const {
    const std::size_t from = std::min(column_, line_size_), to = std::min(at, line_size_);
    return from < to && std::memchr(line_ + from, 26, to - from) != nullptr;
  }
  void took(std::size_t at, int w) {
    ++taken_;
    column_ = at + static_cast<std::size_t>(w);
  }
  // The value of the plan's next field when it is one of the two letters
  // and the plain reading takes its characters (an empty field, past the line's end,
  // is 0); false, and the scanner from here on when `plain` declines, for
  // any other.
  [[gnu::always_inline]] static bool plain(std::string_view field, int, std::int16_t& value,
                                           int& code) {
    return read_plain_integer(field.data(), field.size(), value, code);
  }
  [[gnu::always_inline]] static bool plain(std::string_view field, int d, float& value, int& code) {
    return read_plain_real(field.data(), field.size(), d, value, code);
  }
  template <class V>
  [[gnu::always_inline]] bool get_in_place(char letter, char other, V& value) {
    const PlanStep* step = planned_input(letter, other);
    if (step == nullptr) return false;
    const std::size_t at = column_ + static_cast<std::size_t>(step->skip);
    if (step->skip != 0 && skips_end_of_file_mark(at)) {
      to_scanner();
      return false;
    }
    const std::string_view field = line_field(at, step->edit.width);
    int code = 0;
    if (field.empty()) {
      value = V{0};
    } else if (!plain(field, step->edit.digits, value, code)) {
      to_scanner();
      return false;
    }
    took(at, step->edit.width);
    if (code != 0) fail(code, ErrorClass::DataFormat);
    return true;
  }
  void put_walked(std::int16_t value);
  void put_walked(float value);
  void get_walked(std::int16_t& value);
  void get_walked(float& value);

  void text(std::string_view chars) override;
  void skip(int n) override;
  void record_end() override;

  // The walk: the template's plan while it lasts, then the scanner.
  DataEdit take_edit();
  void to_scanner();
  void reading_to_column();
  DataEdit next_edit();
  void put_chars(std::string_view value, int w);
  std::string_view take_field(int w);
  std::string_view take_chars(int w);
  void enter_line();
  [[noreturn]] void fail(int code, ErrorClass cls);
  [[noreturn]] void fail(const TransferError& e) { fail(e.code, e.cls); }

  // Fields up to kFieldChunk wide, every field of the system, are taken in
  // one call to the unit.
  static constexpr int kFieldChunk = 128;

  void begin(bool enter);

  Unit& unit_;
  bool input_;
  bool armed_;
  bool line_ended_ = false;
  // The template's items: from the unit's cache, or read here when the
  // cache does not keep it (and then without a plan).
  std::optional<CompiledLayout> local_;
  const CompiledLayout* layout_;
  // The plan while the transfer follows it (null once it has left it, or
  // when there is none), and the values handed over so far.
  const FieldPlan* plan_ = nullptr;
  std::size_t planned_steps_ = 0;  // the plan's steps; 0 without a plan
  std::size_t taken_ = 0;
  // Input by the plan: the current line, whole in the unit's buffer, and the
  // column the plan's fields have come to (past the line's end, too).
  const char* line_ = nullptr;
  std::size_t line_size_ = 0, column_ = 0;
  // The scanner, from the start or from where the plan ends; the values the
  // plan handed over are walked again with the sink silent.
  std::optional<CompiledScanner> scanner_;
  bool silent_ = false;
  RecordBuffer record_;  // the output record being built
  std::string field_;    // a character field, or a numeric one wider than kFieldChunk
  char chunk_[kFieldChunk + kFieldReadable];
};

template <class... V>
void write(Unit& unit, std::string_view layout, const V&... values) {
  Transfer t(unit, Direction::Write, layout);
  (t.put(values), ...);
  t.end();
}

template <class... V>
void read(Unit& unit, std::string_view layout, ErrorExit exit, V&... values) {
  Transfer t(unit, Direction::Read, layout, exit);
  (t.get(values), ...);
  t.end();
}

}  // namespace nimbo
