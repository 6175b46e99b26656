// A strict JSON reader for the tests (RFC 8259): any departure from the
// grammar, invalid UTF-8, a raw control character in a string or a key
// given twice in one object is an error. Numbers keep their text, so a
// test can read them back as floats exactly.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utf8.hpp"

namespace nimbo::design::testing {

// Parses JSON text into a tree of values that tests can walk and compare. The parser makes one
// pass by recursive descent: each value is chosen by its first character, arrays and objects call
// back for what they hold, and a single position into the text is shared by every step and only
// moves forward. The first fault throws std::runtime_error, so a caller gets a whole tree or none.
// Lookups on the finished tree go by key, either returning null or throwing when the key is
// absent.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  // A key and its value. Defined below Json: a std::pair of an incomplete
  // type in a container is undefined, and clang's library refuses it.
  struct Member;

  // Starts as Null, so a value made with no further setting is already a JSON null; the parser
  // relies on this for the literal.
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a number's text, or a string's value
  std::vector<Json> items;
  // Kept in the order of the text, which lets a test compare the order of keys as well as their
  // values.
  std::vector<Member> members;

  bool is_null() const { return kind == Kind::Null; }
  const Json* find(std::string_view key) const;
  const Json& operator[](std::string_view key) const;
};

struct Json::Member {
  std::string first;
  Json second;
};

// Searches from the front and gives null when the key is absent, or when the value is not an
// object, since its members are then empty. The pointer is into `members` and lasts only until
// that vector changes.
inline const Json* Json::find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Throws for a missing key instead of adding one as std::map does, so a chain of lookups stops at
// the first wrong name.
inline const Json& Json::operator[](std::string_view key) const {
  if (kind != Kind::Object)
    throw std::runtime_error("not an object, looking for " + std::string(key));
  if (const Json* v = find(key)) return *v;
  throw std::runtime_error("no member " + std::string(key));
}

class JsonReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader. The position is never reset, so
  // one reader serves one document.
  explicit JsonReader(std::string_view text) : s_(text) {}

  Json document() {
    Json v = value();
    space();
    if (pos_ != s_.size()) fail("text after the document");
    return v;
  }

 private:
  // The number given is a byte offset from zero, at the point reached when the fault was noticed.
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("JSON at " + std::to_string(pos_) + ": " + why);
  }
  void space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  // False at the end of the text, so callers can test for a character without checking the bounds
  // first.
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  void expect(char c) {
    if (!at(c)) fail(std::string("expected '") + c + "'");
    ++pos_;
  }
  void word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) fail("bad literal");
    pos_ += w.size();
  }

  // Leaves the position just past the value; blanks after it are the caller's to skip.
  Json value() {
    space();
    if (pos_ >= s_.size()) fail("end of text");
    Json v;
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++pos_;
      space();
      if (at('}')) {
        ++pos_;
        return v;
      }
      for (;;) {
        space();
        std::string key = string();
        if (v.find(key)) fail("key given twice: " + key);
        space();
        expect(':');
        v.members.push_back({std::move(key), value()});
        space();
        if (at(',')) {
          ++pos_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++pos_;
      space();
      if (at(']')) {
        ++pos_;
        return v;
      }
      for (;;) {
        // After a comma this must find another value, so "[1,]" fails: the ']' reaches number(),
        // which refuses it.
        v.items.push_back(value());
        space();
        if (at(',')) {
          ++pos_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string();
      return v;
    }
    if (c == 't') {
      word("true");
      v.kind = Json::Kind::Bool;
      v.boolean = true;
      return v;
    }
    if (c == 'f') {
      word("false");
      v.kind = Json::Kind::Bool;
      return v;
    }
    if (c == 'n') {
      word("null");
      return v;
    }
    // Whatever matched no other kind is tried as a number, so a stray character is reported as
    // "bad number".
    v.kind = Json::Kind::Number;
    v.text = number();
    return v;
  }

  bool digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  std::string number() {
    const std::size_t start = pos_;
    if (at('-')) ++pos_;
    // A leading zero ends the integer part. For "01" the text taken is "0", and the caller then
    // fails on the "1" left over.
    if (at('0')) {
      ++pos_;
    } else if (digit()) {
      while (digit()) ++pos_;
    } else {
      fail("bad number");
    }
    if (at('.')) {
      ++pos_;
      if (!digit()) fail("no digit after the point");
      while (digit()) ++pos_;
    }
    if (at('e') || at('E')) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      if (!digit()) fail("no digit in the exponent");
      while (digit()) ++pos_;
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  // Each digit shifts the earlier ones up four bits: "00e9" gives 0xE9.
  unsigned hex4() {
    if (pos_ + 4 > s_.size()) fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= unsigned(c - 'A' + 10);
      else
        fail("bad \\u escape");
    }
    return v;
  }

  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated string");
      // Where char is signed, a byte of 0x80 or more would be negative and be mistaken for a
      // control character below.
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) fail("raw control character in a string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) fail("unterminated escape");
        const char e = s_[pos_++];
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
            std::uint32_t cp = hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (s_.substr(pos_, 2) != "\\u") fail("lone high surrogate");
              pos_ += 2;
              const unsigned lo = hex4();
              if (lo < 0xDC00 || lo > 0xDFFF) fail("bad low surrogate");
              // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              fail("lone low surrogate");
            }
            append_utf8(out, cp);
            break;
          }
          default:
            fail("bad escape");
        }
        continue;
      }
      // A UTF-8 sequence, checked.
      int n = c < 0x80             ? 0
              : (c & 0xE0) == 0xC0 ? 1
              : (c & 0xF0) == 0xE0 ? 2
              : (c & 0xF8) == 0xF0 ? 3
                                   : -1;
      if (n < 0 || (n == 1 && c < 0xC2)) fail("invalid UTF-8");
      // The sequence's last byte is at pos_ + n, so this check must come before the loop that
      // reads the following bytes.
      if (pos_ + static_cast<std::size_t>(n) >= s_.size()) fail("truncated UTF-8");
      for (int k = 1; k <= n; ++k) {
        if ((static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
          fail("invalid UTF-8");
      }
      out.append(s_.substr(pos_, static_cast<std::size_t>(n) + 1));
      pos_ += static_cast<std::size_t>(n) + 1;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The tree holds its own strings, so the text may go away once this returns.
inline Json parse_json(std::string_view text) { return JsonReader(text).document(); }

}  // namespace nimbo::design::testing
