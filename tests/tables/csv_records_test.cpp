// The CSV records as the reader finds them a run at a time, views of its
// block, against a plain reading byte by byte of the same rules: quotes
// (doubled, unclosed, text after the closing one), CR and LF, the cell and
// row bounds (the byte that first passes one ends the reading), cells and
// line ends at the block's edge, however the reads fall.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/trickle.hpp"
#include "tables/table_parsing.hpp"

namespace nimbo::design {
namespace {

using testing::Trickle;

struct Reading {
  std::vector<std::pair<int, std::vector<std::string>>> records;  // row, cells
  std::vector<std::string> problems;                              // "ROW: message"
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
  os << r.records.size() << " records";
  for (const std::string& p : r.problems) os << "; " << p;
  return os;
}

// The rules byte by byte, each byte taken looked at against the bounds.
Reading byte_by_byte(const std::string& s) {
  Reading out;
  std::size_t i = 0;
  int row = 0;
  auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : -1; };
  auto problem = [&](const std::string& m) {
    out.problems.push_back(std::to_string(row) + ": " + m);
  };
  while (i < s.size()) {
    ++row;
    const std::size_t start = i;
    std::vector<std::string> cells;
    std::string cell;
    auto too_long = [&] {
      if (cell.size() > kCellBytes) {
        problem(parsing::bound_message("a cell", kCellBytes));
        return true;
      }
      if (i - start > kRecordBytes) {
        problem(parsing::bound_message("a row", kRecordBytes));
        return true;
      }
      return false;
    };
    for (;;) {
      cell.clear();
      if (at(i) == '"') {
        ++i;
        bool closed = false;
        while (at(i) >= 0) {
          if (at(i) == '"') {
            if (at(i + 1) == '"') {
              cell += '"';
              i += 2;
              if (too_long()) return out;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          cell += s[i++];
          if (too_long()) return out;
        }
        if (!closed) {
          problem("a quoted cell is not closed before the end of the table");
          return out;
        }
        if (const int c = at(i); c >= 0 && c != ',' && c != '\r' && c != '\n') {
          problem("text after the closing quote of a cell");
          while (at(i) >= 0 && at(i) != ',' && at(i) != '\n') {
            ++i;
            if (too_long()) return out;
          }
        }
      } else {
        while (at(i) >= 0 && at(i) != ',' && at(i) != '\n' &&
               !(at(i) == '\r' && at(i + 1) == '\n')) {
          cell += s[i++];
          if (too_long()) return out;
        }
      }
      cells.push_back(cell);
      if (at(i) == ',') {
        ++i;
        if (too_long()) return out;
        continue;
      }
      if (at(i) == '\r') ++i;
      if (at(i) == '\n') ++i;
      break;
    }
    if (!(cells.size() == 1 && cells[0].empty())) out.records.push_back({row, cells});
  }
  return out;
}

Reading read(InputFile& input) {
  Reading out;
  ByteReader in(input);
  std::vector<TableProblem> problems;
  parsing::parse_csv(in, problems, [&](const parsing::CsvRecord& r) {
    out.records.push_back({r.row, {r.fields.begin(), r.fields.end()}});
    return true;
  });
  for (const TableProblem& p : problems) {
    EXPECT_TRUE(p.column.empty());
    out.problems.push_back(std::to_string(p.row) + ": " + p.message);
  }
  return out;
}

void expect_as_byte_by_byte(const std::string& csv, const std::string& what) {
  const Reading want = byte_by_byte(csv);
  BytesInput whole(csv);
  ASSERT_EQ(read(whole), want) << what << ", read whole";
  for (const std::size_t step : {1, 2, 7, 4093, 65537}) {
    Trickle input(csv, step);
    ASSERT_EQ(read(input), want) << what << ", reads of " << step;
  }
}

// A cell of one of the kinds that take a reader's rules and bounds in turn.
std::string random_cell(std::mt19937& rng) {
  auto text = [&](std::size_t n, const std::string& kinds) {
    std::string t;
    for (std::size_t k = 0; k < n; ++k) t += kinds[rng() % kinds.size()];
    return t;
  };
  const std::size_t near_bound = kCellBytes - 2 + rng() % 5;  // 4094 .. 4098
  switch (rng() % 12) {
    case 0:
      return "";
    case 1:
      return text(1 + rng() % 4, "ab\r");  // lone carriage returns stay in the cell
    case 2:
      return "\"" + text(rng() % 8, "ab,\r\n") + "\"";
    case 3:
      return "\"" + text(rng() % 8, "a,\n") + "\"\"" + text(rng() % 4, "b\"") + "\"";
    case 4:
      return "\"ab\"" + text(1 + rng() % 3, "x\r\"");  // text after the closing quote
    case 5:
      return text(near_bound, "0123456789");
    case 6:
      return "\"" + text(near_bound, "01,\n") + "\"";
    case 7: {  // doubled quotes across the cell's bound
      std::string q = "\"" + text(kCellBytes - 3, "7");
      for (int k = 0; k < 4; ++k) q += rng() % 2 ? "\"\"" : "8";
      return q + "\"";
    }
    default:
      return text(1 + rng() % 9, "0123456789.-e");
  }
}

// A record of about `bytes` bytes, cut just short of, at or past the row
// bound when it is near it, with each way a record may end.
std::string random_record(std::mt19937& rng, std::size_t bytes) {
  std::string r;
  while (r.size() + 10 < bytes) r += (r.empty() ? "" : ",") + random_cell(rng);
  if (bytes > kRecordBytes / 2) {
    // Pad or cut it to within a few bytes of the bound, then a last cell.
    const std::size_t to = kRecordBytes - 4 + rng() % 9;
    if (r.size() > to) r.resize(to);
    while (r.size() < to) r += rng() % 2 ? "," : "5";
    static const char* const last[] = {"", "9", "\"\"", "\"q\"", "\"\"\"\""};
    r += last[rng() % 5];
  }
  static const char* const ends[] = {"\n", "\r\n", "\r", "\r\r\n", ""};
  return r + ends[rng() % 5];
}

TEST(CsvRecords, RandomRecordsAsAReadingByteByByteFindsThem) {
  std::mt19937 rng(20261226);
  for (int table = 0; table < 120; ++table) {
    std::string csv;
    const int records = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < records; ++k) {
      const std::size_t bytes = rng() % 10 == 0 ? kRecordBytes : 20 + rng() % 200;
      csv += random_record(rng, bytes);
      if (rng() % 8 == 0) csv += "\n";  // an empty record, counted
    }
    if (rng() % 10 == 0) csv += "1,\"not closed";
    expect_as_byte_by_byte(csv, "table " + std::to_string(table));
  }
}

TEST(CsvRecords, CellsAndLineEndsAtTheBlocksEdge) {
  // A table that a reading holds in more than one block: the byte at the
  // block's edge, and those around it, in turn a comma, a quote, CR and LF.
  for (const char* edge : {",", "\"", "\r", "\n", "\r\n", "\"\"", "\",\""}) {
    for (int shift = -3; shift <= 3; ++shift) {
      std::string csv;
      while (csv.size() < ByteReader::kBlockBytes - 200) csv += "12.5,\"a\"\"b\",7\r\n";
      while (csv.size() < ByteReader::kBlockBytes + static_cast<std::size_t>(shift) - 1) csv += '3';
      csv += edge;
      csv += "45,6\n\"7\r\n8\",9\r\n";
      expect_as_byte_by_byte(
          csv, "an edge of [" + std::string(edge) + "] shifted " + std::to_string(shift));
    }
  }
}

TEST(CsvRecords, BoundsPassedAtTheirByte) {
  const std::string cell(kCellBytes, 'x');
  struct Case {
    std::string csv;
    std::string problem;  // empty: none
  };
  const std::string at_cell = "2: " + parsing::bound_message("a cell", kCellBytes);
  const std::string at_row = "2: " + parsing::bound_message("a row", kRecordBytes);
  std::string row_of_cells;  // 65535 bytes of one-byte cells
  while (row_of_cells.size() < kRecordBytes - 1) row_of_cells += "1,";
  row_of_cells.resize(kRecordBytes - 1);
  const Case cases[] = {
      {"h\n" + cell + "\n", ""},
      {"h\n" + cell + "x\n", at_cell},
      {"h\n\"" + cell + "\"\n", ""},
      {"h\n\"" + cell + "x\"\n", at_cell},
      {"h\n\"" + cell.substr(1) + "\"\"\"\"\"\n", at_cell},  // the doubled quote past it
      {"h\n" + row_of_cells + "2\r\n", ""},                  // the line end is not counted
      {"h\n" + row_of_cells + "23\r\n", at_row},
      {"h\n" + row_of_cells + ",\n", ""},
      {"h\n" + row_of_cells + ",,\n", at_row},
      // A quote taken at the bound is let through, as is the one closing it.
      {"h\n" + row_of_cells + ",\"\"\r\n", ""},
      {"h\n" + row_of_cells + ",\"\"1\r\n", "2: text after the closing quote of a cell\n" + at_row},
      {"h\n" + row_of_cells + ",\"a\"\n", at_row},
  };
  for (const Case& c : cases) {
    const Reading r = byte_by_byte(c.csv);
    std::string told;
    for (const std::string& p : r.problems) told += (told.empty() ? "" : "\n") + p;
    EXPECT_EQ(told, c.problem) << c.csv.size() << " bytes";
    expect_as_byte_by_byte(c.csv, std::to_string(c.csv.size()) + " bytes");
  }
}

// ---- Numbers ----------------------------------------------------------------

float strtof_of(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

void expect_as_strtof(const std::string& text) {
  const float want = strtof_of(text), got = parsing::nearest_float(text);
  ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << text << ": " << got << ", strtof " << want;
}

// The exact decimal of a double, as glibc's printf writes it.
std::string exact_decimal(double v) {
  char text[1200];
  std::snprintf(text, sizeof text, "%.1100e", v);
  std::string t = text;
  const std::size_t e = t.find('e');
  std::string mantissa = t.substr(0, e);
  while (mantissa.back() == '0') mantissa.pop_back();
  if (mantissa.back() == '.') mantissa.pop_back();
  return mantissa + t.substr(e);
}

TEST(NearestFloat, AsStrtofGivesItTiesAndBoundsAndAll) {
  std::mt19937 rng(1226);
  for (int k = 0; k < 20000; ++k) {
    // The midpoint of two neighbouring singles, exactly, and a hair to
    // either side: the tie goes to the even one.
    float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()) & 0x7FFFFFFFu);
    if (!std::isfinite(f) || f == std::numeric_limits<float>::max()) continue;
    const double mid =
        (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2;
    const std::string tie = exact_decimal(mid);
    expect_as_strtof(tie);
    expect_as_strtof("-" + tie);
    const std::size_t e = tie.find('e');
    expect_as_strtof(tie.substr(0, e) + (tie.find('.') < e ? "" : ".") + "0001" + tie.substr(e));
    // Short decimals, as tables hold them, with a sign and an exponent now and then.
    std::string d = rng() % 3 == 0 ? "-" : rng() % 5 == 0 ? "+" : "";
    d += std::to_string(rng() % 100000);
    if (rng() % 2) d += "." + std::string(rng() % 12, '0') + std::to_string(rng() % 10000);
    if (rng() % 3 == 0)
      d += (rng() % 2 ? "e" : "E") + std::to_string(static_cast<int>(rng() % 90) - 45);
    expect_as_strtof(d);
  }
  for (const char* t : {"0",
                        "-0",
                        "+0",
                        ".5",
                        "5.",
                        "3.4028235e38",
                        "3.4028236e38",
                        "1e39",
                        "-1e39",
                        "1e400",
                        "1.4e-45",
                        "7e-46",
                        "7.1e-46",
                        "1e-46",
                        "-1e-50",
                        "1e-400",
                        "0.000000000000000000000000000000000000000000001",
                        "123456789012345678901234567890",
                        "1.17549435e-38",
                        "0e999999"})
    expect_as_strtof(t);
}

TEST(WholeValue, DigitsAloneAndTheRestJudgedAsWritten) {
  struct Case {
    const char* text;
    parsing::Whole kind;
    long long value;
  };
  using parsing::Whole;
  const Case cases[] = {
      {"12", Whole::Yes, 12},
      {"007", Whole::Yes, 7},
      {"-0", Whole::Yes, 0},
      {"+42", Whole::Yes, 42},
      {"-9999", Whole::Yes, -9999},
      {"999999999999999999", Whole::Yes, 999999999999999999},
      {"1000000000000000000", Whole::TooLarge, 0},
      {"0000000000000000000000005", Whole::Yes, 5},
      {"12.0", Whole::Yes, 12},
      {"12.5", Whole::Fraction, 0},
      {"1e3", Whole::Yes, 1000},
      {"1.5e1", Whole::Yes, 15},
      {"17.99999999999999999", Whole::Fraction, 0},
  };
  for (const Case& c : cases) {
    long long v = -1;
    EXPECT_EQ(parsing::whole_value(c.text, v), c.kind) << c.text;
    if (c.kind == Whole::Yes) EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace nimbo::design
