// The readers of tables/table_reader.cpp, shared by the tables' own
// readers (the network table, the curve file, the manholes table): the
// bytes a block at a time, RFC 4180 records, a streaming JSON reader, and
// the text of a number cell judged as written. Inside the tables layer only.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/interrupt.hpp"
#include "format/platform.hpp"
#include "tables/table_reader.hpp"

namespace nimbo::design {

// How far ahead a table is looked at to tell JSON from CSV.
inline constexpr std::size_t kLookAhead = 60000;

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
  // Room for a CSV record at its bound and the bytes after it that end
  // it, which CsvReader holds in the block whole.
  static constexpr std::size_t kBlockBytes = 1 << 17;

  explicit ByteReader(InputFile& in) : in_(in) {}
  // The character k places on, or -1 past the end (or after a read error).
  // (A byte in hand is given inline; the readers call these per byte.)
  int peek(std::size_t k = 0) {
    if (pos_ + k < end_) [[likely]]
      return static_cast<unsigned char>(block_[pos_ + k]);
    return peek_past(k);
  }
  void advance(std::size_t k = 1) {
    if (pos_ + k <= end_) [[likely]] {
      pos_ += k;
      return;
    }
    peek(k - 1);
    pos_ = std::min(pos_ + k, end_);
  }
  bool at_end() { return peek() < 0; }
  // The bytes in hand from the one in place on: empty only at the end. A
  // reader takes a run of them at once, then advance()s past it.
  std::string_view available() {
    peek();
    return {block_.data() + pos_, end_ - pos_};
  }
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
  int peek_past(std::size_t k) {
    while (pos_ + k >= end_ && fill()) {
    }
    return pos_ + k < end_ ? static_cast<unsigned char>(block_[pos_ + k]) : -1;
  }
  bool fill() {
    if (error_ != 0 || eof_) return false;
    // What has not been taken yet moved to the front once the room after
    // it runs short: a record held whole is not moved at each short read.
    if (pos_ > 0 && block_.size() - end_ < block_.size() / 2) {
      std::copy(block_.begin() + static_cast<long>(pos_), block_.begin() + static_cast<long>(end_),
                block_.begin());
      base_ += pos_;
      end_ -= pos_;
      pos_ = 0;
    }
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
  std::array<char, kBlockBytes> block_{};
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t base_ = 0;
  bool eof_ = false;
  int error_ = 0;
  TableDigest digest_;
};
static_assert(ByteReader::kBlockBytes > kRecordBytes + 16);

namespace parsing {

void skip_bom(ByteReader& in);

// JSON when the first character that is not white space (past a BOM) is {
// or [. Looked at, not taken: blanks before a CSV header are part of its
// first records, and JSON counts the lines they hold.
bool looks_like_json(ByteReader& in);

std::string bound_message(const char* what, std::size_t bound);

struct CsvRecord {
  int row = 0;
  std::uint64_t offset = 0;  // of its first byte
  // Its cells, unquoted: views of the block in hand (or, for a cell of
  // doubled quotes, of the reader's own copy), good until the next record
  // is read.
  std::vector<std::string_view> fields;
};

// The high bit of each byte of `y` that is zero, and no other: exact, as
// no carry crosses from one byte to the next.
constexpr std::uint64_t zero_bytes(std::uint64_t y) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((y & kLow7) + kLow7) | y | kLow7);
}
inline constexpr std::uint64_t kEachByte = 0x0101010101010101ull;

// The first of , CR LF in s[0, n), or n: eight bytes at a time.
inline std::size_t cell_end(const char* s, std::size_t n) {
  constexpr std::uint64_t kOnes = kEachByte;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    const std::uint64_t m = zero_bytes(w ^ (kOnes * ',')) | zero_bytes(w ^ (kOnes * '\n')) |
                            zero_bytes(w ^ (kOnes * '\r'));
    if (m != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(m) >> 3);
      else
        return i + static_cast<std::size_t>(std::countl_zero(m) >> 3);
    }
  }
  for (; i < n; ++i)
    if (s[i] == ',' || s[i] == '\n' || s[i] == '\r') break;
  return i;
}

// RFC 4180 records, one at a time, each held whole in the reader's block
// while it is read, so that its cells are views of the block: only a cell
// of doubled quotes is copied. The bounds are looked at as each byte is
// taken, as a reading byte by byte would: a cell or a record past its
// bound ends the reading at the byte that takes it there, with a problem.
class CsvReader {
 public:
  CsvReader(ByteReader& in, std::vector<TableProblem>& problems) : in_(in), problems_(problems) {}
  // The record that starts in hand (never at the end) into `record`, the
  // reader past it; false, with the problem told, when the reading stops.
  bool read(CsvRecord& record, int row);

 private:
  // The byte at `at` of the record, or -1 past the end of the table.
  int byte(std::size_t at) {
    if (at >= n_) hold(at);
    return at < n_ ? static_cast<unsigned char>(d_[at]) : -1;
  }
  // Bytes up to `at` brought into hand, if the table has them; the views
  // taken so far follow the record's bytes to where they then stand.
  void hold(std::size_t at);
  // True, with the problem told, once the cell in hand (of `cell` bytes,
  // unquoted) or the record (`taken` bytes so far) is too long.
  bool too_long(std::size_t cell, std::size_t taken, int row) {
    return (cell > kCellBytes || taken > kRecordBytes) && tell_too_long(cell, row);
  }
  bool tell_too_long(std::size_t cell, int row);
  bool plain(CsvRecord& record);
  bool quoted(CsvRecord& record, std::size_t& p, int row);
  bool unquoted(CsvRecord& record, std::size_t& p, int row);

  ByteReader& in_;
  std::vector<TableProblem>& problems_;
  CsvRecord* record_ = nullptr;  // the one being read
  const char* d_ = nullptr;      // the record's first byte in the block
  std::size_t n_ = 0;            // of its bytes in hand
  std::string own_;              // the record's cells of doubled quotes, unquoted
  struct Owned {
    std::size_t field, at, size;  // the field's place in own_
  };
  std::vector<Owned> owned_;
};

// RFC 4180, with LF alone also ending a record (files saved on this
// platform). Records that are entirely empty are skipped, but counted.
// Each record goes to `take` as it is read, so a big table is never held;
// `take` returns false to stop. Rows count on from `row`. A cell, a record
// or a count of rows past its bound ends the reading there, with a problem.
template <typename Take>
void parse_csv(ByteReader& in, std::vector<TableProblem>& problems, Take take, int row = 0) {
  CsvRecord record;
  CsvReader reader(in, problems);
  while (!in.at_end()) {
    if (row >= kMaxRows) {
      problems.push_back({row, "", "more than " + std::to_string(kMaxRows) + " rows"});
      return;
    }
    ++row;
    if (!reader.read(record, row)) return;
    const bool empty = record.fields.size() == 1 && record.fields[0].empty();
    if (!empty && !take(record)) return;
  }
}

// The columns of a table read in `units` named in the other units: some of
// `other` (the names there) in the header where those of `own` are absent.
// A problem that names the units and the option that reads them, and true.
bool named_in_other_units(const std::map<std::string, std::size_t>& at, int row,
                          std::span<const std::string_view> own,
                          std::span<const std::string_view> other, Units units,
                          std::vector<TableProblem>& problems);
// The message of such a table: `found` its names of the other units.
std::string other_units_message(const std::vector<std::string_view>& found,
                                const std::vector<std::string_view>& wanted, Units units);

// Column positions by name, from the header record; names compared as
// written, less outer blanks.
std::map<std::string, std::size_t> header_columns(const CsvRecord& header,
                                                  std::vector<TableProblem>& problems);
// The problems of a header `at` (read from `header`) that lacks one of the
// columns `wanted` names (`known`: every column the reader takes, so that a
// name it takes is never offered in place of another). A header that is one
// field holding semicolons or tabs is one problem, its separator named;
// otherwise one problem per missing column, with a name of the header that
// comes close to it (in letter case, blanks or a slip of two letters).
void missing_columns(const CsvRecord& header, const std::map<std::string, std::size_t>& at,
                     const std::vector<std::string_view>& wanted,
                     const std::vector<std::string_view>& known,
                     std::vector<TableProblem>& problems);
// The name of `known` that `given` comes close to (as missing_columns
// judges closeness), or empty: for a key that is none of them.
std::string close_name(std::string_view given, const std::vector<std::string_view>& known);
TableCell csv_cell(const CsvRecord& r, std::optional<std::size_t> column);
std::optional<std::size_t> find_column(const std::map<std::string, std::size_t>& at,
                                       std::string_view name);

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

// An object or an array read flat, its room kept from one to the next: a
// member that is a number, a string, true, false or null is its text; one
// that is an object or an array is read (and checked) whole, and kept as
// its kind alone. A table's pipe, read a million times, is so read with no
// tree made for it.
struct FlatJson {
  struct Member {
    Json::Type type = Json::Type::Null;
    int line = 0;
    std::string key;   // an object's
    std::string text;  // as Json::text
  };
  Json::Type type = Json::Type::Object;
  int line = 0;
  std::size_t count = 0;              // of members in use; those past it are room
  std::vector<Member> members;        // an object's members or an array's items
  std::vector<std::size_t> repeated;  // as Json::repeated

  const Member* member(std::string_view key) const {
    for (std::size_t k = 0; k < count; ++k)
      if (members[k].key == key) return &members[k];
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
  // The object or array in hand read flat (FlatJson), held whole as
  // value() holds it, its faults those value() would find.
  bool flat(FlatJson& v, int depth) {
    Held held(*this);
    if (depth > kDeepest) return fail("values nested too deep");
    v.line = line_;
    v.count = 0;
    v.repeated.clear();
    const bool object = in_.peek() == '{';
    v.type = object ? Json::Type::Object : Json::Type::Array;
    const int close = object ? '}' : ']';
    in_.advance();
    skip_space();
    if (in_.peek() == close) {
      in_.advance();
      return true;
    }
    for (;;) {
      skip_space();
      if (v.count == v.members.size()) v.members.emplace_back();
      FlatJson::Member& m = v.members[v.count++];
      if (object) {
        if (in_.peek() != '"') return fail("an object needs a key here");
        if (!same_key(m.key)) {
          m.key.clear();
          if (!string(m.key)) return false;
        }
        skip_space();
        if (in_.peek() != ':') return fail("a key needs ':' after it");
        in_.advance();
        skip_space();
      }
      if (!flat_member(m, depth + 1)) return false;
      skip_space();
      if (in_.peek() == ',') {
        in_.advance();
        continue;
      }
      if (in_.peek() == close) {
        in_.advance();
        if (object)
          find_repeated(
              v.count, [&](std::size_t k) -> const std::string& { return v.members[k].key; },
              v.repeated);
        return true;
      }
      return fail(object ? "an object needs ',' or '}' here" : "an array needs ',' or ']' here");
    }
  }
  bool end() {
    skip_space();
    if (!in_.at_end()) return fail("text after the end of the JSON value");
    return true;
  }
  bool failed() const { return !error_.empty(); }

 private:
  static constexpr int kDeepest = 64;
  static constexpr std::size_t kMembers = 48;  // a pipe object of --json has some forty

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
  // How many bytes a run may take from here on, one at a time as far as
  // too_long() goes, before it could fail: at most `cell_room`, and never
  // past the bound of a value held. Zero leaves the byte to the slow path.
  std::size_t run_room(std::size_t cell_room) {
    if (space_ != kNoLimit || line_ > kMaxRows) return 0;
    const std::uint64_t at = in_.offset();
    if (limit_ != kNoLimit && at >= limit_) return 0;
    const std::uint64_t value_room = limit_ == kNoLimit ? cell_room : limit_ - at;
    return static_cast<std::size_t>(std::min<std::uint64_t>(cell_room, value_room));
  }
  void skip_space() {
    // Nothing to skip, as between most tokens of a compact table.
    if (const int c = in_.peek(); c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
    skip_blanks();
  }
  void skip_blanks() {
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
  // The key in hand taken when it is `key` as it stands, plain and short of
  // every bound, as the key in its place in the pipe before mostly is.
  bool same_key(const std::string& key) {
    const std::size_t n = key.size();
    if (n + 2 >= run_room(kCellBytes)) return false;
    const std::string_view w = in_.available();
    if (w.size() < n + 2 || w[n + 1] != '"' || std::memcmp(w.data() + 1, key.data(), n) != 0 ||
        plain_run(w.data() + 1, n) != n)
      return false;
    in_.advance(n + 2);
    return true;
  }
  // A member of a value read flat, as value_at() reads it.
  bool flat_member(FlatJson::Member& m, int depth) {
    if (depth > kDeepest) return fail("values nested too deep");
    if (in_.at_end()) return fail("the JSON text ends too soon");
    m.line = line_;
    m.text.clear();
    const int c = in_.peek();
    if (c == '{' || c == '[') {
      m.type = c == '{' ? Json::Type::Object : Json::Type::Array;
      nested_ = Json{};
      return value_at(nested_, depth);
    }
    if (c == '"') {
      m.type = Json::Type::String;
      return string(m.text);
    }
    if (c == 't' || c == 'f') {
      m.type = Json::Type::Bool;
      m.text = c == 't' ? "true" : "false";
      return literal(m.text);
    }
    m.type = Json::Type::Null;
    if (c == 'n') return literal("null");
    if (c == '-' || (c >= '0' && c <= '9')) {
      m.type = Json::Type::Number;
      return number_text(m.text);
    }
    return fail("not a JSON value");
  }
  bool digits(std::string& out) {
    bool any = false;
    // A run of digits at once, as far as each could be taken alone.
    if (const std::size_t held = out.size(); held < kCellBytes) {
      const std::string_view w = in_.available();
      const std::size_t cap = std::min(w.size(), run_room(kCellBytes - held));
      std::size_t n = 0;
      while (n < cap && w[n] >= '0' && w[n] <= '9') ++n;
      if (n > 0) {
        out.append(w.data(), n);
        in_.advance(n);
        any = true;
      }
    }
    for (int c; (c = in_.peek()) >= '0' && c <= '9'; any = true) {
      take(out);
      if (too_long(out.size())) return false;
    }
    return any;
  }
  bool number(Json& v) {
    if (!number_text(v.text)) return false;
    v.type = Json::Type::Number;
    return true;
  }
  // A number's text into `out`.
  // The length of the JSON number at s[0, n), or 0 when none is whole there.
  static std::size_t number_span(const char* s, std::size_t n) {
    std::size_t i = 0;
    auto digits_from = [&](std::size_t at) {
      while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
      return i > at;
    };
    if (i < n && s[i] == '-') ++i;
    if (i < n && s[i] == '0') {
      ++i;
    } else if (!digits_from(i)) {
      return 0;
    }
    if (i < n && s[i] == '.' && (++i, !digits_from(i))) return 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digits_from(i)) return 0;
    }
    return i;
  }
  bool number_text(std::string& out) {
    // A number whole in hand, and ended there short of every bound, is
    // taken at once; any other is taken a byte at a time.
    if (const std::size_t room = run_room(kCellBytes); room > 0) {
      const std::string_view w = in_.available();
      const std::size_t cap = std::min(w.size(), room);
      if (const std::size_t n = number_span(w.data(), cap); n > 0 && n < cap) {
        out.assign(w.data(), n);
        in_.advance(n);
        return true;
      }
    }
    out.clear();
    if (in_.peek() == '-') take(out);
    if (in_.peek() == '0') {
      take(out);
    } else if (!digits(out)) {
      return fail("not a JSON number");
    }
    if (in_.peek() == '.') {
      take(out);
      if (!digits(out)) return fail("not a JSON number");
    }
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      take(out);
      if (in_.peek() == '+' || in_.peek() == '-') take(out);
      if (!digits(out)) return fail("not a JSON number");
    }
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
  // How many of s[0, n) come before a quote, a backslash or a control
  // character: eight bytes at a time.
  static std::size_t plain_run(const char* s, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, sizeof w);
        // Below 0x20: exact for the lowest such byte, which is the one taken.
        const std::uint64_t m = zero_bytes(w ^ (kEachByte * '"')) |
                                zero_bytes(w ^ (kEachByte * '\\')) |
                                ((w - kEachByte * 0x20) & ~w & (kEachByte * 0x80));
        if (m != 0) return i + static_cast<std::size_t>(std::countr_zero(m) >> 3);
      }
    }
    while (i < n && s[i] != '"' && s[i] != '\\' && static_cast<unsigned char>(s[i]) >= 0x20) ++i;
    return i;
  }
  bool string(std::string& out) {
    in_.advance();  // the opening quote
    for (;;) {
      // A run of plain characters at once, as far as each could be taken alone.
      if (const std::size_t held = out.size(); held <= kCellBytes) {
        const std::string_view w = in_.available();
        const std::size_t cap = std::min(w.size(), run_room(kCellBytes - held + 1));
        std::size_t n = plain_run(w.data(), cap);
        if (n > 0) {
          out.append(w.data(), n);
          in_.advance(n);
        }
      }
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
      // Room for a pipe object's keys at once, not a move of them all at
      // each doubling.
      if (v.keys.empty()) {
        v.keys.reserve(kMembers);
        v.values.reserve(kMembers);
      }
      v.keys.push_back(std::move(key));
      v.values.push_back(std::move(member));
      skip_space();
      if (in_.peek() == ',') {
        in_.advance();
        continue;
      }
      if (in_.peek() == '}') {
        in_.advance();
        find_repeated(
            v.keys.size(), [&](std::size_t k) -> const std::string& { return v.keys[k]; },
            v.repeated);
        return true;
      }
      return fail("an object needs ',' or '}' here");
    }
  }
  // Each key looked up among those before it, in a small hash table of
  // their places (a pipe object has some forty keys).
  template <typename Key>
  void find_repeated(std::size_t n, Key key_at, std::vector<std::size_t>& repeated) {
    if (n < 2) return;
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    slots_.assign(size, kEmpty);
    for (std::size_t k = 0; k < n; ++k) {
      // Keys told apart by their length and their first and last bytes;
      // two that share those are compared whole.
      const std::string& key = key_at(k);
      std::uint64_t head = 0, tail = 0;
      std::memcpy(&head, key.data(), std::min<std::size_t>(key.size(), 8));
      if (key.size() > 8) std::memcpy(&tail, key.data() + key.size() - 8, 8);
      const std::uint64_t h =
          ((head * 0x9E3779B185EBCA87ull) ^ tail ^ key.size()) * 0xC2B2AE3D27D4EB4Full >> 32;
      for (std::size_t at = h & (size - 1);; at = (at + 1) & (size - 1)) {
        if (slots_[at] == kEmpty) {
          slots_[at] = k;
          break;
        }
        if (key_at(slots_[at]) == key) {
          repeated.push_back(k);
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
  Json nested_;  // a member of a value read flat that is itself an object or array
  static constexpr std::size_t kEmpty = ~std::size_t{0};
  std::vector<std::size_t> slots_;  // find_repeated's, kept for the next object
  int line_ = 1;
  std::string error_;
};

TableCell json_cell(const Json* v, int row);
// The same of a member of a value read flat, into `cell` (its room kept).
void json_cell(const FlatJson::Member* v, int row, TableCell& cell);

// The rows layout of --json (--json-layout rows): a subsystem's
// "pipe_columns" names, once, the values of each array of its "pipe_rows"
// (the manholes' likewise). The names of `columns` into `names`, with the
// names given twice told at `columns`' line; none, with the problem told
// under `key`, when it is not an array of strings.
std::optional<std::vector<std::string>> json_row_columns(const Json& columns, std::string_view key,
                                                         std::vector<TableProblem>& problems);
// A row of values for `count` columns: false, and `why`, when it is no
// array of as many values.
bool json_row_fits(std::size_t count, const Json& row, std::string& why);
bool json_row_fits(std::size_t count, const FlatJson& row, std::string& why);
// The row made the object the objects layout gives for it, keyed by
// `names`; false, and `why`, when it does not fit them.
bool json_row_object(const std::vector<std::string>& names, Json& row, std::string& why);

// What a value is, as a message names it: a number or true/false by its
// text, null, "the string ...", an array or an object.
std::string kind_of(const Json& v);

// A file that is one JSON object (a BOM before it taken): into `doc`, or a
// problem at its line, `what` naming what the object holds ("a criteria
// file is one JSON object of criteria"). False when there is no object to
// take, `read_error` the errno of a read that failed, or 0.
bool read_json_object(InputFile& file, int& read_error, std::string_view what, Json& doc,
                      std::vector<TableProblem>& problems);

// ---- Number cells -----------------------------------------------------------

// A decimal number: sign, digits with at most one point, an exponent.
bool decimal_text(std::string_view s);

// The single-precision value nearest a decimal text (decimal_text), ties
// to even, as strtof() gives it (infinity past the largest, zero or a
// subnormal below the smallest).
float nearest_float(std::string_view decimal);

// A decimal text (decimal_text) judged as written, not as the double it
// rounds to, which would take 17.99999999999999999 for 18 and 1e-400 for 0.
enum class Whole { Yes, Fraction, TooLarge };
Whole whole_value(std::string_view s, long long& value);

// A cell's text as a message quotes it: in double quotes, control
// characters as \xNN, cut after 40 characters.
std::string shown(std::string_view text);

}  // namespace parsing
}  // namespace nimbo::design
