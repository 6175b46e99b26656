/*
 * Renders designed subsystems as CSV and as one JSON document. Constant tables give each pipe or
 * manhole column a name, a function that reads its cell from a row and an SI name with its
 * quantity; headers, keys and values are generated from them, so one column index must mean the
 * same column in both tables of a pair. A writer handles a subsystem either at once through
 * subsystem(), or in two steps: part() builds the text without putting anything out, and take()
 * puts it, so take() must be called in run order. The CSV writers put their header on
 * construction, while the JSON writer opens its document on the first call that needs it and
 * closes it in end() or interrupted().
 */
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

// A missing value and a NaN or infinity both become the empty cell, which prints as an empty CSV
// field or a JSON null. JSON has no notation for non-finite numbers, so they must be stopped
// before the text is made.
Cell real(std::optional<float> v) {
  if (!v || !std::isfinite(*v)) return std::monostate{};
  return *v;
}

// The member pointer lets one function serve the grade columns that are plain floats; a pipe
// without a grade yields an empty cell instead of a dereference of nothing.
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
       // A pipe without a regime gets an empty cell; the test must come before the dereference
       // below.
       if (!r.designed.regime) return std::monostate{};
       return regime_name(*r.designed.regime);
     }},
    {Column::capacity_ratio, "capacity_ratio",
     [](const PipeRow& r) { return real(capacity_ratio(r)); }},
    {Column::level, "level", [](const PipeRow& r) -> Cell { return long{r.level}; }},
    {Column::note, "note",
     [](const PipeRow& r) -> Cell {
       // The cell holds a view and not a copy, which suits this constant because it lives as long
       // as the program.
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
       // Flag keeps the answer apart from the whole numbers in Cell, so that append_cell prints
       // true or false and not 1 or 0.
       return r.grade->surcharged ? Flag{true} : Flag{false};
     }},
};

}  // namespace

// Each column at the place of its name in Column, so that a Column finds
// its entry by index.
static_assert(std::size(kColumns) == std::size_t(Column::count));
// The count alone would not notice two entries swapped. This compares each entry's id with its
// index: the entry at index 3, for example, must be up_invert_ft, the fourth enumerator. A
// mismatch stops the build.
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
// A column added to Column needs an entry in this table as well as in kColumns, or the build stops
// here.
static_assert(std::size(kColumnUnits) == std::size_t(Column::count));
// An entry out of place would give a column another one's SI name and factor, so the order is
// checked too, entry by entry.
static_assert([] {
  for (std::size_t k = 0; k < std::size(kColumnUnits); ++k) {
    if (kColumnUnits[k].first != Column(k)) return false;
  }
  return true;
}());

}  // namespace

// The lookup is a plain index without a range check: `c` must be a real column, since
// Column::count is one past the last entry.
const ColumnUnits& column_units(Column c) { return kColumnUnits[std::size_t(c)].second; }

// The US name comes from kColumns and the SI name from kColumnUnits; both lookups rest on the
// order asserted above.
std::string_view column_name(Column c, Units units) {
  return units == Units::si ? column_units(c).si_name : output_column(c).name;
}

// The grade line's columns stand last, so leaving them out is taking a prefix. kFirstGradeColumn
// has the value 31, which keeps indexes 0 to 30. Because the prefix starts at 0, a column's index
// in the span still equals its Column value. The span refers to the constant table and owns
// nothing.
std::span<const OutputColumn> output_columns(bool grade) {
  const std::span<const OutputColumn> all = kColumns;
  return grade ? all : all.first(std::size_t(kFirstGradeColumn));
}

// The switch has no default, so a compiler that checks enumerations can point out a regime added
// later; the empty text after it covers a value outside the four.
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

// The manhole counterpart of grade(): an ungraded manhole gives an empty cell, and real() still
// filters a non-finite value.
Cell manhole_real(const ManholeRow& m, float ManholeGrade::*value) {
  if (!m.grade) return std::monostate{};
  return real((*m.grade).*value);
}

// These entries carry no id, so a column is known by its index alone, and kManholeUnits must
// follow the same order.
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
       // Flooding can be told only where both the rim and the grade line are known; otherwise the
       // cell stays empty, which a reader can tell from a definite false.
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
// This compares lengths and not order. A column added or moved in one table has to be added or
// moved at the same index in the other by hand.
static_assert(std::size(kManholeUnits) == std::size(kManholeColumns));

}  // namespace

std::span<const ManholeColumn> manhole_columns() { return kManholeColumns; }

// `k` is an index into manhole_columns() and is not range checked.
const ColumnUnits& manhole_column_units(std::size_t k) { return kManholeUnits[k]; }

// Indexing by the enumerator's value works because the assertions above tie each entry to its
// place; Column::count is not a valid argument.
const OutputColumn& output_column(Column c) { return kColumns[std::size_t(c)]; }

namespace {

// A cell of a column that measures `quantity`, converted to SI when that
// is not none: a text by `text` (CSV's field or JSON's string), nothing by
// `empty` (CSV's empty field, JSON's null); the rest alike in both.
template <void (*text)(std::string&, std::string_view)>
void append_cell(std::string& out, const Cell& c, si::Quantity quantity, std::string_view empty) {
  // Reals are the one kind that is converted. No test for NaN or infinity is made here, because
  // the column tables pass their floats through real(), which has already turned those into empty
  // cells. A new column must do the same, or JSON could receive a number it cannot express.
  if (const auto* v = std::get_if<float>(&c)) {
    if (quantity != si::Quantity::none) {
      // Conversion happens as the text is written; the row itself stays in US units.
      out += si::text(*v, si::factor(quantity));
      return;
    }
    return append_shortest(out, *v);
  }
  // Whole numbers ignore `quantity`, so a column that needs conversion has to deliver a float.
  if (const auto* n = std::get_if<long>(&c)) return append_integer(out, *n);
  if (const auto* f = std::get_if<Flag>(&c)) {
    out += f->value ? "true" : "false";
  } else if (const auto* t = std::get_if<std::string_view>(&c)) {
    // Text is the one kind that can hold quotes, commas or control characters, so it alone goes
    // through the format's own quoting function.
    text(out, *t);
  } else {
    out += empty;
  }
}

void append_json_real(std::string& out, float v) {
  if (std::isfinite(v))
    append_shortest(out, v);
  else
    out += "null";
}

std::string json_real_text(float v) {
  std::string out;
  append_json_real(out, v);
  return out;
}

// The method's departures from the legacy one, each a member only when
// taken.
std::string json_method(const Method& m) {
  // The members are collected first so that a comma goes only between those present. With just the
  // sizes adopted and a limit of 5 passes the result is {"adopt_sizes": {"max_passes": 5}}. The
  // blanks written here are the ones append_without_blanks() removes for the compact document.
  std::vector<std::string> members;
  if (m.runoff.min_tc) members.push_back("\"min_tc_min\": " + json_real_text(*m.runoff.min_tc));
  if (m.runoff.flow_time == FlowTimeBasis::NormalDepth)
    members.push_back("\"flow_time\": \"normal-depth\"");
  if (m.adopt_sizes)
    members.push_back("\"adopt_sizes\": {\"max_passes\": " + std::to_string(m.max_passes) + "}");
  std::string out = "{";
  for (std::size_t k = 0; k < members.size(); ++k) out += (k ? ", " : "") + members[k];
  return out + "}";
}

// The separator goes between lines and not after the last; no lines give an empty text.
std::string joined(const std::vector<std::string>& lines, std::string_view between) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) out += between;
    out += lines[k];
  }
  return out;
}

// The header row: "subsystem", then the columns' names (`units_of(k)` the
// SI face of column k).
template <class Columns, class UnitsOf>
std::string csv_header(const Columns& columns, Units units, UnitsOf units_of) {
  // The names are appended without CSV quoting, so names in the column tables must stay free of
  // commas, quotes and line breaks. The row ends in exactly two characters, CR LF, which the
  // CsvWriter constructor relies on when it extends the header.
  std::string head = "subsystem";
  for (std::size_t k = 0; k < std::size(columns); ++k) {
    head += ',';
    head += units == Units::si ? units_of(k).si_name : columns[k].name;
  }
  return head + "\r\n";
}

// One row per item, after the subsystem's number, appended to `out`.
template <class Columns, class Items, class UnitsOf>
void csv_records(std::string& out, int subsystem, const Columns& columns, const Items& items,
                 Units units, UnitsOf units_of) {
  // What each column's values measure; none for every column in US units.
  std::vector<si::Quantity> quantities(std::size(columns), si::Quantity::none);
  // Resolving the quantities once before the rows lets append_cell() decide on conversion from the
  // quantity alone, without knowing the units.
  if (units == Units::si)
    for (std::size_t k = 0; k < quantities.size(); ++k) quantities[k] = units_of(k).quantity;
  // The subsystem's number is the same on each row, so its digits are made once.
  std::string number;
  append_integer(number, subsystem);
  for (const auto& item : items) {
    out += number;
    for (std::size_t k = 0; k < std::size(columns); ++k) {
      out += ',';
      append_cell<append_csv_field>(out, columns[k].cell(item), quantities[k], "");
    }
    out += "\r\n";
  }
}

// `k` may be cast to Column because a run's pipe columns are the whole table or a prefix of it,
// both starting at index 0.
const ColumnUnits& pipe_column_units(std::size_t k) { return column_units(Column(k)); }

// A view's bytes for one subsystem, made apart and put in order.
struct TextPart final : SubsystemPart {
  std::string text;
};

}  // namespace

// An empty method_ stands for the legacy method from here on: the header and rows() both test it,
// so they agree on whether the extra columns exist. The tag is turned into a CSV field once, and
// the rows append it as it stands.
CsvWriter::CsvWriter(TextOut& out, bool grade, Units units, const Method& method)
    : out_(out),
      columns_(output_columns(grade)),
      units_(units),
      method_(csv_field(method_tag(method))),
      passes_(method.adopt_sizes) {
  std::string head = csv_header(columns_, units_, pipe_column_units);
  if (!method_.empty()) {
    // The line end is cut off so that the extra names join the same line: "...,overland_slope" and
    // CR LF becomes "...,overland_slope,method,passes" and CR LF in a run without the grade line.
    head.resize(head.size() - 2);
    head += passes_ ? ",method,passes\r\n" : ",method\r\n";
  }
  out_.put(head);
}

// Appends to `out` and changes no member, so that subsystem() and part() give the same bytes for
// the same subsystem.
void CsvWriter::rows(const Subsystem& s, std::string& out) const {
  if (method_.empty()) {
    csv_records(out, s.number, columns_, s.rows, units_, pipe_column_units);
    return;
  }
  // The tail is the same for the whole subsystem, so it is built once with its own line end: a tag
  // T and 3 passes give ",T,3" and CR LF.
  std::string extra = "," + method_;
  if (passes_) {
    extra += ',';
    append_integer(extra, s.passes);
  }
  extra += "\r\n";
  // csv_records() ends each row itself, so rows are made one at a time through a span of one; its
  // CR LF is then removed and the tail put in its place. Passing all the rows at once would leave
  // room for the tail after the last row only.
  for (const PipeRow& row : s.rows) {
    csv_records(out, s.number, columns_, std::span(&row, 1), units_, pipe_column_units);
    out.resize(out.size() - 2);
    out += extra;
  }
}

void CsvWriter::subsystem(const Subsystem& s) {
  buffer_.clear();
  rows(s, buffer_);
  out_.put(buffer_);
}

// Nothing is put out here, so parts may be built before their turn. rows() appends, so the string
// taken from buffers_ has to be empty. The row count passed here is the one take() passes back.
std::unique_ptr<SubsystemPart> CsvWriter::part(const Subsystem& s) const {
  auto part = std::make_unique<TextPart>();
  part->text = buffers_.take(s.rows.size());
  rows(s, part->text);
  return part;
}

// The cast is unchecked: `part` must come from this class's part(), and `s` must be the subsystem
// it was made from. The text is put out before it is moved back to buffers_, since the move gives
// its contents away.
void CsvWriter::take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) {
  std::string& text = static_cast<TextPart&>(*part).text;
  out_.put(text);
  buffers_.give_back(std::move(text), s.rows.size());
}

ManholeCsvWriter::ManholeCsvWriter(TextOut& out, Units units) : out_(out), units_(units) {
  // The header goes out on construction, so a run without manholes still leaves a file with its
  // column names.
  out_.put(csv_header(kManholeColumns, units_, manhole_column_units));
}

// A subsystem without manholes adds no bytes, as there is one record per manhole and no line for
// the subsystem itself.
void ManholeCsvWriter::subsystem(const Subsystem& s) {
  buffer_.clear();
  csv_records(buffer_, s.number, kManholeColumns, s.manholes, units_, manhole_column_units);
  out_.put(buffer_);
}

// Works as CsvWriter::part() does, with the count of manholes as the size given to buffers_.
std::unique_ptr<SubsystemPart> ManholeCsvWriter::part(const Subsystem& s) const {
  auto part = std::make_unique<TextPart>();
  part->text = buffers_.take(s.manholes.size());
  csv_records(part->text, s.number, kManholeColumns, s.manholes, units_, manhole_column_units);
  return part;
}

// The same conditions hold as in CsvWriter::take(): a part of this class, its own subsystem, and
// calls in the order of the run.
void ManholeCsvWriter::take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) {
  std::string& text = static_cast<TextPart&>(*part).text;
  out_.put(text);
  buffers_.give_back(std::move(text), s.manholes.size());
}

// The two spacings of the document. Pretty: members indented by level, a
// blank after each ':' and ','. Compact: the same lines (one per pipe and
// per manhole, so that a reader of lines, or a person, still sees a row at
// a time) without the indentation and the blanks.
struct JsonSpacing {
  // The two constants below fill these fields by position, so reordering the fields means
  // reordering both of them.
  std::string_view colon, comma;
  std::string_view member;  // a top-level member's indentation
  std::string_view subsystem, subsystem_member, row;
};
namespace {

// A subsystem's object opens after 4 blanks and its first key follows the brace directly, so its
// later members take 5 blanks to line up with that key; rows sit 2 further in. JsonWriter compares
// its pointer with this object's address to tell pretty from compact.
constexpr JsonSpacing kPretty{": ", ", ", "  ", "    ", "     ", "       "};
constexpr JsonSpacing kCompact{":", ",", "", "", "", ""};

// Each key of `columns` quoted, with its colon, and what each column's
// values measure (none for every column in US units): `units_of(k)` the SI
// face of column k.
template <class Columns, class UnitsOf>
std::vector<std::string> json_keys(const Columns& columns, const JsonSpacing& l, Units units,
                                   UnitsOf units_of, std::vector<si::Quantity>& quantities) {
  std::vector<std::string> keys;
  // The vector is overwritten, not extended, and gets one entry per column, as json_rows() reads
  // it by the column's index.
  quantities.assign(std::size(columns), si::Quantity::none);
  for (std::size_t k = 0; k < std::size(columns); ++k) {
    const bool si = units == Units::si;
    keys.push_back(json_string(si ? units_of(k).si_name : columns[k].name));
    // The colon is stored with the key so that a row appends one ready string per cell;
    // json_names() has to take it off again.
    keys.back() += l.colon;
    if (si) quantities[k] = units_of(k).quantity;
  }
  return keys;
}

// The rows layout's array of the column names, from their keys.
std::string json_names(const std::vector<std::string>& keys, const JsonSpacing& l) {
  std::string out = "[";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k) out += l.comma;
    // Drops the colon and any blank after it by length: with the pretty spacing the last two
    // characters go, with the compact one just one.
    out.append(keys[k], 0, keys[k].size() - l.colon.size());
  }
  return out + ']';
}

// One object per item, each on a line of its own, as the array's items;
// without `keys` (the rows layout) an array of the values in the columns'
// order instead.
template <class Columns, class Items>
void json_rows(std::string& out, const Columns& columns, const std::vector<std::string>* keys,
               const std::vector<si::Quantity>& quantities, const Items& items,
               const JsonSpacing& l) {
  // A null `keys` is what selects arrays; the brackets and the keys are the sole differences
  // between the layouts.
  const char open = keys ? '{' : '[', close = keys ? '}' : ']';
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '\n';
    out += l.row;
    out += open;
    for (std::size_t c = 0; c < std::size(columns); ++c) {
      if (c) out += l.comma;
      if (keys) out += (*keys)[c];
      // An empty cell must still be written as null: in the rows layout a value is known by its
      // position alone, and leaving one out would shift those after it.
      append_cell<append_json_string>(out, columns[c].cell(items[i]), quantities[c], "null");
    }
    out += close;
  }
  // An empty list stays "[]" on the key's line; otherwise the closing bracket gets a line of its
  // own.
  if (!items.empty()) {
    out += '\n';
    out += l.subsystem_member;
  }
  out += ']';
}

// "name": as a member begins: after its indentation when it starts a line.
void json_key(std::string& out, std::string_view indent, std::string_view name,
              const JsonSpacing& l) {
  // The name is not escaped, so it must be plain text without quotes or backslashes, as the fixed
  // names passed here are.
  out += indent;
  out += '"';
  out += name;
  out += '"';
  out += l.colon;
}

// A one-line object written with a blank after each ':' and ',' (the
// criteria's) without those blanks; strings kept as they are.
void append_without_blanks(std::string& out, std::string_view json) {
  // A blank is dropped when it lies outside a string and the last character written is ':' or ','.
  // So {"a": 1, "b": "x, y"} becomes {"a":1,"b":"x, y"}, with the blank inside the string kept.
  bool in_string = false;
  for (std::size_t k = 0; k < json.size(); ++k) {
    const char c = json[k];
    if (in_string) {
      out += c;
      // The character after a backslash is copied along with it, so an escaped quote is not taken
      // for the end of the string.
      if (c == '\\' && k + 1 < json.size()) out += json[++k];
      if (c == '"') in_string = false;
    } else if (!(c == ' ' && !out.empty() && (out.back() == ':' || out.back() == ','))) {
      out += c;
      in_string = c == '"';
    }
  }
}

// A real in SI, converted by `factor`.
void append_json_real(std::string& out, float v, double factor) {
  if (std::isfinite(v))
    out += si::text(v, factor);
  else
    out += "null";
}

void json_rainfall(std::string& out, const Rainfall* rain, const JsonSpacing& l, Units units) {
  // A null pointer means that no rainfall basis was read before the document had to be opened.
  if (!rain) {
    out += "null";
    return;
  }
  const RunCard& c = rain->card;
  const bool si = units == Units::si;
  out += '{';
  json_key(out, "", "method", l);
  out += rain->formula ? "\"formula\"" : "\"curve\"";
  // With the curve RETPER counts the points; it is given all the same, so
  // that the rainfall holds every field of the run card. The formula's C1
  // is the scale of its intensity (in/h): in SI, mm/h.
  const bool c1_si = si && rain->formula;
  // C1 changes its key together with its unit, but only for a formula in SI. For a curve in SI it
  // stays "c1" with the card's own number.
  const std::pair<std::string_view, float> card[] = {{"return_period_years", c.RETPER},
                                                     {c1_si ? "c1_mm_per_h" : "c1", c.C1},
                                                     {"c2", c.C2},
                                                     {"c3", c.C3}};
  for (const auto& [name, value] : card) {
    out += l.comma;
    json_key(out, "", name, l);
    // Of the four card values C1 alone is converted; the others are written as they are in both
    // units.
    if (c1_si && name == "c1_mm_per_h")
      append_json_real(out, value, si::kMmPerHourPerInchPerHour);
    else
      append_json_real(out, value);
  }
  // The points depend on curve_read and not on the method, so a formula's rainfall lists them too
  // when a curve was read.
  if (rain->curve_read) {
    out += l.comma;
    json_key(out, "", "curve", l);
    out += '[';
    for (std::size_t k = 0; k < rain->points.size(); ++k) {
      if (k) out += l.comma;
      out += '{';
      json_key(out, "", "duration_min", l);
      append_json_real(out, rain->points[k].first);
      out += l.comma;
      // The key and the factor for the intensity change together; durations are minutes in both
      // units.
      if (si) {
        json_key(out, "", "intensity_mm_per_h", l);
        append_json_real(out, rain->points[k].second, si::kMmPerHourPerInchPerHour);
      } else {
        json_key(out, "", "intensity_in_per_h", l);
        append_json_real(out, rain->points[k].second);
      }
      out += '}';
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

// Unlike the CSV writers, this puts nothing out yet, which leaves time for criteria() to be called
// before begin() writes the opening members.
JsonWriter::JsonWriter(TextOut& out, std::string deck, bool listing, bool grade,
                       const Method& method, bool pretty, Units units, JsonLayout layout)
    : out_(out),
      deck_(std::move(deck)),
      listing_(listing),
      columns_(output_columns(grade)),
      grade_(grade),
      method_(method),
      spacing_(pretty ? &kPretty : &kCompact),
      units_(units),
      rows_(layout == JsonLayout::rows) {
  // The keys, quoted once for the run.
  keys_ = json_keys(columns_, *spacing_, units_, pipe_column_units, quantities_);
  // The key lists are filled in the body, not the initializer list: units_ and the quantity
  // vectors are declared after keys_, so they would not be initialized yet when keys_ was.
  manhole_keys_ =
      json_keys(kManholeColumns, *spacing_, units_, manhole_column_units, manhole_quantities_);
  if (rows_) {
    names_ = json_names(keys_, *spacing_);
    manhole_names_ = json_names(manhole_keys_, *spacing_);
  }
}

void JsonWriter::begin(const Rainfall* rain) {
  // The first call decides what the document states as its rainfall; later calls change nothing.
  // That lets put(), end() and interrupted() call this without asking whether it has run.
  if (begun_) return;
  begun_ = true;
  const JsonSpacing& l = *spacing_;
  std::string out = "{\n";
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"program", kProgram}, {"version", kVersion}, {"deck", deck_}};
  for (const auto& [name, text] : texts) {
    json_key(out, l.member, name, l);
    append_json_string(out, text);
    out += ",\n";
  }
  json_key(out, l.member, "listing", l);
  out += listing_ ? "true" : "false";
  out += ",\n";
  if (!method_.legacy()) {
    json_key(out, l.member, "method", l);
    // json_method() writes blanks after ':' and ',', which the compact document must not have.
    if (spacing_ == &kPretty)
      out += json_method(method_);
    else
      append_without_blanks(out, json_method(method_));
    out += ",\n";
  }
  // Only in SI, so that a US document stays as it was.
  if (units_ == Units::si) {
    json_key(out, l.member, "units", l);
    out += "\"si\",\n";
  }
  // Only in the rows layout, so that the objects' document stays as it was.
  if (rows_) {
    json_key(out, l.member, "layout", l);
    out += "\"rows\",\n";
  }
  json_key(out, l.member, "rainfall", l);
  json_rainfall(out, rain, l, units_);
  out += ",\n";
  // The object is inserted as it was given, without escaping or checking, so it must already be
  // valid JSON.
  if (!criteria_.empty()) {
    json_key(out, l.member, "criteria", l);
    if (spacing_ == &kPretty)
      out += criteria_;
    else
      append_without_blanks(out, criteria_);
    out += ",\n";
  }
  // The array is left open here; put() adds the line breaks and commas, and close_subsystems() the
  // bracket.
  json_key(out, l.member, "subsystems", l);
  out += '[';
  out_.put(out);
}

// The pointer is used during the call alone and not kept, so the caller's object need not outlive
// it.
void JsonWriter::rainfall(const Rainfall& rain) { begin(&rain); }

void JsonWriter::subsystem(const Subsystem& s) {
  buffer_.clear();
  write(s, buffer_);
  put(buffer_);
}

// Can be called before the subsystem's turn, because write() reads just the subsystem and settings
// fixed by then. Whether a comma is needed depends on what was put before, so that is left to
// take().
std::unique_ptr<SubsystemPart> JsonWriter::part(const Subsystem& s) const {
  auto part = std::make_unique<TextPart>();
  part->text = buffers_.take(s.rows.size() + s.manholes.size());
  write(s, part->text);
  return part;
}

// `part` must be one made by part() of this class from the same `s`: the cast is unchecked, and
// the size handed back is computed from `s` as it was when the buffer was taken.
void JsonWriter::take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) {
  std::string& text = static_cast<TextPart&>(*part).text;
  put(text);
  buffers_.give_back(std::move(text), s.rows.size() + s.manholes.size());
}

void JsonWriter::put(std::string_view subsystem) {
  begin(nullptr);
  // The comma belongs to the subsystem that follows, so the last one put is not trailed by one.
  // The first gets just a line break after the opening bracket.
  out_.put(any_subsystem_ ? ",\n" : "\n");
  any_subsystem_ = true;
  out_.put(subsystem);
}

void JsonWriter::write(const Subsystem& s, std::string& out) const {
  const JsonSpacing& l = *spacing_;
  out += l.subsystem;
  out += '{';
  // The values are widened to long so that one loop can write all three members.
  const std::pair<std::string_view, long> counts[] = {
      {"number", s.number}, {"pipe_count", s.pipe_count}, {"levels", s.levels}};
  for (const auto& [name, value] : counts) {
    json_key(out, "", name, l);
    append_integer(out, value);
    out += l.comma;
  }
  if (method_.adopt_sizes) {
    json_key(out, "", "passes", l);
    append_integer(out, s.passes);
    out += l.comma;
  }
  json_key(out, "", "complete", l);
  out += s.complete ? "true" : "false";
  out += ",\n";
  // The key of a list of rows: its objects', or in the rows layout its
  // column names first and then the rows' key.
  const auto rows_key = [&](std::string_view objects, std::string_view columns,
                            std::string_view rows, const std::string& names) {
    // In the objects layout one key such as "pipes" is written; in the rows layout "pipe_columns"
    // with the names comes first, then "pipe_rows". Either way the text ends just after a key's
    // colon, ready for the array of json_rows().
    if (!rows_) {
      json_key(out, l.subsystem_member, objects, l);
      return;
    }
    json_key(out, l.subsystem_member, columns, l);
    out += names;
    out += ",\n";
    json_key(out, l.subsystem_member, rows, l);
  };
  rows_key("pipes", "pipe_columns", "pipe_rows", names_);
  json_rows(out, columns_, rows_ ? nullptr : &keys_, quantities_, s.rows, l);
  // Without the grade line the subsystem ends after its pipes, and neither of these two members
  // appears.
  if (grade_) {
    out += ",\n";
    json_key(out, l.subsystem_member, "grade_line_fault", l);
    // null says that the grade line was computed; otherwise the member holds the reason as text.
    if (s.graded)
      out += "null";
    else
      append_json_string(out, s.grade_fault);
    out += ",\n";
    rows_key("manholes", "manhole_columns", "manhole_rows", manhole_names_);
    json_rows(out, kManholeColumns, rows_ ? nullptr : &manhole_keys_, manhole_quantities_,
              s.manholes, l);
  }
  out += '}';
}

void JsonWriter::end(const RunOutcome& outcome) {
  // A run that ended before any rainfall or subsystem still gets a complete document, with a null
  // rainfall and an empty list.
  begin(nullptr);
  const JsonSpacing& l = *spacing_;
  std::string out;
  close_subsystems(out);
  json_key(out, l.member, "end", l);
  out += '{';
  json_key(out, "", "status", l);
  append_integer(out, outcome.status);
  out += l.comma;
  json_key(out, "", "message", l);
  // The message's lines become one JSON string with line breaks between them; no lines give an
  // empty string.
  append_json_string(out, joined(outcome.message, "\n"));
  out += "}\n}\n";
  out_.put(out);
}

void JsonWriter::close_subsystems(std::string& out) const {
  // With subsystems the bracket goes on a new line under the member's indentation; with none it
  // directly follows the opening one, giving "[]".
  if (any_subsystem_) {
    out += '\n';
    out += spacing_->member;
  }
  out += "],\n";
}

// Takes the place of end(): both close the list and the document, so calling both would leave text
// after the final brace.
void JsonWriter::interrupted(int status) {
  begin(nullptr);
  const JsonSpacing& l = *spacing_;
  // Statuses 130 and 143 are named as SIGINT and SIGTERM; another value is reported as "a signal".
  const char* signal = status == 128 + 2 ? "SIGINT" : status == 128 + 15 ? "SIGTERM" : "a signal";
  std::string out;
  close_subsystems(out);
  json_key(out, l.member, "end", l);
  out += '{';
  json_key(out, "", "status", l);
  append_integer(out, status);
  out += l.comma;
  json_key(out, "", "message", l);
  append_json_string(out, std::string("interrupted by ") + signal +
                              ": the subsystems after the last one here were not designed");
  // Here the "end" object is followed by a comma, unlike in end(), because "interrupted" comes
  // after it as the last member.
  out += "},\n";
  json_key(out, l.member, "interrupted", l);
  out += "true\n}\n";
  out_.put(out);
  // Done last, once the closing brace has been put, so that the whole document is included in what
  // is sent on.
  out_.finish();
}

}  // namespace nimbo::design
