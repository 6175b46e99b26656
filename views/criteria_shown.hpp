// The review criteria in force, as the HTML report and the JSON state
// them: each criterion's value, and whether its default stands (with the
// default's source) or who set it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check/criteria.hpp"
#include "text/criteria_keys.hpp"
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
  std::string_view key;  // as a criteria file of the units names it
  std::string_view name;
  std::string value;
  std::string_view unit;
  std::string source;  // the default's source, or "set by ..."
  bool set = false;    // by the user
};

// Every criterion, in the order a criteria file's description lists them;
// in SI (`units`) the values converted once, in double, their units SI and
// their keys an SI criteria file's.
std::vector<CriterionShown> criteria_shown(const CriteriaInForce& c, Units units = Units::us);

// The criteria as a JSON object: {"values": {...}, "set_by": {...}}, the
// values in the shape a criteria file of `units` takes, so that they can
// be given back as one: in SI each value's text the fewest digits (twelve
// at least) whose quotient by the factor is the value again.
std::string criteria_json(const CriteriaInForce& c, Units units = Units::us);

// A number as the JSON and the report write it: the shortest text that
// reads back as the same double.
std::string criterion_number(double v);
// The same of `us` in SI as a value of `q`: its product by the factor,
// rounded to the fewest digits (twelve at least) that si::us_double reads
// back as `us`.
std::string criterion_number(double us, si::Quantity q);

}  // namespace nimbo::design
