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

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/errors.hpp"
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
  char* extend(std::size_t n) {
    if (size_ + n + kSlack > capacity_) grow(size_ + n + kSlack);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  void append(std::string_view text);
  void append(std::size_t n, char c);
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
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void put(std::int16_t value);
  void put(int value) { put(static_cast<std::int16_t>(value)); }
  void put(float value);
  void put(std::string_view value);
  void put(const char* value) { put(std::string_view(value)); }

  void get(std::int16_t& value);
  void get(float& value);
  void get(std::span<char> value);

  void end();

 private:
  void text(std::string_view chars) override;
  void skip(int n) override;
  void record_end() override;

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

  Unit& unit_;
  bool input_;
  bool armed_;
  bool line_ended_ = false;
  // The template's items: from the unit's cache, or read here when the
  // cache does not keep it.
  std::optional<CompiledLayout> local_;
  CompiledScanner scanner_;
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
