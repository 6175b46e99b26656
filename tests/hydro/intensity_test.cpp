#include "hydro/intensity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::bits_of;
using testing::ReportCapture;
using testing::run_end;

Curve make_curve(std::initializer_list<float> durations, std::initializer_list<float> intensities) {
  Curve curve;
  curve.NPTS = static_cast<std::int16_t>(durations.size());
  int i = 1;
  for (float d : durations) curve.DUR(i++) = d;
  i = 1;
  for (float r : intensities) curve.RINT(i++) = r;
  return curve;
}

// Durations 5..60 minutes, intensities 6.0..2.3 in/h. Expected bits derived
// apart with exact rationals (64-bit significand per step).
TEST(CurveIntensity, Interpolation) {
  const Curve curve = make_curve({5, 10, 15, 30, 60}, {6.0f, 5.2f, 4.5f, 3.3f, 2.3f});
  struct Case {
    float T;
    std::uint32_t bits;
  } const cases[] = {
      {12.34f, 0x409beab3},  // inside the second segment
      {10.0f, 0x40a66666},   // a tabulated duration: that point's intensity, 5.2
      {5.0f, 0x40c00000},    // the first duration: 6.0
      {2.0f, 0x40cf5c29},    // below the first: the first segment extended, 6.48
      {45.5f, 0x40322222},  {59.99f, 0x401338a9},  // just below the last duration
  };
  for (const Case& c : cases) {
    ReportCapture report;
    EXPECT_EQ(bits_of(report.value_or_stop(CURVE_INTENSITY(curve, c.T))), c.bits) << c.T;
    EXPECT_EQ(report.bytes(), "");
  }
}

TEST(CurveIntensity, EqualDurationsGiveTheLastPointsIntensity) {
  const Curve curve = make_curve({10, 20, 20, 30}, {4.0f, 3.0f, 2.5f, 2.0f});
  ReportCapture report;
  EXPECT_EQ(report.value_or_stop(CURVE_INTENSITY(curve, 20.0f)), 2.5f);
}

TEST(CurveIntensity, FirstSegmentExtendedBackwards) {
  const Curve curve = make_curve({10, 20}, {4.0f, 3.0f});
  ReportCapture report;
  EXPECT_EQ(report.value_or_stop(CURVE_INTENSITY(curve, 5.0f)), 4.5f);
  EXPECT_EQ(report.value_or_stop(CURVE_INTENSITY(curve, 0.0f)), 5.0f);
}

TEST(CurveIntensity, FlatSegmentGivesItsIntensity) {
  const Curve curve = make_curve({10, 20, 40}, {3.0f, 3.0f, 1.0f});
  ReportCapture report;
  for (float T : {10.0f, 13.7f, 19.99f})
    EXPECT_EQ(report.value_or_stop(CURVE_INTENSITY(curve, T)), 3.0f);
}

// At or beyond the last duration: the two-line message once with T and once
// with DUR(NPTS), then a stop without page eject.
TEST(CurveIntensity, DurationBeyondTheCurveStops) {
  const Curve curve = make_curve({10, 20, 30}, {4.0f, 3.0f, 2.0f});
  struct Case {
    float T;
    const char* first;
  } const cases[] = {{30.0f, "    30.0"}, {45.5f, "    45.5"}};
  for (const Case& c : cases) {
    ReportCapture report;
    const auto end = run_end([&] { report.value_or_stop(CURVE_INTENSITY(curve, c.T)); });
    ASSERT_TRUE(end.has_value()) << c.T;
    EXPECT_EQ(end->kind, RunEnd::Kind::Curve);
    EXPECT_EQ(end->status, kExitStopped);
    const std::string tail = "  MAXIMUM DURATION VALUE OF CURVE.  NIMBO PROGRAM STOPS.";
    EXPECT_EQ(report.lines(),
              (std::vector<std::string>{
                  std::string(" DURATION VALUE OF ") + c.first +
                      " ENCOUNTERED DURING CALCULATIONS EXCEEDS",
                  tail,
                  " DURATION VALUE OF     30.0 ENCOUNTERED DURING CALCULATIONS EXCEEDS",
                  tail,
              }));
  }
}

TEST(CurveIntensity, EqualFirstDurationsBelowTheCurveStop) {
  const Curve curve = make_curve({10, 10, 30}, {4.0f, 3.0f, 2.0f});
  ReportCapture report;
  const auto end = run_end([&] { report.value_or_stop(CURVE_INTENSITY(curve, 5.0f)); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, RunEnd::Kind::Curve);
  EXPECT_EQ(end->status, kExitStopped);
  EXPECT_EQ(report.lines(),
            (std::vector<std::string>{
                " ZERO DIVIDE/ DURATIONS OF:  2 .100E+02  1 .100E+02     NIMBO PROGRAM STOPS."}));
}

TEST(CurveIntensity, EqualFirstDurationsAreNoFaultAtOrAboveThem) {
  const Curve curve = make_curve({10, 10, 30}, {4.0f, 3.0f, 2.0f});
  ReportCapture report;
  EXPECT_EQ(report.value_or_stop(CURVE_INTENSITY(curve, 10.0f)), 3.0f);
  EXPECT_EQ(report.value_or_stop(CURVE_INTENSITY(curve, 20.0f)), 2.5f);
  EXPECT_EQ(report.bytes(), "");
}

RunCard make_card(float RETPER, float C1, float C2, float C3) {
  RunCard card;
  card.NSUB = 1;
  card.RETPER = RETPER;
  card.C1 = C1;
  card.C2 = C2;
  card.C3 = C3;
  return card;
}

TEST(PeakFlow, FormulaAndCurveBranches) {
  const Curve curve = make_curve({5, 10, 15, 30, 60}, {6.0f, 5.2f, 4.5f, 3.3f, 2.3f});
  struct Case {
    const char* what;
    RunCard card;
    float T, A;
    std::uint32_t bits;
  } const cases[] = {
      // 10 ** 0.2 x 1.125 x 100 / (12.34 + 10)
      {"formula", make_card(10, 100, 0.2f, 10), 12.34f, 1.125f, 0x40ff662a},
      // C2 = 0: 96.6 x 2.2 / (7.5 + 13.9), RETPER plays no part (not even a negative one)
      {"formula, C2 zero", make_card(-5, 96.6f, 0, 13.9f), 7.5f, 2.2f, 0x411ee4ba},
      // curve intensity at 12.34 (4.8724) x 1.125
      {"curve, C1 zero", make_card(10, 0, 0, 10), 12.34f, 1.125f, 0x40af6809},
      // only C1 chooses: a negative C1 reads the curve whatever C2 holds
      {"curve, C1 negative", make_card(10, -1, 0.2f, 10), 12.34f, 1.125f, 0x40af6809},
      // zero return period to a positive power: no flow
      {"formula, RETPER zero", make_card(0, 100, 0.2f, 10), 12.34f, 1.125f, 0x00000000},
  };
  for (const Case& c : cases) {
    ReportCapture report;
    EXPECT_EQ(bits_of(report.value_or_stop(PEAK_FLOW(c.card, curve, c.T, c.A, report.powers))),
              c.bits)
        << c.what;
  }
}

TEST(PeakFlow, FormulaUsedWhenC2IsZeroEvenWithACurveRead) {
  // The curve would give 6.0 x 1.0 here; the formula gives 100 / (5 + 5).
  const Curve curve = make_curve({5, 60}, {6.0f, 2.0f});
  ReportCapture report;
  EXPECT_EQ(
      report.value_or_stop(PEAK_FLOW(make_card(10, 100, 0, 5), curve, 5.0f, 1.0f, report.powers)),
      10.0f);
}

TEST(PeakFlow, PowerErrorsOfTheReturnPeriod) {
  const Curve curve;
  struct Case {
    RunCard card;
    int code;
  } const cases[] = {
      {make_card(-10, 100, 0.2f, 10), kNegativeBasePower},
      {make_card(0, 100, -0.2f, 10), kZeroNegativePower},
  };
  for (const Case& c : cases) {
    ReportCapture report;
    const auto end = run_end(
        [&] { report.value_or_stop(PEAK_FLOW(c.card, curve, 10.0f, 1.0f, report.powers)); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(end->status, kExitError);
    EXPECT_EQ(end->code, c.code);
    EXPECT_EQ(report.bytes(), "");
  }
}

TEST(PeakFlow, CurveStopEndsTheRunFromInside) {
  const Curve curve = make_curve({5, 60}, {6.0f, 2.0f});
  ReportCapture report;
  const auto end = run_end([&] {
    report.value_or_stop(PEAK_FLOW(make_card(10, 0, 0, 10), curve, 60.0f, 1.0f, report.powers));
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitStopped);
  EXPECT_EQ(report.lines().size(), 4u);  // the message twice, no page eject
}

// The intensity behind a peak flow, as the outputs give it: the curve's own
// value, on it and off it (the extension below the first duration), or the
// formula's, and times the area it is the peak flow.
TEST(Intensity, FormulaAndCurveByHand) {
  const Curve curve = make_curve({10, 20, 30}, {4.0f, 3.0f, 2.6f});
  struct Case {
    const char* what;
    RunCard card;
    float T;
    double by_hand;
  } const cases[] = {
      {"curve, a tabulated duration", make_card(3, 0, 0, 0), 20.0f, 3.0},
      {"curve, inside a segment", make_card(3, 0, 0, 0), 25.0f, 2.8},
      {"curve, below the first duration", make_card(3, 0, 0, 0), 5.0f, 4.5},
      {"curve, at a duration of 0", make_card(3, 0, 0, 0), 0.0f, 5.0},
      // 60 x 10^0.2 / (5 + 10)
      {"formula", make_card(10, 60, 0.2f, 10), 5.0f, 60.0 * std::pow(10.0, 0.2) / 15.0},
      {"formula, C2 zero", make_card(10, 60, 0, 10), 5.0f, 4.0},
  };
  for (const Case& c : cases) {
    ReportCapture report;
    const float i = report.value_or_stop(INTENSITY(c.card, curve, c.T, report.powers));
    EXPECT_NEAR(i, c.by_hand, 1e-6 * c.by_hand) << c.what;
    const float A = 2.5f;
    const float Q = report.value_or_stop(PEAK_FLOW(c.card, curve, c.T, A, report.powers));
    EXPECT_NEAR(double(i) * A, Q, 1e-6 * Q) << c.what;
    if (c.card.C1 <= 0.0f) {
      EXPECT_EQ(i, report.value_or_stop(CURVE_INTENSITY(curve, c.T))) << c.what;
    }
  }
}

TEST(Intensity, BeyondTheCurveIsTheCurvesFault) {
  const Curve curve = make_curve({10, 20}, {4.0f, 3.0f});
  PowerMemo powers;
  const HydroOutcome<float> i = INTENSITY(make_card(2, 0, 0, 0), curve, 20.0f, powers);
  ASSERT_FALSE(i);
  EXPECT_TRUE(std::holds_alternative<DurationBeyondCurve>(i.fault()));
}

}  // namespace
}  // namespace nimbo
