// The review criteria in force, as the HTML report and the JSON state
// them: each criterion's value, and whether its default stands (with the
// default's source) or who set it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check/criteria.hpp"
#include "text/units.hpp"

namespace nimbo::design {

struct CriteriaInForce {
  ReviewCriteria values;
  // Who set a criterion, by its key in a criteria file ("min_tc_min"):
  // "--criteria FILE" or the option ("--min-tc"). A criterion not here
  // keeps its default.
  std::map<std::string, std::string, std::less<>> set_by;
};

struct CriterionShown {
  std::string_view key;  // as a criteria file names it
  std::string_view name;
  std::string value;
  std::string_view unit;
  std::string source;  // the default's source, or "set by ..."
  bool set = false;    // by the user
};

// Every criterion, in the order a criteria file's description lists them;
// in SI (`units`) the values converted once, in double, and their units SI
// (the keys stay a criteria file's, which is read in US units).
std::vector<CriterionShown> criteria_shown(const CriteriaInForce& c, Units units = Units::us);

// The criteria as a JSON object: {"values": {...}, "set_by": {...}}, the
// values in the shape a criteria file takes, so that they can be given
// back as one.
std::string criteria_json(const CriteriaInForce& c);

// A number as the JSON and the report write it: the shortest text that
// reads back as the same double.
std::string criterion_number(double v);

}  // namespace nimbo::design
