// nimbo-design --check with the grade line: a deck the check finds without
// fault is designed once more, nothing written, and what its grade line
// says against the review criteria is listed among the check's warnings,
// at the node card of the pipe concerned.
#pragma once

#include <string>
#include <vector>

#include "check/deck_check.hpp"
#include "cli/options.hpp"
#include "format/platform.hpp"
#include "results/run_values.hpp"

namespace nimbo::design {

// The review criteria, ft: a common agency freeboard of the water surface
// below the rim, and a common minimum cover of pipes under roads.
inline constexpr double kDefaultMinFreeboard = 1.0;
inline constexpr double kDefaultMinCover = 2.0;

struct GradeCriteria {
  double min_freeboard = kDefaultMinFreeboard;
  double min_cover = kDefaultMinCover;
  bool as_laid = false;  // the grade line worked in the deck's diameters
};

// The criteria of `o`: its --min-freeboard and --min-cover, else the
// defaults; and whether the grade line is worked as laid.
GradeCriteria grade_criteria(const Options& o);

// The warnings of one subsystem's grade line, in deck order: a manhole
// flooded, or with a freeboard below the criterion, and one with a cover
// below it, at the upstream invert of its outlet pipe; a surcharged pipe
// at its diameter; a subsystem whose grade line could not be worked out at
// the pipe that stopped it.
std::vector<CheckFinding> grade_findings(const Subsystem& s, const GradeCriteria& criteria,
                                         const std::vector<NodeCardFields>& cards);

// The check's later findings for the grade line of `o`, whose deck can be
// opened again: none for a deck with a fault. A fault of the grade line's
// own inputs (the manholes table, the storm curve) goes to `faults`, and
// the grade line is then not checked.
LaterFindings grade_check(const Options& o, FileSystem& fs, std::vector<std::string>& faults);

}  // namespace nimbo::design
