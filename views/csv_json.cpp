#include "views/csv_json.hpp"

#include <cmath>
#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "results/program.hpp"
#include "text/text.hpp"

namespace nimbo::design {

namespace {

Cell real(std::optional<float> v) {
  if (!v || !std::isfinite(*v)) return std::monostate{};
  return *v;
}

Cell grade(const PipeRow& r, float PipeGrade::*value) {
  if (!r.grade) return std::monostate{};
  return real((*r.grade).*value);
}

// The columns after "subsystem", in order. CSV, JSON and the HTML table
// share them, so the outputs cannot drift apart.
constexpr OutputColumn kColumns[] = {
    {Column::pipe, "pipe", [](const PipeRow& r) -> Cell { return long{r.pipe}; }},
    {Column::from, "from", [](const PipeRow& r) -> Cell { return long{r.NFROM}; }},
    {Column::to, "to", [](const PipeRow& r) -> Cell { return long{r.NTO}; }},
    {Column::up_invert_ft, "up_invert_ft", [](const PipeRow& r) { return real(r.ELUP); }},
    {Column::down_invert_ft, "down_invert_ft", [](const PipeRow& r) { return real(r.ELDN); }},
    {Column::length_ft, "length_ft", [](const PipeRow& r) { return real(r.SL); }},
    {Column::slope, "slope", [](const PipeRow& r) { return real(r.SLOPE); }},
    {Column::area_acres, "area_acres", [](const PipeRow& r) { return real(r.AREA); }},
    {Column::runoff_coef, "runoff_coef", [](const PipeRow& r) { return real(r.COEF); }},
    {Column::sum_ca_acres, "sum_ca_acres", [](const PipeRow& r) { return real(r.SUMCA); }},
    {Column::inlet_time_min, "inlet_time_min", [](const PipeRow& r) { return real(r.TI); }},
    {Column::flow_time_min, "flow_time_min", [](const PipeRow& r) { return real(r.TF); }},
    {Column::time_of_concentration_min, "time_of_concentration_min",
     [](const PipeRow& r) { return real(r.TC); }},
    {Column::intensity_in_per_hr, "intensity_in_per_hr",
     [](const PipeRow& r) { return real(r.intensity); }},
    {Column::peak_flow_cfs, "peak_flow_cfs", [](const PipeRow& r) { return real(r.QPEAK); }},
    {Column::capacity_cfs, "capacity_cfs", [](const PipeRow& r) { return real(r.QCAP); }},
    {Column::diameter_in, "diameter_in", [](const PipeRow& r) { return real(r.ORIG); }},
    {Column::new_diameter_in, "new_diameter_in", [](const PipeRow& r) { return real(r.DNEW); }},
    {Column::required_diameter_in, "required_diameter_in",
     [](const PipeRow& r) { return real(required_diameter_in(r)); }},
    {Column::design_diameter_in, "design_diameter_in",
     [](const PipeRow& r) { return real(r.designed.diameter_in); }},
    {Column::full_capacity_cfs, "full_capacity_cfs",
     [](const PipeRow& r) { return real(r.designed.full_capacity); }},
    {Column::full_velocity_fps, "full_velocity_fps",
     [](const PipeRow& r) { return real(r.designed.full_velocity); }},
    {Column::depth_ratio, "depth_ratio",
     [](const PipeRow& r) { return real(r.designed.depth_ratio); }},
    {Column::design_velocity_fps, "design_velocity_fps",
     [](const PipeRow& r) { return real(r.designed.velocity); }},
    {Column::flow_regime, "flow_regime",
     [](const PipeRow& r) -> Cell {
       if (!r.designed.regime) return std::monostate{};
       return regime_name(*r.designed.regime);
     }},
    {Column::capacity_ratio, "capacity_ratio",
     [](const PipeRow& r) { return real(capacity_ratio(r)); }},
    {Column::level, "level", [](const PipeRow& r) -> Cell { return long{r.level}; }},
    {Column::note, "note",
     [](const PipeRow& r) -> Cell {
       if (r.above_standard_sizes()) return kAboveStandardSizes;
       return std::monostate{};
     }},
    // The inputs the columns above leave out, so that a row holds every
    // value of its pipe's cards.
    {Column::roughness, "roughness", [](const PipeRow& r) { return real(r.ANN); }},
    {Column::overland_length_ft, "overland_length_ft", [](const PipeRow& r) { return real(r.GL); }},
    {Column::overland_slope, "overland_slope", [](const PipeRow& r) { return real(r.GS); }},
    {Column::grade_flow_cfs, "grade_flow_cfs", [](const PipeRow& r) { return real(r.grade_flow); }},
    {Column::hgl_up_ft, "hgl_up_ft", [](const PipeRow& r) { return grade(r, &PipeGrade::hgl_up); }},
    {Column::hgl_down_ft, "hgl_down_ft",
     [](const PipeRow& r) { return grade(r, &PipeGrade::hgl_down); }},
    {Column::egl_up_ft, "egl_up_ft", [](const PipeRow& r) { return grade(r, &PipeGrade::egl_up); }},
    {Column::egl_down_ft, "egl_down_ft",
     [](const PipeRow& r) { return grade(r, &PipeGrade::egl_down); }},
    {Column::depth_up_ft, "depth_up_ft",
     [](const PipeRow& r) { return grade(r, &PipeGrade::depth_up); }},
    {Column::depth_down_ft, "depth_down_ft",
     [](const PipeRow& r) { return grade(r, &PipeGrade::depth_down); }},
    {Column::critical_depth_ft, "critical_depth_ft",
     [](const PipeRow& r) { return grade(r, &PipeGrade::critical_depth); }},
    {Column::normal_depth_ft, "normal_depth_ft",
     [](const PipeRow& r) { return r.grade ? real(r.grade->normal_depth) : Cell{}; }},
    {Column::froude, "froude",
     [](const PipeRow& r) { return r.grade ? real(r.grade->froude) : Cell{}; }},
    {Column::grade_regime, "grade_regime",
     [](const PipeRow& r) -> Cell {
       if (!r.grade) return std::monostate{};
       return grade_regime_name(r.grade->regime);
     }},
    {Column::surcharged, "surcharged",
     [](const PipeRow& r) -> Cell {
       if (!r.grade) return std::monostate{};
       return r.grade->surcharged ? Flag{true} : Flag{false};
     }},
};

}  // namespace

// Each column at the place of its name in Column, so that a Column finds
// its entry by index.
static_assert(std::size(kColumns) == std::size_t(Column::count));
static_assert([] {
  for (std::size_t k = 0; k < std::size(kColumns); ++k) {
    if (kColumns[k].id != Column(k)) return false;
  }
  return true;
}());

namespace {

using si::Quantity;

// Each column's SI face, at the place of its column in Column.
constexpr std::pair<Column, ColumnUnits> kColumnUnits[] = {
    {Column::pipe, {"pipe", Quantity::none}},
    {Column::from, {"from", Quantity::none}},
    {Column::to, {"to", Quantity::none}},
    {Column::up_invert_ft, {"up_invert_m", Quantity::length}},
    {Column::down_invert_ft, {"down_invert_m", Quantity::length}},
    {Column::length_ft, {"length_m", Quantity::length}},
    {Column::slope, {"slope", Quantity::none}},
    {Column::area_acres, {"area_ha", Quantity::area}},
    {Column::runoff_coef, {"runoff_coef", Quantity::none}},
    {Column::sum_ca_acres, {"sum_ca_ha", Quantity::area}},
    {Column::inlet_time_min, {"inlet_time_min", Quantity::none}},
    {Column::flow_time_min, {"flow_time_min", Quantity::none}},
    {Column::time_of_concentration_min, {"time_of_concentration_min", Quantity::none}},
    {Column::intensity_in_per_hr, {"intensity_mm_per_h", Quantity::intensity}},
    {Column::peak_flow_cfs, {"peak_flow_m3s", Quantity::flow}},
    {Column::capacity_cfs, {"capacity_m3s", Quantity::flow}},
    {Column::diameter_in, {"diameter_mm", Quantity::diameter}},
    {Column::new_diameter_in, {"new_diameter_mm", Quantity::diameter}},
    {Column::required_diameter_in, {"required_diameter_mm", Quantity::diameter}},
    {Column::design_diameter_in, {"design_diameter_mm", Quantity::diameter}},
    {Column::full_capacity_cfs, {"full_capacity_m3s", Quantity::flow}},
    {Column::full_velocity_fps, {"full_velocity_mps", Quantity::velocity}},
    {Column::depth_ratio, {"depth_ratio", Quantity::none}},
    {Column::design_velocity_fps, {"design_velocity_mps", Quantity::velocity}},
    {Column::flow_regime, {"flow_regime", Quantity::none}},
    {Column::capacity_ratio, {"capacity_ratio", Quantity::none}},
    {Column::level, {"level", Quantity::none}},
    {Column::note, {"note", Quantity::none}},
    {Column::roughness, {"roughness", Quantity::none}},
    {Column::overland_length_ft, {"overland_length_m", Quantity::length}},
    {Column::overland_slope, {"overland_slope", Quantity::none}},
    {Column::grade_flow_cfs, {"grade_flow_m3s", Quantity::flow}},
    {Column::hgl_up_ft, {"hgl_up_m", Quantity::length}},
    {Column::hgl_down_ft, {"hgl_down_m", Quantity::length}},
    {Column::egl_up_ft, {"egl_up_m", Quantity::length}},
    {Column::egl_down_ft, {"egl_down_m", Quantity::length}},
    {Column::depth_up_ft, {"depth_up_m", Quantity::length}},
    {Column::depth_down_ft, {"depth_down_m", Quantity::length}},
    {Column::critical_depth_ft, {"critical_depth_m", Quantity::length}},
    {Column::normal_depth_ft, {"normal_depth_m", Quantity::length}},
    {Column::froude, {"froude", Quantity::none}},
    {Column::grade_regime, {"grade_regime", Quantity::none}},
    {Column::surcharged, {"surcharged", Quantity::none}},
};
static_assert(std::size(kColumnUnits) == std::size_t(Column::count));
static_assert([] {
  for (std::size_t k = 0; k < std::size(kColumnUnits); ++k) {
    if (kColumnUnits[k].first != Column(k)) return false;
  }
  return true;
}());

}  // namespace

const ColumnUnits& column_units(Column c) { return kColumnUnits[std::size_t(c)].second; }

std::string_view column_name(Column c, Units units) {
  return units == Units::si ? column_units(c).si_name : output_column(c).name;
}

std::span<const OutputColumn> output_columns(bool grade) {
  const std::span<const OutputColumn> all = kColumns;
  return grade ? all : all.first(std::size_t(kFirstGradeColumn));
}

std::string_view grade_regime_name(GradeRegime regime) {
  switch (regime) {
    case GradeRegime::Pressurized:
      return "pressurized";
    case GradeRegime::Subcritical:
      return "subcritical";
    case GradeRegime::Supercritical:
      return "supercritical";
    case GradeRegime::Mixed:
      return "mixed";
  }
  return "";
}

namespace {

Cell manhole_real(const ManholeRow& m, float ManholeGrade::*value) {
  if (!m.grade) return std::monostate{};
  return real((*m.grade).*value);
}

constexpr ManholeColumn kManholeColumns[] = {
    {"manhole", [](const ManholeRow& m) -> Cell { return long{m.manhole}; }},
    {"pipe", [](const ManholeRow& m) -> Cell { return long{m.pipe}; }},
    {"rim_ft", [](const ManholeRow& m) { return real(m.rim); }},
    {"tailwater_ft", [](const ManholeRow& m) { return real(m.tailwater); }},
    {"water_surface_ft",
     [](const ManholeRow& m) { return manhole_real(m, &ManholeGrade::water_surface); }},
    {"energy_ft", [](const ManholeRow& m) { return manhole_real(m, &ManholeGrade::energy); }},
    {"loss_k", [](const ManholeRow& m) { return real(m.loss_k); }},
    {"structure_loss_ft",
     [](const ManholeRow& m) { return manhole_real(m, &ManholeGrade::structure_loss); }},
    {"freeboard_ft", [](const ManholeRow& m) { return real(m.freeboard); }},
    {"cover_ft", [](const ManholeRow& m) { return real(m.cover); }},
    {"crown_ft", [](const ManholeRow& m) { return real(m.crown); }},
    {"flooded",
     [](const ManholeRow& m) -> Cell {
       if (!m.rim || !m.grade) return std::monostate{};
       return Flag{m.flooded};
     }},
};

// The same for the manholes, in the order of kManholeColumns.
constexpr ColumnUnits kManholeUnits[] = {
    {"manhole", Quantity::none},
    {"pipe", Quantity::none},
    {"rim_m", Quantity::length},
    {"tailwater_m", Quantity::length},
    {"water_surface_m", Quantity::length},
    {"energy_m", Quantity::length},
    {"loss_k", Quantity::none},
    {"structure_loss_m", Quantity::length},
    {"freeboard_m", Quantity::length},
    {"cover_m", Quantity::length},
    {"crown_m", Quantity::length},
    {"flooded", Quantity::none},
};
static_assert(std::size(kManholeUnits) == std::size(kManholeColumns));

}  // namespace

std::span<const ManholeColumn> manhole_columns() { return kManholeColumns; }

const ColumnUnits& manhole_column_units(std::size_t k) { return kManholeUnits[k]; }

const OutputColumn& output_column(Column c) { return kColumns[std::size_t(c)]; }

namespace {

// A cell of a column that measures `quantity`, converted to SI when that
// is not none.
std::string csv_cell(const Cell& c, si::Quantity quantity = si::Quantity::none) {
  if (const auto* f = std::get_if<Flag>(&c)) return f->value ? "true" : "false";
  if (const auto* n = std::get_if<long>(&c)) return std::to_string(*n);
  if (const auto* v = std::get_if<float>(&c)) {
    if (quantity != si::Quantity::none) return si::text(*v, si::factor(quantity));
    return shortest(*v);
  }
  if (const auto* t = std::get_if<std::string_view>(&c)) return csv_field(*t);
  return "";
}

std::string json_cell(const Cell& c) {
  if (const auto* f = std::get_if<Flag>(&c)) return f->value ? "true" : "false";
  if (const auto* n = std::get_if<long>(&c)) return std::to_string(*n);
  if (const auto* v = std::get_if<float>(&c)) return shortest(*v);
  if (const auto* t = std::get_if<std::string_view>(&c)) return json_string(*t);
  return "null";
}

std::string json_real(float v) { return std::isfinite(v) ? shortest(v) : "null"; }

std::string json_rainfall(const Rainfall* rain) {
  if (!rain) return "null";
  const RunCard& c = rain->card;
  std::string out = "{\"method\": ";
  out += rain->formula ? "\"formula\"" : "\"curve\"";
  // With the curve RETPER counts the points; it is given all the same, so
  // that the rainfall holds every field of the run card.
  out += ", \"return_period_years\": " + json_real(c.RETPER);
  out += ", \"c1\": " + json_real(c.C1) + ", \"c2\": " + json_real(c.C2) +
         ", \"c3\": " + json_real(c.C3);
  if (rain->curve_read) {
    out += ", \"curve\": [";
    for (std::size_t k = 0; k < rain->points.size(); ++k) {
      if (k) out += ", ";
      out += "{\"duration_min\": " + json_real(rain->points[k].first) +
             ", \"intensity_in_per_h\": " + json_real(rain->points[k].second) + "}";
    }
    out += "]";
  }
  return out + "}";
}

// The method's departures from the legacy one, each a member only when
// taken.
std::string json_method(const Method& m) {
  std::vector<std::string> members;
  if (m.runoff.min_tc) members.push_back("\"min_tc_min\": " + json_real(*m.runoff.min_tc));
  if (m.runoff.flow_time == FlowTimeBasis::NormalDepth)
    members.push_back("\"flow_time\": \"normal-depth\"");
  if (m.adopt_sizes)
    members.push_back("\"adopt_sizes\": {\"max_passes\": " + std::to_string(m.max_passes) + "}");
  std::string out = "{";
  for (std::size_t k = 0; k < members.size(); ++k) out += (k ? ", " : "") + members[k];
  return out + "}";
}

std::string joined(const std::vector<std::string>& lines, std::string_view between) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) out += between;
    out += lines[k];
  }
  return out;
}

}  // namespace

namespace {

// The header row: "subsystem", then the columns' names (`units_of(k)` the
// SI face of column k).
template <class Columns, class UnitsOf>
std::string csv_header(const Columns& columns, Units units, UnitsOf units_of) {
  std::string head = "subsystem";
  for (std::size_t k = 0; k < std::size(columns); ++k) {
    head += ',';
    head += units == Units::si ? units_of(k).si_name : columns[k].name;
  }
  return head + "\r\n";
}

// One row per item, after the subsystem's number.
template <class Columns, class Items, class UnitsOf>
std::string csv_records(int subsystem, const Columns& columns, const Items& items, Units units,
                        UnitsOf units_of) {
  // What each column's values measure; none for every column in US units.
  std::vector<si::Quantity> quantities(std::size(columns), si::Quantity::none);
  if (units == Units::si)
    for (std::size_t k = 0; k < quantities.size(); ++k) quantities[k] = units_of(k).quantity;
  std::string out;
  const std::string number = std::to_string(subsystem);
  for (const auto& item : items) {
    out += number;
    for (std::size_t k = 0; k < std::size(columns); ++k) {
      out += ',';
      out += csv_cell(columns[k].cell(item), quantities[k]);
    }
    out += "\r\n";
  }
  return out;
}

const ColumnUnits& pipe_column_units(std::size_t k) { return column_units(Column(k)); }

}  // namespace

CsvWriter::CsvWriter(TextOut& out, bool grade, Units units, const Method& method)
    : out_(out),
      columns_(output_columns(grade)),
      units_(units),
      method_(csv_field(method_tag(method))),
      passes_(method.adopt_sizes) {
  std::string head = csv_header(columns_, units_, pipe_column_units);
  if (!method_.empty()) {
    head.resize(head.size() - 2);
    head += passes_ ? ",method,passes\r\n" : ",method\r\n";
  }
  out_.put(head);
}

void CsvWriter::subsystem(const Subsystem& s) {
  if (method_.empty())
    return out_.put(csv_records(s.number, columns_, s.rows, units_, pipe_column_units));
  const std::string extra =
      "," + method_ + (passes_ ? "," + std::to_string(s.passes) : std::string()) + "\r\n";
  std::string out;
  for (const PipeRow& row : s.rows) {
    std::string line =
        csv_records(s.number, columns_, std::span(&row, 1), units_, pipe_column_units);
    line.resize(line.size() - 2);
    out += line + extra;
  }
  out_.put(out);
}

ManholeCsvWriter::ManholeCsvWriter(TextOut& out, Units units) : out_(out), units_(units) {
  out_.put(csv_header(kManholeColumns, units_, manhole_column_units));
}

void ManholeCsvWriter::subsystem(const Subsystem& s) {
  out_.put(csv_records(s.number, kManholeColumns, s.manholes, units_, manhole_column_units));
}

JsonWriter::JsonWriter(TextOut& out, std::string deck, bool listing, bool grade,
                       const Method& method)
    : out_(out),
      deck_(std::move(deck)),
      listing_(listing),
      columns_(output_columns(grade)),
      grade_(grade),
      method_(method) {}

void JsonWriter::begin(const Rainfall* rain) {
  if (begun_) return;
  begun_ = true;
  std::string out = "{\n";
  out += "  \"program\": " + json_string(kProgram) + ",\n";
  out += "  \"version\": " + json_string(kVersion) + ",\n";
  out += "  \"deck\": " + json_string(deck_) + ",\n";
  out += std::string("  \"listing\": ") + (listing_ ? "true" : "false") + ",\n";
  if (!method_.legacy()) out += "  \"method\": " + json_method(method_) + ",\n";
  out += "  \"rainfall\": " + json_rainfall(rain) + ",\n";
  if (!criteria_.empty()) out += "  \"criteria\": " + criteria_ + ",\n";
  out += "  \"subsystems\": [";
  out_.put(out);
}

void JsonWriter::rainfall(const Rainfall& rain) { begin(&rain); }

void JsonWriter::subsystem(const Subsystem& s) {
  begin(nullptr);
  std::string out = any_subsystem_ ? ",\n" : "\n";
  any_subsystem_ = true;
  out += "    {\"number\": " + std::to_string(s.number) +
         ", \"pipe_count\": " + std::to_string(s.pipe_count) +
         ", \"levels\": " + std::to_string(s.levels) +
         (method_.adopt_sizes ? ", \"passes\": " + std::to_string(s.passes) : std::string()) +
         ", \"complete\": " + (s.complete ? "true" : "false") + ",\n";
  out += "     \"pipes\": [";
  // The keys, quoted once for every row.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const OutputColumn& col : kColumns) k.push_back(json_string(col.name) + ": ");
    return k;
  }();
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    out += i ? ",\n       {" : "\n       {";
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (c) out += ", ";
      out += keys[c];
      out += json_cell(columns_[c].cell(s.rows[i]));
    }
    out += "}";
  }
  out += s.rows.empty() ? "]" : "\n     ]";
  if (grade_) {
    out += ",\n     \"grade_line_fault\": ";
    out += s.graded ? "null" : json_string(s.grade_fault);
    out += ",\n     \"manholes\": [";
    for (std::size_t i = 0; i < s.manholes.size(); ++i) {
      out += i ? ",\n       {" : "\n       {";
      for (std::size_t c = 0; c < std::size(kManholeColumns); ++c) {
        if (c) out += ", ";
        out += json_string(kManholeColumns[c].name) + ": ";
        out += json_cell(kManholeColumns[c].cell(s.manholes[i]));
      }
      out += "}";
    }
    out += s.manholes.empty() ? "]" : "\n     ]";
  }
  out += "}";
  out_.put(out);
}

void JsonWriter::end(const RunOutcome& outcome) {
  begin(nullptr);
  std::string out = any_subsystem_ ? "\n  ],\n" : "],\n";
  out += "  \"end\": {\"status\": " + std::to_string(outcome.status) +
         ", \"message\": " + json_string(joined(outcome.message, "\n")) + "}\n";
  out += "}\n";
  out_.put(out);
}

void JsonWriter::interrupted(int status) {
  begin(nullptr);
  const char* signal = status == 128 + 2 ? "SIGINT" : status == 128 + 15 ? "SIGTERM" : "a signal";
  std::string out = any_subsystem_ ? "\n  ],\n" : "],\n";
  out += "  \"end\": {\"status\": " + std::to_string(status) + ", \"message\": " +
         json_string(std::string("interrupted by ") + signal +
                     ": the subsystems after the last one here were not designed") +
         "},\n";
  out += "  \"interrupted\": true\n}\n";
  out_.put(out);
  out_.finish();
}

}  // namespace nimbo::design
