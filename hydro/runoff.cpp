#include "hydro/runoff.hpp"

#include <cmath>

#include "format/real.hpp"
#include "hydro/intensity.hpp"

namespace nimbo {

namespace {

using ld = long double;

}  // namespace

float RUNOFF_CA(float AREA, float COEF) { return to_single(ld(AREA) * ld(COEF)); }

float SUM_CA(float below, float A) { return to_single(ld(below) + ld(A)); }

bool zero_duration(float T, float C3) { return std::fabs(to_single(ld(T) + ld(C3))) <= 1.0e-7f; }

bool zero_peak_flow(float QPEAK) { return std::fabs(QPEAK) <= 1.0e-6f; }

const float QUARTER_PI = static_cast<float>(std::atan(1.0L));

float FLOW_TIME(float SL, float DIAM, float QPEAK) {
  // Length over the full-pipe velocity QPEAK / (pi/4 x D^2), left to right.
  return to_single(((((ld(SL) * ld(QUARTER_PI)) * ld(DIAM)) * ld(DIAM)) / ld(QPEAK)) / ld(60.0f));
}

float ARRIVAL(float T, float TF) { return to_single(ld(T) + ld(TF)); }

HydroOutcome<UpstreamStep> upstream_visit(const RunCard& card, const Curve& curve, float T, float A,
                                          float SL, float DIAM, int P, PowerMemo& powers) {
  if (zero_duration(T, card.C3)) return ZeroTimeUpstream{T, card.C3, P};
  const HydroOutcome<float> peak = PEAK_FLOW(card, curve, T, A, powers);
  if (!peak) return peak.fault();
  const float QPEAK = *peak;
  if (zero_peak_flow(QPEAK)) return ZeroPeakFlow{QPEAK, P};
  const float TF = FLOW_TIME(SL, DIAM, QPEAK);
  return UpstreamStep{QPEAK, TF, ARRIVAL(T, TF)};
}

HydroOutcome<float> outfall_visit(const RunCard& card, const Curve& curve, float T, float A, int P,
                                  PowerMemo& powers) {
  if (zero_duration(T, card.C3)) return ZeroTimeOutfall{T, card.C3, P};
  return PEAK_FLOW(card, curve, T, A, powers);
}

std::optional<HydroFault> ACCUMULATE_RUNOFF(const RunCard& card, const Curve& curve,
                                            PipeTable& pipes, const LevelTable& levels,
                                            const SweepOrder& sweep, PowerMemo& powers) {
  const int NNODES = pipes.NNODES;
  if (NNODES <= 0) return std::nullopt;

  for (int i = 1; i <= NNODES; ++i) {
    pipes.CA(i) = RUNOFF_CA(pipes.AREA(i), pipes.COEF(i));
    pipes.TF(i) = 0.0f;
    pipes.TC(i) = pipes.TI(i);
  }

  for (int v = 1; v <= sweep.count; ++v) {
    const int P = sweep.P(v);
    const int M = sweep.M(v);
    // TC(P) and CA(P) are final: everything draining into P lies on a lower level.
    const float A = pipes.CA(P);
    const HydroOutcome<UpstreamStep> step =
        upstream_visit(card, curve, pipes.TC(P), A, pipes.SL(P), pipes.DIAM(P), P, powers);
    if (!step) return step.fault();
    pipes.QPEAK(P) = step->QPEAK;
    pipes.TF(P) = step->TF;
    // Only a strictly later arrival raises the time of concentration below.
    if (step->arrival > pipes.TC(M)) pipes.TC(M) = step->arrival;
    pipes.CA(M) = SUM_CA(pipes.CA(M), A);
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
