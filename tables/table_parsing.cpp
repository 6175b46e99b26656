#include "tables/table_parsing.hpp"

#include <algorithm>
#include <cstdio>

namespace nimbo::design::parsing {

void skip_bom(ByteReader& in) {
  if (in.peek(0) == 0xEF && in.peek(1) == 0xBB && in.peek(2) == 0xBF) in.advance(3);
}

std::string bound_message(const char* what, std::size_t bound) {
  return std::string(what) + " longer than " + std::to_string(bound) +
         " bytes; the reading stops here";
}

bool looks_like_json(ByteReader& in) {
  std::size_t k = 0;
  while (k < kLookAhead &&
         (in.peek(k) == ' ' || in.peek(k) == '\t' || in.peek(k) == '\r' || in.peek(k) == '\n'))
    ++k;
  return in.peek(k) == '{' || in.peek(k) == '[';
}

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

Whole whole_value(std::string_view s, long long& value) {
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
    for (; i < s.size(); ++i) e = std::min<long long>(e * 10 + (s[i] - '0'), 1'000'000'000);
    point += down ? -e : e;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  value = 0;
  if (digits.empty()) return Whole::Yes;  // a zero, however written
  if (point < static_cast<long long>(digits.size())) return Whole::Fraction;
  if (point > 18) return Whole::TooLarge;
  for (long long k = 0; k < point; ++k)
    value = value * 10 + (k < static_cast<long long>(digits.size()) ? digits[k] - '0' : 0);
  if (negative) value = -value;
  return Whole::Yes;
}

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
