// Runoff accumulation: times of concentration, flow times, accumulated
// C x A and peak flows, carried from the farthest level down to the outfall.
#pragma once

#include <string_view>

#include "deck/records.hpp"
#include "format/unit.hpp"
#include "network/level_tracing.hpp"
#include "network/levels.hpp"

namespace nimbo {

// Upstream visit, |TC + C3| <= 1e-7: TC(P), C3, P.
inline constexpr std::string_view kZeroDivideTccC3Layout =
    "(' PROGRAM STOP: ZERO DIVIDE TCC+C3,IX:',2E9.3, I6)";
// Upstream visit, |QPEAK| <= 1e-6 (it divides the flow time): QPEAK(P), P.
inline constexpr std::string_view kZeroDivideQpeakLayout =
    "(' PROGRAM STOP: ZERO DIVIDE: QPEAK,IX:', E9.3,I6)";
// Outfall visit, |TC + C3| <= 1e-7: TC(P), C3, P.
inline constexpr std::string_view kZeroDivideOutfallLayout =
    "(' PROGRAM STOP:ZERO DIVIDE,TC,C3,IX ',2E9.3,I6)";

// One subsystem's sweep. First CA = AREA x COEF, TF = 0 and TC = TI for
// every pipe; then the upstream visits in sweep order, each giving pipe P
// its QPEAK and TF and raising TC(M) / adding to CA(M) of its downstream
// pipe M; then an outfall visit, with its own zero check, for every outfall
// pipe LEVMAP(NLEV, 1..LEVCNT(NLEV)) in input order. Outfall pipes keep
// TF = 0. A zero check that fails writes its line and ends the run.
void ACCUMULATE_RUNOFF(UnitRecord& units, const RunCard& card, const Curve& curve, PipeTable& pipes,
                       const LevelTable& levels, const SweepOrder& sweep);

}  // namespace nimbo
