// Level tracing: shared upstream manholes, the level of every pipe counted
// from the outfall, the limits of the level table, and the sweep order.
#pragma once

#include <cstdint>
#include <optional>

#include "deck/records.hpp"
#include "network/faults.hpp"
#include "network/levels.hpp"
#include "network/manholes.hpp"

namespace nimbo {

// The upstream visits of the runoff sweep, in order: pipe P drains into its
// downstream pipe M. The outfall visits follow: LEVMAP(NLEV, 1..LEVCNT(NLEV)).
struct SweepOrder {
  std::int16_t count = 0;
  Column<std::int16_t, kMaxPipes> P;
  Column<std::int16_t, kMaxPipes> M;
};

// The pair of the first pipe, in input order, that shares its upstream
// manhole with another, and the next pipe leaving that manhole: SameUpstream.
std::optional<NetworkFault> CHECK_UPSTREAM(const PipeTable& pipes, ManholeTable& manholes);

// The level of every pipe, counted from the outfall (LEVNO, LEVSEQ, LEVCNT,
// NLEV). The downstream pipe of P is the first pipe whose NFROM is NTO(P);
// the first pipe in input order whose route fails names the fault:
// NoPipeLeaves or ClosedLoop (NETERR set to 1.0), then TooManyLevels (NLEV
// above 100) or TooManyInLevel (the offending level nearest the outfall,
// the levels below it already entered).
std::optional<NetworkFault> TRACE_LEVELS(const PipeTable& pipes, LevelTable& levels,
                                         ManholeTable& manholes);

void BUILD_LEVMAP(const PipeTable& pipes, LevelTable& levels);
void SWEEP_ORDER(const PipeTable& pipes, const LevelTable& levels, SweepOrder& sweep,
                 ManholeTable& manholes);

}  // namespace nimbo
