// The CSV of nimbo-design's outputs read back strictly, as RFC 4180 has it:
// every record ended by CR LF, quotes only around a whole field.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbo::design::testing {

// RFC 4180 records, each ended by CR LF.
inline std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      if (!field.empty() || was_quoted) throw std::runtime_error("quote inside an unquoted field");
      quoted = was_quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      was_quoted = false;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') throw std::runtime_error("CR without LF");
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      was_quoted = false;
      ++i;
    } else if (c == '\n') {
      throw std::runtime_error("LF without CR");
    } else {
      field += c;
    }
  }
  if (quoted || !row.empty() || !field.empty())
    throw std::runtime_error("last record not ended by CR LF");
  return rows;
}

// The records after the header, each as a map from column to cell.
using CsvRow = std::map<std::string, std::string>;
inline std::vector<CsvRow> csv_rows(const std::string& text) {
  const std::vector<std::vector<std::string>> records = parse_csv(text);
  std::vector<CsvRow> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() != records[0].size()) throw std::runtime_error("a short record");
    CsvRow row;
    for (std::size_t c = 0; c < records[0].size(); ++c) row[records[0][c]] = records[r][c];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace nimbo::design::testing
