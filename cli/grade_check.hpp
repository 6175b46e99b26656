// nimbo-design --check with the grade line: a deck the check finds without
// fault is designed once more, nothing written, and what its grade line
// says against the review criteria is listed among the check's warnings,
// at the node card of the pipe concerned.
#pragma once

#include <string>
#include <vector>

#include "check/criteria.hpp"
#include "check/deck_check.hpp"
#include "cli/options.hpp"
#include "format/platform.hpp"
#include "results/run_values.hpp"

namespace nimbo::design {

// The warnings of one subsystem's grade line, in deck order: a manhole
// flooded, or with a freeboard below the criterion, and one with a cover
// below it, at the upstream invert of its outlet pipe; a surcharged pipe
// at its diameter; a subsystem whose grade line could not be worked out at
// the pipe that stopped it. `as_laid`: the grade line was worked in the
// deck's diameters.
// Their figures written by `figures`.
std::vector<CheckFinding> grade_findings(const Subsystem& s, const ReviewCriteria& criteria,
                                         bool as_laid, const std::vector<NodeCardFields>& cards,
                                         const Figures& figures = {});

// The check's later findings for the grade line of `o`, whose deck can be
// opened again, against `criteria` (which must outlive them): none for a
// deck with a fault. A fault of the grade line's
// own inputs (the manholes table, the storm curve) goes to `faults`, and
// the grade line is then not checked. `figures` too must outlive them.
LaterFindings grade_check(const Options& o, const ReviewCriteria& criteria, const Figures& figures,
                          FileSystem& fs, std::vector<std::string>& faults);

}  // namespace nimbo::design
