// The grade line of a designed subsystem, asked for with nimbo-design's
// --grade-line or --manholes: what the run is told (the manholes' rims and
// loss coefficients, the default coefficient, a check storm, the diameters
// to take), and the working of it over a subsystem's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hydro/check_storm.hpp"
#include "hydro/grade_line.hpp"
#include "results/run_values.hpp"

namespace nimbo::design {

// A manhole's row of the manholes table.
struct ManholeGiven {
  std::optional<double> rim_ft;
  std::optional<double> loss_k;
  std::optional<double> tailwater_ft;
};

struct GradeLineRequest {
  bool as_laid = false;           // the deck's diameters, not the design's
  double loss_k = kDefaultLossK;  // where the table gives none
  std::optional<CheckStorm> storm;
  // A manholes table was given: a manhole of the deck without a row in it
  // is named as such.
  bool table = false;
  std::unordered_map<std::uint64_t, ManholeGiven> manholes;

  void add(int subsystem, int manhole, const ManholeGiven& given);
  const ManholeGiven* find(int subsystem, int manhole) const;
};

// The diameter, ft, a row's grade line is worked in: the deck's as laid,
// else the design diameter (the size laid for a pipe above the standard
// sizes). The views and the check draw and measure crowns by it.
double grade_diameter_ft(const PipeRow& row, bool as_laid);

// Works the grade line of `s` out from its rows, with the links of its
// pipes by pipe number (index 0 unused), into each row's grade_flow and
// grade and the subsystem's manholes; or says in s.grade_fault why it has
// none. A subsystem the run did not design to its end has none. The
// manholes without a row of the table are appended to `without_rim`.
void work_grade_line(Subsystem& s, std::span<const PipeLinks> links, const GradeLineRequest& r,
                     std::vector<std::int16_t>& without_rim);

}  // namespace nimbo::design
