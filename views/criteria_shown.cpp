#include "views/criteria_shown.hpp"

#include <charconv>

#include "text/text.hpp"

namespace nimbo::design {

std::string criterion_number(double v) {
  char text[64];
  char* end = std::to_chars(text, text + sizeof text, v).ptr;
  // A slope as a reader writes it, 0.0008, not 8e-04; 1e+09 stays.
  const double size = v < 0 ? -v : v;
  if (std::string_view(text, end - text).find('e') != std::string_view::npos && size >= 1e-6 &&
      size < 1e6)
    end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

std::string criterion_number(double us, si::Quantity q) {
  if (q == si::Quantity::none) return criterion_number(us);
  // Twelve digits drop the factor's binary noise; more only where fewer
  // would not read back as the value (one set in US units).
  const double exact = us * si::factor(q);
  for (const int digits : {12, 13, 14, 15, 16, 17}) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, exact, std::chars_format::general, digits);
    double rounded = 0;
    std::from_chars(text, end.ptr, rounded);
    if (si::us_double(criterion_number(rounded), q) == us) return criterion_number(rounded);
  }
  return criterion_number(exact);
}

namespace {

// A criterion in SI: the product in double rounded once to twelve
// significant digits, past which it holds only the factor's binary noise
// (12 in is 304.8 mm, not 304.79999999999995).
std::string si_number(double v, double factor) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, v * factor, std::chars_format::general, 12);
  double rounded = 0;
  std::from_chars(text, end.ptr, rounded);
  return criterion_number(rounded);
}

// Steps by size as a reader takes them: "300 up to 24 in, 400 up to 36 in,
// 1000 above"; the last step holds past its diameter, which is not shown.
// In SI the diameters in mm and the values by `factor`.
std::string steps_text(const BySize& steps, std::string_view none, Units units = Units::us,
                       double factor = 1.0) {
  if (steps.empty()) return std::string(none);
  const bool si = units == Units::si;
  const auto value = [&](double v) { return si ? si_number(v, factor) : criterion_number(v); };
  if (steps.size() == 1) return value(steps[0].value) + " at any size";
  std::string out;
  for (std::size_t k = 0; k + 1 < steps.size(); ++k)
    out += value(steps[k].value) + " up to " +
           (si ? si_number(steps[k].diameter_in, si::kMillimetresPerInch) + " mm, "
               : criterion_number(steps[k].diameter_in) + " in, ");
  return out + value(steps.back().value) + " above";
}

// In SI (`units`) the diameters in mm and the values by `factor`.
std::string steps_json(const BySize& steps, std::string_view value, Units units, si::Quantity q) {
  const bool si = units == Units::si;
  const std::string diameter = json_string(step_diameter_key(units));
  std::string out = "[";
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (k) out += ", ";
    out +=
        "{" + diameter + ": " +
        criterion_number(steps[k].diameter_in, si ? si::Quantity::diameter : si::Quantity::none) +
        ", " + json_string(value) + ": " +
        criterion_number(steps[k].value, si ? q : si::Quantity::none) + "}";
  }
  return out + "]";
}

}  // namespace

std::vector<CriterionShown> criteria_shown(const CriteriaInForce& c, Units units) {
  const ReviewCriteria& v = c.values;
  const auto n = [](double x) { return criterion_number(x); };
  const bool si = units == Units::si;
  // The figure and unit of a value of `q`.
  const auto in = [&](double x, si::Quantity q) { return si ? si_number(x, si::factor(q)) : n(x); };
  const auto unit = [&](std::string_view us, std::string_view metric) { return si ? metric : us; };
  constexpr si::Quantity velocity = si::Quantity::velocity, length = si::Quantity::length;
  std::vector<CriterionShown> rows = {
      {"min_velocity_fps", "Least velocity of the design flow", in(v.min_velocity_fps, velocity),
       unit("ft/s", "m/s"), "the program's own warning; agencies commonly ask 2.5 to 3"},
      {"max_velocity_fps", "Greatest velocity of the design flow", in(v.max_velocity_fps, velocity),
       unit("ft/s", "m/s"), "the program's own warning; agencies commonly ask 10 to 12"},
      {"min_full_velocity_fps", "Least velocity flowing full (self-cleansing)",
       in(v.min_full_velocity_fps, velocity), unit("ft/s", "m/s"),
       "Ten States Standards; ASCE Manual of Practice 37"},
      {"min_slope", "Least slope by size",
       steps_text(v.min_slope, "none: the least velocity flowing full sets it", units),
       unit("ft/ft", "m/m"), "none by default"},
      {"min_diameter_in", "Least diameter", in(v.min_diameter_in, si::Quantity::diameter),
       unit("in", "mm"), "a common minimum of agencies' standards"},
      {"max_reach_ft", "Longest reach between structures",
       steps_text(v.max_reach_ft, "none", units, si::kMetresPerFoot), unit("ft", "m"),
       "HEC-22 spacing of access structures"},
      {"max_drop_ft", "Greatest drop across a structure", in(v.max_drop_ft, length),
       unit("ft", "m"), "Ten States Standards (24 in)"},
      {"match_crowns", "Crowns matched at junctions", v.match_crowns ? "yes" : "no", "", "HEC-22"},
      {"min_tc_min", "Least time of concentration", n(v.min_tc_min), "min",
       "HEC-22; the shortest duration of most curves"},
      {"near_critical_froude", "Near-critical Froude band",
       n(v.near_critical_low) + " to " + n(v.near_critical_high), "", "HEC-22 and most manuals"},
      {"min_freeboard_ft", "Least freeboard (rim less water surface)",
       in(v.min_freeboard_ft, length), unit("ft", "m"), "a common agency figure"},
      {"min_cover_ft", "Least cover (rim less the highest crown)", in(v.min_cover_ft, length),
       unit("ft", "m"), "a common minimum under roads"},
  };
  static_assert(kCriteriaCount == 12);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    CriterionShown& row = rows[k];
    const auto by = c.set_by.find(row.key);
    row.key = criteria_keys(units)[k];  // the US key's place
    if (by == c.set_by.end()) continue;
    row.set = true;
    row.source = "set by " + by->second;
  }
  return rows;
}

std::string criteria_json(const CriteriaInForce& c, Units units) {
  const ReviewCriteria& v = c.values;
  const bool si = units == Units::si;
  const auto& keys = criteria_keys(units);
  // Each value by its key's place: in SI times its factor.
  const auto n = [&](std::size_t k, double x) {
    return json_string(keys[k]) + ": " +
           criterion_number(x, si ? kCriteriaQuantities[k] : si::Quantity::none);
  };
  const auto steps = [&](std::size_t k, const BySize& s, std::string_view value) {
    return json_string(keys[k]) + ": " + steps_json(s, value, units, kCriteriaQuantities[k]);
  };
  std::string out = "{\"values\": {";
  out += n(0, v.min_velocity_fps);
  out += ", " + n(1, v.max_velocity_fps);
  out += ", " + n(2, v.min_full_velocity_fps);
  out += ", " + steps(3, v.min_slope, "slope");
  out += ", " + n(4, v.min_diameter_in);
  out += ", " + steps(5, v.max_reach_ft, step_length_key(units));
  out += ", " + n(6, v.max_drop_ft);
  out += std::string(", \"match_crowns\": ") + (v.match_crowns ? "true" : "false");
  out += ", " + n(8, v.min_tc_min);
  out += ", \"near_critical_froude\": [" + criterion_number(v.near_critical_low) + ", " +
         criterion_number(v.near_critical_high) + "]";
  out += ", " + n(10, v.min_freeboard_ft);
  out += ", " + n(11, v.min_cover_ft);
  out += "}, \"set_by\": {";
  bool first = true;
  // In the order of the values, not of the names.
  for (std::size_t k = 0; k < kCriteriaCount; ++k) {
    const auto by = c.set_by.find(kCriteriaKeys[k]);
    if (by == c.set_by.end()) continue;
    out += first ? "" : ", ";
    first = false;
    out += json_string(keys[k]) + ": " + json_string(by->second);
  }
  return out + "}}";
}

}  // namespace nimbo::design
