// A network kept as a table: CSV (RFC 4180, a header row, one row per pipe)
// or JSON (the shape of --json: "rainfall" and "subsystems" with "pipes"),
// told apart by the first character that is not white space or a BOM.
//
// Cells stay text here; what a cell must hold is the deck writer's business.
// Rows are counted as a spreadsheet counts them: in CSV the header is row 1
// and the first pipe row 2 (a quoted line break does not start a row); in
// JSON a cell's row is the line its value stands on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/platform.hpp"
#include "text/units.hpp"

namespace nimbo::design {

struct TableCell {
  enum class Kind {
    Missing,  // no such column or key, or a CSV row too short to reach it
    Text,     // a CSV cell, or a JSON string, true/false, object or array
    Number,   // a JSON number
    Null,     // JSON null
  };
  Kind kind = Kind::Missing;
  std::string text;  // the cell as written (a CSV cell unquoted; a JSON number's own text)
  int row = 0;
  bool operator==(const TableCell&) const = default;
};

// The pipe columns, named as --csv names them, in the order of the node cards.
enum PipeColumn {
  kFrom,
  kTo,
  kDiameter,
  kLength,
  kUpInvert,
  kDownInvert,
  kRoughness,
  kArea,
  kRunoffCoef,
  kOverlandLength,
  kOverlandSlope,
  kPipeColumnCount
};
inline constexpr std::array<std::string_view, kPipeColumnCount> kPipeColumnNames = {
    "from",           "to",        "diameter_in", "length_ft",   "up_invert_ft",
    "down_invert_ft", "roughness", "area_acres",  "runoff_coef", "overland_length_ft",
    "overland_slope"};

// The same columns as the SI --csv names them (--units si), and what each
// measures: the factor its value is converted to the deck's units by.
inline constexpr std::array<std::string_view, kPipeColumnCount> kSiPipeColumnNames = {
    "from",      "to",      "diameter_mm", "length_m",          "up_invert_m",   "down_invert_m",
    "roughness", "area_ha", "runoff_coef", "overland_length_m", "overland_slope"};
inline constexpr std::array<si::Quantity, kPipeColumnCount> kPipeColumnQuantities = {
    si::Quantity::none,   si::Quantity::none,   si::Quantity::diameter, si::Quantity::length,
    si::Quantity::length, si::Quantity::length, si::Quantity::none,     si::Quantity::area,
    si::Quantity::none,   si::Quantity::length, si::Quantity::none};
constexpr const std::array<std::string_view, kPipeColumnCount>& pipe_column_names(Units units) {
  return units == Units::si ? kSiPipeColumnNames : kPipeColumnNames;
}

struct TablePipe {
  int row = 0;
  std::array<TableCell, kPipeColumnCount> cells;
  bool operator==(const TablePipe&) const = default;
};

struct TableSubsystem {
  TableCell label;  // CSV: its "subsystem" cell; JSON: the object's "number"
  int row = 0;      // the row of its first pipe (JSON: of its object)
  std::vector<TablePipe> pipes;
};

struct CurvePoint {
  TableCell duration, intensity;
};

// The run card as a JSON table carries it.
struct TableRainfall {
  int row = 0;
  TableCell method, return_period, c1, c2, c3;
  bool c1_mm_per_h = false;  // the SI formula's scale
  bool has_curve = false;
  int curve_row = 0;
  std::vector<CurvePoint> curve;
};

// A fault of the table's form, or of a value: "TABLE:ROW:COLUMN: message".
struct TableProblem {
  int row = 0;         // 0: the table as a whole
  std::string column;  // empty when no column is meant
  std::string message;
};

struct Table {
  bool json = false;
  Units units = Units::us;                 // of its column names and values
  std::vector<TableSubsystem> subsystems;  // in order of first appearance
  std::optional<TableRainfall> rainfall;   // JSON only, when it holds one
  std::vector<TableProblem> problems;
  std::vector<TableProblem> warnings;  // told, and the deck written all the same
};

// What a table may hold, so that a file that is no table (gigabytes on one
// line, a sparse file of zeros) is refused at once, in constant memory. A
// real table's cell holds a number or a short label, a few dozen characters
// at most, and a row of --csv some forty of them; a JSON pipe object is
// some 700 bytes. The bounds leave room a hundred times over.
inline constexpr std::size_t kCellBytes = 4096;     // a CSV cell, a JSON string or number
inline constexpr std::size_t kRecordBytes = 65536;  // a CSV record; a JSON value held whole
inline constexpr int kMaxRows = 100'000'000;        // rows (CSV) or lines (JSON), blank ones too

// A table of `units` (its columns named as --csv names them in those):
// a header of the other units' names is a problem that says so.
Table read_table(std::string_view bytes, Units units = Units::us);
// The same, read as it streams from `file`; `read_error` the errno of a
// read that failed, or 0.
Table read_table(InputFile& file, int& read_error, Units units = Units::us);

// The subsystems a reading tells apart: one more than a deck may hold
// (kMaxSubsystems of deck_writer.hpp), so that the first one too many is
// still named at its row. The pipes of every subsystem after that one are
// handed on as its own, so that the labels kept stay bounded however many
// a table has; such a table makes no deck, and their cells are still read.
inline constexpr std::size_t kTableSubsystems = 32768;

// What a table read as a stream hands on, a pipe at a time.
class TableVisitor {
 public:
  virtual ~TableVisitor() = default;
  // Subsystem `index` (0-based, in order of first appearance) begins at `row`.
  virtual void subsystem(std::size_t index, int row) = 0;
  // Its label (CSV: its "subsystem" cell; JSON: "number", once its object ends).
  virtual void label(std::size_t /*index*/, const TableCell& /*label*/) {}
  // A pipe of subsystem `index`. False stops the reading.
  virtual bool pipe(std::size_t index, const TablePipe& pipe) = 0;
  // False when the pipes' rows are all it needs: their cells are then
  // left empty (Missing), never copied.
  virtual bool wants_cells() const { return true; }
};

// What the reading found besides the pipes.
struct TableScan {
  bool json = false;
  std::optional<TableRainfall> rainfall;  // JSON only, when it holds one
  std::vector<TableProblem> problems;
  std::vector<TableProblem> warnings;
  int read_error = 0;  // errno of a read that failed
  // When no problem was found, every byte of the file, read to its end
  // wherever the reading stopped: two readings of the same bytes give the
  // same size and digest. (A reading that finds a problem stops there.)
  std::uint64_t size = 0, digest = 0;
};

class ByteReader;

// A table read without being held: only the CSV header's columns and the
// subsystems' labels are kept.
class TableReader {
 public:
  explicit TableReader(Units units = Units::us) : units_(units) {}
  TableScan scan(InputFile& file, TableVisitor& visit);

 private:
  void csv_rows(ByteReader& in, TableScan& scan, TableVisitor& visit, bool header, int row);

  Units units_;
  bool json_ = false;
  std::array<std::optional<std::size_t>, kPipeColumnCount> columns_;
  std::optional<std::size_t> subsystem_;
  std::map<std::string, std::size_t, std::less<>> labels_;  // at most kTableSubsystems - 1
  bool beyond_ = false;  // a label past them has been met (the last subsystem told)
  std::optional<std::string> last_label_;  // the row before's, and its subsystem
  TablePipe pipe_;                         // each row's, its cells' room kept
  std::size_t last_index_ = 0;
};

// A rainfall curve file: CSV with the header duration_min,intensity_in_per_h.
struct CurveTable {
  std::vector<CurvePoint> points;
  std::vector<TableProblem> problems;
};
// Under SI (`units`) its intensities are in mm/h, in the column
// intensity_mm_per_h; the values are kept as written.
CurveTable read_curve_table(std::string_view bytes, Units units = Units::us);
CurveTable read_curve_table(InputFile& file, int& read_error, Units units = Units::us);
constexpr std::string_view curve_intensity_column(Units units) {
  return units == Units::si ? "intensity_mm_per_h" : "intensity_in_per_h";
}

}  // namespace nimbo::design
