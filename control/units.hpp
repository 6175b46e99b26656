// The run's pair of units: input unit 17 and the output unit, with the units
// they are connected to.
#pragma once

#include <cstdint>
#include <memory>

#include "format/platform.hpp"
#include "format/unit.hpp"

namespace nimbo {

// The unit record of the run: input unit 17 and the output unit (0: the
// console, 6: the report file), with the units they are connected to.
struct UnitRecord {
  static constexpr std::int16_t kInput = 17;
  static constexpr std::int16_t kConsole = 0;
  static constexpr std::int16_t kReport = 6;

  explicit UnitRecord(Console& console) : console(console) {}

  std::int16_t input_unit = kInput;
  std::int16_t output_unit = kConsole;
  ConsoleUnit console;
  std::unique_ptr<Unit> input;   // unit 17 when connected
  std::unique_ptr<Unit> report;  // unit 6 when connected
  // Off: the units' transfers take the general ways only, given to each
  // unit as it is connected (see Run::use_general_paths).
  bool quick_ways = true;

  Unit& in() { return *input; }
  Unit& out() { return output_unit == kReport && report ? *report : console; }

  // Close, keeping the file. A failed final write is a run-time error report.
  void close_input();
  void close_output();
  // Closing at the end of an error report: failures are not reported again.
  void close_quietly();
};

}  // namespace nimbo
