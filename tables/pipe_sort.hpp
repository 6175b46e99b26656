// The pipes of a table whose subsystems' rows are interleaved, given back
// grouped by subsystem, in bounded memory and in one reading of the table:
// runs of at most a budget's bytes are sorted in memory and, past the first,
// spilled to an unnamed temporary file that goes with the process; the runs
// are then merged, at most kFanIn at a time. Each subsystem's pipes keep
// their order in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/table_reader.hpp"

namespace nimbo::design {

class PipeSort {
 public:
  // Bytes of pipes held in memory before a run is spilled: a few MB, so a
  // table of a million rows makes a few dozen runs and one merge.
  static constexpr std::size_t kBudget = std::size_t{4} << 20;
  // Runs merged at once, and the bytes their read buffers share.
  static constexpr std::size_t kFanIn = 64;
  static constexpr std::size_t kMergeMemory = std::size_t{1} << 20;

  // `memory_only`: the runs spilled to memory instead of a file (for tests
  // and for a host without room for a temporary file).
  explicit PipeSort(std::size_t budget = kBudget, bool memory_only = false);
  ~PipeSort();
  PipeSort(const PipeSort&) = delete;
  PipeSort& operator=(const PipeSort&) = delete;

  // A pipe of subsystem `index`, in table order. False when the temporary
  // file cannot take it.
  bool add(std::size_t index, const TablePipe& pipe);
  // Every pipe added, by subsystem index and then in the order added, until
  // `take` returns false. False when the temporary file cannot be read back.
  bool replay(const std::function<bool(std::size_t index, const TablePipe& pipe)>& take);

  // Runs spilled so far, and merges of kFanIn runs into one (for tests).
  std::size_t runs() const;
  std::size_t merges() const;

  struct Spill;

 private:
  struct Entry {
    std::uint32_t index, at, size;
  };
  struct Run {
    std::uint64_t offset, size;
  };
  bool spill_run();
  bool merge(const std::vector<Run>& from,
             const std::function<bool(std::size_t, const std::string&)>& take);

  std::size_t budget_;
  bool memory_only_;
  std::unique_ptr<Spill> spill_;  // made at the first run spilled
  std::string arena_;             // the pipes of the run in hand, encoded
  std::vector<Entry> entries_;
  std::vector<Run> runs_;
  std::size_t merges_ = 0;
};

}  // namespace nimbo::design
