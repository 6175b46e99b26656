// The keys of a review criteria file, as the file, the JSON and the HTML
// report name them: in US units, or in SI (--units si), each SI key at the
// place of its US one and named as the --csv's SI columns are.
#pragma once

#include <array>
#include <string_view>

#include "text/units.hpp"

namespace nimbo::design {

inline constexpr std::size_t kCriteriaCount = 12;

// In the order the file's description lists them.
inline constexpr std::array<std::string_view, kCriteriaCount> kCriteriaKeys = {
    "min_velocity_fps", "max_velocity_fps",     "min_full_velocity_fps", "min_slope",
    "min_diameter_in",  "max_reach_ft",         "max_drop_ft",           "match_crowns",
    "min_tc_min",       "near_critical_froude", "min_freeboard_ft",      "min_cover_ft"};
inline constexpr std::array<std::string_view, kCriteriaCount> kSiCriteriaKeys = {
    "min_velocity_mps",
    "max_velocity_mps",
    "min_full_velocity_mps",
    "min_slope",
    "min_diameter_mm",
    "max_reach_m",
    "max_drop_m",
    "match_crowns",
    "min_tc_min",
    "near_critical_froude",
    "min_freeboard_m",
    "min_cover_m"};
// What each measures; a slope, minutes and Froude numbers are the same in
// both.
inline constexpr std::array<si::Quantity, kCriteriaCount> kCriteriaQuantities = {
    si::Quantity::velocity, si::Quantity::velocity, si::Quantity::velocity, si::Quantity::none,
    si::Quantity::diameter, si::Quantity::length,   si::Quantity::length,   si::Quantity::none,
    si::Quantity::none,     si::Quantity::none,     si::Quantity::length,   si::Quantity::length};

constexpr const std::array<std::string_view, kCriteriaCount>& criteria_keys(Units units) {
  return units == Units::si ? kSiCriteriaKeys : kCriteriaKeys;
}

// The keys of a step by size: its diameter, and its length (max_reach).
constexpr std::string_view step_diameter_key(Units units) {
  return units == Units::si ? "diameter_mm" : "diameter_in";
}
constexpr std::string_view step_length_key(Units units) {
  return units == Units::si ? "length_m" : "length_ft";
}

// The US key of `key` of `units`, or empty for none.
constexpr std::string_view us_criterion_key(std::string_view key, Units units) {
  const auto& keys = criteria_keys(units);
  for (std::size_t k = 0; k < kCriteriaCount; ++k)
    if (keys[k] == key) return kCriteriaKeys[k];
  return {};
}

}  // namespace nimbo::design
