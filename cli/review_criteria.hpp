// The review criteria in force for a run: the defaults, over them a
// --criteria file's, over those the options'. Made once, in one place of
// each run (the check, the design), and handed on from there.
#pragma once

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "format/platform.hpp"
#include "views/criteria_shown.hpp"

namespace nimbo::design {

struct CriteriaRead {
  CriteriaInForce in_force;
  // The faults that refuse the run, each "FILE:LINE:KEY: message" or
  // "FILE: reason"; none when it may go on.
  std::vector<std::string> faults;
};

// The criteria of `o`, its --criteria file read from `fs`. The options'
// values were held to numbers by the options parser.
CriteriaRead review_criteria(const Options& o, FileSystem& fs);

}  // namespace nimbo::design
