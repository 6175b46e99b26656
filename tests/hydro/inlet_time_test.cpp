#include "hydro/inlet_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::bits_of;
using testing::kEjectLine;
using testing::ReportCapture;
using testing::run_end;

// TI = (GL ** 0.77 x 0.0078) / GS ** 0.385, expected bits derived apart
// (exact rationals, 64-bit significand per step, single precision stored).
TEST(InletTime, KirpichTimes) {
  struct Case {
    float GL, GS;
    std::uint32_t bits;
    float about;
  } const cases[] = {
      {100.0f, 0.01f, 0x3fcbd8db, 1.59f},  // about 1.59 minutes
      {350.0f, 0.025f, 0x403bee82, 2.94f},
      {100.0f, 1.0e-6f, 0x425ce109, 55.22f},  // the slope bound itself passes
      {0.0f, 0.01f, 0x00000000, 0.0f},        // zero length: zero to a positive power
  };
  for (const Case& c : cases) {
    ReportCapture report;
    const float TI = report.value_or_stop(INLET_TIME(c.GL, c.GS, report.powers));
    EXPECT_EQ(bits_of(TI), c.bits) << c.GL << " " << c.GS;
    EXPECT_NEAR(TI, c.about, 0.005f);
    EXPECT_EQ(report.bytes(), "");
  }
}

// A slope of magnitude below 1e-6 ends the run; the line shows the length.
TEST(InletTime, FlatOverlandSlopeStopsWithTheLengthShown) {
  struct Case {
    float GL, GS;
    const char* line;
  } const cases[] = {
      {100.0f, 0.0f, " PROGRAM STOP: ZERO DIVIDE BY GL: .100E+03"},
      {250.0f, std::nextafter(1.0e-6f, 0.0f), " PROGRAM STOP: ZERO DIVIDE BY GL: .250E+03"},
      {0.0078f, -1.0e-7f, " PROGRAM STOP: ZERO DIVIDE BY GL: .780E-02"},
  };
  for (const Case& c : cases) {
    ReportCapture report;
    const auto end = run_end([&] { report.value_or_stop(INLET_TIME(c.GL, c.GS, report.powers)); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, RunEnd::Kind::ZeroDivide);
    EXPECT_EQ(end->status, kExitStopped);
    EXPECT_EQ(report.lines(), (std::vector<std::string>{c.line, kEjectLine}));
  }
}

TEST(InletTime, NegativeLengthOrSlopeIsTheNegativeBaseError) {
  struct Case {
    float GL, GS;
  } const cases[] = {{100.0f, -0.02f}, {-100.0f, 0.02f}};
  for (const Case& c : cases) {
    ReportCapture report;
    const auto end = run_end([&] { report.value_or_stop(INLET_TIME(c.GL, c.GS, report.powers)); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(end->status, kExitError);
    EXPECT_EQ(end->code, kNegativeBasePower);
    EXPECT_EQ(report.bytes(), "");  // no line of its own, no page eject
  }
}

}  // namespace
}  // namespace nimbo
