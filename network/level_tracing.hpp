// Level tracing: shared upstream manholes, the level of every pipe counted
// from the outfall, the limits of the level table, and the sweep order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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

// A route that fails, as the tracing meets it.
struct RouteFault {
  NetworkFault fault;  // NoPipeLeaves or ClosedLoop, as TRACE_LEVELS gives it
  // NoPipeLeaves: the pipe draining into that manhole. ClosedLoop: the pipe
  // at which the route enters the loop.
  int pipe = 0;
  std::vector<int> loop;  // ClosedLoop: the loop's pipes from that one on, in route order
};

// Every route traced, on past the first that fails, and the limits of the
// level table over the routes that reach an outfall: the tracing of
// TRACE_LEVELS as a value, for the deck check to find every fault at once.
struct RouteTrace {
  // By pipe, 1-based: pipes from the outfall, the outfall pipe 1; 0 on a
  // route that fails.
  std::vector<int> depth;
  // Each route that fails, in the order met: the walks start from the pipes
  // in input order, and a route running into one already failed is no new
  // fault. The first is the one TRACE_LEVELS gives.
  std::vector<RouteFault> faults;
  int NLEV = 0;            // the longest route that reaches an outfall
  std::vector<int> count;  // by depth 1..NLEV: its pipes
  // By depth 1..NLEV: the pipe, in input order, that is one more than a
  // level holds (kMaxPerLevel + 1); 0 for none.
  std::vector<int> over;
  // With NLEV above kMaxLevels: the first pipe, in input order, of the
  // depth one beyond the limit.
  int first_too_far = 0;
};
RouteTrace trace_routes(const PipeTable& pipes, ManholeTable& manholes);

void BUILD_LEVMAP(const PipeTable& pipes, LevelTable& levels);
void SWEEP_ORDER(const PipeTable& pipes, const LevelTable& levels, SweepOrder& sweep,
                 ManholeTable& manholes);

}  // namespace nimbo
