// What the grade line is told from the command line: the default loss
// coefficient, a check storm, the diameters to take, and the manholes
// table, each row held to the deck's own manholes before anything is
// written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "format/platform.hpp"
#include "results/grade_run.hpp"

namespace nimbo::design {

struct GradeInputs {
  std::optional<GradeLineRequest> request;  // none when the grade line is not asked for
  // The faults that refuse the run, each a line "FILE:ROW:COLUMN: message"
  // or "FILE: reason"; none when it may go on.
  std::vector<std::string> faults;
};

// The request of `o` (o.grade()), with the storm curve and the manholes
// table read; the table's manholes looked up in the deck `deck`, run once
// on its own with nothing written, when it can be read twice (`rereadable`).
GradeInputs grade_inputs(const Options& o, FileSystem& fs, bool rereadable);

// The deck of `o` designed once more on its own, nothing shown or written,
// its views told of it, with the grade line when `grade` is given. Empty,
// or "DECK: reason" for a deck that cannot be opened.
std::string design_quietly(const Options& o, FileSystem& fs, const std::vector<DesignView*>& views,
                           const GradeLineRequest* grade = nullptr);

// The warning for the manholes of the deck without a row in the table, or
// "" when there are none.
std::string without_rim_warning(const Options& o, const RunOutcome& outcome);

}  // namespace nimbo::design
