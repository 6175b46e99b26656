#include "tables/table_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "format/interrupt.hpp"

namespace nimbo::design {

// ---- CSV ------------------------------------------------------------------

// How far ahead a table is looked at to tell JSON from CSV.
constexpr std::size_t kLookAhead = 60000;

// A digest of a stream of bytes, the same however the stream is cut into
// blocks: each 8-byte word taken in by a round that is one to one in both
// the state and the word, so that two streams of one length that differ in
// a single word never share a digest, and other differences do about once
// in 2^64.
class TableDigest {
 public:
  void add(const char* p, std::size_t n) {
    size_ += n;
    if (held_ > 0) {
      const std::size_t k = std::min(n, sizeof word_ - held_);
      std::memcpy(word_ + held_, p, k);
      held_ += k, p += k, n -= k;
      if (held_ < sizeof word_) return;
      take(word_);
      held_ = 0;
    }
    for (; n >= sizeof word_; p += sizeof word_, n -= sizeof word_) take(p);
    std::memcpy(word_, p, n);
    held_ = n;
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t value() const {
    std::uint64_t h = state_;
    char last[sizeof word_] = {};
    std::memcpy(last, word_, held_);
    h = round(h, load(last));
    h = round(h, size_);
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
  }

 private:
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
  static std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static std::uint64_t round(std::uint64_t h, std::uint64_t w) {
    h += w * kPrime2;
    h = (h << 31) | (h >> 33);
    return h * kPrime1;
  }
  void take(const char* p) { state_ = round(state_, load(p)); }

  std::uint64_t state_ = kPrime3, size_ = 0;
  char word_[8] = {};
  std::size_t held_ = 0;
};

// The table's bytes a block at a time, with a few characters of look-ahead.
class ByteReader {
 public:
  explicit ByteReader(InputFile& in) : in_(in) {}
  // The character k places on, or -1 past the end (or after a read error).
  int peek(std::size_t k = 0) {
    while (pos_ + k >= end_ && fill()) {
    }
    return pos_ + k < end_ ? static_cast<unsigned char>(block_[pos_ + k]) : -1;
  }
  void advance(std::size_t k = 1) {
    peek(k - 1);
    pos_ = std::min(pos_ + k, end_);
  }
  bool at_end() { return peek() < 0; }
  // Nothing more is read: the reading ends here, as at the end of the file.
  void cut() {
    eof_ = true;
    end_ = pos_;
  }
  std::uint64_t offset() const { return base_ + pos_; }
  int error() const { return error_; }
  const TableDigest& digest() const { return digest_; }
  // Every byte left read, without looking at them.
  void read_to_end() {
    do pos_ = end_;
    while (fill());
  }

 private:
  bool fill() {
    if (error_ != 0 || eof_) return false;
    // Keep what has not been taken yet at the front.
    std::copy(block_.begin() + static_cast<long>(pos_), block_.begin() + static_cast<long>(end_),
              block_.begin());
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
    const long n = in_.read(block_.data() + end_, block_.size() - end_);
    end_if_interrupted();  // a read given up for a signal, or one noted before it
    if (n < 0) error_ = static_cast<int>(-n);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    digest_.add(block_.data() + end_, static_cast<std::size_t>(n));
    end_ += static_cast<std::size_t>(n);
    return true;
  }

  InputFile& in_;
  std::array<char, 1 << 16> block_{};
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t base_ = 0;
  bool eof_ = false;
  int error_ = 0;
  TableDigest digest_;
};

namespace {

void skip_bom(ByteReader& in) {
  if (in.peek(0) == 0xEF && in.peek(1) == 0xBB && in.peek(2) == 0xBF) in.advance(3);
}

std::string bound_message(const char* what, std::size_t bound) {
  return std::string(what) + " longer than " + std::to_string(bound) +
         " bytes; the reading stops here";
}

struct CsvRecord {
  int row = 0;
  std::uint64_t offset = 0;  // of its first byte
  std::vector<std::string> fields;
};

// RFC 4180, with LF alone also ending a record (files saved on this
// platform). Records that are entirely empty are skipped, but counted.
// Each record goes to `take` as it is read, so a big table is never held;
// `take` returns false to stop. Rows count on from `row`. A cell, a record
// or a count of rows past its bound ends the reading there, with a problem.
template <typename Take>
void parse_csv(ByteReader& in, std::vector<TableProblem>& problems, Take take, int row = 0) {
  CsvRecord record;
  std::string field;
  // True, with the problem told, once the cell in hand or its record is too long.
  auto too_long = [&] {
    if (field.size() > kCellBytes) {
      problems.push_back({row, "", bound_message("a cell", kCellBytes)});
      return true;
    }
    if (in.offset() - record.offset > kRecordBytes) {
      problems.push_back({row, "", bound_message("a row", kRecordBytes)});
      return true;
    }
    return false;
  };
  while (!in.at_end()) {
    if (row >= kMaxRows) {
      problems.push_back({row, "", "more than " + std::to_string(kMaxRows) + " rows"});
      return;
    }
    ++row;
    record.row = row;
    record.offset = in.offset();
    record.fields.clear();
    bool ended = false;
    while (!ended) {
      field.clear();
      if (in.peek() == '"') {
        in.advance();
        bool closed = false;
        for (int c; (c = in.peek()) >= 0;) {
          if (c == '"') {
            if (in.peek(1) == '"') {
              field += '"';
              in.advance(2);
              if (too_long()) return;
              continue;
            }
            in.advance();
            closed = true;
            break;
          }
          field += static_cast<char>(c);
          in.advance();
          if (too_long()) return;
        }
        if (!closed) {
          problems.push_back({row, "", "a quoted cell is not closed before the end of the table"});
          return;
        }
        if (const int c = in.peek(); c >= 0 && c != ',' && c != '\r' && c != '\n') {
          problems.push_back({row, "", "text after the closing quote of a cell"});
          while (in.peek() >= 0 && in.peek() != ',' && in.peek() != '\n') {
            in.advance();
            if (too_long()) return;
          }
        }
      } else {
        for (int c;
             (c = in.peek()) >= 0 && c != ',' && c != '\n' && !(c == '\r' && in.peek(1) == '\n');) {
          field += static_cast<char>(c);
          in.advance();
          if (too_long()) return;
        }
      }
      record.fields.push_back(field);
      if (in.peek() == ',') {
        in.advance();
        if (too_long()) return;
        continue;
      }
      if (in.peek() == '\r') in.advance();
      if (in.peek() == '\n') in.advance();
      ended = true;
    }
    const bool empty = record.fields.size() == 1 && record.fields[0].empty();
    if (!empty && !take(record)) return;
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

std::string trimmed_label(std::string key) {
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
  while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(0, 1);
  return key;
}

}  // namespace

// The header first; then each row in turn, handed on with its subsystem.
void TableReader::csv_rows(ByteReader& in, TableScan& scan, TableVisitor& visit, bool header,
                           int row) {
  bool usable = !header;
  bool stopped = false;
  parse_csv(
      in, scan.problems,
      [&](const CsvRecord& r) {
        if (header) {
          header = false;
          const auto at = header_columns(r, scan.problems);
          for (int k = 0; k < kPipeColumnCount; ++k) {
            columns_[k] = find_column(at, kPipeColumnNames[k]);
            if (!columns_[k])
              scan.problems.push_back(
                  {r.row, std::string(kPipeColumnNames[k]), "the header has no such column"});
          }
          // Without a subsystem column every pipe is in the one subsystem.
          subsystem_ = find_column(at, "subsystem");
          usable = scan.problems.empty();
          return true;
        }
        if (!usable) return true;
        TablePipe pipe;
        pipe.row = r.row;
        for (int c = 0; c < kPipeColumnCount; ++c) pipe.cells[c] = csv_cell(r, columns_[c]);
        const TableCell label = csv_cell(r, subsystem_);
        std::string key = trimmed_label(label.text);
        std::size_t index = kTableSubsystems - 1;
        bool added = false;
        if (const auto known = labels_.find(key); known != labels_.end()) {
          index = known->second;
        } else if (labels_.size() < kTableSubsystems - 1) {
          index = labels_.size();
          labels_.emplace(std::move(key), index);
          added = true;
        } else {
          added = !beyond_;
          beyond_ = true;
        }
        if (added) {
          visit.subsystem(index, r.row);
          visit.label(index, label);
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

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  std::string text;  // a number's own text, a string's value, "true"/"false"
  int line = 0;
  std::vector<Json> items;
  // An object's members: keys[k] names values[k]. (Two vectors, as a
  // vector of pairs may not hold the type being defined.)
  std::vector<std::string> keys;
  std::vector<Json> values;
  // The members whose key an earlier member of the object has already
  // given (member() finds the first), by their place in `keys`.
  std::vector<std::size_t> repeated;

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
  explicit JsonReader(ByteReader& in) : in_(in) {}

  bool read(Json& value) {
    skip_space();
    Held held(*this);
    if (!value_at(value, 0)) return false;
    skip_space();
    if (!in_.at_end()) return fail("text after the end of the JSON value");
    return true;
  }
  int line() const { return line_; }
  const std::string& error() const { return error_; }

  // A walk through the outer objects and arrays without holding them, so
  // that a table of a million pipes is read one pipe at a time.
  bool at(char c) {
    skip_space();
    return in_.peek() == static_cast<unsigned char>(c);
  }
  // After '{' or a member: the next key and its ':', or false at '}'.
  bool next_member(bool first, std::string& key) {
    skip_space();
    if (first) in_.advance();  // the '{'
    skip_space();
    if (in_.peek() == '}' && first) {
      in_.advance();
      return false;
    }
    if (!first) {
      if (in_.peek() == '}') {
        in_.advance();
        return false;
      }
      if (in_.peek() != ',') return fail("an object needs ',' or '}' here");
      in_.advance();
      skip_space();
    }
    if (in_.peek() != '"') return fail("an object needs a key here");
    key.clear();
    if (!string(key)) return false;
    skip_space();
    if (in_.peek() != ':') return fail("a key needs ':' after it");
    in_.advance();
    skip_space();
    return true;
  }
  // After '[' or an item: true when another item follows.
  bool next_item(bool first) {
    skip_space();
    if (first) {
      in_.advance();  // the '['
      skip_space();
      if (in_.peek() == ']') {
        in_.advance();
        return false;
      }
      return true;
    }
    if (in_.peek() == ']') {
      in_.advance();
      return false;
    }
    if (in_.peek() != ',') return fail("an array needs ',' or ']' here");
    in_.advance();
    skip_space();
    return true;
  }
  // A value read and held whole: at most kRecordBytes of the table.
  bool value(Json& v, int depth) {
    Held held(*this);
    return value_at(v, depth);
  }
  bool end() {
    skip_space();
    if (!in_.at_end()) return fail("text after the end of the JSON value");
    return true;
  }
  bool failed() const { return !error_.empty(); }

 private:
  static constexpr int kDeepest = 64;

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  // The bounds of what is held (table_reader.hpp), looked at as each byte
  // is taken: past one, the reading fails and stops there.
  struct Held {
    explicit Held(JsonReader& r) : r(r) { r.limit_ = r.in_.offset() + kRecordBytes; }
    ~Held() { r.limit_ = kNoLimit; }
    JsonReader& r;
  };
  bool too_long(std::size_t held) {
    const bool spaces = space_ != kNoLimit && in_.offset() - space_ > kRecordBytes;
    const char* what = held > kCellBytes       ? "a string or number"
                       : in_.offset() > limit_ ? "a value read whole"
                       : spaces                ? "a run of white space"
                                               : nullptr;
    if (!what && line_ <= kMaxRows) return false;
    fail(what ? bound_message(what, held > kCellBytes ? kCellBytes : kRecordBytes)
              : "more than " + std::to_string(kMaxRows) + " lines");
    in_.cut();
    return true;
  }
  void skip_space() {
    space_ = in_.offset();
    for (int c; (c = in_.peek()) >= 0;) {
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      in_.advance();
      if (too_long(0)) return;
    }
    space_ = kNoLimit;
  }
  bool literal(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k)
      if (in_.peek(k) != static_cast<unsigned char>(word[k])) return fail("not a JSON value");
    in_.advance(word.size());
    return true;
  }
  bool value_at(Json& v, int depth) {
    if (depth > kDeepest) return fail("values nested too deep");
    if (in_.at_end()) return fail("the JSON text ends too soon");
    v.line = line_;
    const int c = in_.peek();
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
    bool any = false;
    for (int c; (c = in_.peek()) >= '0' && c <= '9'; any = true) {
      take(number_);
      if (too_long(number_.size())) return false;
    }
    return any;
  }
  bool number(Json& v) {
    number_.clear();
    if (in_.peek() == '-') take(number_);
    if (in_.peek() == '0') {
      take(number_);
    } else if (!digits()) {
      return fail("not a JSON number");
    }
    if (in_.peek() == '.') {
      take(number_);
      if (!digits()) return fail("not a JSON number");
    }
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      take(number_);
      if (in_.peek() == '+' || in_.peek() == '-') take(number_);
      if (!digits()) return fail("not a JSON number");
    }
    v.type = Json::Type::Number;
    v.text = number_;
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
    if (in_.peek(3) < 0) return fail("a \\u escape needs four hex digits");
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = in_.peek();
      in_.advance();
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= static_cast<unsigned long>(h - '0');
      else if (h >= 'a' && h <= 'f')
        code |= static_cast<unsigned long>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        code |= static_cast<unsigned long>(h - 'A' + 10);
      else
        return fail("a \\u escape needs four hex digits");
    }
    return true;
  }
  bool string(std::string& out) {
    in_.advance();  // the opening quote
    for (;;) {
      if (in_.at_end()) return fail("a string is not closed");
      const char c = static_cast<char>(in_.peek());
      in_.advance();
      if (too_long(out.size())) return false;
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (in_.at_end()) return fail("a string is not closed");
      const char e = static_cast<char>(in_.peek());
      in_.advance();
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned long code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF && in_.peek() == '\\' && in_.peek(1) == 'u') {
            in_.advance(2);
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
        default:
          return fail("an unknown escape inside a string");
      }
    }
  }
  bool array(Json& v, int depth) {
    v.type = Json::Type::Array;
    in_.advance();
    skip_space();
    if (in_.peek() == ']') {
      in_.advance();
      return true;
    }
    for (;;) {
      skip_space();
      v.items.emplace_back();
      if (!value_at(v.items.back(), depth + 1)) return false;
      skip_space();
      if (in_.peek() == ',') {
        in_.advance();
        continue;
      }
      if (in_.peek() == ']') {
        in_.advance();
        return true;
      }
      return fail("an array needs ',' or ']' here");
    }
  }
  bool object(Json& v, int depth) {
    v.type = Json::Type::Object;
    in_.advance();
    skip_space();
    if (in_.peek() == '}') {
      in_.advance();
      return true;
    }
    for (;;) {
      skip_space();
      if (in_.peek() != '"') return fail("an object needs a key here");
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (in_.peek() != ':') return fail("a key needs ':' after it");
      in_.advance();
      skip_space();
      Json member;
      if (!value_at(member, depth + 1)) return false;
      v.keys.push_back(std::move(key));
      v.values.push_back(std::move(member));
      skip_space();
      if (in_.peek() == ',') {
        in_.advance();
        continue;
      }
      if (in_.peek() == '}') {
        in_.advance();
        find_repeated(v);
        return true;
      }
      return fail("an object needs ',' or '}' here");
    }
  }
  // Each key looked up among those before it, in a small hash table of
  // their places (a pipe object has some forty keys).
  void find_repeated(Json& v) {
    const std::size_t n = v.keys.size();
    if (n < 2) return;
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    slots_.assign(size, kEmpty);
    for (std::size_t k = 0; k < n; ++k) {
      std::uint32_t h = 2166136261u;  // FNV-1a
      for (const char c : v.keys[k]) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
      for (std::size_t at = h & (size - 1);; at = (at + 1) & (size - 1)) {
        if (slots_[at] == kEmpty) {
          slots_[at] = k;
          break;
        }
        if (v.keys[slots_[at]] == v.keys[k]) {
          v.repeated.push_back(k);
          break;
        }
      }
    }
  }

  // The character in hand onto `out`.
  void take(std::string& out) {
    out += static_cast<char>(in_.peek());
    in_.advance();
  }

  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
  ByteReader& in_;
  std::uint64_t limit_ = kNoLimit;  // the offset a value held may not pass
  std::uint64_t space_ = kNoLimit;  // where the white space in hand began
  std::string number_;
  static constexpr std::size_t kEmpty = ~std::size_t{0};
  std::vector<std::size_t> slots_;  // find_repeated's, kept for the next object
  int line_ = 1;
  std::string error_;
};

TableCell json_cell(const Json* v, int row) {
  TableCell c;
  c.row = row;
  if (!v) return c;
  c.row = v->line;
  switch (v->type) {
    case Json::Type::Null:
      c.kind = TableCell::Kind::Null;
      break;
    case Json::Type::Number:
      c.kind = TableCell::Kind::Number;
      break;
    default:
      c.kind = TableCell::Kind::Text;
      break;
  }
  c.text = v->type == Json::Type::Array    ? "an array"
           : v->type == Json::Type::Object ? "an object"
                                           : v->text;
  return c;
}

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

void json_rainfall(const Json& r, Table& table) {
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
        repeated_keys(p, "rainfall.curve.", table.problems);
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

// One subsystem object, its pipes taken one at a time; false when the
// JSON text is broken, `stopped` when the visitor asked to stop. The
// subsystem is told (its beginning and its label) only when `told`.
bool json_subsystem(JsonReader& reader, std::size_t index, bool told, TableScan& scan,
                    TableVisitor& visit, bool& counted, bool& stopped) {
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
  for (bool first = true; reader.next_member(first, key); first = false) {
    repeated_key(seen, key, reader.line(), scan.problems);
    if (key == "pipes" && reader.at('[')) {
      if (!pipes_seen && told) visit.subsystem(index, row);
      pipes_seen = true;
      for (bool f = true; reader.next_item(f); f = false) {
        Json p;
        if (!reader.value(p, 3)) return false;
        if (p.type != Json::Type::Object) {
          scan.problems.push_back({p.line, "pipes", "a pipe must be an object"});
          continue;
        }
        repeated_keys(p, "", scan.problems);
        if (!visit.pipe(index, json_pipe(p))) {
          stopped = true;
          return true;
        }
      }
    } else {
      Json v;
      if (!reader.value(v, 2)) return false;
      if (key == "number") label = json_cell(&v, v.line);
    }
    if (reader.failed()) return false;
  }
  if (reader.failed()) return false;
  if (!pipes_seen) {
    scan.problems.push_back({row, "pipes", "a subsystem needs an array \"pipes\""});
  } else {
    counted = true;
    if (told) visit.label(index, label);
  }
  return true;
}

void json_rows(ByteReader& in, TableScan& scan, TableVisitor& visit) {
  JsonReader reader(in);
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
  for (bool first = true; reader.next_member(first, key); first = false) {
    repeated_key(seen, key, reader.line(), scan.problems);
    if (key == "subsystems" && reader.at('[')) {
      subsystems_seen = true;
      for (bool f = true; reader.next_item(f); f = false) {
        bool counted = false, stopped = false;
        // Those past the ones told apart go on as the last of them.
        const std::size_t slot = std::min(index, kTableSubsystems - 1);
        if (!json_subsystem(reader, slot, index == slot, scan, visit, counted, stopped))
          return broken();
        if (stopped) return;
        if (counted) ++index;
      }
    } else {
      Json v;
      if (!reader.value(v, 1)) return broken();
      if (key == "rainfall") {
        Table t;
        json_rainfall(v, t);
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

TableScan TableReader::scan(InputFile& file, TableVisitor& visit) {
  TableScan scan;
  labels_.clear();
  beyond_ = false;
  ByteReader in(file);
  skip_bom(in);
  // JSON when the first character that is not white space is { or [.
  // (Looked at, not taken: blanks before a CSV header are part of its
  // first records, and JSON counts the lines they hold.)
  std::size_t k = 0;
  while (k < kLookAhead &&
         (in.peek(k) == ' ' || in.peek(k) == '\t' || in.peek(k) == '\r' || in.peek(k) == '\n'))
    ++k;
  json_ = in.peek(k) == '{' || in.peek(k) == '[';
  scan.json = json_;
  if (json_) {
    json_rows(in, scan, visit);
  } else {
    csv_rows(in, scan, visit, true, 0);
  }
  // A table with a problem is refused: the rest of it is not read (it may
  // be gigabytes of a file that is no table).
  if (scan.problems.empty()) {
    read_rest(in, scan);
  } else {
    scan.read_error = in.error();
  }
  return scan;
}

Table read_table(InputFile& file, int& read_error) {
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
  Whole whole(table);
  TableReader reader;
  TableScan scan = reader.scan(file, whole);
  table.json = scan.json;
  table.rainfall = std::move(scan.rainfall);
  table.problems = std::move(scan.problems);
  table.warnings = std::move(scan.warnings);
  read_error = scan.read_error;
  return table;
}

Table read_table(std::string_view bytes) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_table(input, read_error);
}

CurveTable read_curve_table(std::string_view bytes) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_curve_table(input, read_error);
}

CurveTable read_curve_table(InputFile& file, int& read_error) {
  CurveTable curve;
  bool header = true, usable = true;
  std::optional<std::size_t> duration, intensity;
  ByteReader in(file);
  skip_bom(in);
  parse_csv(in, curve.problems, [&](const CsvRecord& r) {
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
