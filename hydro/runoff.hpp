// Runoff accumulation: times of concentration, flow times, accumulated
// C x A and peak flows, carried from the farthest level down to the outfall.
#pragma once

#include <optional>
#include <span>

#include "deck/records.hpp"
#include "hydro/design.hpp"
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

// How a run's method departs from the legacy one, which is the default.
enum class FlowTimeBasis {
  FullPipe,     // the length over QPEAK / (pi/4 x D^2) of the pipe laid: the legacy method
  NormalDepth,  // the length over the velocity at normal depth in the designed pipe
};
struct RunoffMethod {
  std::optional<float> min_tc;  // minutes: the floor of every time of concentration
  FlowTimeBasis flow_time = FlowTimeBasis::FullPipe;

  bool legacy() const { return !min_tc && flow_time == FlowTimeBasis::FullPipe; }
};

// The method a run designs by; the default is the legacy one, which nimbo
// always takes (the loop of passes is the run driver's). With `adopt_sizes` the subsystem is
// designed again on the diameters the last pass gave until none changes: pass k+1 lays each pipe at
// pass k's design diameter (a pipe never shrinks below the size it is laid at, so sizes only grow
// and the passes end), at most `max_passes`.
struct Method {
  RunoffMethod runoff;
  bool adopt_sizes = false;
  int max_passes = 20;

  bool legacy() const { return runoff.legacy() && !adopt_sizes; }
};

// The velocity of `pipe`'s peak flow in the pipe as `design` designed it
// (its new standard size where resized, else the size laid), ft/s, worked
// in double: at normal depth below the designed pipe's full capacity, Q
// over the full area at or above it. None without a positive flow,
// diameter or capacity.
std::optional<double> designed_velocity(const PipeInput& pipe, const PipeDesign& design);

// The travel time of pipe P at normal depth, minutes, stored once: its
// length over designed_velocity() / 60, the pipe designed (DESIGN_PIPE) at
// `pipe.DIAM` with its peak flow. None where its design would stop the run
// or gives no velocity: the pipe keeps the full-pipe flow time, and the
// design after the sweep meets the stop as the legacy run does.
std::optional<float> normal_depth_flow_time(const PipeInput& pipe, int P, PowerMemo& powers);

// The sweep of ACCUMULATE_RUNOFF by `method`, with each pipe laid at
// `laid`[I] feet (index 0 unused; empty: the deck's DIAM):
//   TC(i) = max(TI(i), min_tc) at the start, so the intensity of every pipe
//           is taken at min_tc at least; arrivals from upstream still raise it;
//   TF(P) = FLOW_TIME of the pipe laid (full-pipe), or normal_depth_flow_time.
// The legacy method with the deck's diameters is ACCUMULATE_RUNOFF.
std::optional<HydroFault> accumulate_runoff(const RunCard& card, const Curve& curve,
                                            PipeTable& pipes, const LevelTable& levels,
                                            const SweepOrder& sweep, PowerMemo& powers,
                                            const RunoffMethod& method,
                                            std::span<const float> laid);

}  // namespace nimbo
