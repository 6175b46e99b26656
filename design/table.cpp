#include "design/table.hpp"

#include <map>
#include <memory>

namespace nimbo::design {

namespace {

std::string_view without_bom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

// ---- CSV ------------------------------------------------------------------

struct CsvRecord {
  int row = 0;
  std::vector<std::string> fields;
};

// RFC 4180, with LF alone also ending a record (files saved on this
// platform). Records that are entirely empty are skipped, but counted.
// Each record goes to `take` as it is read, so a big table is never held
// twice.
template <typename Take>
void parse_csv(std::string_view text, std::vector<TableProblem>& problems, Take take) {
  int row = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    ++row;
    CsvRecord record{row, {}};
    std::string field;
    bool ended = false;
    while (!ended) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        ++i;
        bool closed = false;
        while (i < text.size()) {
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          field += text[i++];
        }
        if (!closed) {
          problems.push_back({row, "", "a quoted cell is not closed before the end of the table"});
          return;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          problems.push_back({row, "", "text after the closing quote of a cell"});
          while (i < text.size() && text[i] != ',' && text[i] != '\n') ++i;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
          field += text[i++];
        }
      }
      record.fields.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ended = true;
    }
    const bool empty = record.fields.size() == 1 && record.fields[0].empty();
    if (!empty) take(record);
  }
}

// Column positions by name, from the header record; names compared as
// written, less outer blanks.
std::map<std::string, std::size_t> header_columns(const CsvRecord& header,
                                                  std::vector<TableProblem>& problems) {
  std::map<std::string, std::size_t> at;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    std::string name = header.fields[k];
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    if (name.empty()) continue;
    if (!at.emplace(name, k).second) problems.push_back({header.row, name, "column given twice"});
  }
  return at;
}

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

Table read_csv_table(std::string_view text) {
  Table table;
  bool header = true, usable = true;
  std::array<std::optional<std::size_t>, kPipeColumnCount> columns;
  std::optional<std::size_t> subsystem;
  std::map<std::string, std::size_t> by_label;
  parse_csv(text, table.problems, [&](const CsvRecord& r) {
    if (header) {
      header = false;
      const auto at = header_columns(r, table.problems);
      for (int k = 0; k < kPipeColumnCount; ++k) {
        columns[k] = find_column(at, kPipeColumnNames[k]);
        if (!columns[k]) table.problems.push_back({r.row, std::string(kPipeColumnNames[k]),
                                                   "the header has no such column"});
      }
      // Without a subsystem column every pipe is in the one subsystem.
      subsystem = find_column(at, "subsystem");
      usable = table.problems.empty();
      return;
    }
    if (!usable) return;
    TablePipe pipe;
    pipe.row = r.row;
    for (int c = 0; c < kPipeColumnCount; ++c) pipe.cells[c] = csv_cell(r, columns[c]);
    TableCell label = csv_cell(r, subsystem);
    std::string key = label.text;
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(0, 1);
    auto [it, added] = by_label.emplace(std::move(key), table.subsystems.size());
    if (added) table.subsystems.push_back({std::move(label), r.row, {}});
    table.subsystems[it->second].pipes.push_back(std::move(pipe));
  });
  if (header && table.problems.empty()) table.problems.push_back({0, "", "the table is empty"});
  return table;
}

// ---- JSON -----------------------------------------------------------------

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  std::string text;  // a number's own text, a string's value, "true"/"false"
  int line = 0;
  std::vector<Json> items;
  // An object's members: keys[k] names values[k]. (Two vectors, as a
  // vector of pairs may not hold the type being defined.)
  std::vector<std::string> keys;
  std::vector<Json> values;

  const Json* member(std::string_view key) const {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) return &values[k];
    }
    return nullptr;
  }
};

// A strict reader of RFC 8259 JSON that keeps every value's line and the
// text of every number, so that a number is never rounded on its way.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool read(Json& value) {
    skip_space();
    if (!value_at(value, 0)) return false;
    skip_space();
    if (pos_ < text_.size()) return fail("text after the end of the JSON value");
    return true;
  }
  int line() const { return line_; }
  const std::string& error() const { return error_; }

  // A walk through the outer objects and arrays without holding them, so
  // that a table of a million pipes is read one pipe at a time.
  bool at(char c) {
    skip_space();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  // After '{' or a member: the next key and its ':', or false at '}'.
  bool next_member(bool first, std::string& key) {
    skip_space();
    if (first) ++pos_;  // the '{'
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}' && first) {
      ++pos_;
      return false;
    }
    if (!first) {
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return false;
      }
      if (pos_ >= text_.size() || text_[pos_] != ',') return fail("an object needs ',' or '}' here");
      ++pos_;
      skip_space();
    }
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail("an object needs a key here");
    key.clear();
    if (!string(key)) return false;
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != ':') return fail("a key needs ':' after it");
    ++pos_;
    skip_space();
    return true;
  }
  // After '[' or an item: true when another item follows.
  bool next_item(bool first) {
    skip_space();
    if (first) {
      ++pos_;  // the '['
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return false;
      }
      return true;
    }
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return false;
    }
    if (pos_ >= text_.size() || text_[pos_] != ',') return fail("an array needs ',' or ']' here");
    ++pos_;
    skip_space();
    return true;
  }
  bool value(Json& v, int depth) { return value_at(v, depth); }
  bool end() {
    skip_space();
    if (pos_ < text_.size()) return fail("text after the end of the JSON value");
    return true;
  }
  bool failed() const { return !error_.empty(); }

 private:
  static constexpr int kDeepest = 64;

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++pos_;
    }
  }
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail("not a JSON value");
    pos_ += word.size();
    return true;
  }
  bool value_at(Json& v, int depth) {
    if (depth > kDeepest) return fail("values nested too deep");
    if (pos_ >= text_.size()) return fail("the JSON text ends too soon");
    v.line = line_;
    const char c = text_[pos_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.type = Json::Type::String;
      return string(v.text);
    }
    if (c == 't' || c == 'f') {
      v.type = Json::Type::Bool;
      v.text = c == 't' ? "true" : "false";
      return literal(v.text);
    }
    if (c == 'n') return literal("null");
    if (c == '-' || (c >= '0' && c <= '9')) return number(v);
    return fail("not a JSON value");
  }
  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool number(Json& v) {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail("not a JSON number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return fail("not a JSON number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return fail("not a JSON number");
    }
    v.type = Json::Type::Number;
    v.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }
  static void utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool hex4(unsigned long& code) {
    if (pos_ + 4 > text_.size()) return fail("a \\u escape needs four hex digits");
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[pos_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned long>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned long>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned long>(h - 'A' + 10);
      else return fail("a \\u escape needs four hex digits");
    }
    return true;
  }
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return fail("a string is not closed");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return fail("a string is not closed");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned long code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            unsigned long low = 0;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              utf8(out, 0xFFFD);
              code = low;
            }
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
          utf8(out, code);
          break;
        }
        default: return fail("an unknown escape inside a string");
      }
    }
  }
  bool array(Json& v, int depth) {
    v.type = Json::Type::Array;
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      v.items.emplace_back();
      if (!value_at(v.items.back(), depth + 1)) return false;
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("an array needs ',' or ']' here");
    }
  }
  bool object(Json& v, int depth) {
    v.type = Json::Type::Object;
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("an object needs a key here");
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("a key needs ':' after it");
      ++pos_;
      skip_space();
      Json member;
      if (!value_at(member, depth + 1)) return false;
      v.keys.push_back(std::move(key));
      v.values.push_back(std::move(member));
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("an object needs ',' or '}' here");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::string error_;
};

TableCell json_cell(const Json* v, int row) {
  TableCell c;
  c.row = row;
  if (!v) return c;
  c.row = v->line;
  switch (v->type) {
    case Json::Type::Null: c.kind = TableCell::Kind::Null; break;
    case Json::Type::Number: c.kind = TableCell::Kind::Number; break;
    default: c.kind = TableCell::Kind::Text; break;
  }
  c.text = v->type == Json::Type::Array ? "an array" : v->type == Json::Type::Object ? "an object" : v->text;
  return c;
}

void json_rainfall(const Json& r, Table& table) {
  if (r.type == Json::Type::Null) return;  // a run stopped before the run card
  if (r.type != Json::Type::Object) {
    table.problems.push_back({r.line, "rainfall", "the rainfall must be an object"});
    return;
  }
  TableRainfall rain;
  rain.row = r.line;
  rain.method = json_cell(r.member("method"), r.line);
  rain.return_period = json_cell(r.member("return_period_years"), r.line);
  rain.c1 = json_cell(r.member("c1"), r.line);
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
        rain.curve.push_back({json_cell(p.member("duration_min"), p.line),
                              json_cell(p.member("intensity_in_per_h"), p.line)});
      }
    }
  }
  table.rainfall = std::move(rain);
}

TablePipe json_pipe(const Json& p) {
  TablePipe pipe;
  pipe.row = p.line;
  for (int c = 0; c < kPipeColumnCount; ++c)
    pipe.cells[c] = json_cell(p.member(kPipeColumnNames[c]), p.line);
  return pipe;
}

// One subsystem object, its pipes taken one at a time.
bool json_subsystem(JsonReader& reader, Table& table) {
  TableSubsystem sub;
  sub.row = reader.line();
  if (!reader.at('{')) {
    Json other;
    if (!reader.value(other, 2)) return false;
    table.problems.push_back({other.line, "pipes", "a subsystem needs an array \"pipes\""});
    return true;
  }
  bool pipes_seen = false;
  std::string key;
  for (bool first = true; reader.next_member(first, key); first = false) {
    if (key == "pipes" && reader.at('[')) {
      pipes_seen = true;
      for (bool f = true; reader.next_item(f); f = false) {
        Json p;
        if (!reader.value(p, 3)) return false;
        if (p.type != Json::Type::Object) {
          table.problems.push_back({p.line, "pipes", "a pipe must be an object"});
          continue;
        }
        sub.pipes.push_back(json_pipe(p));
      }
    } else {
      Json v;
      if (!reader.value(v, 2)) return false;
      if (key == "number") sub.label = json_cell(&v, v.line);
    }
    if (reader.failed()) return false;
  }
  if (reader.failed()) return false;
  if (!pipes_seen) {
    table.problems.push_back({sub.row, "pipes", "a subsystem needs an array \"pipes\""});
  } else {
    table.subsystems.push_back(std::move(sub));
  }
  return true;
}

Table read_json_table(std::string_view text) {
  Table table;
  table.json = true;
  JsonReader reader(text);
  auto broken = [&] {
    table.problems.push_back({reader.line(), "", reader.error()});
    return table;
  };
  if (!reader.at('{')) {
    Json root;
    if (!reader.read(root)) return broken();
    table.problems.push_back({root.line, "subsystems", "the table needs an array \"subsystems\""});
    return table;
  }
  const int root_line = reader.line();
  bool subsystems_seen = false;
  std::string key;
  for (bool first = true; reader.next_member(first, key); first = false) {
    if (key == "subsystems" && reader.at('[')) {
      subsystems_seen = true;
      for (bool f = true; reader.next_item(f); f = false) {
        if (!json_subsystem(reader, table)) return broken();
      }
    } else {
      Json v;
      if (!reader.value(v, 1)) return broken();
      if (key == "rainfall") json_rainfall(v, table);
    }
    if (reader.failed()) return broken();
  }
  if (reader.failed() || !reader.end()) return broken();
  if (!subsystems_seen) {
    table.problems.push_back({root_line, "subsystems", "the table needs an array \"subsystems\""});
  }
  return table;
}

}  // namespace

Table read_table(std::string_view bytes) {
  const std::string_view text = without_bom(bytes);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && (text[first] == '{' || text[first] == '['))
    return read_json_table(text);
  return read_csv_table(text);
}

CurveTable read_curve_table(std::string_view bytes) {
  CurveTable curve;
  bool header = true, usable = true;
  std::optional<std::size_t> duration, intensity;
  parse_csv(without_bom(bytes), curve.problems, [&](const CsvRecord& r) {
    if (header) {
      header = false;
      const auto at = header_columns(r, curve.problems);
      duration = find_column(at, "duration_min");
      intensity = find_column(at, "intensity_in_per_h");
      if (!duration)
        curve.problems.push_back({r.row, "duration_min", "the header has no such column"});
      if (!intensity)
        curve.problems.push_back({r.row, "intensity_in_per_h", "the header has no such column"});
      usable = curve.problems.empty();
      return;
    }
    if (usable) curve.points.push_back({csv_cell(r, duration), csv_cell(r, intensity)});
  });
  if (header && curve.problems.empty()) curve.problems.push_back({0, "", "the curve file is empty"});
  return curve;
}

}  // namespace nimbo::design
