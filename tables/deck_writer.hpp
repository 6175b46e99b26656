// The cards of a deck from a table: every value put in its field so that the
// deck reader reads back exactly the single-precision number nearest the
// table's decimal text, or refused with the cell that cannot be held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/table_reader.hpp"

namespace nimbo::design {

// What a deck may hold.
inline constexpr int kMaxSubsystems = 32767;
inline constexpr int kMaxPipesPerSubsystem = 600;
// A table's reading tells one subsystem more apart, the first too many.
static_assert(kTableSubsystems == kMaxSubsystems + 1);

// A real in exactly `width` columns that the deck's F-field reader (blanks as
// zeros, no implied decimals) reads back as `value`, bit for bit; none when
// no text of that width does. Right-justified, so no blank follows a digit.
// The fewest significant digits win, then the plainest form:
//   0.015 in 10 columns   "     0.015"
//   -0.25 in 5            "-0.25"
//   -0.125 in 5           "-.125"      (no room for the 0 before the point)
//   1e-07 in 5            " 1E-7"
//   0.000123 in 5         "123-6"      (a sign after a digit is an exponent)
//   123456 in 5           none
std::optional<std::string> real_field(float value, int width);

// A whole number right-justified in `width` columns; none when it needs more.
std::optional<std::string> integer_field(long value, int width);

// A cell together with the place a message about it names.
struct SourcedCell {
  std::string source;  // the table's name, a curve file's, or an option
  std::string column;
  TableCell cell;
};

// The run card and the curve as the command line or a JSON table gives them.
struct RainCells {
  std::optional<SourcedCell> return_period;  // with a curve, none: the number of points
  SourcedCell c1, c2, c3;
  bool curve = false;
  std::string curve_source;
  int curve_row = 0;
  std::vector<CurvePoint> points;  // in curve_source
  std::string duration_column = "duration_min", intensity_column = "intensity_in_per_h";
  // C1 (the formula's scale) and the curve's intensities in mm/h (--units
  // si), each written to the card as the nearest in/h its field holds.
  bool c1_mm_per_h = false, curve_mm_per_h = false;
};

// One field of a written card, and where its value came from. The views
// are of the names in the table, the rainfall and the layouts, which live
// as long as the deck written from them.
struct FieldOrigin {
  int first_column = 0, last_column = 0;  // 1-based, inclusive
  std::string_view source;
  int row = 0;
  std::string_view column;
};

// What a line of the written deck stands for: a pipe's row, a subsystem, the
// rainfall. A node card's fields are those of its layout, all on the pipe's
// row; the run card and the curve cards list their own.
struct LineOrigin {
  enum class Card { Own, Node1, Node2 };
  std::string_view source;
  int row = 0;
  std::string_view column;  // for a finding that names no field
  Card card = Card::Own;
  std::uint32_t first_field = 0, field_count = 0;  // Own: in WrittenDeck::fields
};
// "SOURCE:ROW:COLUMN: message" (ROW left out when 0, COLUMN when empty).
struct CellFault {
  std::string source;
  int row = 0;
  std::string column;
  std::string message;
  std::string text() const;
};

struct WrittenDeck {
  std::string bytes;                // CR LF line ends
  std::vector<LineOrigin> lines;    // lines[k] for deck line k + 1
  std::vector<FieldOrigin> fields;  // of the lines that list their own
  std::vector<CellFault> faults;    // when any, `bytes` must not be kept
  int pipes = 0;
  Units units = Units::us;  // of the table's column names

  std::vector<FieldOrigin> fields_of(const LineOrigin& line) const;
};

// The deck of `table` (named `source` in messages) with the rainfall `rain`.
// A table in SI has each value converted to the deck's units and put in its
// card as the nearest value the card holds: whole inches and feet rounded
// to the nearest, a real to the nearest single-precision value, or, where
// that needs more digits than the field has, the nearest decimal of the
// most digits it holds.
WrittenDeck build_deck(const Table& table, const std::string& source, const RainCells& rain);

// Where the cards go as they are made: each line (without its line end),
// what it stands for, and the fields of a line that lists its own.
class DeckLines {
 public:
  virtual ~DeckLines() = default;
  virtual void line(std::string_view text, const LineOrigin& origin,
                    const std::vector<FieldOrigin>& own_fields) = 0;
};

// The same cards made a pipe at a time, for a table that is never held
// whole: the run card and curve, then per subsystem its card 3 and its
// pipes. Refused cells gather in `faults`, which the caller may drain.
class DeckCards {
 public:
  // The pipes' cells in `units`; the rainfall always in the deck's own.
  DeckCards(const std::string& source, const RainCells& rain, DeckLines& out,
            Units units = Units::us);
  ~DeckCards();
  // `excess_row`: the row of the first subsystem past what a deck may hold (0: none).
  void run_card(int subsystems, int excess_row);
  // Subsystem `number` (1-based) of `pipes` pipes; `excess_row` the row of
  // the first pipe past what a subsystem may have (0: none). A number past
  // kMaxSubsystems stands for all the subsystems a reading no longer tells
  // apart (table.hpp), so their pipes are not counted against one.
  void subsystem(int number, int pipes, int row, int excess_row);
  void pipe(const TablePipe& pipe);
  std::vector<CellFault>& faults();
  int pipes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nimbo::design
