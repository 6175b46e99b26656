// Level tracing: shared upstream manholes, the level of every pipe counted
// from the outfall, the limits of the level table, and the sweep order.
#pragma once

#include <cstdint>

#include "deck/records.hpp"
#include "format/unit.hpp"
#include "network/levels.hpp"

namespace nimbo {

// The upstream visits of the runoff sweep, in order: pipe P drains into its
// downstream pipe M. The outfall visits follow: LEVMAP(NLEV, 1..LEVCNT(NLEV)).
struct SweepOrder {
  std::int16_t count = 0;
  Column<std::int16_t, kMaxPipes> P;
  Column<std::int16_t, kMaxPipes> M;
};

void CHECK_UPSTREAM(UnitRecord& units, const PipeTable& pipes);
void TRACE_LEVELS(UnitRecord& units, const PipeTable& pipes, LevelTable& levels);
void BUILD_LEVMAP(const PipeTable& pipes, LevelTable& levels);
void SWEEP_ORDER(const PipeTable& pipes, const LevelTable& levels, SweepOrder& sweep);

}  // namespace nimbo
