// The manholes of a deck with their rims, for the hydraulic grade line
// (--manholes FILE): CSV with a header row, or JSON, told apart as
// read_table tells them, and rows counted as it counts them.
//
// Columns, in any order, others ignored:
//   subsystem     the subsystem's number in the deck, from 1
//   manhole       its number in the cards (the I5 field), not 0
//   rim_ft        rim or ground elevation, ft; empty: no rim
//   loss_k        the structure's loss coefficient, >= 0; optional
//   tailwater_ft  the known water surface at an outfall, ft; optional
// In SI (--units si) rim_m and tailwater_m, in m, read as the same in ft
// (divided by 0.3048 in double); a table of the other units' names is
// refused with a problem that says so.
// JSON: an array of row objects; {"manholes": [rows]}; or the shape of
// --json, {"subsystems": [{"number": N, "manholes": [rows]}]}, whose rows
// may leave "subsystem" out (when given it must be N). Keys that are no
// column, "pipes" among them, are skipped as they stream by.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "format/platform.hpp"
#include "tables/table_reader.hpp"

namespace nimbo::design {

// What the cards' I5 field of a manhole holds; 0 is no manhole.
inline constexpr int kLowestManhole = -9999, kHighestManhole = 99999;

struct ManholeRecord {
  int row = 0;  // the table's row of this manhole (JSON: the line of its object)
  int subsystem = 0, manhole = 0;
  std::optional<double> rim_ft;        // an empty cell (or JSON null): no rim
  std::optional<double> loss_k;        // empty: the run's default
  std::optional<double> tailwater_ft;  // empty: none
};

struct ManholeTable {
  // In table order: each row whose subsystem and manhole were read and not
  // given before. With any problem the table is to be refused; a cell
  // refused is left empty in its row.
  std::vector<ManholeRecord> rows;
  std::vector<TableProblem> problems;
};

// The names of the columns with a unit, as a table in `units` gives them.
std::string_view rim_column(Units units);
std::string_view tailwater_column(Units units);

ManholeTable read_manhole_table(std::string_view bytes, Units units = Units::us);
// The same, read as it streams from `file`; `read_error` the errno of a
// read that failed, or 0.
ManholeTable read_manhole_table(InputFile& file, int& read_error, Units units = Units::us);

}  // namespace nimbo::design
