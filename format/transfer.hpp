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
#include <span>
#include <string>
#include <string_view>

#include "format/errors.hpp"
#include "format/unit.hpp"

namespace nimbo {

enum class Direction { Write, Read };
enum class ErrorExit { None, Armed };

// One data edit descriptor handed out by the scanner.
struct DataEdit {
  char letter = 0;  // 'I', 'F', 'E' or 'A'
  int width = -1;   // -1: A without a width
  int digits = 0;   // d of Fw.d and Ew.d
};

// Receives what the scanner meets between data descriptors.
class LayoutSink {
 public:
  virtual void text(std::string_view chars) = 0;  // apostrophe or counted text
  virtual void skip(int n) = 0;                   // nX
  virtual void record_end() = 0;                  // "/" or a reversion
 protected:
  ~LayoutSink() = default;
};

// Walks a layout template, handing out data descriptors and passing text,
// blanks and record ends to the sink. Nothing is compiled or stored: the
// template is read afresh, character by character, for every transfer.
class LayoutScanner {
 public:
  enum class Stop { Data, Hold, End };

  LayoutScanner(std::string_view layout, bool input, LayoutSink& sink)
      : layout_(layout), input_(input), sink_(sink) {}

  // Enters the outer parentheses. Throws TransferError (1232) when the
  // template does not begin with "(".
  void begin();

  // The next data descriptor for a value. Throws TransferError (12xx) for a
  // malformed template.
  Stop next(DataEdit& edit);
  // The scan at the end of a transfer: writes the text that stands before
  // the next data descriptor; stops there, at a line hold, or at the end.
  Stop finish();

 private:
  struct Level {
    int remaining;       // repetitions still to run, this one included
    int written;         // the repeat count as written
    std::size_t start;   // position just after its "("
    long data_at_open;   // data descriptors met when it was entered
  };
  static constexpr int kMaxLevels = 8;

  Stop scan(DataEdit& edit);
  [[noreturn]] void fail(int code) const;
  void skip_blanks();
  long number();  // digits with blanks between them; -1 when none

  std::string_view layout_;
  std::size_t pos_ = 0;
  bool input_;
  LayoutSink& sink_;
  std::array<Level, kMaxLevels> levels_{};
  int depth_ = 0;               // open levels; 1 = the outer parentheses
  DataEdit current_{};
  long current_left_ = 0;       // further values the current descriptor serves
  long data_seen_ = 0;          // data descriptors met in this transfer
  bool data_mark_ = false;      // a data descriptor met before the end began
  bool ending_ = false;
  std::size_t revert_pos_ = 0;  // reversion point
  int revert_count_ = 1;
  int revert_depth_ = 1;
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
  std::string_view take_field(int w);
  void enter_line();
  [[noreturn]] void fail(int code, ErrorClass cls);
  [[noreturn]] void fail(const TransferError& e) { fail(e.code, e.cls); }

  Unit& unit_;
  bool input_;
  bool armed_;
  std::string& record_;  // the output record being built
  bool line_ended_ = false;
  LayoutScanner scanner_;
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
