/*
 * Reads a table of manholes, CSV or JSON, into records keyed by subsystem and manhole number,
 * gathering problems instead of stopping at the first bad cell. The two readers differ in how they
 * walk the text, but both hand a row's cells to the same class, which checks them, converts metres
 * to feet, finds duplicates and appends the record. The streaming JSON path holds the rows of a
 * subsystem object until it ends, and other values are walked without being kept. The caller must
 * look at the problems and the read error before using the rows, since refused rows are left out.
 */
#include "tables/manhole_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "tables/deck_writer.hpp"
#include "tables/table_parsing.hpp"
#include "text/text.hpp"

namespace nimbo::design {

namespace {

using namespace parsing;

// The order carries meaning: the first two are the key of a row, and those before kLoss must be
// named in a header or a JSON row. A new optional column belongs after kLoss, and both name arrays
// must follow the same order.
enum Column { kSubsystem, kManhole, kRim, kLoss, kTailwater, kColumnCount };
constexpr std::array<std::string_view, kColumnCount> kUsColumnNames = {
    "subsystem", "manhole", "rim_ft", "loss_k", "tailwater_ft"};
constexpr std::array<std::string_view, kColumnCount> kSiColumnNames = {
    "subsystem", "manhole", "rim_m", "loss_k", "tailwater_m"};
constexpr const std::array<std::string_view, kColumnCount>& column_names(Units units) {
  return units == Units::si ? kSiColumnNames : kUsColumnNames;
}
constexpr int kRequiredColumns = kLoss;  // those before it

using Cells = std::array<TableCell, kColumnCount>;

// The subsystem object a --json row stands in: its "number", read once.
struct Enclosing {
  // None here still lets a row with its own subsystem number through; a row without one is dropped
  // with no second message.
  std::optional<int> number;  // none: refused or absent, and told so once
};

// Each row's cells read and checked, and the row kept.
class Rows {
 public:
  // `json`: the table is JSON, whose rows name every required key.
  Rows(ManholeTable& table, bool json, Units units)
      : table_(table), json_(json), units_(units), names_(column_names(units)) {}

  // Reads all the cells before deciding whether to keep the row, so one pass tells each bad cell
  // in it. A refused rim, loss or tailwater leaves that value empty and the row is still kept;
  // without a subsystem or manhole number there is nothing to key it by, and it is dropped.
  void take(int row, const Cells& cells, const Enclosing* enclosing = nullptr) {
    std::optional<int> subsystem;
    const bool own = !enclosing || cells[kSubsystem].kind != TableCell::Kind::Missing;
    if (own) subsystem = whole(cells[kSubsystem], kSubsystem);
    if (enclosing) {
      if (!own) {
        subsystem = enclosing->number;
      } else if (subsystem && enclosing->number && *subsystem != *enclosing->number) {
        // Under a subsystem numbered 3, a row saying 3 passes and a row saying 4 is refused here.
        // The reset makes the row fall out below, after its other cells have been read.
        problem(cells[kSubsystem], kSubsystem,
                "subsystem " + std::to_string(*subsystem) + " in the subsystem numbered " +
                    std::to_string(*enclosing->number));
        subsystem.reset();
      }
    }
    const std::optional<int> manhole = whole(cells[kManhole], kManhole);
    ManholeRecord record;
    record.row = row;
    record.rim_ft = real(cells[kRim], kRim);
    record.loss_k = real(cells[kLoss], kLoss);
    record.tailwater_ft = real(cells[kTailwater], kTailwater);
    if (!subsystem || !manhole) return;
    const int at = cells[kManhole].row;
    // try_emplace leaves an existing entry alone, so a third copy is also reported against the
    // first. With subsystem 2, manhole 5 at rows 3, 7 and 9, rows 7 and 9 both name row 3, and row
    // 3 alone is kept.
    const auto [first, added] = first_row_.try_emplace({*subsystem, *manhole}, at);
    if (!added) {
      problem(cells[kManhole], kManhole,
              "manhole " + std::to_string(*manhole) + " of subsystem " +
                  std::to_string(*subsystem) + " given twice (first at row " +
                  std::to_string(first->second) + ")");
      return;
    }
    record.subsystem = *subsystem;
    record.manhole = *manhole;
    table_.rows.push_back(record);
  }

  const std::array<std::string_view, kColumnCount>& names() const { return names_; }

  // A JSON row keyed in the other units' names: a problem, told once.
  void other_units(const Json& p) {
    // One message for the whole table: a file written in the wrong units would otherwise repeat it
    // for row after row.
    if (told_units_) return;
    const auto& other = column_names(units_ == Units::si ? Units::us : Units::si);
    std::vector<std::string_view> found, wanted;
    for (int k = 0; k < kColumnCount; ++k) {
      // Passes over names both unit systems share, such as "manhole", and keys the row also gives
      // in the expected units. With US units, a row holding "rim_m" but no "rim_ft" is what gets
      // through.
      if (names_[k] == other[k] || p.member(names_[k]) || !p.member(other[k])) continue;
      found.push_back(other[k]);
      wanted.push_back(names_[k]);
    }
    if (found.empty()) return;
    told_units_ = true;
    table_.problems.push_back({p.line, "", other_units_message(found, wanted, units_)});
  }

  // A subsystem object's "number" (`cell` Missing when it has none).
  Enclosing enclosing(const TableCell& cell, int object_row) {
    // With no cell to point at, the message takes the line of the subsystem object itself.
    if (cell.kind == TableCell::Kind::Missing) {
      table_.problems.push_back({object_row, "number", "a subsystem needs a \"number\""});
      return {};
    }
    // Judged by the same 1 to kMaxSubsystems range as a row's own subsystem cell; the third
    // argument makes messages name the "number" key.
    return {whole(cell, kSubsystem, "number")};
  }

 private:
  void problem(const TableCell& cell, Column column, std::string message,
               std::string_view name = {}) {
    table_.problems.push_back(
        {cell.row, std::string(name.empty() ? names_[column] : name), std::move(message)});
  }

  // The number text of a cell, or none when it is empty (JSON null, or a
  // CSV row too short to reach it); false when the cell is refused.
  bool number_text(const TableCell& cell, Column column, std::string_view name,
                   std::optional<std::string_view>& text) {
    // Three outcomes: true with a text, true without one for a value that may be empty, and false
    // once a problem has been recorded. Callers therefore add no message when they get nothing
    // back.
    text.reset();
    const bool required = column < kRequiredColumns;
    const bool keyed = column == kSubsystem || column == kManhole;  // never empty
    switch (cell.kind) {
      // A rim left out shows the difference: in JSON the missing key is refused, while a CSV row
      // that ends early gives an empty rim. A JSON null rim is accepted as empty too, since the
      // key is there.
      case TableCell::Kind::Missing:
        // A JSON row names its required keys; a short CSV row leaves its
        // last cells empty.
        if (json_ && required) {
          problem(cell, column, "the row has no such key", name);
          return false;
        }
        if (keyed) {
          problem(cell, column, "no value (a number belongs here)", name);
          return false;
        }
        return true;
      case TableCell::Kind::Null:
        if (keyed) {
          problem(cell, column, "null where a number belongs", name);
          return false;
        }
        return true;
      default:
        break;
    }
    const std::string_view t = trimmed(cell.text);
    if (t.empty()) {
      if (keyed) problem(cell, column, "empty cell (a number belongs here)", name);
      return !keyed;
    }
    if (!decimal_text(t)) {
      problem(cell, column, shown(cell.text) + " is not a number", name);
      return false;
    }
    text = t;
    return true;
  }

  // A subsystem's or a manhole's number, judged as written.
  std::optional<int> whole(const TableCell& cell, Column column, std::string_view name = {}) {
    std::optional<std::string_view> t;
    if (!number_text(cell, column, name, t) || !t) return std::nullopt;
    const std::string text(*t);
    long long v = 0;
    // Works on the text rather than on a double, so a fraction and a number too large for v come
    // back as separate kinds and get their own messages.
    const Whole kind = whole_value(text, v);
    if (kind == Whole::Fraction) {
      problem(cell, column, text + " is not a whole number", name);
      return std::nullopt;
    }
    const long long low = column == kSubsystem ? 1 : kLowestManhole;
    const long long high = column == kSubsystem ? kMaxSubsystems : kHighestManhole;
    // TooLarge is tested first so that v is not relied on when the number did not fit. For a
    // subsystem, 32767 passes and 32768 is refused.
    if (kind == Whole::TooLarge || v < low || v > high) {
      problem(cell, column,
              text + " is outside " + std::to_string(low) + ".." + std::to_string(high) +
                  (column == kSubsystem ? ", the subsystems a deck may hold"
                                        : ", what the cards' I5 field holds"),
              name);
      return std::nullopt;
    }
    // A subsystem's zero has already failed the lower limit of 1, so this extra test is for
    // manholes.
    if (column == kManhole && v == 0) {
      problem(cell, column, text + " is not a manhole number (manholes are numbered other than 0)",
              name);
      return std::nullopt;
    }
    return static_cast<int>(v);
  }

  // An elevation or a loss coefficient, read to the nearest double.
  std::optional<double> real(const TableCell& cell, Column column) {
    std::optional<std::string_view> t;
    if (!number_text(cell, column, {}, t) || !t) return std::nullopt;
    // strtod needs a terminated string, which a view into a longer cell does not promise; hence
    // the copy.
    const std::string text(*t);
    const double v = std::strtod(text.c_str(), nullptr);
    // strtod returns infinity for a text beyond the range of a double, and that must not reach a
    // record as an elevation.
    if (!std::isfinite(v)) {
      problem(cell, column, text + " is too large to be a finite number");
      return std::nullopt;
    }
    if (column == kLoss && v < 0) {
      problem(cell, column, text + " is negative: a loss coefficient is 0 or more");
      return std::nullopt;
    }
    // An elevation in m is the same in ft.
    if (units_ == Units::si && column != kLoss) return v / si::kMetresPerFoot;
    // Reached by US elevations and by loss coefficients in either system, which have no unit to
    // convert. An SI rim of 3.048 has already left as about 10 ft.
    return v;
  }

  // A reference, so the table must outlive this object, and the problems and rows land in it
  // directly.
  ManholeTable& table_;
  bool json_;
  Units units_;
  const std::array<std::string_view, kColumnCount>& names_;
  bool told_units_ = false;
  std::map<std::pair<int, int>, int> first_row_;  // each manhole's row in the table
};

// ---- CSV ------------------------------------------------------------------

void csv_manholes(ByteReader& in, ManholeTable& table, Rows& rows, Units units) {
  const auto& names = column_names(units);
  bool header = true, usable = true;
  std::array<std::optional<std::size_t>, kColumnCount> at;
  // The first record is the header and fixes where each column stands; later records are looked up
  // by those positions, so the columns may come in any order.
  parse_csv(in, table.problems, [&](const CsvRecord& r) {
    if (header) {
      header = false;
      const auto columns = header_columns(r, table.problems);
      const std::vector<std::string_view> known(names.begin(), names.end());
      for (int k = 0; k < kColumnCount; ++k) at[k] = find_column(columns, known[k]);
      const std::vector<std::string_view> required(known.begin(), known.begin() + kRequiredColumns);
      // A header in the other units gets that message alone; listing "rim_ft" as missing beside it
      // would tell the same mistake twice.
      if (!named_in_other_units(columns, r.row, names,
                                column_names(units == Units::si ? Units::us : Units::si), units,
                                table.problems))
        missing_columns(r, columns, required, known, table.problems);
      // Once the header has a problem the positions cannot be relied on, so the records after it
      // are passed over rather than yielding a message per row.
      usable = table.problems.empty();
      return true;
    }
    if (!usable) return true;
    Cells cells;
    for (int k = 0; k < kColumnCount; ++k) cells[k] = csv_cell(r, at[k]);
    rows.take(r.row, cells);
    return true;
  });
  // Still true when no record arrived at all. An earlier problem already explains the lack, so
  // this is added only when there is none.
  if (header && table.problems.empty()) table.problems.push_back({0, "", "the table is empty"});
}

// ---- JSON -----------------------------------------------------------------

// A value passed over a member or an item at a time, so that a --json's
// "pipes" are never held whole; a scalar (or, deeper than any table goes,
// what is left) read as a value.
bool skip(JsonReader& reader, int depth) {
  // Bounds the recursion of this function: from depth 32 on, whatever is left is read as one
  // value.
  constexpr int kWalked = 32;
  if (depth < kWalked && reader.at('[')) {
    for (bool first = true; reader.next_item(first); first = false)
      if (!skip(reader, depth + 1)) return false;
    // The loop ends both at the closing bracket and on broken text; failed() tells the two apart.
    // The other loops over items and members rely on the same check.
    return !reader.failed();
  }
  if (depth < kWalked && reader.at('{')) {
    std::string key;
    for (bool first = true; reader.next_member(first, key); first = false)
      if (!skip(reader, depth + 1)) return false;
    return !reader.failed();
  }
  Json v;
  return reader.value(v, depth);
}

// A row waiting for its subsystem object to end, with the line it began on for later messages.
struct Pending {
  int row = 0;
  Cells cells;
};

// An array of row objects, each held while it is read; `take` gets each
// row's cells. False when the JSON text is broken. With `columns` (the
// rows layout's "manhole_rows") each row is an array of values they name.
template <typename Take>
bool json_rows(JsonReader& reader, int depth, ManholeTable& table, Rows& rows, Take take,
               const std::vector<std::string>* columns = nullptr) {
  const auto& names = rows.names();
  for (bool first = true; reader.next_item(first); first = false) {
    Json p;
    if (!reader.value(p, depth)) return false;
    if (std::string why; columns && !json_row_object(*columns, p, why)) {
      table.problems.push_back({p.line, "manhole_rows", why});
      continue;
    }
    if (p.type != Json::Type::Object) {
      table.problems.push_back({p.line, "manholes", "a manhole must be an object"});
      continue;
    }
    // Only repeats of keys this table reads are reported; a repeated key of some other name is
    // ignored. The row goes on to be taken.
    for (const std::size_t k : p.repeated) {
      for (const std::string_view name : names)
        if (p.keys[k] == name)
          table.problems.push_back({p.values[k].line, p.keys[k], "key given twice"});
    }
    rows.other_units(p);
    Cells cells;
    for (int k = 0; k < kColumnCount; ++k) cells[k] = json_cell(p.member(names[k]), p.line);
    take(p.line, cells);
  }
  return !reader.failed();
}

// A "manholes" member: an array of rows, or a problem and the value skipped.
template <typename Take>
bool json_manholes_member(JsonReader& reader, int depth, ManholeTable& table, Rows& rows,
                          Take take) {
  if (reader.at('[')) return json_rows(reader, depth + 1, table, rows, take);
  // Noted before the skip, which moves the reader on past the value.
  const int line = reader.line();
  if (!skip(reader, depth)) return false;
  table.problems.push_back({line, "manholes", "\"manholes\" must be an array of manholes"});
  return true;
}

// One object of "subsystems": its rows are taken when it ends, since its
// "number" may come after them.
bool json_subsystem(JsonReader& reader, ManholeTable& table, Rows& rows) {
  const int row = reader.line();
  if (!reader.at('{')) {
    if (!skip(reader, 2)) return false;
    table.problems.push_back({row, "subsystems", "a subsystem must be an object"});
    return true;
  }
  std::vector<Pending> pending;
  TableCell number;
  bool numbered = false;
  std::string key;
  auto keep = [&](int r, const Cells& cells) { pending.push_back({r, cells}); };
  // The rows layout's: the names of the values of each of "manhole_rows".
  std::optional<std::vector<std::string>> columns;
  bool columns_given = false;
  for (bool first = true; reader.next_member(first, key); first = false) {
    if (key == "manholes") {
      if (!json_manholes_member(reader, 2, table, rows, keep)) return false;
    } else if (key == "manhole_columns") {
      // Set even when the names turn out to be refused, so that the rows are then skipped without
      // a second message saying the columns are absent.
      columns_given = true;
      Json v;
      if (!reader.value(v, 2)) return false;
      if (auto names = json_row_columns(v, key, table.problems)) columns = std::move(*names);
    } else if (key == "manhole_rows" && reader.at('[')) {
      // Rows are read as they stream past, so their column names must already be known; names that
      // come later cannot be applied to them.
      if (columns) {
        if (!json_rows(reader, 3, table, rows, keep, &*columns)) return false;
      } else {
        if (!columns_given)
          table.problems.push_back(
              {reader.line(), key, "\"manhole_rows\" needs \"manhole_columns\" before it"});
        if (!skip(reader, 2)) return false;
      }
    } else if (key == "number") {
      Json v;
      if (!reader.value(v, 2)) return false;
      // The first number stands, and a repeat is reported without replacing it.
      if (numbered)
        table.problems.push_back({v.line, "number", "key given twice"});
      else
        number = json_cell(&v, v.line);
      numbered = true;
    } else if (!skip(reader, 2)) {
      return false;
    }
    if (reader.failed()) return false;
  }
  if (reader.failed()) return false;
  // With no rows waiting, the subsystem's number is neither required nor judged here.
  if (pending.empty()) return true;
  // A number is needed only by rows that do not give their own.
  Enclosing enclosing;
  const bool needed = std::any_of(pending.begin(), pending.end(), [](const Pending& p) {
    return p.cells[kSubsystem].kind == TableCell::Kind::Missing;
  });
  // A number that was given is judged even if each row has its own, because take compares the two.
  // Without one, the complaint is raised only when some row depends on it.
  if (numbered || needed) enclosing = rows.enclosing(number, row);
  for (const Pending& p : pending) rows.take(p.row, p.cells, &enclosing);
  return true;
}

void json_manholes(ByteReader& in, ManholeTable& table, Rows& rows) {
  JsonReader reader(in);
  auto broken = [&] { table.problems.push_back({reader.line(), "", reader.error()}); };
  auto direct = [&](int r, const Cells& cells) { rows.take(r, cells); };
  // A bare array of rows has no enclosing subsystem, so a row there must name its own.
  if (reader.at('[')) {
    if (!json_rows(reader, 1, table, rows, direct) || !reader.end()) return broken();
    return;
  }
  const int root_line = reader.line();
  bool seen = false;
  std::string key;
  for (bool first = true; reader.next_member(first, key); first = false) {
    if (key == "manholes") {
      seen = true;
      if (!json_manholes_member(reader, 1, table, rows, direct)) return broken();
    } else if (key == "subsystems") {
      seen = true;
      const int line = reader.line();
      if (!reader.at('[')) {
        if (!skip(reader, 1)) return broken();
        table.problems.push_back(
            {line, "subsystems", "\"subsystems\" must be an array of subsystems"});
        continue;
      }
      for (bool f = true; reader.next_item(f); f = false)
        if (!json_subsystem(reader, table, rows)) return broken();
    } else if (!skip(reader, 1)) {
      return broken();
    }
    if (reader.failed()) return broken();
  }
  // Text left over after the root value counts as broken too. Rows and problems gathered before
  // the break stay in the table.
  if (reader.failed() || !reader.end()) return broken();
  if (!seen)
    table.problems.push_back(
        {root_line, "manholes", "the table needs an array \"manholes\" or \"subsystems\""});
}

}  // namespace

std::string_view rim_column(Units units) { return column_names(units)[kRim]; }
std::string_view tailwater_column(Units units) { return column_names(units)[kTailwater]; }

// The order matters: the byte order mark is passed before the format is judged from the start of
// the text, and the row checker needs that answer because JSON and CSV treat missing cells
// differently.
ManholeTable read_manhole_table(InputFile& file, int& read_error, Units units) {
  ManholeTable table;
  ByteReader in(file);
  skip_bom(in);
  const bool json = looks_like_json(in);
  Rows rows(table, json, units);
  if (json)
    json_manholes(in, table, rows);
  else
    csv_manholes(in, table, rows, units);
  // Taken after parsing, since a read may fail at any point on the way; the table then covers just
  // what was read.
  read_error = in.error();
  return table;
}

// For a table already in memory; the read error is not passed on to the caller.
ManholeTable read_manhole_table(std::string_view bytes, Units units) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_manhole_table(input, read_error, units);
}

}  // namespace nimbo::design
