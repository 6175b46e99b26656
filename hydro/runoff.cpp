/*
 * Carries rational-method runoff down one subsystem of pipes, turning areas and inlet times into
 * peak flows and flow times. Small helpers each work one formula in long double and round it once
 * through stored(), and the visit functions chain them, handing back the first fault instead of a
 * value. The sweep first resets every pipe, then visits pipes in sweep order, pushing each one's
 * arrival time and C x A into the pipe below, and last visits the outfalls. The pipe table is the
 * shared state: a visit reads what earlier visits left there, so the order of the sweep is part of
 * the result.
 */
#include "hydro/runoff.hpp"

#include <cmath>

#include "format/real.hpp"
#include "hydro/intensity.hpp"
#include "hydro/partly_full.hpp"

namespace nimbo {

namespace {

using ld = long double;

}  // namespace

HydroOutcome<float> RUNOFF_CA(float AREA, float COEF) { return stored(ld(AREA) * ld(COEF)); }

HydroOutcome<float> SUM_CA(float below, float A) { return stored(ld(below) + ld(A)); }

HydroOutcome<float> DURATION_SUM(float T, float C3) { return stored(ld(T) + ld(C3)); }

// The limit itself counts as zero, so T = 5 with C3 = -5 is caught. A NaN compares false and is
// not.
bool zero_duration(float sum) { return std::fabs(sum) <= 1.0e-7f; }

bool zero_peak_flow(float QPEAK) { return std::fabs(QPEAK) <= 1.0e-6f; }

const float QUARTER_PI = static_cast<float>(std::atan(1.0L));

// For SL = 300, DIAM = 2 and QPEAK = 10: 300 x 0.7854 x 2 x 2 = 942.5 cubic feet, over 10 cfs is
// 94.25 seconds, or 1.571 minutes. The grouping fixes where each extended rounding falls, so
// reordering the factors could change the last bit. QPEAK must have passed zero_peak_flow first.
HydroOutcome<float> FLOW_TIME(float SL, float DIAM, float QPEAK) {
  // Length over the full-pipe velocity QPEAK / (pi/4 x D^2), left to right.
  return stored(((((ld(SL) * ld(QUARTER_PI)) * ld(DIAM)) * ld(DIAM)) / ld(QPEAK)) / ld(60.0f));
}

HydroOutcome<float> ARRIVAL(float T, float TF) { return stored(ld(T) + ld(TF)); }

HydroOutcome<UpstreamStep> upstream_visit(const RunCard& card, const Curve& curve, float T, float A,
                                          float SL, float DIAM, int P, PowerMemo& powers) {
  const HydroOutcome<float> sum = DURATION_SUM(T, card.C3);
  if (!sum) return sum.fault();
  if (zero_duration(*sum)) return ZeroTimeUpstream{T, card.C3, P};
  const HydroOutcome<float> peak = PEAK_FLOW(card, curve, T, A, powers);
  if (!peak) return peak.fault();
  const float QPEAK = *peak;
  if (zero_peak_flow(QPEAK)) return ZeroPeakFlow{QPEAK, P};
  const HydroOutcome<float> TF = FLOW_TIME(SL, DIAM, QPEAK);
  if (!TF) return TF.fault();
  const HydroOutcome<float> arrival = ARRIVAL(T, *TF);
  if (!arrival) return arrival.fault();
  return UpstreamStep{QPEAK, *TF, *arrival};
}

HydroOutcome<float> outfall_visit(const RunCard& card, const Curve& curve, float T, float A, int P,
                                  PowerMemo& powers) {
  const HydroOutcome<float> sum = DURATION_SUM(T, card.C3);
  if (!sum) return sum.fault();
  if (zero_duration(*sum)) return ZeroTimeOutfall{T, card.C3, P};
  return PEAK_FLOW(card, curve, T, A, powers);
}

std::optional<HydroFault> ACCUMULATE_RUNOFF(const RunCard& card, const Curve& curve,
                                            PipeTable& pipes, const LevelTable& levels,
                                            const SweepOrder& sweep, PowerMemo& powers) {
  return accumulate_runoff(card, curve, pipes, levels, sweep, powers, RunoffMethod{}, {});
}

std::optional<double> designed_velocity(const PipeInput& pipe, const PipeDesign& design) {
  const bool new_size = design.resized && design.DNEW;
  // DNEW is in inches and DIAM in feet: a DNEW of 24 gives D = 2.
  const double D = new_size ? double(*design.DNEW) / 12.0 : double(pipe.DIAM);
  const double Q = double(pipe.QPEAK);
  const double capacity = new_size ? full_flow_capacity(double(pipe.ANN), D, double(design.SLOPE))
                                   : double(design.QCAP);
  // Written as negated comparisons so that a NaN fails them too; the infinities need their own
  // tests.
  if (!(D > 0) || !(Q > 0) || !(capacity > 0) || !std::isfinite(capacity) || !std::isfinite(Q))
    return std::nullopt;
  // At or above its full capacity the pipe flows full: the whole area moves.
  if (Q >= capacity) return Q / (std::atan(1.0) * D * D);
  // Q is below capacity here, so the flow ratio lies between 0 and 1, where only one normal depth
  // exists.
  return pipe_hydraulics(Q, capacity, D).velocity;
}

std::optional<float> normal_depth_flow_time(const PipeInput& pipe, int P, PowerMemo& powers) {
  const HydroOutcome<PipeDesign> design = DESIGN_PIPE(pipe, P, powers);
  if (!design) return std::nullopt;
  const std::optional<double> V = designed_velocity(pipe, *design);
  if (!V || !(*V > 0)) return std::nullopt;
  // 300 feet at 5 ft/s is 60 seconds, so 1 minute.
  const double minutes = double(pipe.SL) / *V / 60.0;
  if (!std::isfinite(minutes)) return std::nullopt;
  return static_cast<float>(minutes);
}

std::optional<HydroFault> accumulate_runoff(const RunCard& card, const Curve& curve,
                                            PipeTable& pipes, const LevelTable& levels,
                                            const SweepOrder& sweep, PowerMemo& powers,
                                            const RunoffMethod& method,
                                            std::span<const float> laid) {
  const int NNODES = pipes.NNODES;
  if (NNODES <= 0) return std::nullopt;

  // All pipes must be set before the sweep starts, since it adds to CA(M) and raises TC(M) in
  // place. Starting afresh also keeps a repeated sweep from adding to the last one's totals.
  for (int i = 1; i <= NNODES; ++i) {
    const HydroOutcome<float> CA = RUNOFF_CA(pipes.AREA(i), pipes.COEF(i));
    if (!CA) return CA.fault();
    pipes.CA(i) = *CA;
    pipes.TF(i) = 0.0f;
    // The inlet time floored; TI itself stays the inlet time worked out.
    const float TI = pipes.TI(i);
    pipes.TC(i) = method.min_tc && TI < *method.min_tc ? *method.min_tc : TI;
  }

  for (int v = 1; v <= sweep.count; ++v) {
    const int P = sweep.P(v);
    const int M = sweep.M(v);
    // TC(P) and CA(P) are final: everything draining into P lies on a lower level.
    const float A = pipes.CA(P);
    // The pipe number indexes laid directly, so a span that is not empty must reach the largest P
    // swept.
    const float DIAM = laid.empty() ? pipes.DIAM(P) : laid[static_cast<std::size_t>(P)];
    const float T = pipes.TC(P);
    HydroOutcome<UpstreamStep> step =
        upstream_visit(card, curve, T, A, pipes.SL(P), DIAM, P, powers);
    if (!step) return step.fault();
    // The full-pipe step has already run, so its faults end the sweep under this basis too, and
    // its values stand when no normal-depth time comes back. Only TF and the arrival change; QPEAK
    // does not depend on the flow time.
    if (method.flow_time == FlowTimeBasis::NormalDepth) {
      PipeInput input = pipe_input(pipes, P);
      input.DIAM = DIAM;
      input.QPEAK = step->QPEAK;
      if (const std::optional<float> TF = normal_depth_flow_time(input, P, powers)) {
        const HydroOutcome<float> arrival = ARRIVAL(T, *TF);
        if (!arrival) return arrival.fault();
        step = UpstreamStep{step->QPEAK, *TF, *arrival};
      }
    }
    pipes.QPEAK(P) = step->QPEAK;
    pipes.TF(P) = step->TF;
    // Only a strictly later arrival raises the time of concentration below.
    if (step->arrival > pipes.TC(M)) pipes.TC(M) = step->arrival;
    // C x A adds up where times take the latest: branches of 1.2 and 0.8 acres into a pipe with
    // 0.5 of its own leave 2.5.
    const HydroOutcome<float> sum = SUM_CA(pipes.CA(M), A);
    if (!sum) return sum.fault();
    pipes.CA(M) = *sum;
  }

  // Every outfall pipe gets its own visit, in input order: a subsystem with
  // several outfalls leaves none of them without a peak flow.
  const int NLEV = levels.NLEV;
  if (NLEV < 1) return std::nullopt;
  for (int k = 1; k <= levels.LEVCNT(NLEV); ++k) {
    const int P = levels.LEVMAP(NLEV, k);
    const HydroOutcome<float> peak =
        outfall_visit(card, curve, pipes.TC(P), pipes.CA(P), P, powers);
    if (!peak) return peak.fault();
    pipes.QPEAK(P) = *peak;
  }
  return std::nullopt;
}

}  // namespace nimbo
