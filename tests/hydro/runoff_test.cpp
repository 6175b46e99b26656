#include "hydro/runoff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "format/fields.hpp"
#include "hydro/network_fixture.hpp"
#include "support/field_writers.hpp"
#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::bits_of;
using testing::from_bits;
using testing::kEjectLine;
using testing::Network;
using testing::ReportCapture;
using testing::run_end;
using testing::write_fixed;

RunCard formula_card(float C3 = 10.0f, float C1 = 100.0f) {
  RunCard card;
  card.NSUB = 1;
  card.RETPER = 10.0f;
  card.C1 = C1;
  card.C2 = 0.2f;
  card.C3 = C3;
  return card;
}

// The curve branch with a constant intensity: QPEAK = rint x SUMCA, for
// durations up to `last` minutes.
RunCard curve_card(float C3) {
  RunCard card;
  card.NSUB = 1;
  card.C1 = 0.0f;
  card.C2 = 0.0f;
  card.C3 = C3;
  return card;
}
Curve flat_curve(float rint, float last = 1.0e9f) {
  Curve curve;
  curve.NPTS = 2;
  curve.DUR(1) = 0.0f;
  curve.DUR(2) = last;
  curve.RINT(1) = rint;
  curve.RINT(2) = rint;
  return curve;
}

// As the report shows it: F8.2 without its leading blanks.
std::string two_decimals(float value) {
  std::string field;
  write_fixed(field, value, 8, 2);
  return field.substr(field.find_first_not_of(' '));
}

// RETPER 10, C1 100, C2 0.2, C3 10; pipes 1->3 and 2->3 on level 1, 3->0 on level 2.
Network worked_example() {
  return Network({{1, 3, 2.0f, 0.5f, 10.0f, 300.0f, 12.0f},
                  {2, 3, 1.0f, 0.6f, 11.0f, 250.0f, 12.0f},
                  {3, 0, 1.5f, 0.4f, 5.0f, 400.0f, 18.0f}});
}

TEST(AccumulateRunoff, WorkedExampleAsTheReportShowsIt) {
  Network net = worked_example();
  ASSERT_EQ(net.sweep.count, 2);
  ReportCapture report;
  const Curve no_curve;
  PipeTable& p = net.pipes;

  // Stop after the first visit to see TC(3) raised from 5.00 to 10.50:
  // a copy of the sweep holding only that visit (the outfall visit that
  // follows it does not touch TC).
  {
    Network first = worked_example();
    first.sweep.count = 1;
    report.stop_on(ACCUMULATE_RUNOFF(formula_card(), no_curve, first.pipes, first.levels,
                                     first.sweep, report.powers));
    EXPECT_EQ(two_decimals(first.pipes.QPEAK(1)), "7.92");
    EXPECT_EQ(two_decimals(first.pipes.TF(1)), ".50");
    EXPECT_EQ(two_decimals(first.pipes.TC(3)), "10.50");
  }

  report.stop_on(
      ACCUMULATE_RUNOFF(formula_card(), no_curve, p, net.levels, net.sweep, report.powers));
  EXPECT_EQ(two_decimals(p.QPEAK(1)), "7.92");
  EXPECT_EQ(two_decimals(p.TF(1)), ".50");
  EXPECT_EQ(two_decimals(p.QPEAK(2)), "4.53");
  EXPECT_EQ(two_decimals(p.TF(2)), ".72");
  EXPECT_EQ(two_decimals(p.TC(3)), "11.72");
  EXPECT_EQ(two_decimals(p.CA(3)), "2.20");
  EXPECT_EQ(two_decimals(p.QPEAK(3)), "16.05");
  EXPECT_EQ(two_decimals(p.TF(3)), ".00");
  EXPECT_EQ(report.bytes(), "");
}

// The same, bit for bit. Expected values derived apart with exact rationals
// rounded to a 64-bit significand per operation and to single precision
// where stored, pi/4 = 0.78539819 (0x3f490fdb).
TEST(AccumulateRunoff, WorkedExampleExactValues) {
  Network net = worked_example();
  ReportCapture report;
  const Curve no_curve;
  PipeTable& p = net.pipes;
  report.stop_on(
      ACCUMULATE_RUNOFF(formula_card(), no_curve, p, net.levels, net.sweep, report.powers));
  struct Value {
    const char* what;
    float got;
    std::uint32_t bits;
  } const values[] = {
      {"QPEAK(1)", p.QPEAK(1), 0x40fd953a}, {"TF(1)", p.TF(1), 0x3efdb917},
      {"TC(1)", p.TC(1), 0x41200000},       {"CA(1)", p.CA(1), 0x3f800000},
      {"QPEAK(2)", p.QPEAK(2), 0x4090e78f}, {"TF(2)", p.TF(2), 0x3f3901a0},
      {"TC(2)", p.TC(2), 0x41300000},       {"CA(2)", p.CA(2), 0x3f19999a},
      {"TC(3)", p.TC(3), 0x413b901a},       {"CA(3)", p.CA(3), 0x400ccccd},
      {"QPEAK(3)", p.QPEAK(3), 0x418068fe}, {"TF(3)", p.TF(3), 0x00000000},
  };
  for (const Value& v : values) EXPECT_EQ(bits_of(v.got), v.bits) << v.what << " = " << v.got;
}

TEST(AccumulateRunoff, SinglePipeHasOnlyTheOutfallVisit) {
  Network net({{1, 0, 2.0f, 0.5f, 10.0f}});
  ASSERT_EQ(net.sweep.count, 0);
  ReportCapture report;
  report.stop_on(
      ACCUMULATE_RUNOFF(formula_card(), Curve{}, net.pipes, net.levels, net.sweep, report.powers));
  // PEAK_FLOW(TI, AREA x COEF) = 10 ** 0.2 x 1.0 x 100 / 20
  EXPECT_EQ(bits_of(net.pipes.QPEAK(1)), 0x40fd953au);
  EXPECT_EQ(net.pipes.TC(1), 10.0f);
  EXPECT_EQ(net.pipes.TF(1), 0.0f);
  EXPECT_EQ(net.pipes.CA(1), 1.0f);
}

TEST(AccumulateRunoff, NoPipesNoWork) {
  Network net({});
  net.pipes.CA(1) = 7.0f;
  net.pipes.TC(1) = 8.0f;
  net.pipes.QPEAK(1) = 9.0f;
  ReportCapture report;
  // C3 = 0 with TC 0 would stop the run at any visit.
  report.stop_on(ACCUMULATE_RUNOFF(curve_card(0.0f), flat_curve(1.0f), net.pipes, net.levels,
                                   net.sweep, report.powers));
  EXPECT_EQ(net.pipes.CA(1), 7.0f);
  EXPECT_EQ(net.pipes.TC(1), 8.0f);
  EXPECT_EQ(net.pipes.QPEAK(1), 9.0f);
  EXPECT_EQ(report.bytes(), "");
}

TEST(AccumulateRunoff, EarlyArrivalLeavesTheInletTime) {
  // A short pipe whose arrival (1 + TF) is well before TI = 30 below it.
  Network net({{1, 2, 1.0f, 1.0f, 1.0f, 10.0f, 12.0f}, {2, 0, 1.0f, 1.0f, 30.0f}});
  ReportCapture report;
  report.stop_on(
      ACCUMULATE_RUNOFF(formula_card(), Curve{}, net.pipes, net.levels, net.sweep, report.powers));
  EXPECT_LT(net.pipes.TC(1) + net.pipes.TF(1), 30.0f);
  EXPECT_EQ(net.pipes.TC(2), 30.0f);
  EXPECT_EQ(net.pipes.CA(2), 2.0f);
}

TEST(AccumulateRunoff, NegativePeakFlowGivesNegativeFlowTime) {
  // A negative coefficient gives a negative SUMCA and peak flow; it passes
  // the zero check and the arrival comes before TC of the pipe itself.
  Network net({{1, 2, 1.0f, -0.5f, 20.0f}, {2, 0, 1.0f, 0.5f, 15.0f}});
  ReportCapture report;
  report.stop_on(
      ACCUMULATE_RUNOFF(formula_card(), Curve{}, net.pipes, net.levels, net.sweep, report.powers));
  EXPECT_LT(net.pipes.QPEAK(1), 0.0f);
  EXPECT_LT(net.pipes.TF(1), 0.0f);
  EXPECT_EQ(net.pipes.TC(2), 20.0f + net.pipes.TF(1));  // 20 + TF is above TI = 15
  EXPECT_EQ(net.pipes.CA(2), 0.0f);                     // 0.5 + (-0.5)
}

// CA(M) is rounded to single precision after every addition, in visit
// order: 1 + 2^-24 rounds back to 1, twice, where the exact sum 1 + 2^-23
// would be representable.
TEST(AccumulateRunoff, SumcaIsARunningSinglePrecisionSum) {
  const float tiny = std::ldexp(1.0f, -24);
  Network net({{1, 3, tiny, 1.0f, 10.0f}, {2, 3, tiny, 1.0f, 10.0f}, {3, 0, 1.0f, 1.0f, 5.0f}});
  ReportCapture report;
  report.stop_on(ACCUMULATE_RUNOFF(formula_card(10.0f, 1000.0f), Curve{}, net.pipes, net.levels,
                                   net.sweep, report.powers));
  EXPECT_EQ(bits_of(net.pipes.QPEAK(1)), 0x369e7d44u);  // 10 ** 0.2 x 2^-24 x 1000 / 20
  EXPECT_EQ(net.pipes.CA(3), 1.0f);
}

// Every outfall pipe gets its own visit, in input order.
TEST(AccumulateRunoff, EveryOutfallPipeGetsItsPeakFlow) {
  Network net({{1, 0, 1.0f, 1.0f, 10.0f},
               {2, 3, 1.0f, 0.6f, 11.0f, 250.0f, 12.0f},
               {3, 0, 1.5f, 0.4f, 5.0f, 400.0f, 18.0f}});
  ASSERT_EQ(net.levels.LEVCNT(net.levels.NLEV), 2);
  ReportCapture report;
  report.stop_on(
      ACCUMULATE_RUNOFF(formula_card(), Curve{}, net.pipes, net.levels, net.sweep, report.powers));
  EXPECT_EQ(bits_of(net.pipes.QPEAK(1)), 0x40fd953au);  // 10 ** 0.2 x 1.0 x 100 / 20
  EXPECT_EQ(bits_of(net.pipes.TC(3)), 0x413b901au);     // 11 + TF(2)
  EXPECT_EQ(bits_of(net.pipes.CA(3)), 0x3f99999au);     // 0.6 + 0.6
  EXPECT_EQ(bits_of(net.pipes.QPEAK(3)), 0x410c1572u);  // 10 ** 0.2 x 1.2 x 100 / 21.72
  EXPECT_EQ(net.pipes.TF(1), 0.0f);
  EXPECT_EQ(net.pipes.TF(3), 0.0f);
}

// One visit with plain values, as a caller without a pipe table makes it:
// the values of the step, and each fault with the values its message shows.
TEST(Visits, StepsAndFaultsAsValues) {
  PowerMemo powers;
  const Curve curve = flat_curve(2.0f, 100.0f);
  {
    // 2 in/h on 1.5 acres: 3 cfs; 300 ft of 12-inch pipe at 3 cfs.
    const auto step =
        upstream_visit(curve_card(10.0f), curve, 12.0f, 1.5f, 300.0f, 1.0f, 4, powers);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->QPEAK, 3.0f);
    EXPECT_NEAR(step->TF, 300.0f * 0.785398f / 3.0f / 60.0f, 1e-5f);
    EXPECT_EQ(step->arrival, 12.0f + step->TF);
  }
  {
    const auto step =
        upstream_visit(curve_card(-12.0f), curve, 12.0f, 1.5f, 300.0f, 1.0f, 4, powers);
    ASSERT_FALSE(step);
    const auto* f = std::get_if<ZeroTimeUpstream>(&step.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->TC, 12.0f);
    EXPECT_EQ(f->C3, -12.0f);
    EXPECT_EQ(f->P, 4);
  }
  {
    const auto step =
        upstream_visit(curve_card(10.0f), curve, 12.0f, 1.0e-7f, 300.0f, 1.0f, 4, powers);
    ASSERT_FALSE(step);
    const auto* f = std::get_if<ZeroPeakFlow>(&step.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->QPEAK, 2.0e-7f);
    EXPECT_EQ(f->P, 4);
  }
  {
    // The curve's own fault comes through the visit unchanged.
    const auto step =
        upstream_visit(curve_card(10.0f), curve, 120.0f, 1.5f, 300.0f, 1.0f, 4, powers);
    ASSERT_FALSE(step);
    const auto* f = std::get_if<DurationBeyondCurve>(&step.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->T, 120.0f);
    EXPECT_EQ(f->last, 100.0f);
  }
  {
    const auto peak = outfall_visit(curve_card(10.0f), curve, 12.0f, 1.5f, 7, powers);
    ASSERT_TRUE(peak);
    EXPECT_EQ(*peak, 3.0f);
    const auto zero = outfall_visit(curve_card(-12.0f), curve, 12.0f, 1.5f, 7, powers);
    ASSERT_FALSE(zero);
    const auto* f = std::get_if<ZeroTimeOutfall>(&zero.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->P, 7);
  }
}

struct StopCase {
  const char* what;
  std::vector<testing::PipeRow> pipes;
  RunCard card;
  float rint;  // of the flat curve (used when C1 = 0)
  const char* line;

  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }
};

class RunoffStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunoffStops, WritesItsLineAndEndsTheRun) {
  const StopCase& c = GetParam();
  Network net(c.pipes);
  ReportCapture report;
  const auto end = run_end([&] {
    report.stop_on(ACCUMULATE_RUNOFF(c.card, flat_curve(c.rint), net.pipes, net.levels, net.sweep,
                                     report.powers));
  });
  ASSERT_TRUE(end.has_value()) << c.what;
  EXPECT_EQ(end->kind, RunEnd::Kind::ZeroDivide);
  EXPECT_EQ(end->status, kExitStopped);
  EXPECT_EQ(report.lines(), (std::vector<std::string>{c.line, kEjectLine})) << c.what;
}

// Pipe 2 drains into the outfall pipe 1.
const std::vector<testing::PipeRow> kUpstreamZeroTc = {{5, 0, 1.0f, 1.0f, 10.0f},
                                                       {4, 5, 1.0f, 1.0f, 0.0f}};
const std::vector<testing::PipeRow> kTinyUpstreamFlow = {{5, 0, 1.0f, 1.0f, 10.0f},
                                                         {4, 5, 1.0e-6f, 1.0f, 10.0f}};

INSTANTIATE_TEST_SUITE_P(
    Checks, RunoffStops,
    ::testing::Values(
        // |TC + C3| equal to the single-precision 1e-7 stops, on either side.
        StopCase{"upstream TC + C3 = 1e-7", kUpstreamZeroTc, curve_card(1.0e-7f), 2.0f,
                 " PROGRAM STOP: ZERO DIVIDE TCC+C3,IX: .000E+00 .100E-06     2"},
        StopCase{"upstream TC + C3 = -1e-7", kUpstreamZeroTc, curve_card(-1.0e-7f), 2.0f,
                 " PROGRAM STOP: ZERO DIVIDE TCC+C3,IX: .000E+00-.100E-06     2"},
        // Checked in the formula branch too.
        StopCase{"upstream TC + C3 = 0, formula", kUpstreamZeroTc, formula_card(0.0f), 0.0f,
                 " PROGRAM STOP: ZERO DIVIDE TCC+C3,IX: .000E+00 .000E+00     2"},
        // |QPEAK| equal to the single-precision 1e-6 stops.
        StopCase{"QPEAK = 1e-6", kTinyUpstreamFlow, curve_card(10.0f), 1.0f,
                 " PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .100E-05     2"},
        StopCase{"QPEAK = -1e-6", kTinyUpstreamFlow, curve_card(10.0f), -1.0f,
                 " PROGRAM STOP: ZERO DIVIDE: QPEAK,IX:-.100E-05     2"},
        // With the curve and C3 = 0, a zero TC stops although the curve
        // divides by nothing.
        StopCase{"outfall TC + C3 = 0",
                 {{1, 0, 1.0f, 1.0f, 0.0f}},
                 curve_card(0.0f),
                 1.0f,
                 " PROGRAM STOP:ZERO DIVIDE,TC,C3,IX  .000E+00 .000E+00     1"},
        // Outfall visits in input order: the first outfall pipe is checked first.
        StopCase{"first outfall pipe",
                 {{1, 0, 1.0f, 1.0f, 10.0f}, {2, 3, 1.0f, 1.0f, 1.0f}, {3, 0, 1.0f, 1.0f, 10.0f}},
                 formula_card(-10.0f),
                 0.0f,
                 " PROGRAM STOP:ZERO DIVIDE,TC,C3,IX  .100E+02-.100E+02     1"}));

TEST(AccumulateRunoff, ZeroChecksPassJustOutsideTheirBounds) {
  {
    Network net(kUpstreamZeroTc);
    ReportCapture report;
    report.stop_on(ACCUMULATE_RUNOFF(curve_card(std::nextafter(1.0e-7f, 1.0f)), flat_curve(2.0f),
                                     net.pipes, net.levels, net.sweep, report.powers));
    EXPECT_EQ(net.pipes.QPEAK(2), 2.0f);
    EXPECT_EQ(report.bytes(), "");
  }
  {
    Network net(kTinyUpstreamFlow);
    net.pipes.AREA(2) = std::nextafter(1.0e-6f, 1.0f);
    ReportCapture report;
    report.stop_on(ACCUMULATE_RUNOFF(curve_card(10.0f), flat_curve(1.0f), net.pipes, net.levels,
                                     net.sweep, report.powers));
    EXPECT_EQ(net.pipes.QPEAK(2), std::nextafter(1.0e-6f, 1.0f));
    EXPECT_EQ(report.bytes(), "");
  }
}

TEST(AccumulateRunoff, OutfallPipesAreVisitedInInputOrder) {
  // The second outfall pipe fails its check; the first already has its flow.
  // (Pipe 2 flows with T + C3 < 0: a negative flow, an early arrival, TC(3) = 10.)
  Network net({{1, 0, 1.0f, 1.0f, 20.0f}, {2, 3, 1.0f, 1.0f, 1.0f}, {3, 0, 1.0f, 1.0f, 10.0f}});
  net.pipes.QPEAK(3) = -99.0f;
  ReportCapture report;
  const auto end = run_end([&] {
    report.stop_on(ACCUMULATE_RUNOFF(formula_card(-10.0f), Curve{}, net.pipes, net.levels,
                                     net.sweep, report.powers));
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitStopped);
  EXPECT_GT(net.pipes.QPEAK(1), 0.0f);
  EXPECT_EQ(net.pipes.QPEAK(3), -99.0f);
  EXPECT_EQ(report.lines(),
            (std::vector<std::string>{" PROGRAM STOP:ZERO DIVIDE,TC,C3,IX  .100E+02-.100E+02     3",
                                      kEjectLine}));
}

TEST(AccumulateRunoff, CurveStopInsideAVisitHasNoPageEject) {
  Network net({{1, 0, 1.0f, 1.0f, 150.0f}});
  ReportCapture report;
  const auto end = run_end([&] {
    report.stop_on(ACCUMULATE_RUNOFF(curve_card(10.0f), flat_curve(1.0f, 100.0f), net.pipes,
                                     net.levels, net.sweep, report.powers));
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitStopped);
  const std::vector<std::string> lines = report.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " DURATION VALUE OF    150.0 ENCOUNTERED DURING CALCULATIONS EXCEEDS");
  EXPECT_EQ(lines[2], " DURATION VALUE OF    100.0 ENCOUNTERED DURING CALCULATIONS EXCEEDS");
}

}  // namespace
}  // namespace nimbo
