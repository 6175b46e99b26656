// Runoff accumulation: times of concentration, flow times, accumulated
// C x A and peak flows, carried from the farthest level down to the outfall.
#pragma once

#include <optional>

#include "deck/records.hpp"
#include "hydro/faults.hpp"
#include "hydro/power.hpp"
#include "network/level_tracing.hpp"
#include "network/levels.hpp"

namespace nimbo {

// What one upstream visit gives pipe P.
struct UpstreamStep {
  float QPEAK;    // peak flow, cfs
  float TF;       // flow time, minutes
  float arrival;  // T + TF: when P's flow reaches its downstream pipe, minutes
};

// The steps of the sweep, on plain values, as the sweep takes them; each
// stored result, or the run-time error of storing it (MathError).
//
// A pipe's own C x A, AREA x COEF acres, and C x A added to the pipe below.
HydroOutcome<float> RUNOFF_CA(float AREA, float COEF);
HydroOutcome<float> SUM_CA(float below, float A);
// T + C3 as stored, which the peak flow divides by.
HydroOutcome<float> DURATION_SUM(float T, float C3);
// |T + C3| <= 1e-7, of the stored sum: the peak flow would divide by it.
bool zero_duration(float sum);
// |QPEAK| <= 1e-6: the flow time would divide by it.
bool zero_peak_flow(float QPEAK);
// pi/4 as the legacy library gave it: the arc tangent of 1, in single
// precision (a full pipe's area is QUARTER_PI x D x D).
extern const float QUARTER_PI;
// ((((SL x pi/4) x DIAM) x DIAM) / QPEAK) / 60 minutes.
HydroOutcome<float> FLOW_TIME(float SL, float DIAM, float QPEAK);
// T + TF as stored: when the flow reaches the pipe below.
HydroOutcome<float> ARRIVAL(float T, float TF);

// The upstream visit of pipe P, with time of concentration T, accumulated
// C x A of A acres, length SL and diameter DIAM (feet):
//   |T + C3| <= 1e-7      -> ZeroTimeUpstream (checked whichever rainfall follows)
//   QPEAK = PEAK_FLOW(T, A)
//   |QPEAK| <= 1e-6       -> ZeroPeakFlow
//   TF = ((((SL x pi/4) x DIAM) x DIAM) / QPEAK) / 60
HydroOutcome<UpstreamStep> upstream_visit(const RunCard& card, const Curve& curve, float T, float A,
                                          float SL, float DIAM, int P, PowerMemo& powers);

// The outfall visit of pipe P: |T + C3| <= 1e-7 is ZeroTimeOutfall, then its
// QPEAK = PEAK_FLOW(T, A).
HydroOutcome<float> outfall_visit(const RunCard& card, const Curve& curve, float T, float A, int P,
                                  PowerMemo& powers);

// One subsystem's sweep. First CA = AREA x COEF, TF = 0 and TC = TI for
// every pipe; then the upstream visits in sweep order, each giving pipe P
// its QPEAK and TF and raising TC(M) / adding to CA(M) of its downstream
// pipe M; then an outfall visit for every outfall pipe
// LEVMAP(NLEV, 1..LEVCNT(NLEV)) in input order. Outfall pipes keep TF = 0.
// The first fault met (a run-time error too) ends the sweep and is
// returned, the pipes before it having their values.
std::optional<HydroFault> ACCUMULATE_RUNOFF(const RunCard& card, const Curve& curve,
                                            PipeTable& pipes, const LevelTable& levels,
                                            const SweepOrder& sweep, PowerMemo& powers);

}  // namespace nimbo
