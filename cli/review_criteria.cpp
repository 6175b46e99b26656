/*
 * Lays the file's values and then the options' over one set of criteria, and notes in `set_by` who
 * set each one replaced. The values are held in US units whatever the run's units are: the file
 * reader is told the units, and the texts of options are converted here. A file that cannot be
 * taken, or one that leaves the velocities contradicting each other, ends the work before the
 * options are applied, with the reason in `faults`.
 */
#include "cli/review_criteria.hpp"

#include <optional>

#include "cli/named_file.hpp"
#include "tables/criteria_file.hpp"
#include "tables/deck_writer.hpp"

namespace nimbo::design {

namespace {

// The steps keep the order they are given in; nothing is sorted or merged.
BySize by_size(const std::vector<CriterionStep>& steps) {
  BySize out;
  for (const CriterionStep& s : steps) out.push_back({s.diameter_in, s.value});
  return out;
}

// The file's criteria over the defaults, each marked as set by it.
void take_file(const CriteriaFile& file, const std::string& by, CriteriaInForce& c) {
  ReviewCriteria& v = c.values;
  // A criterion the file leaves out keeps both its value and its mark, so the two change together
  // or not at all.
  auto number = [&](const CriteriaFile::Number& given, const char* key, double& slot) {
    if (!given) return;
    slot = given->value;
    c.set_by[key] = by;
  };
  number(file.min_velocity_fps, "min_velocity_fps", v.min_velocity_fps);
  number(file.max_velocity_fps, "max_velocity_fps", v.max_velocity_fps);
  number(file.min_full_velocity_fps, "min_full_velocity_fps", v.min_full_velocity_fps);
  number(file.min_diameter_in, "min_diameter_in", v.min_diameter_in);
  number(file.max_drop_ft, "max_drop_ft", v.max_drop_ft);
  number(file.min_tc_min, "min_tc_min", v.min_tc_min);
  number(file.min_freeboard_ft, "min_freeboard_ft", v.min_freeboard_ft);
  number(file.min_cover_ft, "min_cover_ft", v.min_cover_ft);
  // The file's steps replace the default ones whole; they are not merged by diameter.
  if (file.min_slope) {
    v.min_slope = by_size(file.min_slope->value);
    c.set_by["min_slope"] = by;
  }
  if (file.max_reach_ft) {
    v.max_reach_ft = by_size(file.max_reach_ft->value);
    c.set_by["max_reach_ft"] = by;
  }
  if (file.match_crowns) {
    v.match_crowns = file.match_crowns->value;
    c.set_by["match_crowns"] = by;
  }
  // One key carries two values, the low end first and then the high, under a single mark.
  if (file.near_critical_froude) {
    v.near_critical_low = file.near_critical_froude->value[0];
    v.near_critical_high = file.near_critical_froude->value[1];
    c.set_by["near_critical_froude"] = by;
  }
}

}  // namespace

CriteriaRead review_criteria(const Options& o, FileSystem& fs) {
  CriteriaRead read;
  CriteriaInForce& c = read.in_force;
  ReviewCriteria& v = c.values;
  const Units units = o.output_units();
  const bool si = units == Units::si;
  if (o.criteria) {
    const std::string& name = *o.criteria;
    const auto read_file = [&](InputFile& in, int& err) {
      return read_criteria_file(in, err, units);
    };
    const std::optional<CriteriaFile> given = read_named_file(fs, name, read_file, read.faults);
    if (!given) return read;
    const CriteriaFile& file = *given;
    take_file(file, "--criteria " + name, c);
    // The velocities against each other, one of them perhaps the default;
    // the option, when given, sets both. Told in the file's units.
    if (!o.velocity_range && v.min_velocity_fps > v.max_velocity_fps) {
      // The fault is laid to the file's least velocity when it gives one, even if it gives both,
      // else to its greatest. `at` is read below without a test, which relies on the defaults
      // being in order between themselves.
      const auto& at = file.min_velocity_fps ? file.min_velocity_fps : file.max_velocity_fps;
      const std::size_t key = file.min_velocity_fps ? 0 : 1;
      // `key` picks the name from criteria_keys(units), so the fault shows the key for the run's
      // units; the assert holds 0 and 1 to the two velocities.
      static_assert(kCriteriaKeys[0] == "min_velocity_fps" &&
                    kCriteriaKeys[1] == "max_velocity_fps");
      const auto velocity = [&](double fps) {
        return si ? criterion_number(fps, si::Quantity::velocity) + " m/s"
                  : criterion_number(fps) + " ft/s";
      };
      read.faults.push_back(
          CellFault{name, at->line, std::string(criteria_keys(units)[key]),
                    "the least velocity, " + velocity(v.min_velocity_fps) +
                        ", is above the greatest, " + velocity(v.max_velocity_fps) +
                        (file.min_velocity_fps && file.max_velocity_fps ? "" : " (the default)")}
              .text());
      return read;
    }
  }
  // The options over the file, in the run's units: under SI a length in
  // m and a velocity in m/s, each converted once (si::us_double). Held to
  // numbers by the options parser.
  // The value of an option's text, a number of `q`.
  const auto value = [&](const std::string& text, si::Quantity q) {
    return si ? si::us_double(text, q) : *option_number(text);
  };
  // In "2,10" the comma is at 1, so the least is "2" and the greatest "10". Both marks change,
  // even where the file had set one.
  if (o.velocity_range) {
    const std::size_t comma = o.velocity_range->find(',');
    v.min_velocity_fps = value(o.velocity_range->substr(0, comma), si::Quantity::velocity);
    v.max_velocity_fps = value(o.velocity_range->substr(comma + 1), si::Quantity::velocity);
    c.set_by["min_velocity_fps"] = c.set_by["max_velocity_fps"] = "--velocity-range";
  }
  if (o.min_tc) {
    // Not passed through `value`: this number is taken the same under SI.
    v.min_tc_min = *option_number(*o.min_tc);
    c.set_by["min_tc_min"] = "--min-tc";
  }
  if (o.min_freeboard) {
    v.min_freeboard_ft = value(*o.min_freeboard, si::Quantity::length);
    c.set_by["min_freeboard_ft"] = "--min-freeboard";
  }
  if (o.min_cover) {
    v.min_cover_ft = value(*o.min_cover, si::Quantity::length);
    c.set_by["min_cover_ft"] = "--min-cover";
  }
  return read;
}

}  // namespace nimbo::design
