// The critical path of a designed subsystem: the route of pipes whose
// arrivals set the outfall's time of concentration.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "network/links.hpp"

namespace nimbo {

// The times the design gave one pipe.
struct PipeTimes {
  bool outfall = false;  // NTO is 0
  float TI = 0, TC = 0, TF = 0, QPEAK = 0;
};

// The critical path: from the outfall pipe of the largest peak flow (the
// first of them) up, at each pipe the upstream pipe whose arrival TC + TF
// (as the sweep forms it, ARRIVAL) set its time of concentration, the first of the
// latest, as long as that arrival is above the pipe's own inlet time.
// `links` and `times` are indexed by pipe, 1-based; a pipe without times
// (not designed) takes no part. The pipes listed upstream first; empty when
// no outfall pipe has times.
std::vector<int> critical_path(std::span<const PipeLinks> links,
                               std::span<const std::optional<PipeTimes>> times);

}  // namespace nimbo
