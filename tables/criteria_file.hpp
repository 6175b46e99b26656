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

// Every key a criteria file may hold, in the order the file's description
// lists them.
inline constexpr std::array<std::string_view, 12> kCriteriaKeys = {
    "min_velocity_fps", "max_velocity_fps",     "min_full_velocity_fps", "min_slope",
    "min_diameter_in",  "max_reach_ft",         "max_drop_ft",           "match_crowns",
    "min_tc_min",       "near_critical_froude", "min_freeboard_ft",      "min_cover_ft"};

CriteriaFile read_criteria_file(std::string_view bytes);
// The same from `file`; `read_error` the errno of a read that failed, or 0.
CriteriaFile read_criteria_file(InputFile& file, int& read_error);

}  // namespace nimbo::design
