#include "hydro/runoff.hpp"

#include <cmath>

#include "control/stop_run.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"
#include "hydro/intensity.hpp"

namespace nimbo {

namespace {

using ld = long double;

// |TC + C3| with the sum rounded to single precision, as stored.
bool zero_duration(float T, float C3) { return std::fabs(to_single(ld(T) + ld(C3))) <= 1.0e-7f; }

}  // namespace

void ACCUMULATE_RUNOFF(UnitRecord& units, const RunCard& card, const Curve& curve, PipeTable& pipes,
                       const LevelTable& levels, const SweepOrder& sweep) {
  const int NNODES = pipes.NNODES;
  if (NNODES <= 0) return;

  for (int i = 1; i <= NNODES; ++i) {
    pipes.CA(i) = to_single(ld(pipes.AREA(i)) * ld(pipes.COEF(i)));
    pipes.TF(i) = 0.0f;
    pipes.TC(i) = pipes.TI(i);
  }

  // pi/4 as the legacy library gave it: the arc tangent of 1, in single precision.
  const float QUARTER_PI = static_cast<float>(std::atan(1.0L));
  const float C3 = card.C3;

  for (int v = 1; v <= sweep.count; ++v) {
    const int P = sweep.P(v);
    const int M = sweep.M(v);
    // TC(P) and CA(P) are final: everything draining into P lies on a lower level.
    const float T = pipes.TC(P);
    const float A = pipes.CA(P);
    // Checked whichever rainfall branch follows, the curve included.
    if (zero_duration(T, C3)) {
      write(units.out(), kZeroDivideTccC3Layout, T, C3, P);
      STOP_RUN(units, kExitStopped);
    }
    pipes.QPEAK(P) = PEAK_FLOW(units, card, curve, T, A);
    if (std::fabs(pipes.QPEAK(P)) <= 1.0e-6f) {
      write(units.out(), kZeroDivideQpeakLayout, pipes.QPEAK(P), P);
      STOP_RUN(units, kExitStopped);
    }
    // Flow time in minutes: length over the full-pipe velocity
    // QPEAK / (pi/4 x D^2), left to right exactly as ((((SL x pi/4) x D) x D) / QPEAK) / 60.
    pipes.TF(P) =
        to_single(((((ld(pipes.SL(P)) * ld(QUARTER_PI)) * ld(pipes.DIAM(P))) * ld(pipes.DIAM(P))) /
                   ld(pipes.QPEAK(P))) /
                  ld(60.0f));
    // Only a strictly later arrival raises the time of concentration below.
    const float R = to_single(ld(T) + ld(pipes.TF(P)));
    if (R > pipes.TC(M)) pipes.TC(M) = R;
    pipes.CA(M) = to_single(ld(pipes.CA(M)) + ld(A));
  }

  // Every outfall pipe gets its own visit, in input order: a subsystem with
  // several outfalls leaves none of them without a peak flow.
  const int NLEV = levels.NLEV;
  if (NLEV < 1) return;
  for (int k = 1; k <= levels.LEVCNT(NLEV); ++k) {
    const int P = levels.LEVMAP(NLEV, k);
    const float T = pipes.TC(P);
    const float A = pipes.CA(P);
    if (zero_duration(T, C3)) {
      write(units.out(), kZeroDivideOutfallLayout, T, C3, P);
      STOP_RUN(units, kExitStopped);
    }
    pipes.QPEAK(P) = PEAK_FLOW(units, card, curve, T, A);
  }
}

}  // namespace nimbo
