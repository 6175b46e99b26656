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
#include "network/levels.hpp"
#include "support/memory_platform.hpp"

namespace nimbo::testing {

using Links = std::vector<std::pair<int, int>>;  // (NFROM, NTO) of pipes 1, 2, ...

inline void fill_pipes(PipeTable& pipes, const Links& links) {
  pipes.NNODES = static_cast<std::int16_t>(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    pipes.NFROM(static_cast<int>(i) + 1) = static_cast<std::int16_t>(links[i].first);
    pipes.NTO(static_cast<int>(i) + 1) = static_cast<std::int16_t>(links[i].second);
  }
}

struct NetworkBench {
  ScriptedConsole screen;
  MemoryFileSystem fs;
  UnitRecord units{screen};
  PipeTable pipes;
  LevelTable levels;

  explicit NetworkBench(const Links& links) {
    fill_pipes(pipes, links);
    std::unique_ptr<OutputFile> out;
    fs.create_output("REPORT.OUT", out);
    units.report = std::make_unique<DiskOutputUnit>("REPORT.OUT", std::move(out));
    units.output_unit = UnitRecord::kReport;
  }

  // Runs `step`; the end of the run it threw, if any.
  std::optional<RunEnd> run(const std::function<void()>& step) {
    try {
      step();
    } catch (const RunEnd& end) {
      return end;
    }
    return std::nullopt;
  }

  // The report file as written so far (the unit is closed to flush it).
  std::string report() {
    units.close_output();
    return fs.files["REPORT.OUT"];
  }
};

}  // namespace nimbo::testing
