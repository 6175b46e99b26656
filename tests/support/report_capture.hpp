// A unit record whose output unit is a report file held in memory, the
// memo of its powers, and the end of a run caught as a value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/stop_run.hpp"
#include "control/units.hpp"
#include "format/errors.hpp"
#include "format/outcome.hpp"
#include "format/unit.hpp"
#include "hydro/power.hpp"
#include "support/float_bits.hpp"
#include "support/memory_platform.hpp"

namespace nimbo::testing {

inline constexpr char kReportName[] = "REPORT.OUT";

struct ReportCapture {
  ScriptedConsole console;
  MemoryFileSystem fs;
  UnitRecord units{console};
  PowerMemo powers;

  ReportCapture() {
    std::unique_ptr<OutputFile> file;
    EXPECT_EQ(fs.create_output(kReportName, file), 0);
    units.report = std::make_unique<DiskOutputUnit>(kReportName, std::move(file));
    units.output_unit = UnitRecord::kReport;
  }

  Unit& out() { return units.out(); }

  // An operation's value; for a fault, its message written and the run
  // ended, as the run driver does.
  template <class T, class F>
  T value_or_stop(const Outcome<T, F>& outcome) {
    if (!outcome) stop_with(units, outcome.fault());
    return *outcome;
  }
  template <class F>
  void stop_on(const std::optional<F>& fault) {
    if (fault) stop_with(units, *fault);
  }

  // The bytes of the report file; closes the unit first if it is still open.
  std::string bytes() {
    units.close_output();
    return fs.files[kReportName];
  }

  // The report's lines without their CR LF. Fails the test when the file
  // holds bytes after its last line end.
  std::vector<std::string> lines() {
    const std::string text = bytes();
    std::vector<std::string> result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
      result.push_back(text.substr(from, at - from));
    }
    EXPECT_EQ(from, text.size()) << "report does not end with CR LF";
    return result;
  }
};

// Runs `body`, which must end the run; the RunEnd it throws, or nothing.
inline std::optional<RunEnd> run_end(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunEnd& end) {
    return end;
  }
  return std::nullopt;
}

// The page-eject record as a line of the report file.
inline const std::string kEjectLine = "\f";

// That `end` is a stop of the program's own (status 1).
inline void expect_stopped(const std::optional<RunEnd>& end) {
  ASSERT_TRUE(end.has_value()) << "the run went on";
  EXPECT_TRUE(end->stopped());
  EXPECT_EQ(end->status, kExitStopped);
}

}  // namespace nimbo::testing
