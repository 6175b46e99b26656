// The single steps of the inlet time, the sweep and the pipe design, as the
// deck check calls them one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <variant>

#include "format/errors.hpp"
#include "hydro/design.hpp"
#include "hydro/inlet_time.hpp"
#include "hydro/intensity.hpp"
#include "hydro/runoff.hpp"

namespace nimbo {
namespace {

float above(float x) { return std::nextafter(x, 1.0f); }
float below(float x) { return std::nextafter(x, 0.0f); }

// Each zero check at its bound and just past it, on both sides of zero.
TEST(HydroSteps, ZeroChecksAtTheirBounds) {
  struct Case {
    const char* name;
    bool got;
    bool stops;
  } const cases[] = {
      {"length 1e-6", zero_length(1.0e-6f), true},
      {"length -1e-6", zero_length(-1.0e-6f), true},
      {"length past 1e-6", zero_length(above(1.0e-6f)), false},
      {"roughness 1e-7", zero_roughness(1.0e-7f), true},
      {"roughness -1e-7", zero_roughness(-1.0e-7f), true},
      {"roughness past 1e-7", zero_roughness(above(1.0e-7f)), false},
      // The overland slope's bound is strict: 1e-6 itself passes.
      {"overland slope 1e-6", zero_overland_slope(1.0e-6f), false},
      {"overland slope below 1e-6", zero_overland_slope(below(1.0e-6f)), true},
      {"overland slope -1e-7", zero_overland_slope(-1.0e-7f), true},
      {"peak flow 1e-6", zero_peak_flow(1.0e-6f), true},
      {"peak flow -1e-6", zero_peak_flow(-1.0e-6f), true},
      {"peak flow past 1e-6", zero_peak_flow(above(1.0e-6f)), false},
      {"T + C3 = 1e-7", zero_duration(*DURATION_SUM(0.0f, 1.0e-7f)), true},
      {"T + C3 = -1e-7", zero_duration(*DURATION_SUM(-1.0e-7f, 0.0f)), true},
      {"T + C3 past 1e-7", zero_duration(*DURATION_SUM(0.0f, above(1.0e-7f))), false},
      // The sum is rounded before it is compared: 30 - 30 + tiny is zero.
      {"T + C3 cancelling", zero_duration(*DURATION_SUM(30.0f, -30.0f)), true},
      {"divisor 1e-6", zero_resize_divisor(1.0e-6f), true},
      {"divisor past 1e-6", zero_resize_divisor(above(1.0e-6f)), false},
      {"capacity equal to the flow", needs_resizing(10.0f, 10.0f), false},
      {"capacity just below the flow", needs_resizing(below(10.0f), 10.0f), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.stops) << c.name;
}

// The steps give what the whole operations give: the capacity and required
// diameter of DESIGN_PIPE, the flow time and arrival of the upstream visit.
TEST(HydroSteps, StepsAreThoseOfTheOperations) {
  PowerMemo powers;
  const PipeInput pipe{1, 0, 1.5f, 300.0f, 105.5f, 102.5f, 0.013f, 40.0f};
  const HydroOutcome<PipeDesign> design = DESIGN_PIPE(pipe, 1, powers);
  ASSERT_TRUE(design);
  ASSERT_TRUE(design->resized);
  const float SLOPE = *PIPE_SLOPE(105.5f, 102.5f, 300.0f);
  EXPECT_EQ(SLOPE, design->SLOPE);
  EXPECT_EQ(*PIPE_CAPACITY(1.5f, SLOPE, 0.013f, powers), design->QCAP);
  EXPECT_EQ(*REQUIRED_DIAMETER(0.013f, SLOPE, 40.0f, powers), design->DREQ);
  EXPECT_EQ(ORIG_INCHES(1.5f), design->ORIG);
  // Manning's figures, worked in double: about 10.5 cfs and 2.47 ft.
  EXPECT_NEAR(design->QCAP, 0.464 / 0.013 * std::pow(1.5, 2.667) * std::sqrt(0.01), 1e-3);
  EXPECT_NEAR(design->DREQ, std::pow(0.013 * 4.66 * 0.013 / 0.01 * 40.0 * 40.0, 0.1875), 1e-4);

  RunCard card{1, 10.0f, 60.0f, 0.2f, 10.0f};
  Curve curve;
  const HydroOutcome<UpstreamStep> step =
      upstream_visit(card, curve, 12.0f, 2.5f, 300.0f, 1.5f, 3, powers);
  ASSERT_TRUE(step);
  EXPECT_EQ(*FLOW_TIME(300.0f, 1.5f, step->QPEAK), step->TF);
  EXPECT_EQ(*ARRIVAL(12.0f, step->TF), step->arrival);
  // Length over the full-pipe velocity, in minutes.
  EXPECT_NEAR(step->TF, 300.0 * (std::numbers::pi / 4) * 1.5 * 1.5 / step->QPEAK / 60.0, 1e-5);
  EXPECT_EQ(*RUNOFF_CA(2.0f, 0.5f), 1.0f);
  EXPECT_EQ(*SUM_CA(1.0f, 2.5f), 3.5f);
}

// Each step returns the run-time error of its arithmetic as a value, and
// the whole operations pass it on: the deck check and the run take the same
// values, and the run ends with the error report.
TEST(HydroSteps, RunTimeErrorsAreValues) {
  PowerMemo powers;
  constexpr float kHuge = 3.0e38f;
  const RunCard formula{1, 10.0f, 60.0f, 0.2f, 10.0f};
  Curve curve;
  curve.NPTS = 2;
  curve.DUR(1) = -kHuge;
  curve.DUR(2) = kHuge;  // the segment's length overflows
  curve.RINT(1) = 2.0f;
  curve.RINT(2) = 1.0f;
  const PipeInput steep{1, 0, 1.5f, 1.0e-5f, kHuge, -kHuge, 0.013f, 1.0f};
  struct Case {
    const char* what;
    HydroFault fault;  // what the step returned: a MathError, or a fault of its own
    int code;
  };
  auto fault_of = [](const auto& outcome) -> HydroFault {
    return outcome ? HydroFault{ZeroLength{0.0f, 0}} : outcome.fault();
  };
  const Case cases[] = {
      {"C x A", fault_of(RUNOFF_CA(kHuge, kHuge)), kMathOverflow},
      {"SUM CA", fault_of(SUM_CA(kHuge, kHuge)), kMathOverflow},
      {"T + C3", fault_of(DURATION_SUM(kHuge, kHuge)), kMathOverflow},
      {"flow time", fault_of(FLOW_TIME(kHuge, kHuge, 1.0f)), kMathOverflow},
      {"arrival", fault_of(ARRIVAL(kHuge, kHuge)), kMathOverflow},
      {"slope", fault_of(PIPE_SLOPE(kHuge, -kHuge, 1.0f)), kMathOverflow},
      {"capacity of a negative diameter", fault_of(PIPE_CAPACITY(-1.0f, 0.01f, 0.013f, powers)),
       kNegativeBasePower},
      {"resizing divisor", fault_of(RESIZE_DIVISOR(kHuge, kHuge)), kMathOverflow},
      {"required diameter", fault_of(REQUIRED_DIAMETER(kHuge, 1.0e-30f, kHuge, powers)),
       kMathOverflow},
      {"inlet time of a negative length", fault_of(INLET_TIME(-1.0f, 0.01f, powers)),
       kNegativeBasePower},
      {"curve segment", fault_of(CURVE_SEGMENT(curve, 0.0f)), kMathOverflow},
      {"peak flow of the formula", fault_of(PEAK_FLOW(formula, curve, 1.0f, kHuge, powers)),
       kMathOverflow},
      {"upstream visit", fault_of(upstream_visit(formula, curve, 1.0f, kHuge, 1, 1, 1, powers)),
       kMathOverflow},
      {"outfall visit", fault_of(outfall_visit(formula, curve, 1.0f, kHuge, 1, powers)),
       kMathOverflow},
      {"pipe design", fault_of(DESIGN_PIPE(steep, 1, powers)), kMathOverflow},
  };
  for (const Case& c : cases) EXPECT_EQ(math_error_code(c.fault), c.code) << c.what;
  // A fault of the step's own is no run-time error.
  EXPECT_EQ(math_error_code(HydroFault{ZeroLength{0.0f, 1}}), 0);
}

Curve make_curve(std::initializer_list<float> durations) {
  Curve curve;
  curve.NPTS = static_cast<std::int16_t>(durations.size());
  int i = 1;
  for (float d : durations) {
    curve.DUR(i) = d;
    curve.RINT(i) = 10.0f - static_cast<float>(i);
    ++i;
  }
  return curve;
}

TEST(HydroSteps, CurveSegment) {
  const Curve curve = make_curve({5, 10, 15, 30});
  struct Case {
    float T;
    int J, K;
    float D;
  } const cases[] = {
      {12.0f, 3, 2, 5.0f},  // inside
      {10.0f, 3, 2, 5.0f},  // a tabulated duration: the segment that starts there
      {2.0f, 2, 1, 5.0f},   // below the first: the first segment
      {29.9f, 4, 3, 15.0f},
  };
  for (const Case& c : cases) {
    const HydroOutcome<CurveSegment> s = CURVE_SEGMENT(curve, c.T);
    ASSERT_TRUE(s) << c.T;
    EXPECT_EQ(s->J, c.J) << c.T;
    EXPECT_EQ(s->K, c.K) << c.T;
    EXPECT_EQ(s->D, c.D) << c.T;
  }

  const HydroOutcome<CurveSegment> beyond = CURVE_SEGMENT(curve, 30.0f);
  ASSERT_FALSE(beyond);
  const auto* b = std::get_if<DurationBeyondCurve>(&beyond.fault());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->T, 30.0f);
  EXPECT_EQ(b->last, 30.0f);

  const HydroOutcome<CurveSegment> flat = CURVE_SEGMENT(make_curve({5, 5, 15}), 1.0f);
  ASSERT_FALSE(flat);
  const auto* e = std::get_if<EqualDurations>(&flat.fault());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->J, 2);
  EXPECT_EQ(e->K, 1);
}

}  // namespace
}  // namespace nimbo
