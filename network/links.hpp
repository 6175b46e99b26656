// The links of a subsystem's network as the level tracing takes them: the
// pipe each pipe drains into and the pipes draining into each one; and,
// once the pipes are designed, the critical path.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "deck/records.hpp"
#include "network/manholes.hpp"

namespace nimbo {

// Pipes are numbered 1..NNODES; 0 is no pipe. The upstream pipes of a pipe
// are chained in input order: first_up of the pipe, then next_up of each.
struct PipeLinks {
  // The first pipe in input order leaving the manhole this one drains into;
  // 0 for an outfall pipe, for one draining into a manhole that no pipe
  // leaves and for one draining into the manhole it leaves itself.
  int down = 0;
  int first_up = 0;  // the first pipe whose down pipe is this one
  int next_up = 0;   // the next pipe with the same down pipe
};

// The links of pipes 1..NNODES (index 0 unused), in two passes over the
// pipes with the run's manhole index.
std::vector<PipeLinks> link_pipes(const PipeTable& pipes, ManholeTable& manholes);

// The times the design gave one pipe.
struct PipeTimes {
  bool outfall = false;  // NTO is 0
  float TI = 0, TC = 0, TF = 0, QPEAK = 0;
};

// The critical path: from the outfall pipe of the largest peak flow (the
// first of them) up, at each pipe the upstream pipe whose arrival TC + TF
// (in double, rounded once) set its time of concentration, the first of the
// latest, as long as that arrival is above the pipe's own inlet time.
// `links` and `times` are indexed by pipe, 1-based; a pipe without times
// (not designed) takes no part. The pipes listed upstream first; empty when
// no outfall pipe has times.
std::vector<int> critical_path(std::span<const PipeLinks> links,
                               std::span<const std::optional<PipeTimes>> times);

}  // namespace nimbo
