/*
 * Splits CSV records out of a byte stream, matches header names to columns, and turns CSV and JSON
 * values into cells and decimal texts into numbers. A CSV record is first offered to plain, which
 * takes a line without quotes in one go; any other is cut cell by cell by quoted and unquoted,
 * which share the view in d_ and n_ that hold renews. The input is advanced only once a record is
 * complete, and the fields are views whose unquoted copies in own_ are cleared by the next read.
 * Problems go to a list and most checks carry on past them.
 */
#include "tables/table_parsing.hpp"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace nimbo::design::parsing {

// These three bytes are the UTF-8 byte order mark; left in place, it would become part of the
// first column's name.
void skip_bom(ByteReader& in) {
  if (in.peek(0) == 0xEF && in.peek(1) == 0xBB && in.peek(2) == 0xBF) in.advance(3);
}

std::string bound_message(const char* what, std::size_t bound) {
  return std::string(what) + " longer than " + std::to_string(bound) +
         " bytes; the reading stops here";
}

// Only peeks, so the reader chosen afterwards still starts at the first byte. Blanks are passed
// for at most kLookAhead bytes; a bracket behind more of them is not seen and the answer is false.
bool looks_like_json(ByteReader& in) {
  std::size_t k = 0;
  while (k < kLookAhead &&
         (in.peek(k) == ' ' || in.peek(k) == '\t' || in.peek(k) == '\r' || in.peek(k) == '\n'))
    ++k;
  return in.peek(k) == '{' || in.peek(k) == '[';
}

// ---- CSV --------------------------------------------------------------------

void CsvReader::hold(std::size_t at) {
  // Asking for a byte may bring in more input and move what is already held. Offsets such as p and
  // start stay right, since they count from the record's start, but d_, n_ and the fields already
  // cut must be renewed.
  const char* before = d_;
  in_.peek(at);
  const std::string_view w = in_.available();
  d_ = w.data();
  n_ = w.size();
  if (d_ == before) return;
  // The block moved the record's bytes to its front.
  const std::ptrdiff_t shift = d_ - before;
  // A null pointer marks a quoted cell whose text is in own_: quoted leaves an empty view in its
  // place, and it must not be shifted with the block.
  for (std::string_view& f : record_->fields)
    if (f.data() != nullptr) f = std::string_view(f.data() + shift, f.size());
}

// To be called only when a bound is passed: whatever is not over the cell's bound is told as over
// the row's. It always returns true.
bool CsvReader::tell_too_long(std::size_t cell, int row) {
  problems_.push_back({row, "",
                       cell > kCellBytes ? bound_message("a cell", kCellBytes)
                                         : bound_message("a row", kRecordBytes)});
  return true;
}

// False ends the reading: the reason is already in problems_ and the input has not been advanced
// past this record. At the end of the input it would still give one empty cell, so the caller must
// tell the end beforehand.
bool CsvReader::read(CsvRecord& record, int row) {
  record.row = row;
  record.offset = in_.offset();
  record.fields.clear();
  own_.clear();
  owned_.clear();
  record_ = &record;
  const std::string_view w = in_.available();
  d_ = w.data();
  n_ = w.size();
  if (plain(record)) return true;
  std::size_t p = 0;  // the record's bytes taken
  for (;;) {
    if (!(byte(p) == '"' ? quoted(record, p, row) : unquoted(record, p, row))) return false;
    const int c = byte(p);
    if (c == ',') {
      ++p;
      // A comma adds to the record but to no cell, hence the 0 for the cell's size.
      if (too_long(0, p, row)) return false;
      continue;
    }
    // At the end of the input neither byte is there and the record ends all the same, so a last
    // line without a line feed is read too.
    if (c == '\r') ++p;
    if (byte(p) == '\n') ++p;
    break;
  }
  // The views into own_ are made only now, because own_ may move its bytes as long as quoted cells
  // are still added to it.
  for (const Owned& o : owned_)
    record.fields[o.field] = std::string_view(own_).substr(o.at, o.size);
  in_.advance(p);
  return true;
}

// A record with no quote whose line feed is in hand within a cell's bound
// (no cell or row bound can be passed before it), as nearly every record
// is: its cells split at its commas, a word at a time. False, nothing
// taken, for any other.
bool CsvReader::plain(CsvRecord& record) {
  const void* lf = std::memchr(d_, '\n', std::min(n_, kCellBytes));
  if (lf == nullptr) return false;
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - d_);
  if (std::memchr(d_, '"', end) != nullptr) return false;
  // A carriage return ends the last cell before the line feed; any other
  // is one of its cell's bytes.
  const std::size_t stop = end > 0 && d_[end - 1] == '\r' ? end - 1 : end;
  std::size_t start = 0, i = 0;
  auto cell_to = [&](std::size_t comma) {
    record.fields.emplace_back(d_ + start, comma - start);
    start = comma + 1;
  };
  // On a big-endian machine the lowest set bit would not belong to the first comma, so there the
  // byte loop below takes the whole record.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= stop; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, d_ + i, sizeof w);
      // The exclusive or turns each comma into a zero byte, and the mask must hold one bit for
      // each of them, since every bit makes a cell. In "12,345,7" the commas are bytes 2 and 6: a
      // bit of byte 2 is one of 16 to 23, which shifted right by 3 gives 2; m &= m - 1 then drops
      // it and leaves the one of byte 6.
      for (std::uint64_t m = zero_bytes(w ^ (kEachByte * ',')); m != 0; m &= m - 1)
        cell_to(i + static_cast<std::size_t>(std::countr_zero(m) >> 3));
    }
  }
  for (; i < stop; ++i)
    if (d_[i] == ',') cell_to(i);
  // The last cell has no comma behind it, so it is added here: an empty line gives one empty cell,
  // and "a," gives two.
  record.fields.emplace_back(d_ + start, stop - start);
  in_.advance(end + 1);
  return true;
}

// Leaves p on the byte that ended the cell, or at the end of the input, for read to judge.
bool CsvReader::unquoted(CsvRecord& record, std::size_t& p, int row) {
  const std::size_t start = p;
  for (;;) {
    if (p >= n_) {
      hold(p);
      if (p >= n_) break;
    }
    // A run up to a comma or a line end, and never past the byte that
    // takes the cell or its record over its bound.
    const std::size_t end = std::min({n_, start + kCellBytes + 1, kRecordBytes + 1});
    const std::size_t k = cell_end(d_ + p, end - p);
    p += k;
    if (k > 0 && too_long(p - start, p, row)) return false;
    // Had a bound been reached, too_long would have returned; so the bytes in hand have run out,
    // and the next turn asks for more.
    if (p == end) continue;
    // A carriage return ends the cell only before a line feed.
    if (d_[p] != '\r' || byte(p + 1) == '\n') break;
    ++p;
    if (too_long(p - start, p, row)) return false;
  }
  // d_ is read afresh here, after the calls that may have moved the block, so the view points at
  // where the bytes are now.
  record.fields.emplace_back(d_ + start, p - start);
  return true;
}

// The cell stays a view of the block until a doubled quote is met; then what was taken so far is
// copied to own_ and later stretches are appended there. For "ab""c" that is ab, one quote and c,
// a size of 4.
bool CsvReader::quoted(CsvRecord& record, std::size_t& p, int row) {
  ++p;  // the opening quote
  const std::size_t start = p;
  std::size_t size = 0, own_at = 0;  // the cell's size unquoted; its place in own_
  bool owned = false, closed = false;
  for (;;) {
    if (p >= n_) {
      hold(p);
      if (p >= n_) break;
    }
    // The opening quote may have taken the record just past its bound
    // (taken, as a closing quote is, without a look at the bound): then
    // the next byte ends the reading.
    const std::size_t record_room = p > kRecordBytes ? 1 : kRecordBytes + 1 - p;
    const std::size_t room = std::min({n_ - p, kCellBytes + 1 - size, record_room});
    const void* quote = std::memchr(d_ + p, '"', room);
    const std::size_t k =
        quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - (d_ + p)) : room;
    if (owned) own_.append(d_ + p, k);
    p += k;
    size += k;
    if (k > 0 && too_long(size, p, row)) return false;
    // No quote in the whole stretch and no bound passed: the bytes in hand are used up, and the
    // next turn fetches more or finds the end.
    if (k == room) continue;
    if (byte(p + 1) == '"') {  // a doubled quote, one of the cell's
      if (!owned) {
        own_at = own_.size();
        own_.append(d_ + start, size);
        owned = true;
      }
      // Two quotes in the table are one in the cell: p counts the record's raw bytes and moves by
      // 2, size counts the cell's own and grows by 1.
      own_ += '"';
      p += 2;
      ++size;
      if (too_long(size, p, row)) return false;
      continue;
    }
    ++p;
    closed = true;
    break;
  }
  if (!closed) {
    problems_.push_back({row, "", "a quoted cell is not closed before the end of the table"});
    return false;
  }
  if (owned) {
    owned_.push_back({record.fields.size(), own_at, size});
    record.fields.emplace_back();
  } else {
    record.fields.emplace_back(d_ + start, size);
  }
  // A problem, but not the end of the reading: the stray bytes are passed up to the next comma or
  // line feed, so the later cells keep their columns. In "a"x,b the x is told and b is still the
  // second cell.
  if (const int c = byte(p); c >= 0 && c != ',' && c != '\r' && c != '\n') {
    problems_.push_back({row, "", "text after the closing quote of a cell"});
    for (int b; (b = byte(p)) >= 0 && b != ',' && b != '\n';) {
      ++p;
      if (too_long(size, p, row)) return false;
    }
  }
  return true;
}

// Names lose the blanks and tabs around them and are otherwise kept exactly, case included. A
// column without a name gets no entry but still counts, so in "a,,b" the place of b is 2. Of a
// name given twice, the first place stands.
std::map<std::string, std::size_t> header_columns(const CsvRecord& header,
                                                  std::vector<TableProblem>& problems) {
  std::map<std::string, std::size_t> at;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    std::string name(header.fields[k]);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    if (name.empty()) continue;
    if (!at.emplace(name, k).second) problems.push_back({header.row, name, "column given twice"});
  }
  return at;
}

namespace {

// Letters apart from case, with blanks, dashes and dots as underscores.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '.') {
      out += '_';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// Edits (insertions, deletions, substitutions) from a to b, or more than
// `most` as soon as it is sure to be.
std::size_t edits(std::string_view a, std::string_view b, std::size_t most) {
  // One edit changes the length by at most one, so lengths further apart than `most` settle it
  // without the table below.
  if (a.size() > b.size() + most || b.size() > a.size() + most) return most + 1;
  // One row of the edit table is enough: row[j] is the number of edits from the first i letters of
  // a to the first j of b. Until it is overwritten it holds the value for i - 1, and diagonal
  // holds that value for j - 1. From "rim" to "rims" the last entry comes to 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

void missing_columns(const CsvRecord& header, const std::map<std::string, std::size_t>& at,
                     const std::vector<std::string_view>& wanted,
                     const std::vector<std::string_view>& known,
                     std::vector<TableProblem>& problems) {
  std::vector<std::string_view> missing;
  for (const std::string_view name : wanted) {
    if (!find_column(at, name)) missing.push_back(name);
  }
  if (missing.empty()) return;
  // A header of one cell with a semicolon or a tab in it is told once, as a wrong separator,
  // instead of once for each missing column.
  if (header.fields.size() == 1) {
    const std::string_view only = header.fields.front();
    const char* separator = only.find(';') != std::string_view::npos    ? "semicolons"
                            : only.find('\t') != std::string_view::npos ? "tabs"
                                                                        : nullptr;
    if (separator) {
      // A header over 60 bytes is cut to 57 and three dots, so at most 60 are shown.
      std::string shown =
          only.size() > 60 ? std::string(only.substr(0, 57)) + "..." : std::string(only);
      for (char& c : shown) {
        if (c == '\t') c = ' ';
      }
      problems.push_back(
          {header.row, "",
           "the header is one column, \"" + shown + "\": the table seems to be separated by " +
               separator +
               "; its columns must be separated by commas (in a spreadsheet, save it as CSV "
               "with the comma as the separator)"});
      return;
    }
  }
  for (const std::string_view name : missing) {
    std::string message = "the header has no such column";
    std::string best;
    // One more than the largest `most`, so the first name close enough is taken; a later one must
    // be strictly closer, and a tie goes to the first in the map's order.
    std::size_t best_edits = 3;
    for (const auto& [given, column] : at) {
      // A header name that is itself a known column already stands for that column and is not
      // offered as a misspelling of another.
      if (std::find(known.begin(), known.end(), given) != known.end()) continue;
      // A name of up to six letters is allowed one edit, a longer one two: "rim_f" comes close to
      // rim_ft, "rm_f" does not.
      const std::size_t most = name.size() > 6 ? 2 : 1;
      const std::size_t e = folded(given) == folded(name) ? 0 : edits(folded(given), name, most);
      if (e <= most && e < best_edits) {
        best = given;
        best_edits = e;
      }
    }
    if (!best.empty())
      message += " (\"" + best + "\" comes close; a column's name is written exactly)";
    problems.push_back({header.row, std::string(name), message});
  }
}

// `units` is what the table is being read in, so the names found belong to the other system: read
// in SI, rim_ft is told as named in US units and the advice is --units us.
std::string other_units_message(const std::vector<std::string_view>& found,
                                const std::vector<std::string_view>& wanted, Units units) {
  auto listed = [](const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) out += (k ? ", " : "") + std::string(names[k]);
    return out;
  };
  const bool si = units == Units::si;
  const bool one = found.size() == 1;
  return std::string(one ? "the column " : "the columns ") + listed(found) +
         (one ? " is" : " are") + " named in " + (si ? "US" : "SI") +
         " units, and the table is read in " + (si ? "SI (--units si)" : "US units") +
         ": give --units " + (si ? "us" : "si") + " for this table, or name " +
         (one ? "it " : "them ") + listed(wanted);
}

// The two lists are paired by place, other[k] being the other units' name of own[k], so other must
// be at least as long as own. A name that is the same in both tells nothing, and a column present
// under its own name is not questioned even if its twin is there too. The pairs found make one
// problem together.
bool named_in_other_units(const std::map<std::string, std::size_t>& at, int row,
                          std::span<const std::string_view> own,
                          std::span<const std::string_view> other, Units units,
                          std::vector<TableProblem>& problems) {
  std::vector<std::string_view> found, wanted;
  for (std::size_t k = 0; k < own.size(); ++k) {
    if (own[k] == other[k] || find_column(at, own[k])) continue;
    if (find_column(at, other[k])) {
      found.push_back(other[k]);
      wanted.push_back(own[k]);
    }
  }
  if (found.empty()) return false;
  problems.push_back({row, "", other_units_message(found, wanted, units)});
  return true;
}

// The known name nearest to the one given, or an empty text when none is near enough. Names that
// differ only in case, or in blanks, dashes and dots against underscores, count as no edits:
// "Project" gives project. On a tie the earlier in known wins.
std::string close_name(std::string_view given, const std::vector<std::string_view>& known) {
  std::string best;
  std::size_t best_edits = 3;
  for (const std::string_view name : known) {
    const std::size_t most = name.size() > 6 ? 2 : 1;
    const std::size_t e = folded(given) == folded(name) ? 0 : edits(folded(given), name, most);
    if (e <= most && e < best_edits) {
      best = name;
      best_edits = e;
    }
  }
  return best;
}

// A row too short for the column, or a table without it, leaves the cell's kind at its default; a
// cell that is there but empty is a Text with no bytes. Callers can thus tell the two apart.
TableCell csv_cell(const CsvRecord& r, std::optional<std::size_t> column) {
  TableCell c;
  c.row = r.row;
  if (!column || *column >= r.fields.size()) return c;
  c.kind = TableCell::Kind::Text;
  c.text = r.fields[*column];
  return c;
}

std::optional<std::size_t> find_column(const std::map<std::string, std::size_t>& at,
                                       std::string_view name) {
  auto f = at.find(std::string(name));
  if (f == at.end()) return std::nullopt;
  return f->second;
}

// A number is told by its bare text and a string in quotes, so a message can tell 2 from "2".
std::string kind_of(const Json& v) {
  switch (v.type) {
    case Json::Type::Null:
      return "null";
    case Json::Type::Bool:
    case Json::Type::Number:
      return v.text;
    case Json::Type::String:
      return "the string " + shown(v.text);
    case Json::Type::Array:
      return "an array";
    case Json::Type::Object:
      return "an object";
  }
  return "";
}

// `what` opens the message and the kind found closes it, as in "a project file is one JSON object
// of texts, not an array". On false, read_error is to be looked at first: when it is set, no
// problem has been added.
bool read_json_object(InputFile& file, int& read_error, std::string_view what, Json& doc,
                      std::vector<TableProblem>& problems) {
  ByteReader in(file);
  skip_bom(in);
  JsonReader reader(in);
  const bool read = reader.read(doc);
  // Taken before the parser's verdict, because a read that breaks off also cuts the JSON short,
  // and a syntax error would then be the wrong thing to tell.
  read_error = in.error();
  if (read_error != 0) return false;
  if (!read) {
    problems.push_back({reader.line(), "", reader.error()});
    return false;
  }
  if (doc.type != Json::Type::Object) {
    problems.push_back({doc.line, "", std::string(what) + ", not " + kind_of(doc)});
    return false;
  }
  return true;
}

// No value means the list cannot be used at all. A repeated name is a problem yet stays in the
// result, so that every name keeps the place of its value in the rows: ["a", "b", "a"] gives three
// names and a problem for the last.
std::optional<std::vector<std::string>> json_row_columns(const Json& columns, std::string_view key,
                                                         std::vector<TableProblem>& problems) {
  const auto refused = [&](std::string why) {
    problems.push_back({columns.line, std::string(key), std::move(why)});
    return std::nullopt;
  };
  if (columns.type != Json::Type::Array)
    return refused("the column names must be an array of texts, not " + kind_of(columns));
  std::vector<std::string> names;
  // Repeats are told only after the loop, so a list refused for a name that is no text gives that
  // one problem alone.
  std::vector<std::size_t> repeated;
  for (const Json& name : columns.items) {
    if (name.type != Json::Type::String)
      return refused("a column name must be a text, not " + kind_of(name));
    if (std::find(names.begin(), names.end(), name.text) != names.end())
      repeated.push_back(names.size());
    names.push_back(name.text);
  }
  for (const std::size_t k : repeated)
    problems.push_back({columns.line, names[k], "key given twice"});
  return names;
}

namespace {

bool row_fits(std::size_t count, std::size_t items, std::string& why) {
  if (items == count) return true;
  why = "a row of " + std::to_string(items) + " values, for " + std::to_string(count) + " columns";
  return false;
}

}  // namespace

bool json_row_fits(std::size_t count, const Json& row, std::string& why) {
  if (row.type != Json::Type::Array) {
    why = "a row must be an array of values, not " + kind_of(row);
    return false;
  }
  return row_fits(count, row.items.size(), why);
}

bool json_row_fits(std::size_t count, const FlatJson& row, std::string& why) {
  if (row.type != Json::Type::Array) {
    why = "a row must be an array of values, not an object";
    return false;
  }
  return row_fits(count, row.count, why);
}

// Turns a row of bare values into an object in place: with the names a and b, [1, 2] becomes {"a":
// 1, "b": 2}. The names are copied, since the next row needs them, and the values are moved. A row
// that does not fit is left as it was, with the reason in why.
bool json_row_object(const std::vector<std::string>& names, Json& row, std::string& why) {
  if (!json_row_fits(names.size(), row, why)) return false;
  row.type = Json::Type::Object;
  row.keys = names;
  row.values = std::move(row.items);
  row.items.clear();
  return true;
}

namespace {
// A JSON value's kind of cell: a nested object or array is a text, which
// names it ("an object").
TableCell::Kind cell_kind(Json::Type type) {
  switch (type) {
    case Json::Type::Null:
      return TableCell::Kind::Null;
    case Json::Type::Number:
      return TableCell::Kind::Number;
    default:
      // A bool comes here as well and is kept as a text.
      return TableCell::Kind::Text;
  }
}
}  // namespace

// A null pointer stands for a key the row does not have: the cell keeps its default kind and the
// row's line. A value that is there brings its own line, which differs from the row's when an
// object is spread over several.
TableCell json_cell(const Json* v, int row) {
  TableCell c;
  c.row = row;
  if (!v) return c;
  c.row = v->line;
  c.kind = cell_kind(v->type);
  c.text = v->type == Json::Type::Array    ? "an array"
           : v->type == Json::Type::Object ? "an object"
                                           : v->text;
  return c;
}

// Fills a cell that may still hold an earlier row's value, so both ways out must set its kind and
// text as well as its row.
void json_cell(const FlatJson::Member* v, int row, TableCell& c) {
  c.row = row;
  if (!v) {
    c.kind = TableCell::Kind::Missing;
    c.text.clear();
    return;
  }
  c.row = v->line;
  c.kind = cell_kind(v->type);
  c.text.assign(v->type == Json::Type::Array    ? std::string_view("an array")
                : v->type == Json::Type::Object ? std::string_view("an object")
                                                : std::string_view(v->text));
}

// At least one digit is needed before or after the point, and one in the exponent if there is an
// "e". So "5.", ".5" and "+1e-3" pass, while ".", "1e", "inf" and a text with blanks around it do
// not.
bool decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t power = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++power;
    if (power == 0) return false;
  }
  return i == s.size();
}

namespace {

// A plain decimal of at most seven significant digits and ten after the
// point, as table cells hold them: its digits and the point's place are
// both exact singles, so one division, correctly rounded, is the nearest
// single. False for anything else.
bool short_decimal(const char* p, const char* last, float& value) {
#if FLT_EVAL_METHOD == 0  // a float's arithmetic in single precision
  // 1e10 is the last power of ten a single holds exactly: its odd factor 5^10 = 9765625 fits in 24
  // bits, while 5^11 = 48828125 does not.
  static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const bool negative = p != last && *p == '-';
  if (p != last && (*p == '-' || *p == '+')) ++p;
  std::uint32_t digits = 0;
  int count = 0, after = 0;
  bool point = false, any = false;
  for (; p != last; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9') return false;
    // Each digit after the point counts, zeros too, though leading zeros are no significant
    // digits: 0.050 gives digits 50 and after 3, hence 50 / 1000.
    after += point;
    any = true;
    if (digits == 0 && *p == '0') continue;
    // Seven digits stay below 2^24 = 16777216, so the conversion to a single is exact; eight need
    // not be.
    if (++count > 7) return false;
    digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  if (!any || after > 10) return false;
  const float v = static_cast<float>(digits) / kPowers[after];
  value = negative ? -v : v;
  return true;
#else
  (void)p, (void)last, (void)value;
  return false;
#endif
}

}  // namespace

// Goes straight to a single, because a way through double would round twice and could end on its
// neighbour. The text must already be a decimal, as decimal_text tells: for any other the last
// step gives the number at its front, or 0, with no sign of it.
float nearest_float(std::string_view decimal) {
  const char* first = decimal.data();
  const char* const last = first + decimal.size();
  float value = 0.0f;
  if (short_decimal(first, last, value)) return value;
  if (first != last && *first == '+') ++first;  // which from_chars does not take
  const auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc() && r.ptr == last) return value;
  // Out of range (from_chars leaves the value then): strtof's infinity or
  // its rounding below the smallest.
  const std::string text(decimal);
  return std::strtof(text.c_str(), nullptr);
}

// Works on the digits alone, with no floating point, so the value is exact. The text must have
// passed decimal_text: s[0] is read without a look at the size, and whatever follows the digits is
// taken for an exponent. For a fraction or a number too large, value is left at 0.
Whole whole_value(std::string_view s, long long& value) {
  // Digits alone, as nearly every whole cell is: the value as it stands.
  if (const std::size_t sign = s[0] == '+' || s[0] == '-'; s.size() - sign <= 18) {
    // Eighteen digits stay below 10^18, which a long long holds, so this sum needs no check for
    // overflow.
    long long v = 0;
    std::size_t i = sign;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    if (i == s.size()) {
      value = s[0] == '-' ? -v : v;
      return Whole::Yes;
    }
  }
  std::size_t i = 0;
  const bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') ++i;
  std::string digits;   // the significant digits, without the point
  long long point = 0;  // how many of them stand before the point
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (digits.empty() && s[i] == '0') continue;
    digits += s[i];
    ++point;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (digits.empty() && s[i] == '0') {
        // A zero right after the point, before any significant digit, moves the point to the left
        // of the digits kept. For 0.05e2 that makes digits 5 and point -1, and the exponent brings
        // point to 1: the value is 5.
        --point;
        continue;
      }
      digits += s[i];
    }
  }
  if (i < s.size()) {  // the exponent, held short of overflow
    ++i;
    const bool down = s[i] == '-';
    if (s[i] == '+' || s[i] == '-') ++i;
    long long e = 0;
    // The cap applies at every digit, so e * 10 cannot overflow however long the exponent is;
    // 1e99999999999 still comes out as too large.
    for (; i < s.size(); ++i) e = std::min<long long>(e * 10 + (s[i] - '0'), 1'000'000'000);
    point += down ? -e : e;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  value = 0;
  if (digits.empty()) return Whole::Yes;  // a zero, however written
  // The last digit kept is not a zero, so a point before it means a true fraction: 12.50 keeps 125
  // with point 2, while 12.00 keeps 12 with point 2 and is whole. As this comes first, a number
  // both too long and broken is told as a fraction.
  if (point < static_cast<long long>(digits.size())) return Whole::Fraction;
  if (point > 18) return Whole::TooLarge;
  // Places beyond the digits kept are the zeros dropped or those of the exponent: 1.2e3 has digits
  // 12 and point 4, which gives 1200.
  for (long long k = 0; k < point; ++k)
    value = value * 10 + (k < static_cast<long long>(digits.size()) ? digits[k] - '0' : 0);
  if (negative) value = -value;
  return Whole::Yes;
}

// Control bytes are written in hex, a tab as \x09, so a cell's text cannot break up the message;
// bytes from 0x80 up pass as they are, which keeps UTF-8 readable. The limit of 40 counts the
// text's bytes, not the longer hex forms.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  if (text.size() > 40) out += "...";
  return out + "\"";
}

}  // namespace nimbo::design::parsing
