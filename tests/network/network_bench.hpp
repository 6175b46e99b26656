// A subsystem's pipes given as (NFROM, NTO) pairs and a report file in
// memory, for driving level tracing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deck/records.hpp"
#include "format/errors.hpp"
#include "format/unit.hpp"
#include "network/level_tracing.hpp"
#include "network/levels.hpp"
#include "support/report_capture.hpp"

namespace nimbo::testing {

using Links = std::vector<std::pair<int, int>>;  // (NFROM, NTO) of pipes 1, 2, ...

inline void fill_pipes(PipeTable& pipes, const Links& links) {
  pipes.NNODES = static_cast<std::int16_t>(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    pipes.NFROM(static_cast<int>(i) + 1) = static_cast<std::int16_t>(links[i].first);
    pipes.NTO(static_cast<int>(i) + 1) = static_cast<std::int16_t>(links[i].second);
  }
}

struct NetworkBench : ReportCapture {
  PipeTable pipes;
  LevelTable levels;
  ManholeTable manholes;

  explicit NetworkBench(const Links& links) { fill_pipes(pipes, links); }

  std::optional<RunEnd> run(const std::function<void()>& step) { return run_end(step); }

  // The network steps as the run makes them: a fault's message written and
  // the run ended.
  void check_upstream() { stop_on(CHECK_UPSTREAM(pipes, manholes)); }
  void trace_levels() { stop_on(TRACE_LEVELS(pipes, levels, manholes)); }

  // The report file as written so far.
  std::string report() { return bytes(); }
};

}  // namespace nimbo::testing
