#include "tables/table_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "tables/table_parsing.hpp"

namespace nimbo::design {

using namespace parsing;

// ---- CSV ------------------------------------------------------------------

namespace {

// A label as its subsystem is told apart: less outer blanks.
std::string_view trimmed_label(std::string_view key) {
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
  return key;
}

}  // namespace

// The header first; then each row in turn, handed on with its subsystem.
void TableReader::csv_rows(ByteReader& in, TableScan& scan, TableVisitor& visit, bool header,
                           int row) {
  bool usable = !header;
  bool stopped = false;
  const bool cells = visit.wants_cells();
  pipe_ = TablePipe{};
  parse_csv(
      in, scan.problems,
      [&](const CsvRecord& r) {
        if (header) {
          header = false;
          const auto at = header_columns(r, scan.problems);
          const auto& own = pipe_column_names(units_);
          const auto& other = pipe_column_names(units_ == Units::si ? Units::us : Units::si);
          std::vector<std::string_view> names(own.begin(), own.end());
          for (int k = 0; k < kPipeColumnCount; ++k) columns_[k] = find_column(at, names[k]);
          std::vector<std::string_view> known = names;
          known.push_back("subsystem");
          if (!named_in_other_units(at, r.row, own, other, units_, scan.problems))
            missing_columns(r, at, names, known, scan.problems);
          // Without a subsystem column every pipe is in the one subsystem.
          subsystem_ = find_column(at, "subsystem");
          usable = scan.problems.empty();
          return true;
        }
        if (!usable) return true;
        TablePipe& pipe = pipe_;
        pipe.row = r.row;
        if (cells) {
          // As csv_cell() makes them, into the strings of the row before.
          for (int c = 0; c < kPipeColumnCount; ++c) {
            TableCell& cell = pipe.cells[c];
            cell.row = r.row;
            if (const auto at = columns_[c]; at && *at < r.fields.size()) {
              cell.kind = TableCell::Kind::Text;
              cell.text.assign(r.fields[*at]);
            } else {
              cell.kind = TableCell::Kind::Missing;
              cell.text.clear();
            }
          }
        }
        const std::string_view key =
            trimmed_label(subsystem_ && *subsystem_ < r.fields.size() ? r.fields[*subsystem_] : "");
        std::size_t index = kTableSubsystems - 1;
        bool added = false;
        if (last_label_ && *last_label_ == key) {
          // A subsystem's rows mostly come together.
          index = last_index_;
        } else {
          last_label_ = key;
          if (const auto known = labels_.find(key); known != labels_.end()) {
            index = known->second;
          } else if (labels_.size() < kTableSubsystems - 1) {
            index = labels_.size();
            labels_.emplace(key, index);
            added = true;
          } else {
            added = !beyond_;
            beyond_ = true;
          }
          last_index_ = index;
        }
        if (added) {
          visit.subsystem(index, r.row);
          visit.label(index, csv_cell(r, subsystem_));
        }
        if (!visit.pipe(index, pipe)) {
          stopped = true;
          return false;
        }
        return true;
      },
      row);
  if (header && !stopped && scan.problems.empty())
    scan.problems.push_back({0, "", "the table is empty"});
}

namespace {

// ---- JSON -----------------------------------------------------------------

constexpr std::string_view kTwice = "key given twice";

// Each key an object gives again after its first: refused, as a CSV
// column named twice is, since only the first would be read.
void repeated_keys(const Json& object, std::string_view prefix,
                   std::vector<TableProblem>& problems) {
  for (const std::size_t k : object.repeated)
    problems.push_back(
        {object.values[k].line, std::string(prefix) + object.keys[k], std::string(kTwice)});
}

// The same for the outer objects, walked a member at a time: `key`, whose
// value starts on `row`, against the keys `seen` before it.
void repeated_key(std::vector<std::string>& seen, const std::string& key, int row,
                  std::vector<TableProblem>& problems) {
  if (std::find(seen.begin(), seen.end(), key) != seen.end())
    problems.push_back({row, key, std::string(kTwice)});
  else
    seen.push_back(key);
}

// Under SI the formula's scale and the curve's intensities are in mm/h,
// named as the SI --json names them; with a curve C1 is the card's flag,
// "c1" in either units.
void json_rainfall(const Json& r, Table& table, Units units) {
  if (r.type == Json::Type::Null) return;  // a run stopped before the run card
  if (r.type != Json::Type::Object) {
    table.problems.push_back({r.line, "rainfall", "the rainfall must be an object"});
    return;
  }
  repeated_keys(r, "rainfall.", table.problems);
  TableRainfall rain;
  rain.row = r.line;
  rain.method = json_cell(r.member("method"), r.line);
  rain.return_period = json_cell(r.member("return_period_years"), r.line);
  rain.c1_mm_per_h = units == Units::si && rain.method.text != "curve";
  rain.c1 = json_cell(r.member(rain.c1_mm_per_h ? "c1_mm_per_h" : "c1"), r.line);
  rain.c2 = json_cell(r.member("c2"), r.line);
  rain.c3 = json_cell(r.member("c3"), r.line);
  if (const Json* curve = r.member("curve"); curve && curve->type != Json::Type::Null) {
    rain.has_curve = true;
    rain.curve_row = curve->line;
    if (curve->type != Json::Type::Array) {
      table.problems.push_back({curve->line, "curve", "the curve must be an array of points"});
    } else {
      for (const Json& p : curve->items) {
        if (p.type != Json::Type::Object) {
          table.problems.push_back({p.line, "curve", "a curve point must be an object"});
          continue;
        }
        repeated_keys(p, "rainfall.curve.", table.problems);
        rain.curve.push_back({json_cell(p.member("duration_min"), p.line),
                              json_cell(p.member(curve_intensity_column(units)), p.line)});
      }
    }
  }
  table.rainfall = std::move(rain);
}

TablePipe json_pipe(const Json& p, Units units, bool cells) {
  TablePipe pipe;
  pipe.row = p.line;
  if (!cells) return pipe;
  const auto& names = pipe_column_names(units);
  for (int c = 0; c < kPipeColumnCount; ++c) pipe.cells[c] = json_cell(p.member(names[c]), p.line);
  return pipe;
}

// A pipe object keyed in the other units' names, told once: `has(name)`
// whether the object (on `line`) has a member of that key.
template <typename Has>
void other_units(Has has, int line, Units units, bool& told, std::vector<TableProblem>& problems) {
  if (told) return;
  const auto& own = pipe_column_names(units);
  const auto& other = pipe_column_names(units == Units::si ? Units::us : Units::si);
  std::vector<std::string_view> found, wanted;
  for (int c = 0; c < kPipeColumnCount; ++c) {
    if (own[c] == other[c] || has(c, own[c]) || !has(c, other[c])) continue;
    found.push_back(other[c]);
    wanted.push_back(own[c]);
  }
  if (found.empty()) return;
  told = true;
  problems.push_back({line, "", other_units_message(found, wanted, units)});
}

void other_units(const Json& p, Units units, bool& told, std::vector<TableProblem>& problems) {
  other_units([&](int, std::string_view key) { return p.member(key) != nullptr; }, p.line, units,
              told, problems);
}

// The pipes of a table read flat (FlatJson), the room of one kept for the
// next, and where each pipe column's key stood in the pipe before: the
// pipes of a table give their keys in one order.
struct FlatPipes {
  FlatJson value;
  std::array<std::size_t, kPipeColumnCount> at{};
  TablePipe pipe;

  // The member keyed `key`, the first one (as Json::member finds it).
  const FlatJson::Member* member(int column, std::string_view key) {
    std::size_t& k = at[static_cast<std::size_t>(column)];
    if (value.repeated.empty() && k < value.count && value.members[k].key == key)
      return &value.members[k];
    const FlatJson::Member* m = value.member(key);
    if (m) k = static_cast<std::size_t>(m - value.members.data());
    return m;
  }
};

// A pipe object read flat, handed on as json_pipe_taken() hands one on.
bool flat_pipe_taken(FlatPipes& flat, std::size_t index, Units units, bool& told_units,
                     TableScan& scan, TableVisitor& visit) {
  const FlatJson& p = flat.value;
  for (const std::size_t k : p.repeated)
    scan.problems.push_back({p.members[k].line, p.members[k].key, std::string(kTwice)});
  const auto& own = pipe_column_names(units);
  other_units(
      [&](int c, std::string_view key) {
        return key == own[c] ? flat.member(c, key) != nullptr : p.member(key) != nullptr;
      },
      p.line, units, told_units, scan.problems);
  TablePipe& pipe = flat.pipe;
  pipe.row = p.line;
  if (visit.wants_cells()) {
    for (int c = 0; c < kPipeColumnCount; ++c)
      json_cell(flat.member(c, own[c]), p.line, pipe.cells[c]);
  } else {
    pipe.cells = {};
  }
  return visit.pipe(index, pipe);
}

// The rows layout's "pipe_columns": the names, and where each pipe column
// stands among them; the names also as an object of nulls, for the check
// of a pipe object's keys, made here once for all the rows.
struct RowColumns {
  std::size_t count = 0;
  std::array<std::optional<std::size_t>, kPipeColumnCount> at;
  Json keys;
};

RowColumns row_columns(std::vector<std::string> names, int line, Units units) {
  RowColumns r;
  r.count = names.size();
  const auto& wanted = pipe_column_names(units);
  for (int c = 0; c < kPipeColumnCount; ++c) {
    const auto f = std::find(names.begin(), names.end(), wanted[c]);
    if (f != names.end()) r.at[c] = std::size_t(f - names.begin());
  }
  r.keys.type = Json::Type::Object;
  r.keys.line = line;
  r.keys.values.resize(names.size());
  for (Json& v : r.keys.values) v.line = line;
  r.keys.keys = std::move(names);
  return r;
}

// A pipe row that fits its columns, handed on as its object would be.
bool json_row_taken(const Json& p, const RowColumns& columns, std::size_t index,
                    TableVisitor& visit) {
  TablePipe pipe;
  pipe.row = p.line;
  if (visit.wants_cells()) {
    for (int c = 0; c < kPipeColumnCount; ++c)
      pipe.cells[c] = json_cell(columns.at[c] ? &p.items[*columns.at[c]] : nullptr, p.line);
  }
  return visit.pipe(index, pipe);
}

// A pipe row read flat that fits its columns, handed on as its object would be.
bool flat_row_taken(FlatPipes& flat, const RowColumns& columns, std::size_t index,
                    TableVisitor& visit) {
  const FlatJson& p = flat.value;
  TablePipe& pipe = flat.pipe;
  pipe.row = p.line;
  if (visit.wants_cells()) {
    for (int c = 0; c < kPipeColumnCount; ++c)
      json_cell(columns.at[c] ? &p.members[*columns.at[c]] : nullptr, p.line, pipe.cells[c]);
  } else {
    pipe.cells = {};
  }
  return visit.pipe(index, pipe);
}

// A pipe, an object, handed on: false when the visitor asks to stop.
bool json_pipe_taken(const Json& p, std::size_t index, Units units, bool& told_units,
                     TableScan& scan, TableVisitor& visit) {
  repeated_keys(p, "", scan.problems);
  other_units(p, units, told_units, scan.problems);
  return visit.pipe(index, json_pipe(p, units, visit.wants_cells()));
}

// One subsystem object, its pipes taken one at a time; false when the
// JSON text is broken, `stopped` when the visitor asked to stop. The
// subsystem is told (its beginning and its label) only when `told`.
bool json_subsystem(JsonReader& reader, std::size_t index, bool told, Units units, bool& told_units,
                    TableScan& scan, TableVisitor& visit, FlatPipes& flat, bool& counted,
                    bool& stopped) {
  const int row = reader.line();
  counted = false;
  if (!reader.at('{')) {
    Json other;
    if (!reader.value(other, 2)) return false;
    scan.problems.push_back({other.line, "pipes", "a subsystem needs an array \"pipes\""});
    return true;
  }
  bool pipes_seen = false;
  TableCell label;
  std::string key;
  std::vector<std::string> seen;
  // The rows layout's: the names of the values of each of "pipe_rows".
  std::optional<RowColumns> columns;
  bool columns_given = false;
  for (bool first = true; reader.next_member(first, key); first = false) {
    repeated_key(seen, key, reader.line(), scan.problems);
    if ((key == "pipes" || key == "pipe_rows") && reader.at('[')) {
      if (!pipes_seen && told) visit.subsystem(index, row);
      pipes_seen = true;
      const bool rows = key == "pipe_rows";
      if (rows && !columns && !columns_given)
        scan.problems.push_back(
            {reader.line(), key, "\"pipe_rows\" needs \"pipe_columns\" before it"});
      for (bool f = true; reader.next_item(f); f = false) {
        bool taken = true;
        // A pipe as --json writes it, read flat; anything else as a value.
        if (reader.at(rows ? '[' : '{')) {
          if (!reader.flat(flat.value, 3)) return false;
          if (rows) {
            std::string why;
            if (!columns) continue;
            if (!json_row_fits(columns->count, flat.value, why)) {
              scan.problems.push_back({flat.value.line, key, why});
              continue;
            }
            taken = flat_row_taken(flat, *columns, index, visit);
          } else {
            taken = flat_pipe_taken(flat, index, units, told_units, scan, visit);
          }
          if (!taken) {
            stopped = true;
            return true;
          }
          continue;
        }
        Json p;
        if (!reader.value(p, 3)) return false;
        if (rows) {
          std::string why;
          if (!columns) continue;
          if (!json_row_fits(columns->count, p, why)) {
            scan.problems.push_back({p.line, key, why});
            continue;
          }
          taken = json_row_taken(p, *columns, index, visit);
        } else if (p.type != Json::Type::Object) {
          scan.problems.push_back({p.line, "pipes", "a pipe must be an object"});
          continue;
        } else {
          taken = json_pipe_taken(p, index, units, told_units, scan, visit);
        }
        if (!taken) {
          stopped = true;
          return true;
        }
      }
    } else {
      Json v;
      if (!reader.value(v, 2)) return false;
      if (key == "number") label = json_cell(&v, v.line);
      if (key == "pipe_columns") {
        columns_given = true;
        if (auto names = json_row_columns(v, key, scan.problems)) {
          columns = row_columns(std::move(*names), v.line, units);
          other_units(columns->keys, units, told_units, scan.problems);
        }
      }
    }
    if (reader.failed()) return false;
  }
  if (reader.failed()) return false;
  if (!pipes_seen) {
    scan.problems.push_back({row, columns_given ? "pipe_rows" : "pipes",
                             columns_given ? "a subsystem needs an array \"pipe_rows\""
                                           : "a subsystem needs an array \"pipes\""});
  } else {
    counted = true;
    if (told) visit.label(index, label);
  }
  return true;
}

void json_rows(ByteReader& in, Units units, TableScan& scan, TableVisitor& visit) {
  JsonReader reader(in);
  bool told_units = false;
  auto broken = [&] { scan.problems.push_back({reader.line(), "", reader.error()}); };
  if (!reader.at('{')) {
    Json root;
    if (!reader.read(root)) return broken();
    scan.problems.push_back({root.line, "subsystems", "the table needs an array \"subsystems\""});
    return;
  }
  const int root_line = reader.line();
  bool subsystems_seen = false;
  std::size_t index = 0;
  std::string key;
  std::vector<std::string> seen;
  FlatPipes flat;
  for (bool first = true; reader.next_member(first, key); first = false) {
    repeated_key(seen, key, reader.line(), scan.problems);
    if (key == "subsystems" && reader.at('[')) {
      subsystems_seen = true;
      for (bool f = true; reader.next_item(f); f = false) {
        bool counted = false, stopped = false;
        // Those past the ones told apart go on as the last of them.
        const std::size_t slot = std::min(index, kTableSubsystems - 1);
        if (!json_subsystem(reader, slot, index == slot, units, told_units, scan, visit, flat,
                            counted, stopped))
          return broken();
        if (stopped) return;
        if (counted) ++index;
      }
    } else {
      Json v;
      if (!reader.value(v, 1)) return broken();
      if (key == "rainfall") {
        Table t;
        json_rainfall(v, t, units);
        scan.problems.insert(scan.problems.end(), t.problems.begin(), t.problems.end());
        scan.rainfall = std::move(t.rainfall);
      } else if (key == "end") {
        // The --json of a run that stopped holds only the pipes designed
        // before the stop.
        const Json* status = v.member("status");
        if (status && status->type == Json::Type::Number && status->text != "0")
          scan.warnings.push_back({status->line, "end.status",
                                   "the run this table comes from stopped (status " + status->text +
                                       "): the pipes after its stop are not in the table"});
      }
    }
    if (reader.failed()) return broken();
  }
  if (reader.failed() || !reader.end()) return broken();
  if (!subsystems_seen) {
    scan.problems.push_back({root_line, "subsystems", "the table needs an array \"subsystems\""});
  }
}

}  // namespace

namespace {

// The rest of the file read, for its size and digest.
void read_rest(ByteReader& in, TableScan& scan) {
  in.read_to_end();
  scan.read_error = in.error();
  scan.size = in.digest().size();
  scan.digest = in.digest().value();
}

}  // namespace

namespace {

// The subsystems' labels as they go by: the deck numbers its subsystems 1,
// 2, ... in the order they first appear and has no room for a label, so a
// label that is not that number is lost in the deck, and told.
class LabelWatch final : public TableVisitor {
 public:
  explicit LabelWatch(TableVisitor& next) : next_(next) {}
  void subsystem(std::size_t index, int row) override { next_.subsystem(index, row); }
  void label(std::size_t index, const TableCell& label) override {
    next_.label(index, label);
    if (label.kind == TableCell::Kind::Missing || label.kind == TableCell::Kind::Null) return;
    std::string text = label.text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    if (text.empty()) return;
    const double number = index + 1.0;
    char* end = nullptr;
    const double as_read = std::strtod(text.c_str(), &end);
    if (end == text.c_str() + text.size() && as_read == number) return;
    if (lost_ == 0) row_ = label.row;
    if (named_.size() < 5) named_.emplace_back(text, index + 1);
    ++lost_;
  }
  bool pipe(std::size_t index, const TablePipe& pipe) override { return next_.pipe(index, pipe); }
  bool wants_cells() const override { return next_.wants_cells(); }

  void tell(TableScan& scan) const {
    if (lost_ == 0) return;
    std::string message =
        "the deck numbers its subsystems 1, 2, ... in the order they first appear and has no "
        "room for a label: ";
    for (std::size_t k = 0; k < named_.size(); ++k) {
      if (k) message += ", ";
      message += "\"" + named_[k].first + "\" is subsystem " + std::to_string(named_[k].second);
    }
    if (lost_ > static_cast<long>(named_.size()))
      message += ", and " + std::to_string(lost_ - static_cast<long>(named_.size())) + " more";
    scan.warnings.push_back({row_, "subsystem", message});
  }

 private:
  TableVisitor& next_;
  std::vector<std::pair<std::string, std::size_t>> named_;
  long lost_ = 0;
  int row_ = 0;
};

}  // namespace

TableScan TableReader::scan(InputFile& file, TableVisitor& outer) {
  LabelWatch visit(outer);
  TableScan scan;
  labels_.clear();
  last_label_.reset();
  beyond_ = false;
  ByteReader in(file);
  skip_bom(in);
  json_ = looks_like_json(in);
  scan.json = json_;
  if (json_) {
    json_rows(in, units_, scan, visit);
  } else {
    csv_rows(in, scan, visit, true, 0);
  }
  visit.tell(scan);
  // A table with a problem is refused: the rest of it is not read (it may
  // be gigabytes of a file that is no table).
  if (scan.problems.empty()) {
    read_rest(in, scan);
  } else {
    scan.read_error = in.error();
  }
  return scan;
}

Table read_table(InputFile& file, int& read_error, Units units) {
  struct Whole : TableVisitor {
    Table& table;
    explicit Whole(Table& t) : table(t) {}
    void subsystem(std::size_t, int row) override { table.subsystems.push_back({{}, row, {}}); }
    void label(std::size_t index, const TableCell& label) override {
      table.subsystems[index].label = label;
    }
    bool pipe(std::size_t index, const TablePipe& pipe) override {
      table.subsystems[index].pipes.push_back(pipe);
      return true;
    }
  };
  Table table;
  table.units = units;
  Whole whole(table);
  TableReader reader(units);
  TableScan scan = reader.scan(file, whole);
  table.json = scan.json;
  table.rainfall = std::move(scan.rainfall);
  table.problems = std::move(scan.problems);
  table.warnings = std::move(scan.warnings);
  read_error = scan.read_error;
  return table;
}

Table read_table(std::string_view bytes, Units units) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_table(input, read_error, units);
}

CurveTable read_curve_table(std::string_view bytes, Units units) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_curve_table(input, read_error, units);
}

CurveTable read_curve_table(InputFile& file, int& read_error, Units units) {
  CurveTable curve;
  bool header = true, usable = true;
  std::optional<std::size_t> duration, intensity;
  ByteReader in(file);
  skip_bom(in);
  parse_csv(in, curve.problems, [&](const CsvRecord& r) {
    if (header) {
      header = false;
      const auto at = header_columns(r, curve.problems);
      const std::string_view own = curve_intensity_column(units);
      const std::string_view other =
          curve_intensity_column(units == Units::si ? Units::us : Units::si);
      duration = find_column(at, "duration_min");
      intensity = find_column(at, own);
      // (A curve in US units is the one --rain reads under either units.)
      if (units == Units::si && named_in_other_units(at, r.row, std::span(&own, 1),
                                                     std::span(&other, 1), units, curve.problems)) {
        usable = false;
        return true;
      }
      const std::vector<std::string_view> names = {"duration_min", own};
      missing_columns(r, at, names, names, curve.problems);
      usable = curve.problems.empty();
      return true;
    }
    if (usable) curve.points.push_back({csv_cell(r, duration), csv_cell(r, intensity)});
    return true;
  });
  if (header && curve.problems.empty())
    curve.problems.push_back({0, "", "the curve file is empty"});
  read_error = in.error();
  return curve;
}

}  // namespace nimbo::design
