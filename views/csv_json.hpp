// The design as data: one CSV row per designed pipe, and one JSON document
// with the rainfall basis, the subsystems and the end of the run. Both are
// written subsystem by subsystem as the run goes.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "results/run_values.hpp"
#include "text/units.hpp"
#include "views/text_out.hpp"

namespace nimbo::design {

// The note a pipe gets when no standard size carries its flow.
inline constexpr std::string_view kAboveStandardSizes = "above the standard sizes";

// A yes or no: true or false in CSV and JSON.
struct Flag {
  bool value = false;
};

// One cell of a pipe's row: nothing, a whole number, a real, a text or a
// yes or no.
using Cell = std::variant<std::monostate, long, float, std::string_view, Flag>;

// The per-pipe columns of the outputs, in their order there: named in
// code by these, in the outputs by OutputColumn::name.
enum class Column : std::size_t {
  pipe,
  from,
  to,
  up_invert_ft,
  down_invert_ft,
  length_ft,
  slope,
  area_acres,
  runoff_coef,
  sum_ca_acres,
  inlet_time_min,
  flow_time_min,
  time_of_concentration_min,
  intensity_in_per_hr,
  peak_flow_cfs,
  capacity_cfs,
  diameter_in,
  new_diameter_in,
  required_diameter_in,
  design_diameter_in,
  full_capacity_cfs,
  full_velocity_fps,
  depth_ratio,
  design_velocity_fps,
  flow_regime,
  capacity_ratio,
  level,
  note,
  roughness,
  overland_length_ft,
  overland_slope,
  // With the grade line.
  grade_flow_cfs,
  hgl_up_ft,
  hgl_down_ft,
  egl_up_ft,
  egl_down_ft,
  depth_up_ft,
  depth_down_ft,
  critical_depth_ft,
  normal_depth_ft,
  froude,
  grade_regime,
  surcharged,
  count
};
// The first of the grade line's columns, shown only when it is asked for.
inline constexpr Column kFirstGradeColumn = Column::grade_flow_cfs;

// A per-pipe column of the outputs: its name (the CSV header, the JSON key)
// and its value for a designed pipe.
struct OutputColumn {
  Column id;
  std::string_view name;
  Cell (*cell)(const PipeRow&);
};
// The columns of a run, with the grade line's or without.
std::span<const OutputColumn> output_columns(bool grade = false);
const OutputColumn& output_column(Column c);
std::string_view grade_regime_name(GradeRegime regime);

// A column in SI (--units si): its name there and what its value measures,
// the factor it is converted by as it is written (none: a number without a
// unit, a count or a text, the same in both).
struct ColumnUnits {
  std::string_view si_name;
  si::Quantity quantity;
};
const ColumnUnits& column_units(Column c);
std::string_view column_name(Column c, Units units);

// Header row, then one row per designed pipe; CR LF line ends (RFC 4180).
class CsvWriter final : public DesignView {
 public:
  // With a method other than the legacy one every row ends with a column
  // "method" that says which (method_tag), and with the sizes adopted a
  // column "passes": the header is the only line that is not a pipe's.
  explicit CsvWriter(TextOut& out, bool grade = false, Units units = Units::us,
                     const Method& method = {});
  void subsystem(const Subsystem& s) override;
  std::unique_ptr<SubsystemPart> part(const Subsystem& s) const override;
  void take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) override;
  bool shows_designed_pipe() const override { return true; }

 private:
  void rows(const Subsystem& s, std::string& out) const;  // a subsystem's rows, appended
  TextOut& out_;
  std::span<const OutputColumn> columns_;
  Units units_;
  std::string method_;  // the tag, as a cell; empty for the legacy method
  bool passes_ = false;
  std::string buffer_;  // a subsystem's rows, its room kept for the next
  PartBuffers buffers_;
};

// A manhole's columns of --manhole-csv and the JSON's "manholes".
struct ManholeColumn {
  std::string_view name;
  Cell (*cell)(const ManholeRow&);
};
std::span<const ManholeColumn> manhole_columns();
// Manhole column `k` (of manhole_columns()) in SI.
const ColumnUnits& manhole_column_units(std::size_t k);

// --manhole-csv: a header row, then one row per manhole of each subsystem
// with the grade line; CR LF line ends.
class ManholeCsvWriter final : public DesignView {
 public:
  explicit ManholeCsvWriter(TextOut& out, Units units = Units::us);
  void subsystem(const Subsystem& s) override;
  std::unique_ptr<SubsystemPart> part(const Subsystem& s) const override;
  void take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) override;

 private:
  TextOut& out_;
  Units units_;
  std::string buffer_;
  PartBuffers buffers_;
};

struct JsonSpacing;

// How the JSON holds its pipes and manholes: each an object of the columns'
// keys (the default), or, to keep a large run's document near the size of
// its CSV, the column names once per subsystem and each item an array of
// its values in their order (--json-layout rows).
enum class JsonLayout { objects, rows };

// The JSON document described in docs/outputs.md: compact (one line per
// pipe and per manhole, no blanks), or `pretty`, indented by level; in SI
// (`units`) the keys and values of the CSV's SI columns, and a member
// "units": "si". In the rows `layout` a member "layout": "rows" says so.
class JsonWriter final : public DesignView {
 public:
  // With a method other than the legacy one the document gains a member
  // "method" after "listing", and with the sizes adopted each subsystem a
  // member "passes"; the legacy method's document has neither.
  JsonWriter(TextOut& out, std::string deck, bool listing, bool grade = false,
             const Method& method = {}, bool pretty = false, Units units = Units::us,
             JsonLayout layout = JsonLayout::objects);
  void rainfall(const Rainfall& rain) override;
  void subsystem(const Subsystem& s) override;
  // A subsystem's object, without the separator before it, which take()
  // puts as the run's order asks.
  std::unique_ptr<SubsystemPart> part(const Subsystem& s) const override;
  void take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) override;
  void end(const RunOutcome& outcome) override;
  bool shows_designed_pipe() const override { return true; }
  // A run ended by a signal (`status` 128 + the signal) between two
  // subsystems: the document closed with the end of the run and a last
  // member "interrupted": true, and sent on. Left unclosed only when a
  // write had already failed (the text out holds no more), since the bytes
  // that reached the file then end anywhere.
  void interrupted(int status);
  // The review criteria in force (criteria_json), stated after the
  // rainfall basis; none, the key left out. Before the run.
  void criteria(std::string object) { criteria_ = std::move(object); }

 private:
  // Everything up to the subsystems, once: with the rainfall basis when it
  // was read before the first subsystem or the end, null otherwise.
  void begin(const Rainfall* rain);
  // A subsystem's object appended to `out`, from it and the settings alone.
  void write(const Subsystem& s, std::string& out) const;
  // The object of the next subsystem put, after the separator it needs.
  void put(std::string_view subsystem);
  // The end of "subsystems", up to the next member's key.
  void close_subsystems(std::string& out) const;
  TextOut& out_;
  std::string deck_;
  bool listing_;
  std::span<const OutputColumn> columns_;
  bool grade_;
  Method method_;
  const JsonSpacing* spacing_;
  std::vector<std::string> keys_, manhole_keys_;  // quoted, with their colon
  std::string names_, manhole_names_;             // the rows layout's arrays of the keys
  std::vector<si::Quantity> quantities_, manhole_quantities_;  // none in US units
  std::string buffer_;  // a subsystem, its room kept for the next
  PartBuffers buffers_;
  Units units_;
  bool rows_ = false;
  bool begun_ = false;
  bool any_subsystem_ = false;
  std::string criteria_;
};

}  // namespace nimbo::design
