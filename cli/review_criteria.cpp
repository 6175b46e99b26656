#include "cli/review_criteria.hpp"

#include <memory>

#include "cli/messages.hpp"
#include "format/interrupt.hpp"
#include "tables/criteria_file.hpp"
#include "tables/deck_writer.hpp"

namespace nimbo::design {

namespace {

BySize by_size(const std::vector<CriterionStep>& steps) {
  BySize out;
  for (const CriterionStep& s : steps) out.push_back({s.diameter_in, s.value});
  return out;
}

// The file's criteria over the defaults, each marked as set by it.
void take_file(const CriteriaFile& file, const std::string& by, CriteriaInForce& c) {
  ReviewCriteria& v = c.values;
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
  if (o.criteria) {
    const std::string& name = *o.criteria;
    std::unique_ptr<InputFile> in;
    CriteriaFile file;
    int err = fs.open_input(name, in);
    if (err == 0) file = read_criteria_file(*in, err);
    end_if_interrupted();
    if (err != 0) {
      read.faults.push_back(name + ": " + host_reason(err));
      return read;
    }
    for (const TableProblem& p : file.problems)
      read.faults.push_back(CellFault{name, p.row, p.column, p.message}.text());
    if (!read.faults.empty()) return read;
    take_file(file, "--criteria " + name, c);
    // The velocities against each other, one of them perhaps the default;
    // the option, when given, sets both.
    if (!o.velocity_range && v.min_velocity_fps > v.max_velocity_fps) {
      const auto& at = file.min_velocity_fps ? file.min_velocity_fps : file.max_velocity_fps;
      const char* key = file.min_velocity_fps ? "min_velocity_fps" : "max_velocity_fps";
      read.faults.push_back(CellFault{
          name, at->line, key,
          "the least velocity, " + criterion_number(v.min_velocity_fps) +
              " ft/s, is above the greatest, " + criterion_number(v.max_velocity_fps) + " ft/s" +
              (file.min_velocity_fps && file.max_velocity_fps ? "" : " (the default)")}
                                .text());
      return read;
    }
  }
  // The options over the file. Held to numbers by the options parser.
  if (o.velocity_range) {
    const std::size_t comma = o.velocity_range->find(',');
    v.min_velocity_fps = *option_number(o.velocity_range->substr(0, comma));
    v.max_velocity_fps = *option_number(o.velocity_range->substr(comma + 1));
    c.set_by["min_velocity_fps"] = c.set_by["max_velocity_fps"] = "--velocity-range";
  }
  if (o.min_tc) {
    v.min_tc_min = *option_number(*o.min_tc);
    c.set_by["min_tc_min"] = "--min-tc";
  }
  if (o.min_freeboard) {
    v.min_freeboard_ft = *option_number(*o.min_freeboard);
    c.set_by["min_freeboard_ft"] = "--min-freeboard";
  }
  if (o.min_cover) {
    v.min_cover_ft = *option_number(*o.min_cover);
    c.set_by["min_cover_ft"] = "--min-cover";
  }
  return read;
}

}  // namespace nimbo::design
