// The table readers take runs of bytes at a time within the block in hand:
// many random cells, read whole and a few bytes per read (so that every
// run is cut at every place), must come back as they were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/trickle.hpp"
#include "tables/table_reader.hpp"

namespace nimbo::design {
namespace {

using testing::Trickle;

// A cell of what a CSV cell may hold: separators, quotes, lone carriage
// returns, line breaks, blanks, bytes of UTF-8; now and then a long one.
std::string random_text(std::mt19937& rng) {
  static const std::string kinds = "0123456789.-eE abcxyz,\"\r\n\t;\xc3\xa9";
  std::uniform_int_distribution<int> len(0, 12), pick(0, static_cast<int>(kinds.size()) - 1);
  std::size_t n = static_cast<std::size_t>(len(rng));
  if (rng() % 40 == 0) n = 100 + rng() % 3000;
  std::string s;
  for (std::size_t k = 0; k < n; ++k) s += kinds[static_cast<std::size_t>(pick(rng))];
  return s;
}

std::string csv_quoted(const std::string& text, bool line_end_lf) {
  // Unquoted, a carriage return stays in the cell unless a line feed
  // follows it: a cell that ends in one before a bare LF is quoted.
  const bool quote = text.find_first_of(",\"\n") != std::string::npos ||
                     (line_end_lf && !text.empty() && text.back() == '\r') || rand() % 4 == 0;
  if (!quote) return text;
  std::string q = "\"";
  for (const char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

struct Expected {
  std::vector<std::string> labels;            // in order of first appearance
  std::vector<std::vector<TablePipe>> pipes;  // by subsystem
  void add(const std::string& label, const TablePipe& pipe) {
    const auto at = std::find(labels.begin(), labels.end(), label);
    if (at == labels.end()) {
      labels.push_back(label);
      pipes.push_back({pipe});
    } else {
      pipes[static_cast<std::size_t>(at - labels.begin())].push_back(pipe);
    }
  }
};

void expect_table(const Table& t, const Expected& e, const std::string& how) {
  ASSERT_TRUE(t.problems.empty()) << how << ": " << t.problems[0].message;
  ASSERT_EQ(t.subsystems.size(), e.labels.size()) << how;
  for (std::size_t s = 0; s < e.labels.size(); ++s) {
    EXPECT_EQ(t.subsystems[s].label.text, e.labels[s]) << how;
    ASSERT_EQ(t.subsystems[s].pipes.size(), e.pipes[s].size()) << how;
    for (std::size_t p = 0; p < e.pipes[s].size(); ++p)
      ASSERT_EQ(t.subsystems[s].pipes[p], e.pipes[s][p])
          << how << ", subsystem " << s << " pipe " << p;
  }
}

TEST(TableRuns, RandomCsvCellsComeBackAsWrittenHoweverTheReadsFall) {
  std::mt19937 rng(20261226);
  srand(7);
  std::string csv = "subsystem";
  for (const std::string_view name : kPipeColumnNames) csv += "," + std::string(name);
  csv += "\r\n";
  Expected e;
  for (int row = 2; row < 1500; ++row) {
    const bool lf = rng() % 2 == 0;
    // Runs of rows of one subsystem, and now and then another one between them.
    const std::string label = std::to_string(row / 37 + 1 + (rng() % 9 == 0 ? 1000 : 0));
    TablePipe pipe;
    pipe.row = row;
    std::string line = label;
    for (TableCell& c : pipe.cells) {
      c = {TableCell::Kind::Text, random_text(rng), row};
      line += "," + csv_quoted(c.text, lf);
    }
    csv += line + (lf ? "\n" : "\r\n");
    e.add(label, pipe);
  }
  expect_table(read_table(csv), e, "whole");
  for (const std::size_t step : {1, 2, 3, 7, 4093}) {
    Trickle input(csv, step);
    int err = 0;
    expect_table(read_table(input, err), e, "reads of " + std::to_string(step));
    EXPECT_EQ(err, 0);
  }
}

std::string json_escaped(const std::string& text, std::mt19937& rng) {
  std::string q = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char* hex = "0123456789abcdef";
      q += "\\u00";
      q += hex[(c >> 4) & 0xF];
      q += hex[c & 0xF];
    } else if (c == '/' && rng() % 2 == 0) {
      q += "\\/";
    } else {
      q += c;
    }
  }
  return q + "\"";
}

TEST(TableRuns, RandomJsonStringsAndNumbersComeBackAsWrittenHoweverTheReadsFall) {
  std::mt19937 rng(1226);
  static const std::string kinds = "0123456789 ab/\\\"\n\t\xc3\xa9";
  std::uniform_int_distribution<int> len(0, 14), pick(0, static_cast<int>(kinds.size()) - 1),
      digit(0, 9);
  std::string json = "{\"subsystems\": [\n";
  Expected e;
  int line = 2;
  for (int s = 0; s < 40; ++s) {
    const std::string label = std::to_string(s + 1);
    json += std::string(s ? ",\n" : "") + "{\"number\": " + label + ", \"pipes\": [\n";
    ++line;
    for (int p = 0; p < 30; ++p) {
      TablePipe pipe;
      pipe.row = line;
      std::string object = "{";
      for (int c = 0; c < kPipeColumnCount; ++c) {
        TableCell& cell = pipe.cells[static_cast<std::size_t>(c)];
        cell.row = line;
        std::string value;
        if (rng() % 2 == 0) {
          cell.kind = TableCell::Kind::Number;
          std::string n = rng() % 3 == 0 ? "-" : "";
          const std::size_t digits = 1 + rng() % (rng() % 30 == 0 ? 2000 : 12);
          n += std::to_string(1 + digit(rng) % 9);
          for (std::size_t k = 1; k < digits; ++k) n += static_cast<char>('0' + digit(rng));
          if (rng() % 2) {
            n += ".";
            for (std::size_t k = 0, m = 1 + rng() % 9; k < m; ++k)
              n += static_cast<char>('0' + digit(rng));
          }
          if (rng() % 5 == 0) n += "e-" + std::to_string(rng() % 40);
          cell.text = n;
          value = n;
        } else {
          cell.kind = TableCell::Kind::Text;
          std::size_t n = static_cast<std::size_t>(len(rng));
          if (rng() % 30 == 0) n = 100 + rng() % 3000;
          for (std::size_t k = 0; k < n; ++k)
            cell.text += kinds[static_cast<std::size_t>(pick(rng))];
          value = json_escaped(cell.text, rng);
        }
        object += std::string(c ? ", " : "") + "\"" +
                  std::string(kPipeColumnNames[static_cast<std::size_t>(c)]) + "\": " + value;
      }
      json += std::string(p ? ",\n" : "") + object + "}";
      ++line;
      e.add(label, pipe);
    }
    json += "]}";
  }
  json += "\n]}\n";
  expect_table(read_table(json), e, "whole");
  for (const std::size_t step : {1, 2, 5, 4093}) {
    Trickle input(json, step);
    int err = 0;
    expect_table(read_table(input, err), e, "reads of " + std::to_string(step));
    EXPECT_EQ(err, 0);
  }
}

}  // namespace
}  // namespace nimbo::design
