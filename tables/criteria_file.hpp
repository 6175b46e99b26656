// A reviewer's criteria (--criteria FILE): one JSON object whose keys are
// the criteria, every one optional, in any order:
//
//   min_velocity_fps, max_velocity_fps, min_full_velocity_fps,
//   min_diameter_in, max_drop_ft, min_tc_min, min_freeboard_ft,
//   min_cover_ft                     a number, 0 or more
//   min_slope                        [{"diameter_in": D, "slope": S}, ...]
//   max_reach_ft                     a number, or [{"diameter_in": D,
//                                    "length_ft": L}, ...]
//   match_crowns                     true or false
//   near_critical_froude             [low, high]
//
// Under --units si the same in SI: min_velocity_mps, max_velocity_mps,
// min_full_velocity_mps, min_diameter_mm, max_reach_m (steps of
// diameter_mm and length_m; min_slope's of diameter_mm), max_drop_m,
// min_freeboard_m and min_cover_m; the values held are the US ones.
//
// Steps by size in ascending order of diameter; [] is none. What a key holds is judged
// here; how the limits stand against each other and the defaults is the
// caller's. A problem is placed as the tables' are: its row the line of the
// value, its column the key.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/platform.hpp"
#include "tables/table_reader.hpp"
#include "text/criteria_keys.hpp"

namespace nimbo::design {

// A value the file gave, and the line it stands on.
template <typename T>
struct GivenCriterion {
  T value{};
  int line = 0;
};

struct CriterionStep {
  double diameter_in = 0, value = 0;
};

// The values in US units (ft, in, ft/s, minutes), whatever the file's.
struct CriteriaFile {
  using Number = std::optional<GivenCriterion<double>>;
  using Steps = std::optional<GivenCriterion<std::vector<CriterionStep>>>;
  Number min_velocity_fps, max_velocity_fps, min_full_velocity_fps, min_diameter_in, max_drop_ft,
      min_tc_min, min_freeboard_ft, min_cover_ft;
  Steps min_slope;
  // A single number is one step, held at every size.
  Steps max_reach_ft;
  std::optional<GivenCriterion<bool>> match_crowns;
  std::optional<GivenCriterion<std::array<double, 2>>> near_critical_froude;
  std::vector<TableProblem> problems;
};

// A file of `units`: under SI its keys are SI ones (kSiCriteriaKeys, the
// steps' diameter_mm and length_m), each value the SI one divided by its
// factor in double; a key of the other units is a problem that says so.
CriteriaFile read_criteria_file(std::string_view bytes, Units units = Units::us);
// The same from `file`; `read_error` the errno of a read that failed, or 0.
CriteriaFile read_criteria_file(InputFile& file, int& read_error, Units units = Units::us);

}  // namespace nimbo::design
