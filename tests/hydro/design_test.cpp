#include "hydro/design.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hydro/network_fixture.hpp"
#include "hydro/runoff.hpp"
#include "report/report.hpp"
#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::from_bits;
using testing::kEjectLine;
using testing::Network;
using testing::ReportCapture;
using testing::run_end;

TEST(PipeSizes, TwentyFourStandardDiametersWithout108) {
  const std::array<float, 24> expected = {6,  8,  10, 12, 15, 18, 21, 24, 27, 30,  36,  42,
                                          48, 54, 60, 66, 72, 78, 84, 90, 96, 102, 114, 120};
  EXPECT_EQ(PIPESIZES, expected);
}

struct Pipe {
  float ELUP = 101.0f, ELDN = 100.0f, SL = 250.0f, ANN = 0.013f, diameter_in = 12.0f, QPEAK = 1.0f;
};

// Pipe 2 of a two-pipe table, so that the messages show the index 2.
PipeTable table_with(const Pipe& p) {
  PipeTable pipes;
  pipes.NNODES = 2;
  pipes.NFROM(2) = 12;
  pipes.NTO(2) = 13;
  pipes.ELUP(2) = p.ELUP;
  pipes.ELDN(2) = p.ELDN;
  pipes.SL(2) = p.SL;
  pipes.ANN(2) = p.ANN;
  pipes.DIAM(2) = p.diameter_in / 12.0f;
  pipes.AREA(2) = 1.0f;
  pipes.COEF(2) = 0.5f;
  pipes.CA(2) = 0.5f;
  pipes.TI(2) = 10.0f;
  pipes.TF(2) = 1.0f;
  pipes.TC(2) = 10.0f;
  pipes.QPEAK(2) = p.QPEAK;
  return pipes;
}

// Pipe I designed and its row written, as the run does it: a fault's
// message written and the run ended instead.
void design_and_write(ReportCapture& report, const PipeTable& pipes, int I) {
  const PipeDesign d = report.value_or_stop(DESIGN_PIPE(pipe_input(pipes, I), I, report.powers));
  WRITE_ROW(report.out(), pipes, I, d);
}

// The one report row of pipe 2.
std::string design_row(const Pipe& p) {
  ReportCapture report;
  const PipeTable pipes = table_with(p);
  design_and_write(report, pipes, 2);
  const std::vector<std::string> lines = report.lines();
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? std::string() : lines[0];
}

std::string qcap_field(const std::string& row) { return row.substr(105, 10); }  // columns 106-115
std::string orig_field(const std::string& row) { return row.substr(115, 7); }   // columns 116-122
std::string new_field(const std::string& row) {                                 // columns 123-129
  return row.size() > 122 ? row.substr(122) : std::string();
}

// Slope 1/250 = 0.004 (0x3b83126f), n = 0.013, 12 inches: the capacity is
// 2.2573798 cfs (0x401078e9), derived apart with exact rationals (64-bit
// significand per step, power and root rounded to single first).
constexpr std::uint32_t kCapacity12In = 0x401078e9;

TEST(DesignPipe, PeakFlowBelowCapacityKeepsTheDiameter) {
  const std::string row = design_row({.QPEAK = 1.0f});
  EXPECT_EQ(row.size(), 122u);
  EXPECT_EQ(row.substr(0, 9), "   12  13");
  EXPECT_EQ(row.substr(39, 8), "   .0040");  // SLOPE
  EXPECT_EQ(qcap_field(row), "      2.26");
  EXPECT_EQ(orig_field(row), "    12.");
}

TEST(DesignPipe, PeakFlowEqualToCapacityIsNotResized) {
  const float QCAP = from_bits(kCapacity12In);
  const std::string at = design_row({.QPEAK = QCAP});
  EXPECT_EQ(at.size(), 122u);
  const std::string above = design_row({.QPEAK = std::nextafter(QCAP, 100.0f)});
  EXPECT_EQ(above.size(), 129u);
  EXPECT_EQ(new_field(above), "    15.");
}

// The first standard size whose size / 12 is not below DREQ. The peak flows
// were found apart so that DREQ lands exactly on a size in feet (15/12 =
// 1.25, 6/12 = 0.5, 120/12 = 10.0) or on the next single value above it.
// A deck diameter of 0 has no capacity: every positive flow is resized.
TEST(DesignPipe, StandardSizeSelection) {
  struct Case {
    const char* what;
    float diameter_in;
    float QPEAK;
    const char* orig;
    const char* dnew;
  } const cases[] = {
      {"DREQ 1.25 ft exactly", 0.0f, from_bits(0x4082c236), "     0.", "    15."},
      {"DREQ just above 1.25 ft", 0.0f, from_bits(0x4082c238), "     0.", "    18."},
      {"DREQ 0.5 ft exactly", 0.0f, from_bits(0x3eb5b9da), "     0.", "     6."},
      {"DREQ just above 0.5 ft", 0.0f, from_bits(0x3eb5b9dd), "     0.", "     8."},
      {"DREQ 0.31 ft", 0.0f, 0.1f, "     0.", "     6."},
      {"DREQ 10 ft exactly", 0.0f, from_bits(0x4482c236), "     0.", "   120."},
      {"DREQ 1.35 ft", 12.0f, 5.0f, "    12.", "    18."},
      // Above 120 inches no size fits: all 16 fields, NEW as seven asterisks.
      {"DREQ just above 10 ft", 0.0f, from_bits(0x4482c238), "     0.", "*******"},
      {"DREQ 17.98 ft", 12.0f, 5000.0f, "    12.", "*******"},
  };
  for (const Case& c : cases) {
    const std::string row = design_row({.diameter_in = c.diameter_in, .QPEAK = c.QPEAK});
    EXPECT_EQ(row.size(), 129u) << c.what;
    EXPECT_EQ(orig_field(row), c.orig) << c.what;
    EXPECT_EQ(new_field(row), c.dnew) << c.what;
  }
}

TEST(DesignPipe, ZeroDiameterHasNoCapacity) {
  const std::string row = design_row({.diameter_in = 0.0f, .QPEAK = 0.1f});
  EXPECT_EQ(qcap_field(row), "       .00");
}

TEST(DesignPipe, NegativeRoughnessGivesNegativeCapacityAndTheSameSize) {
  const std::string positive = design_row({.ANN = 0.013f, .QPEAK = 5.0f});
  const std::string negative = design_row({.ANN = -0.013f, .QPEAK = 5.0f});
  EXPECT_EQ(qcap_field(positive), "      2.26");
  EXPECT_EQ(qcap_field(negative), "     -2.26");
  EXPECT_EQ(new_field(positive), "    18.");
  EXPECT_EQ(new_field(negative), "    18.");
  // A negative capacity is below any positive flow: even a small one is resized.
  EXPECT_EQ(new_field(design_row({.ANN = -0.013f, .QPEAK = 0.1f})), "     6.");
}

TEST(DesignPipe, InvertJustAboveTheOtherPasses) {
  const std::string row =
      design_row({.ELUP = std::nextafter(100.0f, 200.0f), .ELDN = 100.0f, .QPEAK = 0.0f});
  EXPECT_EQ(row.size(), 122u);
  EXPECT_EQ(row.substr(39, 8), "   .0000");
}

TEST(DesignPipe, NegativeDeckDiameterIsTheNegativeBaseError) {
  ReportCapture report;
  const PipeTable pipes = table_with({.diameter_in = -12.0f});
  const auto end = run_end([&] { design_and_write(report, pipes, 2); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, RunEnd::Kind::ErrorReport);
  EXPECT_EQ(end->status, kExitError);
  EXPECT_EQ(end->code, kNegativeBasePower);
  EXPECT_EQ(report.bytes(), "");
}

struct StopCase {
  const char* what;
  Pipe pipe;
  std::vector<std::string> lines;  // before the page eject

  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }
};

class DesignStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(DesignStops, WritesItsMessageAndEndsTheRun) {
  const StopCase& c = GetParam();
  ReportCapture report;
  const PipeTable pipes = table_with(c.pipe);
  const auto end = run_end([&] { design_and_write(report, pipes, 2); });
  ASSERT_TRUE(end.has_value()) << c.what;
  EXPECT_TRUE(end->stopped());
  EXPECT_EQ(end->status, kExitStopped);
  std::vector<std::string> expected = c.lines;
  expected.push_back(kEjectLine);
  EXPECT_EQ(report.lines(), expected) << c.what;
}

const std::string kZeroSlope = "     FROM NODE  12    TO NODE  13    ZERO SLOPE ON THIS PIPE";
const std::string kNegativeSlope =
    "     FROM NODE  12    TO NODE  13    NEGATIVE SLOPE ON THIS PIPE";

INSTANTIATE_TEST_SUITE_P(
    Checks, DesignStops,
    ::testing::Values(
        StopCase{"zero length", {.SL = 0.0f}, {" PROGRAM STOP:ZERO DIVIDE:SL,I  .000E+00     2"}},
        StopCase{
            "length 1e-6", {.SL = 1.0e-6f}, {" PROGRAM STOP:ZERO DIVIDE:SL,I  .100E-05     2"}},
        StopCase{
            "length -1e-6", {.SL = -1.0e-6f}, {" PROGRAM STOP:ZERO DIVIDE:SL,I -.100E-05     2"}},
        StopCase{"equal inverts", {.ELUP = 100.0f, .ELDN = 100.0f}, {" ", " ", kZeroSlope}},
        StopCase{"rising pipe", {.ELUP = 99.0f, .ELDN = 100.0f}, {" ", " ", kNegativeSlope}},
        StopCase{
            "zero roughness", {.ANN = 0.0f}, {" PROGRAM STOP:ZERO DIVIDE: ANN,I  .000E+00     2"}},
        StopCase{"roughness 1e-7",
                 {.ANN = 1.0e-7f},
                 {" PROGRAM STOP:ZERO DIVIDE: ANN,I  .100E-06     2"}},
        StopCase{"roughness -1e-7",
                 {.ANN = -1.0e-7f},
                 {" PROGRAM STOP:ZERO DIVIDE: ANN,I -.100E-06     2"}},
        // Q x S x Q = 1e-3 x 0.004 x 1e-3 is within 1e-6 of zero.
        StopCase{"tiny resized flow",
                 {.diameter_in = 0.0f, .QPEAK = 1.0e-3f},
                 {" PROGRAM STOP:ZERO DIVIDE:SLOPE,QPEAK,I  .400E-02 .100E-02     2"}},
        // The checks run in order: only the first fault is reported.
        StopCase{"zero length and roughness",
                 {.SL = 0.0f, .ANN = 0.0f},
                 {" PROGRAM STOP:ZERO DIVIDE:SL,I  .000E+00     2"}},
        StopCase{"zero slope and roughness",
                 {.ELUP = 100.0f, .ELDN = 100.0f, .ANN = 0.0f},
                 {" ", " ", kZeroSlope}},
        StopCase{"rising pipe, zero roughness",
                 {.ELUP = 99.0f, .ELDN = 100.0f, .ANN = 0.0f},
                 {" ", " ", kNegativeSlope}}));

// The design as values, for callers that take no report: each check's fault
// with the values its message shows, and a design with its numbers.
TEST(DesignPipe, FaultsCarryTheirValues) {
  PowerMemo powers;
  const auto design = [&](const Pipe& p) {
    return DESIGN_PIPE(pipe_input(table_with(p), 2), 2, powers);
  };
  {
    const auto d = design({.SL = 0.0f, .ANN = 0.0f});
    ASSERT_FALSE(d);
    const auto* f = std::get_if<ZeroLength>(&d.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->SL, 0.0f);
    EXPECT_EQ(f->I, 2);
  }
  {
    const auto d = design({.ELUP = 99.0f, .ELDN = 100.0f});
    ASSERT_FALSE(d);
    const auto* f = std::get_if<NegativeSlope>(&d.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->NFROM, 12);
    EXPECT_EQ(f->NTO, 13);
  }
  {
    const auto d = design({.diameter_in = 0.0f, .QPEAK = 1.0e-3f});
    ASSERT_FALSE(d);
    const auto* f = std::get_if<ZeroResizeDivisor>(&d.fault());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->QPEAK, 1.0e-3f);
    EXPECT_EQ(f->I, 2);
  }
  {
    const auto kept = design({.QPEAK = 1.0f});
    ASSERT_TRUE(kept);
    EXPECT_EQ(testing::bits_of(kept->QCAP), kCapacity12In);
    EXPECT_FALSE(kept->resized);
    EXPECT_EQ(kept->ORIG, 12.0f);
    const auto resized = design({.QPEAK = 3.0f});
    ASSERT_TRUE(resized);
    EXPECT_TRUE(resized->resized);
    EXPECT_EQ(resized->DNEW, 15.0f);
    EXPECT_GT(resized->DREQ, 1.0f);
    EXPECT_LE(resized->DREQ, 1.25f);
    const auto beyond = design({.QPEAK = 2000.0f});
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(beyond->resized);
    EXPECT_FALSE(beyond->DNEW.has_value());
    EXPECT_GT(beyond->DREQ, 10.0f);
  }
}

// The worked example of the runoff sweep, designed and reported in input
// order: every pipe is undersized at n = 0.013.
TEST(DesignPipe, WorkedExampleRowsByteForByte) {
  Network net({{1, 3, 2.0f, 0.5f, 10.0f, 300.0f, 12.0f},
               {2, 3, 1.0f, 0.6f, 11.0f, 250.0f, 12.0f},
               {3, 0, 1.5f, 0.4f, 5.0f, 400.0f, 18.0f}});
  PipeTable& p = net.pipes;
  const float inverts[3][2] = {{105.0f, 104.1f}, {104.8f, 104.1f}, {104.1f, 102.5f}};
  for (int i = 1; i <= 3; ++i) {
    p.ELUP(i) = inverts[i - 1][0];
    p.ELDN(i) = inverts[i - 1][1];
    p.ANN(i) = 0.013f;
  }
  RunCard card;
  card.NSUB = 1;
  card.RETPER = 10.0f;
  card.C1 = 100.0f;
  card.C2 = 0.2f;
  card.C3 = 10.0f;
  ReportCapture report;
  report.stop_on(ACCUMULATE_RUNOFF(card, Curve{}, p, net.levels, net.sweep, report.powers));
  for (int i = 1; i <= 3; ++i) design_and_write(report, p, i);
  const std::vector<std::string> expected = {
      "    1   3   105.0000  104.1000    300.0   .0030    2.00        .50    1.00   10.00    .50"
      "   10.00    7.92      1.95    12.    21.",
      "    2   3   104.8000  104.1000    250.0   .0028    1.00        .60     .60   11.00    .72"
      "   11.00    4.53      1.89    12.    18.",
      "    3   0   104.1000  102.5000    400.0   .0040    1.50        .40    2.20    5.00    .00"
      "   11.72   16.05      6.66    18.    27.",
  };
  EXPECT_EQ(report.lines(), expected);
  for (const std::string& row : expected) EXPECT_EQ(row.size(), 129u);
}

}  // namespace
}  // namespace nimbo
