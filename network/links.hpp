// The links of a subsystem's network as the level tracing takes them: the
// pipe each pipe drains into and the pipes draining into each one. The
// critical path over them, once the pipes are designed, is hydro's
// (hydro/critical_path.hpp).
#pragma once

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

}  // namespace nimbo
