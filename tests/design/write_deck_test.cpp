// nimbo-design --write-deck: the fields hold the table's numbers exactly, a
// cell the cards cannot hold is named by its row and column, a deck's own
// --csv gives back a deck with the same report, the check speaks in rows,
// and nothing but the deck named is ever written (nothing at all from a
// table that changes while it is read, or when a signal ends the run).
#include "cli/write_deck.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <random>

#include "check/deck_check.hpp"
#include "format/errors.hpp"
#include "format/fields.hpp"
#include "format/interrupt.hpp"
#include "tables/deck_writer.hpp"
#include "tables/manhole_table.hpp"
#include "tables/table_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

// The deck reader's own field conversion: blanks are zeros, no implied decimals.
std::optional<float> read_back(const std::string& field) {
  float v = 0.0f;
  if (read_real(field, 0, BlankMode::Zero, v) != 0) return std::nullopt;
  return v;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// ---- Fields ------------------------------------------------------------------

TEST(RealField, ChoosesDigitsAndPointToFitTheWidth) {
  struct Case {
    const char* value;
    int width;
    const char* field;  // nullptr: no text of that width holds it
  };
  const Case cases[] = {
      {"0.015", 10, "     0.015"},
      {"105.5", 10, "     105.5"},
      {"300", 10, "       300"},
      {"25000", 5, "25000"},  // no point needed: the field has no implied decimals
      {"-0.25", 5, "-0.25"},
      {"-0.125", 5, "-.125"},  // the 0 before the point makes room for a digit
      {"1e-07", 5, " 1E-7"},
      {"0.00012", 5, "12E-5"},
      {"0.000123", 5, "123-6"},  // a sign after a digit is the exponent
      {"-1.5e-07", 5, "-15-8"},
      {"1e10", 10, "      1E10"},
      {"1e-40", 5, "1E-40"},  // a subnormal single
      {"0.1", 5, "  0.1"},
      {"99999", 5, "99999"},
      {"0", 5, "    0"},
      {"-0", 5, "   -0"},
      {"0.3333333", 10, " 0.3333333"},
      {"123456", 5, nullptr},
      {"0.33333334", 5, nullptr},
      {"3.4028235e38", 10, nullptr},  // eight digits and an exponent of two
      {"1.17549435e-38", 10, nullptr},
  };
  for (const Case& c : cases) {
    const float v = std::strtof(c.value, nullptr);
    const auto field = real_field(v, c.width);
    if (!c.field) {
      EXPECT_FALSE(field) << c.value << " in " << c.width << ": " << *field;
      continue;
    }
    ASSERT_TRUE(field) << c.value << " in " << c.width;
    EXPECT_EQ(*field, c.field) << c.value;
    const auto back = read_back(*field);
    ASSERT_TRUE(back) << *field;
    EXPECT_TRUE(same_bits(*back, v)) << c.value << " read back as " << *back;
  }
}

// Any single-precision value at all: a field, when one is given, is exactly
// the width and reads back bit for bit through the deck's field reader.
TEST(RealField, EveryFieldGivenReadsBackExactly) {
  std::mt19937 random(20261222);
  for (const int width : {5, 10}) {
    int held = 0;
    for (int k = 0; k < 40000; ++k) {
      float v;
      if (k % 2) {
        v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(v)) continue;
      } else {
        // Magnitudes a deck meets, with few and many digits.
        std::uniform_real_distribution<float> d(-6.0f, 6.0f);
        v = std::pow(10.0f, d(random)) * (random() % 2 ? 1.0f : -1.0f);
        if (k % 4 == 0) v = std::round(v * 1000.0f) / 1000.0f;
      }
      const auto field = real_field(v, width);
      if (!field) continue;
      ++held;
      ASSERT_EQ(field->size(), static_cast<std::size_t>(width)) << *field;
      EXPECT_NE(field->back(), ' ') << "a blank after the digits reads as a zero";
      const auto back = read_back(*field);
      ASSERT_TRUE(back) << "[" << *field << "]";
      ASSERT_TRUE(same_bits(*back, v)) << v << " -> [" << *field << "] -> " << *back;
    }
    EXPECT_GT(held, width == 5 ? 4000 : 10000) << width;
  }
}

// The other half: whenever some text of the width reads back as a value,
// the writer finds one. Random texts of at most `width` characters (digits,
// a point, an exponent with letter or sign alone) are the witnesses.
TEST(RealField, NeverRefusesAValueSomeTextOfTheWidthHolds) {
  std::mt19937 random(7);
  auto digit = [&] { return static_cast<char>('0' + random() % 10); };
  for (const int width : {5, 10}) {
    for (int k = 0; k < 40000; ++k) {
      std::string t;
      if (random() % 3 == 0) t += '-';
      const int room = width - static_cast<int>(t.size());
      const int form = static_cast<int>(random() % 3);  // plain, E, sign exponent
      const int power = static_cast<int>(random() % 40);
      std::string exponent;
      if (form > 0) {
        const bool minus = random() % 2;
        exponent =
            (form == 1 ? std::string("E") + (minus ? "-" : "") : std::string(minus ? "-" : "+")) +
            std::to_string(power);
      }
      const int mantissa = room - static_cast<int>(exponent.size());
      if (mantissa < 1) continue;
      const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(mantissa));
      std::string m;
      for (int i = 0; i < n; ++i) m += digit();
      if (n > 1 && random() % 2) m[random() % static_cast<unsigned>(n)] = '.';
      if (m == ".") continue;
      t += m + exponent;
      const std::string witness = std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
      const auto v = read_back(witness);
      if (!v) continue;  // beyond the single range
      const auto field = real_field(*v, width);
      ASSERT_TRUE(field) << "[" << witness << "] holds " << *v << " but the writer found nothing";
      const auto back = read_back(*field);
      ASSERT_TRUE(back && same_bits(*back, *v)) << "[" << witness << "] -> [" << *field << "]";
    }
  }
}

TEST(IntegerField, RightJustifiedOrNone) {
  EXPECT_EQ(integer_field(12, 5), "   12");
  EXPECT_EQ(integer_field(-9999, 5), "-9999");
  EXPECT_EQ(integer_field(32767, 5), "32767");
  EXPECT_FALSE(integer_field(-10000, 5));
  EXPECT_FALSE(integer_field(100000, 5));
}

// ---- Tables ------------------------------------------------------------------

const std::string kHeaderRow =
    "subsystem,from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,roughness,area_acres,"
    "runoff_coef,overland_length_ft,overland_slope\r\n";
const std::string kGoodRow = "1,1,2,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n";
const std::string kOutfallRow = "1,2,0,24,250,102.4,100,0.013,1,0.6,250,0.015\r\n";

TEST(Table, CsvQuotingColumnOrderAndSubsystemsByFirstAppearance) {
  // Columns in another order, an ignored column holding a quoted comma, a
  // quoted line break and a doubled quote, a BOM, LF and CR LF line ends,
  // subsystems interleaved, a blank line.
  const std::string csv =
      "\xEF\xBB\xBFnote,to,from,subsystem,diameter_in,length_ft,up_invert_ft,down_invert_ft,"
      "roughness,area_acres,runoff_coef,overland_length_ft,overland_slope\n"
      "\"a, b\",3,1,north,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n"
      "\"two\nlines\",0,7,south,12,100,90,89,0.013,1,0.5,100,0.02\n"
      "\n"
      "\"say \"\"hi\"\"\",0,3,north,24,200,102.4,101,0.013,1.5,0.7,200,0.03\n";
  const Table t = read_table(csv);
  ASSERT_TRUE(t.problems.empty()) << t.problems[0].message;
  EXPECT_FALSE(t.json);
  ASSERT_EQ(t.subsystems.size(), 2u);
  EXPECT_EQ(t.subsystems[0].label.text, "north");
  EXPECT_EQ(t.subsystems[1].label.text, "south");
  ASSERT_EQ(t.subsystems[0].pipes.size(), 2u);
  EXPECT_EQ(t.subsystems[0].pipes[0].row, 2);
  EXPECT_EQ(t.subsystems[0].pipes[0].cells[kFrom].text, "1");
  EXPECT_EQ(t.subsystems[0].pipes[1].row, 5);  // the quoted break and the blank line count once
  EXPECT_EQ(t.subsystems[0].pipes[1].cells[kUpInvert].text, "102.4");
  EXPECT_EQ(t.subsystems[1].pipes[0].row, 3);
  EXPECT_EQ(t.subsystems[1].pipes[0].cells[kTo].text, "0");
}

TEST(Table, WithoutASubsystemColumnEveryPipeIsInOne) {
  const std::string header = kHeaderRow.substr(kHeaderRow.find(',') + 1);
  const Table t = read_table(header + kGoodRow.substr(2) + kOutfallRow.substr(2));
  ASSERT_TRUE(t.problems.empty());
  ASSERT_EQ(t.subsystems.size(), 1u);
  EXPECT_EQ(t.subsystems[0].pipes.size(), 2u);
  EXPECT_EQ(t.subsystems[0].pipes[1].cells[kTo].text, "0");
}

TEST(Table, FormFaultsNameTheirRowAndColumn) {
  struct Case {
    std::string table;
    int row;
    std::string column, message;
  };
  const Case cases[] = {
      {"", 0, "", "the table is empty"},
      {"subsystem,from,to\n1,1,0\n", 1, "diameter_in", "the header has no such column"},
      {kHeaderRow + kHeaderRow.substr(0, 10) + "\n", 0, "", ""},  // a short row is fine here
      {"from,from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,roughness,area_acres,"
       "runoff_coef,overland_length_ft,overland_slope\n",
       1, "from", "column given twice"},
      {kHeaderRow + "1,\"2,3\n", 2, "", "a quoted cell is not closed before the end of the table"},
      {kHeaderRow + "1,\"2\"x,3\n", 2, "", "text after the closing quote of a cell"},
      {"{\"subsystems\": [\n  {\"pipes\": [1]}\n]}", 2, "pipes", "a pipe must be an object"},
      {"{\"rainfall\": null}", 1, "subsystems", "the table needs an array \"subsystems\""},
      {"{\"subsystems\": [\n {\"number\": 1, \"pipes\": 3}]}", 2, "pipes",
       "a subsystem needs an array \"pipes\""},
      {"{\"subsystems\": [{\"pipes\": []}\n {\"pipes\": []}]}", 2, "",
       "an array needs ',' or ']' here"},
      {"{\"subsystems\": []} x", 1, "", "text after the end of the JSON value"},
      {"{\"subsystems\": [}\n", 1, "", "not a JSON value"},
      {"[1,\n2,\n\"x]", 3, "", "a string is not closed"},
      // A key given twice would be read once, its other value passed over.
      {"{\"subsystems\": [{\"pipes\": [\n {\"from\": 1, \"diameter_in\": 18,\n"
       "  \"diameter_in\": 24}]}]}",
       3, "diameter_in", "key given twice"},
      {"{\"subsystems\": [{\"pipes\": [], \"number\": 1,\n \"pipes\": []}]}", 2, "pipes",
       "key given twice"},
      {"{\"subsystems\": [],\n\"subsystems\": []}", 2, "subsystems", "key given twice"},
      {"{\"rainfall\": {\"c1\": 60, \"c2\": 0.2, \"c1\": 70}, \"subsystems\": []}", 1,
       "rainfall.c1", "key given twice"},
      {"{\"rainfall\": {\"curve\": [{\"duration_min\": 5,\n \"duration_min\": 10}]},\n"
       "\"subsystems\": []}",
       2, "rainfall.curve.duration_min", "key given twice"},
      {"{\"subsystems\": [{\"pipes\": [{\"from\": 1, \"note\": {\"a\": 1, \"a\": 2}}]}]}", 0, "",
       ""},  // within a value that is not read
      // The rows layout: the names first, then arrays of as many values.
      {"{\"subsystems\": [{\"pipe_columns\": [\"from\", \"to\"],\n\"pipe_rows\": [[1, 0],\n[2]]}]}",
       3, "pipe_rows", "a row of 1 values, for 2 columns"},
      {"{\"subsystems\": [{\"pipe_columns\": [\"from\"],\n\"pipe_rows\": [\n{\"from\": 1}]}]}", 3,
       "pipe_rows", "a row must be an array of values, not an object"},
      {"{\"subsystems\": [{\n\"pipe_rows\": [[1]],\n\"pipe_columns\": [\"from\"]}]}", 2,
       "pipe_rows", "\"pipe_rows\" needs \"pipe_columns\" before it"},
      {"{\"subsystems\": [{\"pipe_columns\": [\"from\",\n 7], \"pipe_rows\": []}]}", 1,
       "pipe_columns", "a column name must be a text, not 7"},
      {"{\"subsystems\": [{\"pipe_columns\":\n \"from\", \"pipe_rows\": []}]}", 2, "pipe_columns",
       "the column names must be an array of texts, not the string \"from\""},
      {"{\"subsystems\": [{\"pipe_columns\": [\"to\",\n\"to\"], \"pipe_rows\": []}]}", 1, "to",
       "key given twice"},
      {"{\"subsystems\": [\n{\"number\": 1, \"pipe_columns\": [\"from\"]}]}", 2, "pipe_rows",
       "a subsystem needs an array \"pipe_rows\""},
      {"{\"subsystems\": [{\"pipe_columns\": [\"from\", \"to\"], \"pipe_rows\": [[1, 0]]}]}", 0, "",
       ""},
      // The bounds of a cell and a record: up to them, and one past.
      {kHeaderRow + "1,1,0,18,300,1,0,0.013,1,1,1,1,\"" + std::string(kCellBytes, 'x') + "\"\n", 0,
       "", ""},
      {kHeaderRow + "1,1,0,18,300,1,0,0.013,1,1,1,1,\"" + std::string(kCellBytes + 1, 'x') + "\"\n",
       2, "", "a cell longer than 4096 bytes; the reading stops here"},
      {kHeaderRow + std::string(kRecordBytes, ',') + "\r\n" + kGoodRow, 0, "", ""},
      {kHeaderRow + std::string(kRecordBytes + 1, ',') + "\r\n" + kGoodRow, 2, "",
       "a row longer than 65536 bytes; the reading stops here"},
      {"{\"subsystems\": [{\"pipes\": [{\"note\": \"" + std::string(kCellBytes, 'x') + "\"}]}]}", 0,
       "", ""},
      {"{\"subsystems\": [{\"pipes\": [\n{\"note\": \"" + std::string(kCellBytes + 1, 'x') +
           "\"}]}]}",
       2, "", "a string or number longer than 4096 bytes; the reading stops here"},
  };
  for (const Case& c : cases) {
    const Table t = read_table(c.table);
    if (c.message.empty()) {
      EXPECT_TRUE(t.problems.empty()) << c.table;
      continue;
    }
    ASSERT_FALSE(t.problems.empty()) << c.table;
    EXPECT_EQ(t.problems[0].row, c.row) << c.table;
    EXPECT_EQ(t.problems[0].column, c.column) << c.table;
    EXPECT_EQ(t.problems[0].message, c.message) << c.table;
  }
}

TEST(Table, AHeaderThatMissesItsColumnsSaysWhatItSeems) {
  // A spreadsheet's CSV with another separator: one problem that names it,
  // not one per column; a name that comes close to a column is offered.
  std::string semicolons = kHeaderRow;
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  std::string tabs = kHeaderRow;
  std::replace(tabs.begin(), tabs.end(), ',', '\t');
  std::string typed = kHeaderRow;
  typed.replace(typed.find("runoff_coef"), 11, "Runoff Coef");
  typed.replace(typed.find("roughness"), 9, "roughnes");
  typed.replace(typed.find("length_ft"), 9, "len");
  const struct {
    std::string table;
    std::vector<std::string> problems;
  } cases[] = {
      {semicolons + kGoodRow,
       {"1:: the header is one column, \"subsystem;from;to;diameter_in;length_ft;up_invert_ft;"
        "down...\": the table seems to be separated by semicolons; its columns must be separated "
        "by "
        "commas (in a spreadsheet, save it as CSV with the comma as the separator)"}},
      {tabs + kGoodRow,
       {"1:: the header is one column, \"subsystem from to diameter_in length_ft up_invert_ft "
        "down...\": the table seems to be separated by tabs; its columns must be separated by "
        "commas (in a spreadsheet, save it as CSV with the comma as the separator)"}},
      {typed + kGoodRow,
       {"1:length_ft: the header has no such column",
        "1:roughness: the header has no such column (\"roughnes\" comes close; a column's name "
        "is written exactly)",
        "1:runoff_coef: the header has no such column (\"Runoff Coef\" comes close; a column's "
        "name is written exactly)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const TableProblem& p : read_table(c.table).problems)
      got.push_back(std::to_string(p.row) + ":" + p.column + ": " + p.message);
    EXPECT_EQ(got, c.problems) << c.table;
  }
  // The same rule for the manholes table and a curve.
  const ManholeTable m = read_manhole_table("subsystem;manhole;rim_ft\n1;1;100\n");
  ASSERT_EQ(m.problems.size(), 1u);
  EXPECT_TRUE(m.problems[0].message.find("separated by semicolons") != std::string::npos);
  const CurveTable curve = read_curve_table("Duration_min,intensity_in_per_h\n5,3\n");
  ASSERT_EQ(curve.problems.size(), 1u);
  EXPECT_EQ(curve.problems[0].message,
            "the header has no such column (\"Duration_min\" comes close; a column's name is "
            "written exactly)");
}

TEST(Table, JsonKeepsEachNumbersTextAndLine) {
  const std::string json =
      "{\"rainfall\": {\"method\": \"curve\", \"return_period_years\": 2,\n"
      "  \"c1\": 0, \"c2\": 0, \"c3\": 0,\n"
      "  \"curve\": [{\"duration_min\": 5, \"intensity_in_per_h\": 7.5},\n"
      "            {\"duration_min\": 1e1, \"intensity_in_per_h\": 0.10000000149}]},\n"
      " \"subsystems\": [{\"number\": 1, \"pipes\": [\n"
      "   {\"from\": 1, \"to\": 0, \"up_invert_ft\": 105.50, \"roughness\": null}]}]}";
  const Table t = read_table(json);
  ASSERT_TRUE(t.problems.empty()) << t.problems[0].message;
  ASSERT_TRUE(t.json && t.rainfall);
  EXPECT_EQ(t.rainfall->return_period.text, "2");
  ASSERT_EQ(t.rainfall->curve.size(), 2u);
  EXPECT_EQ(t.rainfall->curve[1].duration.text, "1e1");
  EXPECT_EQ(t.rainfall->curve[1].intensity.text, "0.10000000149");
  EXPECT_EQ(t.rainfall->curve[1].intensity.row, 4);
  const TablePipe& p = t.subsystems.at(0).pipes.at(0);
  EXPECT_EQ(p.row, 6);
  EXPECT_EQ(p.cells[kUpInvert].text, "105.50");
  EXPECT_EQ(p.cells[kUpInvert].kind, TableCell::Kind::Number);
  EXPECT_EQ(p.cells[kRoughness].kind, TableCell::Kind::Null);
  EXPECT_EQ(p.cells[kArea].kind, TableCell::Kind::Missing);
}

// ---- Whole runs ----------------------------------------------------------------

const std::vector<std::string> kFormula = {"--rain", "formula:60,0.2,10", "--return-period", "10"};

struct DeckRun {
  ToolRun t;
  std::vector<std::string> err;  // the lines of standard error
};

DeckRun write_deck_run(const std::map<std::string, std::string>& files,
                       std::vector<std::string> args) {
  DeckRun r;
  for (const auto& [name, bytes] : files) r.t.fs.files[name] = bytes;
  r.t.run(args);
  r.err = lines_of(r.t.console.err);
  return r;
}

std::vector<std::string> args_with(std::vector<std::string> front,
                                   const std::vector<std::string>& rain, const std::string& table) {
  front.insert(front.end(), rain.begin(), rain.end());
  front.push_back(table);
  return front;
}

// Every cell the cards cannot hold, all of them, and nothing written.
TEST(WriteDeck, EveryCellThatCannotBeHeldIsNamedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> rain;
    std::vector<std::string> expected;  // standard error less its summary line
  };
  std::string six_hundred_one = kHeaderRow;
  for (int k = 0; k < 601; ++k) six_hundred_one += kGoodRow;
  std::string subsystems32768 = kHeaderRow;
  for (int k = 0; k < 32768; ++k)
    subsystems32768 += std::to_string(k) + ",1,0,18,300,105.5,102.5,0.013,2,0.5,300,0.02\n";
  // 701 subsystems past the deck's 32767, with more than 600 pipes among
  // them: no one of them has, and a cell of theirs is still read (row 33000).
  std::string subsystems33468 = kHeaderRow;
  for (int k = 0; k < 33468; ++k) {
    subsystems33468 += std::to_string(k) + ",1,0," + (k + 2 == 33000 ? "12.5" : "18") +
                       ",300,105.5,102.5,0.013,2,0.5,300,0.02\n";
  }
  std::string curve101 = "duration_min,intensity_in_per_h\n";
  for (int k = 0; k < 101; ++k) curve101 += std::to_string(5 + k) + ",1\n";
  const std::vector<Case> cases = {
      {"values",
       {{"t.csv", kHeaderRow + kGoodRow +
                      "1,40000,2,12.5,300,1O2.5,102.5,,2,0.5,300,0.02\r\n"
                      "1,1,-10000,18,100000,105.5,102.5,0.013,0.00012345678,1e39,300\r\n"
                      "x,1,2,18,24.5,inf,102.5,0.013,2,0.5,300,\"0,02\"\r\n"}},
       kFormula,
       {"t.csv:3:from: 40000 is outside -9999..32767, what the card's 5 columns hold",
        "t.csv:3:diameter_in: 12.5 is not a whole number (the deck holds whole inches)",
        "t.csv:3:up_invert_ft: \"1O2.5\" is not a number",
        "t.csv:3:roughness: empty cell (a number belongs here)",
        "t.csv:4:to: -10000 is outside -9999..32767, what the card's 5 columns hold",
        "t.csv:4:length_ft: 100000 is outside -9999..32767, what the card's 5 columns hold",
        "t.csv:4:area_acres: 0.00012345678 needs more digits than 10 columns hold (as the "
        "single-precision real the deck reads)",
        "t.csv:4:runoff_coef: 1e39 is too large for a single-precision real",
        "t.csv:4:overland_slope: no value (a number belongs here)",
        "t.csv:5:length_ft: 24.5 is not a whole number (the deck holds whole feet)",
        "t.csv:5:up_invert_ft: \"inf\" is not a number",
        "t.csv:5:overland_slope: \"0,02\" is not a number"}},
      // Judged by their text: as doubles the first two would be 18 and 0.
      {"whole numbers with a fraction too small for a double",
       {{"t.csv", kHeaderRow +
                      "1,1e-400,2e0,17.99999999999999999,300.0000000000000001,105.5,"
                      "102.5,0.013,2,0.5,300,0.02\r\n" +
                      "1,0.0012e4,-0,1.8e1,99999999999999999999,105.5,102.5,0.013,2,0.5,300,"
                      "0.02\r\n"}},
       kFormula,
       {"t.csv:2:from: 1e-400 is not a whole number",
        "t.csv:2:diameter_in: 17.99999999999999999 is not a whole number (the deck holds whole "
        "inches)",
        "t.csv:2:length_ft: 300.0000000000000001 is not a whole number (the deck holds whole feet)",
        "t.csv:3:length_ft: 99999999999999999999 is outside -9999..32767, what the card's 5 "
        "columns hold"}},
      {"a JSON whole number with a fraction too small for a double",
       {{"t.json",
         "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10,\n"
         "  \"c1\": 60, \"c2\": 0.2, \"c3\": 10},\n"
         " \"subsystems\": [{\"number\": 1, \"pipes\": [\n"
         "  {\"from\": 1, \"to\": 0, \"diameter_in\": 17.99999999999999999, \"length_ft\": 3e2,\n"
         "   \"up_invert_ft\": 105.5, \"down_invert_ft\": 102.5, \"roughness\": 0.013,\n"
         "   \"area_acres\": 2, \"runoff_coef\": 0.5, \"overland_length_ft\": 300,\n"
         "   \"overland_slope\": 0.02}]}]}\n"}},
       {},
       {"t.json:4:diameter_in: 17.99999999999999999 is not a whole number (the deck holds "
        "whole inches)"}},
      // Past a bound the reading stops at once: nothing after it is read.
      {"a cell longer than a table's",
       {{"t.csv", kHeaderRow + kGoodRow + "1,2,0,24," + std::string(kCellBytes + 1, '9') + "\n" +
                      "1,x,0\n"}},
       kFormula,
       {"t.csv:3: a cell longer than 4096 bytes; the reading stops here"}},
      {"a quoted cell of doubled quotes longer than a table's",
       {{"t.csv", kHeaderRow + "1,\"" + std::string(2 * kCellBytes + 2, '"') + "\"\n"}},
       kFormula,
       {"t.csv:2: a cell longer than 4096 bytes; the reading stops here"}},
      {"a row longer than a table's, of empty cells",
       {{"t.csv", kHeaderRow + kGoodRow + std::string(kRecordBytes + 1, ',') + "\n"}},
       kFormula,
       {"t.csv:3: a row longer than 65536 bytes; the reading stops here"}},
      {"a header longer than a table's",
       {{"t.csv",
         [] {
           std::string many = "subsystem";
           while (many.size() <= kRecordBytes) many += ",column";
           return many + "\n" + kGoodRow;
         }()}},
       kFormula,
       {"t.csv:1: a row longer than 65536 bytes; the reading stops here"}},
      {"a curve file's cell longer than a table's",
       {{"t.csv", kHeaderRow + kGoodRow},
        {"c.csv", "duration_min,intensity_in_per_h\n5," + std::string(kCellBytes + 1, '7') + "\n"}},
       {"--rain", "curve:c.csv"},
       {"c.csv:2: a cell longer than 4096 bytes; the reading stops here",
        "c.csv: a curve needs at least 2 points, not 0"}},
      {"a JSON string longer than a table's",
       {{"t.json", "{\"subsystems\": [{\"number\": \"" + std::string(kCellBytes + 1, 'n') +
                       "\", \"pipes\": []}]}\n"}},
       {},
       {"t.json:1: a string or number longer than 4096 bytes; the reading stops here"}},
      {"a JSON number longer than a table's",
       {{"t.json", "{\"subsystems\": [{\"number\": 1" + std::string(kCellBytes + 1, '0') +
                       ", \"pipes\": []}]}\n"}},
       {},
       {"t.json:1: a string or number longer than 4096 bytes; the reading stops here"}},
      {"a JSON pipe longer than a table's",
       {{"t.json", "{\"subsystems\": [{\"number\": 1, \"pipes\": [{\"notes\": [\n" +
                       [] {
                         std::string many;
                         while (many.size() <= kRecordBytes) many += "1, ";
                         return many;
                       }() +
                       "1]}]}]}\n"}},
       {},
       {"t.json:2: a value read whole longer than 65536 bytes; the reading stops here"}},
      {"a run of JSON white space longer than a table's",
       {{"t.json", "{\"subsystems\": [" + std::string(kRecordBytes + 1, ' ') + "]}\n"}},
       {},
       {"t.json:1: a run of white space longer than 65536 bytes; the reading stops here"}},
      {"rainfall constants",
       {{"t.csv", kHeaderRow + kGoodRow}},
       {"--rain", "formula:-600001,0.2x,10", "--return-period", "12.345"},
       {"--return-period: 12.345 needs more digits than 5 columns hold (as the single-precision "
        "real the deck reads)",
        "--rain:C1: -600001 needs more digits than 5 columns hold (as the single-precision real "
        "the deck reads)",
        "--rain:C2: \"0.2x\" is not a number"}},
      {"a formula of 0 has no curve",
       {{"t.csv", kHeaderRow + kGoodRow}},
       {"--rain", "formula:0,0.2,10", "--return-period", "10"},
       {"--rain:C1: 0 here calls for the cards of a curve, and the rainfall has none"}},
      {"601 pipes in a subsystem",
       {{"t.csv", six_hundred_one}},
       kFormula,
       {"t.csv:602:subsystem: subsystem 1 has more than the 600 pipes a subsystem may have"}},
      {"32768 subsystems",
       {{"t.csv", subsystems32768}},
       kFormula,
       {"t.csv:32769:subsystem: more subsystems than the 32767 a deck may hold"}},
      {"33468 subsystems",
       {{"t.csv", subsystems33468}},
       kFormula,
       {"t.csv:32769:subsystem: more subsystems than the 32767 a deck may hold",
        "t.csv:33000:diameter_in: 12.5 is not a whole number (the deck holds whole inches)"}},
      {"101 curve points",
       {{"t.csv", kHeaderRow + kGoodRow}, {"c.csv", curve101}},
       {"--rain", "curve:c.csv"},
       {"c.csv:102: more points than the 100 a curve may have"}},
      {"one curve point",
       {{"t.csv", kHeaderRow + kGoodRow}, {"c.csv", "duration_min,intensity_in_per_h\n5,7.5\n"}},
       {"--rain", "curve:c.csv"},
       {"c.csv: a curve needs at least 2 points, not 1"}},
      {"a return period read as another count of points",
       {{"t.csv", kHeaderRow + kGoodRow},
        {"c.csv", "duration_min,intensity_in_per_h\n5,7.5\n10,6,\n15,.5x\n"}},
       {"--rain", "curve:c.csv", "--return-period", "2.9"},
       {"--return-period: 2.9 would be read as 2 curve points, but the curve has 3",
        "c.csv:4:intensity_in_per_h: \".5x\" is not a number"}},
      {"a JSON table's own cells",
       {{"t.json",
         "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10,\n"
         "  \"c1\": 60, \"c2\": 0.2, \"c3\": null,\n"
         "  \"curve\": [{\"duration_min\": 5, \"intensity_in_per_h\": 7.5}]},\n"
         " \"subsystems\": [{\"number\": 1, \"pipes\": [\n"
         "  {\"from\": 1, \"to\": 0, \"diameter_in\": 18, \"length_ft\": 300,\n"
         "   \"up_invert_ft\": 105.5, \"down_invert_ft\": \"low\", \"roughness\": 0.013,\n"
         "   \"area_acres\": 2, \"runoff_coef\": 0.5, \"overland_length_ft\": 300,\n"
         "   \"overland_slope\": true}]}]}\n"}},
       {},
       {"t.json:2:rainfall.c3: null where a number belongs",
        "t.json:3:curve: a deck carries a curve only when C1 or C2 is 0",
        "t.json:6:down_invert_ft: \"low\" is not a number",
        "t.json:8:overland_slope: \"true\" is not a number"}},
      {"a JSON table's keys given twice",
       {{"t.json",
         "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10,\n"
         "  \"c1\": 60, \"c2\": 0.2, \"c3\": 10, \"c1\": 70},\n"
         " \"subsystems\": [{\"number\": 1, \"pipes\": [\n"
         "  {\"from\": 1, \"to\": 0, \"diameter_in\": 18, \"length_ft\": 300,\n"
         "   \"up_invert_ft\": 105.5, \"down_invert_ft\": 102.5, \"roughness\": 0.013,\n"
         "   \"area_acres\": 2, \"runoff_coef\": 0.5, \"overland_length_ft\": 300,\n"
         "   \"overland_slope\": 0.02, \"diameter_in\": 24}],\n"
         "  \"number\": 2}]}\n"}},
       {},
       {"t.json:2:rainfall.c1: key given twice", "t.json:7:diameter_in: key given twice",
        "t.json:8:number: key given twice"}},
  };
  for (const Case& c : cases) {
    const std::string table = c.files.count("t.json") ? "t.json" : "t.csv";
    // A deck file (the table streamed) and standard output (the table held).
    for (const std::string deck : {"new.dat", "-"}) {
      DeckRun r = write_deck_run(c.files, args_with({"--write-deck", deck}, c.rain, table));
      EXPECT_EQ(r.t.status, 2) << c.what << " to " << deck;
      ASSERT_EQ(r.err.size(), c.expected.size() + 1) << c.what << "\n" << r.t.console.err;
      for (std::size_t k = 0; k < c.expected.size(); ++k)
        EXPECT_EQ(r.err[k], c.expected[k]) << c.what << " to " << deck;
      EXPECT_EQ(r.err.back(), "nimbo-design: " + std::to_string(c.expected.size()) +
                                  (c.expected.size() == 1 ? " fault" : " faults") +
                                  " in the table; nothing written");
      // Nothing but the files the case began with.
      EXPECT_EQ(r.t.fs.files.size(), c.files.size()) << c.what;
      EXPECT_EQ(r.t.console.out, "") << c.what;
    }
  }
}

TEST(WriteDeck, CommandLinesItRefuses) {
  const std::map<std::string, std::string> files = {{"t.csv", kHeaderRow + kGoodRow}};
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--write-deck", "new.dat", "t.csv"},
       "nimbo-design: a CSV table needs --rain formula:C1,C2,C3 or --rain curve:FILE; nothing "
       "written"},
      {{"--write-deck", "new.dat", "--rain", "formula:60,0.2,10", "t.csv"},
       "nimbo-design: --rain formula: needs --return-period YEARS; nothing written"},
      {{"--write-deck", "new.dat", "--rain", "formula:60,0.2", "--return-period", "1", "t.csv"},
       "nimbo-design: --rain formula: needs three constants C1,C2,C3, not 2; nothing written"},
      {{"--write-deck", "new.dat", "--rain", "idf:x", "t.csv"},
       "nimbo-design: --rain takes formula:C1,C2,C3 or curve:FILE, not idf:x; nothing written"},
      {{"--write-deck", "new.dat", "--rain", "curve:none.csv", "t.csv"},
       "nimbo-design: none.csv: No such file or directory; nothing written"},
      {{"--write-deck", "t.csv", "--rain", "formula:60,0.2,10", "--return-period", "1", "t.csv"},
       "nimbo-design: --write-deck t.csv: it is the table; nothing written"},
      {{"--write-deck", "c.csv", "--rain", "curve:c.csv", "t.csv"},
       "nimbo-design: --write-deck c.csv: it is the curve file; nothing written"},
      {{"--write-deck", "new.dat", "--csv", "x.csv", "t.csv"},
       "nimbo-design: --write-deck takes no design output and no --check"},
      {{"--write-deck", "new.dat", "t.csv", "u.csv"}, "nimbo-design: one table only"},
      {{"--write-deck", "new.dat"}, "nimbo-design: --write-deck needs a table"},
      {{"--rain", "formula:1,2,3", "deck.dat"}, "nimbo-design: --rain belongs to --write-deck"},
  };
  for (const Case& c : cases) {
    DeckRun r = write_deck_run(files, c.args);
    EXPECT_EQ(r.t.status, 2) << c.first_line;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err[0], c.first_line);
    EXPECT_EQ(r.t.fs.files.size(), files.size()) << c.first_line;
    EXPECT_EQ(r.t.fs.files.at("t.csv"), files.at("t.csv"));
  }
}

// The check of the written deck, told at the table's rows and columns: a
// pipe into a manhole no pipe leaves, a loop, a zero slope. The deck is
// kept all the same.
TEST(WriteDeck, TheCheckOfTheDeckSpeaksInTheTablesRows) {
  const std::string table =
      kHeaderRow +
      "1,1,2,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n"  // 2: into 2
      "1,2,9,18,300,102,102,0.013,2,0.5,300,0.02\r\n"      // 3: into 9, which no pipe leaves; flat
      "2,5,6,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n"  // 4: a loop 5 -> 6 -> 5
      "2,6,5,18,300,102.5,101,0.013,2,0.5,300,0.02\r\n";   // 5
  DeckRun r =
      write_deck_run({{"t.csv", table}}, args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  EXPECT_EQ(r.t.status, 1) << r.t.console.err;
  ASSERT_TRUE(r.t.fs.files.count("new.dat"));
  // Where each finding lies, in the table's terms, and what it is about.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"t.csv:3:to: ", "manhole 9"},
      {"t.csv:3:up_invert_ft,down_invert_ft: ", "zero slope"},
      {"t.csv:4:from: ", "closed loop"},
  };
  ASSERT_EQ(r.err.size(), expected.size() + 1) << r.t.console.err;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_TRUE(r.err[k].starts_with(expected[k].first)) << r.err[k];
    EXPECT_NE(r.err[k].find(expected[k].second), std::string::npos) << r.err[k];
  }
  EXPECT_EQ(r.err.back(),
            "nimbo-design: wrote new.dat: 2 subsystems, 4 pipes; 3 faults, 0 warnings");
}

// Findings on the run card and the curve name the option or the curve
// file's row and column.
TEST(WriteDeck, RainfallFindingsNameTheOptionOrTheCurveRow) {
  struct Case {
    std::vector<std::string> rain;
    std::string starts;
  };
  const Case cases[] = {
      {{"--rain", "formula:-1,0.2,10", "--return-period", "10"}, "--rain:C1: "},
      {{"--rain", "curve:up.csv"}, "up.csv:4:intensity_in_per_h: "},
  };
  for (const Case& c : cases) {
    DeckRun r = write_deck_run({{"t.csv", kHeaderRow + kGoodRow + kOutfallRow},
                                {"up.csv", "duration_min,intensity_in_per_h\n5,7.5\n10,6\n15,8\n"}},
                               args_with({"--write-deck", "new.dat"}, c.rain, "t.csv"));
    EXPECT_EQ(r.t.status, 1) << r.t.console.err;
    ASSERT_EQ(r.err.size(), 2u) << r.t.console.err;
    EXPECT_TRUE(r.err[0].starts_with(c.starts)) << r.err[0];
  }
}

// Past the check's listing limit the findings are cut, and the summary
// still counts them all.
TEST(WriteDeck, ACutListingCountsEveryFinding) {
  std::string table = kHeaderRow;
  for (int k = 0; k < 10001; ++k) {
    // Outfall pipes each (at most 100 to a level), with an overland slope
    // the check warns about.
    table += std::to_string(k / 100 + 1) + "," + std::to_string(k % 100 + 1) +
             ",0,18,300,105.5,102.5,0.013,2,0.5,300,2\n";
  }
  DeckRun r =
      write_deck_run({{"t.csv", table}}, args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  EXPECT_EQ(r.t.status, 0) << r.err.back();
  ASSERT_EQ(r.err.size(), kMaxListed + 1);
  EXPECT_TRUE(r.err[0].starts_with("t.csv:2:")) << r.err[0];
  EXPECT_TRUE(r.err.back().starts_with(
      "nimbo-design: wrote new.dat: 101 subsystems, 10001 pipes; 0 faults, "))
      << r.err.back();
  EXPECT_TRUE(r.err.back().ends_with(" not listed)")) << r.err.back();
}

// A finding that points at another card names that card's row too.
TEST(WriteDeck, AFindingsOtherLineBecomesARow) {
  const std::string table = kHeaderRow +
                            "1,1,2,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n"
                            "1,7,0,18,300,102.5,100,0.013,2,0.5,300,0.02\r\n"
                            "1,1,0,18,300,105,100,0.013,2,0.5,300,0.02\r\n";  // 1 again
  DeckRun r =
      write_deck_run({{"t.csv", table}}, args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  EXPECT_EQ(r.t.status, 1);
  bool named = false;
  for (const std::string& line : r.err) {
    EXPECT_EQ(line.find("(line "), std::string::npos) << line;
    named = named || (line.starts_with("t.csv:4:") && line.find("(row 2)") != std::string::npos);
  }
  EXPECT_TRUE(named) << r.t.console.err;
}

// The same table read both ways: held whole for standard output, streamed
// twice for a deck file. Their decks and their findings must agree.
struct BothWays {
  DeckRun file, out;
};
BothWays write_both_ways(const std::string& name, const std::string& table,
                         const std::vector<std::string>& rain) {
  BothWays b;
  b.file = write_deck_run({{name, table}}, args_with({"--write-deck", "new.dat"}, rain, name));
  b.out = write_deck_run({{name, table}}, args_with({"--write-deck", "-"}, rain, name));
  return b;
}
std::vector<std::string> findings_of(const DeckRun& r) {
  return {r.err.begin(), r.err.empty() ? r.err.end() : r.err.end() - 1};
}

// Subsystems whose rows are interleaved come out grouped in order of first
// appearance, each pipe in its table order, exactly as from the same rows
// sorted by subsystem; refused cells are told in that order too.
TEST(WriteDeck, InterleavedSubsystemsAreGroupedByFirstAppearance) {
  const std::string header = kHeaderRow;
  const std::string a1 = "A,1,2,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n";
  const std::string a2 = "A,2,0,24,250,102.4,100,0.013,1,0.6,250,0.015\r\n";
  const std::string b1 = "B,5,6,18,300,104.5,102.5,0.013,2,0.5,300,0.02\n";
  const std::string b2 = "B,6,0,24,250,102.4,100,0.013,1,0.6,250,0.015\n";
  const std::string c1 = "C,8,0,15,120,101,100,0.013,1,0.5,100,0.02\n";
  const std::string interleaved = header + a1 + b1 + "\n" + a2 + c1 + b2;
  const std::string grouped = header + a1 + a2 + b1 + b2 + c1;

  const BothWays mixed = write_both_ways("t.csv", interleaved, kFormula);
  const DeckRun sorted = write_deck_run({{"t.csv", grouped}},
                                        args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  ASSERT_EQ(mixed.file.t.status, 0) << mixed.file.t.console.err;
  ASSERT_TRUE(mixed.file.t.fs.files.count("new.dat"));
  ASSERT_TRUE(sorted.t.fs.files.count("new.dat"));
  const std::string& deck = mixed.file.t.fs.files.at("new.dat");
  EXPECT_EQ(deck, sorted.t.fs.files.at("new.dat"));
  EXPECT_EQ(deck, mixed.out.t.console.out);
  // Card 3 of each subsystem counts its pipes: 2, 2, 1.
  const std::vector<std::string> cards = lines_of(deck);
  ASSERT_EQ(cards.size(), 1u + 3u + 2u * 5u);
  EXPECT_EQ(cards[1], "    2");
  EXPECT_EQ(cards[2].substr(0, 10), "    1    2");
  EXPECT_EQ(cards[4].substr(0, 10), "    2    0");
  EXPECT_EQ(cards[6], "    2");
  EXPECT_EQ(cards[7].substr(0, 10), "    5    6");
  EXPECT_EQ(cards[11], "    1");
  // The check's warnings: five times of concentration under 5 minutes, two
  // crowns not matched, a near-critical flow.
  EXPECT_EQ(mixed.file.err.back(),
            "nimbo-design: wrote new.dat: 3 subsystems, 5 pipes; 0 faults, 8 warnings");
  // The labels the deck cannot carry are told once, at the first one's row.
  EXPECT_EQ(mixed.file.err.front(),
            "t.csv:2:subsystem: warning: the deck numbers its subsystems 1, 2, ... in the order "
            "they first appear and has no room for a label: \"A\" is subsystem 1, \"B\" is "
            "subsystem 2, \"C\" is subsystem 3");
  ASSERT_EQ(mixed.file.err.size(), 10u);
  // Labels that are those numbers lose nothing; a JSON's numbers are read as numbers.
  const std::string numbered = header + "1" + a1.substr(1) + "1" + a2.substr(1) + "2" +
                               b1.substr(1) + "2" + b2.substr(1) + "3" + c1.substr(1);
  const DeckRun plain = write_deck_run({{"t.csv", numbered}},
                                       args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  EXPECT_EQ(plain.t.console.err.find("no room for a label"), std::string::npos);
  EXPECT_TRUE(plain.t.console.err.ends_with(
      "\nnimbo-design: wrote new.dat: 3 subsystems, 5 pipes; 0 faults, 8 warnings\n"));

  // A bad cell in B's first row (3) and in A's second (5): A's is told first.
  const std::string bad = header + a1 + "B,5,6,18,3O0,104.5,102.5,0.013,2,0.5,300,0.02\n" + "\n" +
                          "A,2,0,24.5,250,102.4,100,0.013,1,0.6,250,0.015\r\n" + c1 + b2;
  const BothWays refused = write_both_ways("t.csv", bad, kFormula);
  EXPECT_EQ(refused.file.t.status, 2);
  EXPECT_EQ(refused.file.t.fs.files.size(), 1u);  // the table alone: no deck, no temporary file
  ASSERT_EQ(refused.file.err.size(), 3u) << refused.file.t.console.err;
  EXPECT_TRUE(refused.file.err[0].starts_with("t.csv:5:diameter_in: ")) << refused.file.err[0];
  EXPECT_TRUE(refused.file.err[1].starts_with("t.csv:3:length_ft: ")) << refused.file.err[1];
  EXPECT_EQ(refused.file.t.console.err, refused.out.t.console.err);
}

// However its subsystems' rows are interleaved, a table is read twice (its
// index, then its rows), not once more for each subsystem (the work of a
// reading per subsystem grows with the square of the table), and gives the
// deck its rows sorted by subsystem give.
TEST(WriteDeck, InterleavedRowsAreReadTwiceWhateverTheirOrder) {
  // Subsystem s, pipe p of 3: a chain 3 -> 2 -> 1 -> outfall.
  auto row = [](int s, int p) {
    return "s" + std::to_string(s) + "," + std::to_string(p + 1) + "," + std::to_string(p) +
           ",18,300," + std::to_string(110 - 2 * p) + "," + std::to_string(108 - 2 * p) +
           ",0.013,2,0.5,300,0.02\n";
  };
  const int subsystems = 40;
  std::string grouped = kHeaderRow;
  std::vector<std::pair<int, int>> order;  // (subsystem, pipe) by row
  for (int s = 0; s < subsystems; ++s) {
    for (int p = 0; p < 3; ++p) {
      grouped += row(s, p);
      order.emplace_back(s, p);
    }
  }
  // Every subsystem is the same chain, so any order of first rows gives
  // the same deck, as long as each subsystem's pipes keep their order.
  auto rows_of = [](std::vector<int> subsystem_of_row) {
    std::vector<std::pair<int, int>> rows;
    std::map<int, int> seen;
    for (const int s : subsystem_of_row) rows.emplace_back(s, seen[s]++);
    return rows;
  };
  std::vector<int> round_robin, backwards, shuffled;
  for (int p = 0; p < 3; ++p) {
    for (int s = 0; s < subsystems; ++s) {
      round_robin.push_back(s);
      backwards.push_back(subsystems - 1 - s);
    }
  }
  shuffled = round_robin;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> rows;  // (subsystem, pipe)
  };
  const Case cases[] = {{"grouped", order},
                        {"round robin", rows_of(round_robin)},
                        {"round robin from the last", rows_of(backwards)},
                        {"shuffled", rows_of(shuffled)}};
  const DeckRun sorted = write_deck_run({{"t.csv", grouped}},
                                        args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  ASSERT_EQ(sorted.t.status, 0) << sorted.t.console.err;
  for (const Case& c : cases) {
    std::string table = kHeaderRow;
    for (const auto& [s, p] : c.rows) table += row(s, p);
    DeckRun r;
    r.t.fs.files = {{"t.csv", table}};
    int openings = 0;
    r.t.fs.before_open = [&](const std::string& name) { openings += name == "t.csv"; };
    r.t.run(args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
    EXPECT_EQ(r.t.status, 0) << c.what << "\n" << r.t.console.err;
    // Once to look at what it is, then its two readings.
    EXPECT_EQ(openings, 3) << c.what;
    ASSERT_TRUE(r.t.fs.files.count("new.dat")) << c.what;
    EXPECT_EQ(r.t.fs.files.at("new.dat"), sorted.t.fs.files.at("new.dat")) << c.what;
  }
}

// A file that is no table, 2 GB of zeros on one line (a sparse file), as
// the table or as the curve: refused at its first cell in little memory,
// the table streamed or held for standard output.
TEST(WriteDeck, AFileThatIsNoTableIsRefusedAtItsFirstCell) {
  const fs::path dir = fresh_dir("no-table");
  std::ofstream(dir / "t.csv", std::ios::binary) << kHeaderRow + kGoodRow + kOutfallRow;
  { std::ofstream(dir / "big.csv", std::ios::binary); }
  fs::resize_file(dir / "big.csv", std::uintmax_t{2} << 30);
  const std::string tool = quoted(NIMBO_DESIGN_BINARY);
#ifdef NIMBO_SANITIZED
  const std::string limit;  // a sanitized program reserves more than any limit
#else
  const std::string limit = "ulimit -v 200000 && ";  // KB
#endif
  const std::string formula = " --rain formula:60,0.2,10 --return-period 10 ";
  struct Case {
    std::string args, expected;
  };
  const Case cases[] = {
      {"--write-deck new.dat" + formula + "big.csv",
       "big.csv:1: a cell longer than 4096 bytes; the reading stops here\n"
       "nimbo-design: 1 fault in the table; nothing written\n"},
      {"--write-deck -" + formula + "big.csv",
       "big.csv:1: a cell longer than 4096 bytes; the reading stops here\n"
       "nimbo-design: 1 fault in the table; nothing written\n"},
      {"--write-deck new.dat --rain curve:big.csv t.csv",
       "big.csv:1: a cell longer than 4096 bytes; the reading stops here\n"
       "big.csv: a curve needs at least 2 points, not 0\n"
       "nimbo-design: 2 faults in the table; nothing written\n"},
  };
  for (const Case& c : cases) {
    const Process p = run_process(dir, limit + "exec " + tool + " " + c.args);
    EXPECT_EQ(p.status, 2) << c.args;
    EXPECT_EQ(p.err, c.expected) << c.args;
    EXPECT_EQ(p.out, "") << c.args;
    EXPECT_FALSE(fs::exists(dir / "new.dat")) << c.args;
  }
  fs::remove_all(dir);
}

// The findings of a table of several subsystems, whose rows do not follow
// the deck's lines one for one (a blank line, a quoted line break, rows of
// subsystems interleaved, JSON lines), land on the rows they are about.
TEST(WriteDeck, FindingsInATableOfSeveralSubsystemsNameTheirRows) {
  struct Case {
    const char* what;
    std::string name, table;
    std::vector<std::string> rain;
    std::vector<std::pair<std::string, std::string>> expected;  // a line's start, and a part of it
  };
  const std::string header = kHeaderRow.substr(0, kHeaderRow.size() - 2) + ",note\r\n";
  const std::string csv =
      header +
      "1,1,2,18,300,105.5,102.5,0.013,2,0.5,300,0.02,\r\n"              // 2
      "1,2,0,24,250,102.4,100,0.013,1,0.6,250,0.015,\r\n"               // 3
      "\r\n"                                                            // 4
      "2,5,9,18,300,105.5,102.5,0.013,2,0.5,300,0.02,\"two\nlines\"\n"  // 5: into 9
      "3,7,0,18,300,102,102,0.013,2,0.5,300,0.02,\n"                    // 6: flat
      "2,6,0,18,300,105.5,102.5,0.013,2,0.5,300,0.02,\n"                // 7
      "3,7,0,18,300,102.5,101,0.013,2,0.5,300,0.02,\n";                 // 8: 7 again
  auto pipe = [](const char* from, const char* to, const char* up, const char* down) {
    return std::string("{\"from\": ") + from + ", \"to\": " + to +
           ", \"diameter_in\": 18, \"length_ft\": 300, \"up_invert_ft\": " + up +
           ", \"down_invert_ft\": " + down +
           ", \"roughness\": 0.013, \"area_acres\": 2, \"runoff_coef\": 0.5,"
           " \"overland_length_ft\": 300, \"overland_slope\": 0.02}";
  };
  const std::string json =
      "{\n"  // 1
      "  \"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10, \"c1\": 60,"
      " \"c2\": 0.2, \"c3\": 10},\n"        // 2
      "  \"subsystems\": [\n"               // 3
      "    {\"number\": 1, \"pipes\": [\n"  // 4
      "      " +
      pipe("1", "0", "105.5", "102.5") +
      "]},\n"                               // 5
      "    {\"number\": 2, \"pipes\": [\n"  // 6
      "      " +
      pipe("1", "0", "105.5", "102.5") +
      ",\n"  // 7
      "\n"   // 8
      "      " +
      pipe("2", "0", "101", "101") +
      ",\n"  // 9: flat
      "      " +
      pipe("1", "0", "104", "102") +
      "]}\n"  // 10: 1 again
      "  ]\n"
      "}\n";
  // Pretty-printed: each pipe's object over several lines, a step the
  // rows keep (rows 5, 9, 13) until a pipe of one line (17) breaks it.
  auto spread = [](std::string pipe, const char* indent) {
    for (std::size_t at = 0; (at = pipe.find(", \"up_invert_ft\"", at)) != std::string::npos;)
      pipe.replace(at, 2, std::string(",\n") + indent), at += 2;
    for (const char* key : {", \"roughness\"", ", \"overland_length_ft\""}) {
      const std::size_t at = pipe.find(key);
      pipe.replace(at, 2, std::string(",\n") + indent);
    }
    return pipe;
  };
  const std::string pretty =
      "{\n"  // 1
      "  \"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10, \"c1\": 60,"
      " \"c2\": 0.2, \"c3\": 10},\n"        // 2
      "  \"subsystems\": [\n"               // 3
      "    {\"number\": 1, \"pipes\": [\n"  // 4
      "      " +
      spread(pipe("1", "2", "105.5", "102.5"), "       ") + ",\n      " +  // 5-8
      spread(pipe("2", "3", "102", "102"), "       ") + ",\n      " +      // 9-12: flat
      spread(pipe("3", "4", "101.5", "101"), "       ") + ",\n      " +    // 13-16
      pipe("4", "0", "100.5", "100") + ",\n      " +                       // 17
      spread(pipe("5", "9", "103", "102.5"), "       ") +                  // 18-21: into 9
      "]}\n"
      "  ]\n"
      "}\n";
  const std::vector<Case> cases = {
      {"pretty json",
       "t.json",
       pretty,
       {},
       {{"t.json:9:up_invert_ft,down_invert_ft: ", "zero slope"}, {"t.json:18:to: ", "manhole 9"}}},
      {"csv",
       "t.csv",
       csv,
       kFormula,
       {{"t.csv:5:to: ", "manhole 9"},
        {"t.csv:6:up_invert_ft,down_invert_ft: ", "zero slope"},
        {"t.csv:8:", "(row 6)"}}},
      {"json",
       "t.json",
       json,
       {},
       {{"t.json:9:up_invert_ft,down_invert_ft: ", "zero slope"}, {"t.json:10:", "(row 7)"}}},
  };
  for (const Case& c : cases) {
    const BothWays b = write_both_ways(c.name, c.table, c.rain);
    EXPECT_EQ(b.file.t.status, 1) << c.what << "\n" << b.file.t.console.err;
    ASSERT_TRUE(b.file.t.fs.files.count("new.dat")) << c.what;
    const std::vector<std::string> found = findings_of(b.file);
    EXPECT_EQ(found, findings_of(b.out)) << c.what;
    // The faults; the review's warnings on the pipes besides name rows too.
    const auto faults = std::count_if(found.begin(), found.end(), [](const std::string& line) {
      return line.find(": warning: ") == std::string::npos;
    });
    EXPECT_EQ(static_cast<std::size_t>(faults), c.expected.size()) << c.what << "\n"
                                                                   << b.file.t.console.err;
    for (const auto& expected : c.expected) {
      // Plain references: clang before 16 cannot capture a structured binding.
      const std::string& start = expected.first;
      const std::string& part = expected.second;
      const bool seen = std::any_of(found.begin(), found.end(), [&](const std::string& line) {
        return line.starts_with(start) && line.find(part) != std::string::npos;
      });
      EXPECT_TRUE(seen) << c.what << ": no " << start << "..." << part << "\n"
                        << b.file.t.console.err;
    }
    for (const std::string& line : found) EXPECT_EQ(line.find("(line "), std::string::npos) << line;
  }
}

// "-" is standard output as the deck. Standard input, read a console line
// of at most 132 characters at a time, cannot be a table: the header row of
// every column is longer.
TEST(WriteDeck, StandardOutputAsTheDeckNeverStandardInputAsTheTable) {
  const std::string table = kHeaderRow + kGoodRow + kOutfallRow;
  DeckRun file =
      write_deck_run({{"t.csv", table}}, args_with({"--write-deck", "new.dat"}, kFormula, "t.csv"));
  ASSERT_EQ(file.t.status, 0);
  DeckRun piped =
      write_deck_run({{"t.csv", table}}, args_with({"--write-deck", "-"}, kFormula, "t.csv"));
  EXPECT_EQ(piped.t.status, 0) << piped.t.console.err;
  EXPECT_EQ(piped.t.console.out, file.t.file("new.dat"));
  EXPECT_EQ(
      piped.t.console.err,
      "t.csv:2:from: warning: pipe 1 (1 → 2, subsystem 1): time of concentration 2.84 min is "
      "below the least of 5 min\n"
      "t.csv:3:from: warning: pipe 2 (2 → outfall, subsystem 1): time of concentration 4.03 min is "
      "below the least of 5 min\n"
      "t.csv:3:up_invert_ft: warning: pipe 2 (2 → outfall, subsystem 1): its crown 104.40 ft (ELUP "
      "102.4 + 24 in) lies 0.40 ft above the crown 104.00 ft of pipe 1, 1 → 2 (row 2), which "
      "drains into it: the crowns are not matched\n"
      "nimbo-design: wrote the deck to standard output: 1 subsystem, 2 pipes; 0 faults, 3 "
      "warnings\n");
  EXPECT_EQ(piped.t.fs.files.size(), 1u);

  EXPECT_GT(lines_of(table)[0].size(), kKeyboardLine);
  for (const auto& args : {args_with({"--write-deck", "d.dat"}, kFormula, "-"),
                           args_with({"--write-deck", "d.dat"}, {"--rain", "curve:-"}, "t.csv")}) {
    DeckRun r = write_deck_run({{"t.csv", table}}, args);
    EXPECT_EQ(r.t.status, 2);
    EXPECT_TRUE(r.err.at(0).starts_with("nimbo-design: a table or curve cannot be standard input"))
        << r.err.at(0);
    EXPECT_EQ(r.t.fs.files.size(), 1u);
  }
}

TEST(WriteDeck, TheDeckIsPutInPlaceWholeOrNotAtAll) {
  const std::string table = kHeaderRow + kGoodRow + kOutfallRow;
  const std::vector<std::string> args =
      args_with({"--write-deck", "dir/new.dat"}, kFormula, "t.csv");
  {
    // A temporary file another run holds is that run's deck in the making:
    // the deck is in use, and both files are left alone.
    DeckRun r;
    r.t.fs.files = {{"t.csv", table}, {"dir/new.dat", "old"}, {"dir/.new.dat.part", "someone's"}};
    r.t.fs.locked_elsewhere = {"dir/.new.dat.part"};
    r.t.run(args);
    EXPECT_EQ(r.t.status, 2);
    EXPECT_EQ(r.t.console.err,
              "nimbo-design: dir/new.dat: In use by another run, which writes "
              "dir/.new.dat.part; nothing written\n");
    EXPECT_EQ(r.t.fs.files.at("dir/new.dat"), "old");
    EXPECT_EQ(r.t.fs.files.at("dir/.new.dat.part"), "someone's");
    EXPECT_EQ(r.t.fs.renames, 0);
  }
  {
    // One that no run holds is left by a run that was killed: removed, and
    // said so, with the next temporary name that was left too.
    DeckRun r = write_deck_run({{"t.csv", table},
                                {"dir/new.dat", "old"},
                                {"dir/.new.dat.part", "killed"},
                                {"dir/.new.dat.part1", "killed too"}},
                               args);
    EXPECT_EQ(r.t.status, 0) << r.t.console.err;
    EXPECT_EQ(r.t.fs.renames, 1);
    EXPECT_TRUE(r.t.fs.files.at("dir/new.dat").starts_with("    1   10   60  0.2   10\r\n"));
    EXPECT_EQ(r.t.fs.files.size(), 2u);
    EXPECT_EQ(r.err.at(0),
              "nimbo-design: removed dir/.new.dat.part, left by an earlier run that was cut short");
    EXPECT_EQ(r.err.at(1),
              "nimbo-design: removed dir/.new.dat.part1, left by an earlier run that was cut "
              "short");
    // The check's warnings on the table's pipes: two times of concentration
    // under 5 minutes, crowns not matched.
    EXPECT_EQ(r.err.back(),
              "nimbo-design: wrote dir/new.dat: 1 subsystem, 2 pipes; 0 faults, 3 warnings");
  }
  {
    // The deck replaced keeps its mode, and its bytes are synced before the
    // rename; a read-only one, or one another run writes, is not replaced.
    DeckRun r;
    r.t.fs.files = {{"t.csv", table}, {"dir/new.dat", "old"}};
    r.t.fs.modes["dir/new.dat"] = 0600;
    r.t.run(args);
    EXPECT_EQ(r.t.status, 0) << r.t.console.err;
    EXPECT_EQ(r.t.fs.modes.at("dir/new.dat"), 0600u);
    EXPECT_EQ(r.t.fs.synced, std::vector<std::string>{"dir/.new.dat.part"});
    struct Kept {
      unsigned mode;
      bool in_use;
      std::string err;
    };
    for (const Kept& k :
         {Kept{0444, false, "dir/new.dat: read-only, and a read-only deck is never replaced"},
          Kept{0644, true, "dir/new.dat: In use by another run"}}) {
      DeckRun q;
      q.t.fs.files = {{"t.csv", table}, {"dir/new.dat", "old"}};
      q.t.fs.modes["dir/new.dat"] = k.mode;
      if (k.in_use) q.t.fs.locked_elsewhere = {"dir/new.dat"};
      q.t.run(args);
      EXPECT_EQ(q.t.status, 2) << k.err;
      EXPECT_EQ(q.t.console.err, "nimbo-design: " + k.err + "; nothing written\n");
      EXPECT_EQ(q.t.fs.files.at("dir/new.dat"), "old");
      EXPECT_EQ(q.t.fs.files.size(), 2u) << k.err;
    }
  }
  {
    // A full disk: the old deck keeps its bytes and no temporary is left.
    DeckRun r;
    r.t.fs.files = {{"t.csv", table}, {"dir/new.dat", "old"}};
    r.t.fs.disk_space = 40;
    r.t.run(args);
    EXPECT_EQ(r.t.status, 2);
    EXPECT_EQ(lines_of(r.t.console.err).at(0),
              "nimbo-design: dir/new.dat: No space left on device; nothing written");
    EXPECT_EQ(r.t.fs.files.at("dir/new.dat"), "old");
    EXPECT_EQ(r.t.fs.files.size(), 2u);
    EXPECT_EQ(r.t.fs.renames, 0);
  }
  {
    // A folder, a pipe or a device under the deck's name is never replaced,
    // and is said to be what it is, before the table is read; a link is.
    const std::pair<NameKind, std::string> kinds[] = {{NameKind::Folder, "a folder"},
                                                      {NameKind::Pipe, "a pipe"},
                                                      {NameKind::Device, "a device"},
                                                      {NameKind::Other, "not a file"}};
    for (const auto& [kind, what] : kinds) {
      DeckRun r;
      r.t.fs.files = {{"t.csv", table}};
      r.t.fs.kinds["dir/new.dat"] = kind;
      r.t.run(args);
      EXPECT_EQ(r.t.status, 2) << what;
      EXPECT_EQ(r.t.console.err, "nimbo-design: --write-deck dir/new.dat: it is " + what +
                                     ", and a deck replaces only a file or a link; nothing "
                                     "written\n");
      EXPECT_EQ(r.t.fs.files.size(), 1u) << what;
      EXPECT_EQ(r.t.fs.renames, 0) << what;
    }
    // A link stays a link: the file it leads to is replaced. One that leads
    // to anything else is left alone.
    DeckRun r;
    r.t.fs.files = {{"t.csv", table}, {"elsewhere.dat", "old"}};
    r.t.fs.aliases["dir/new.dat"] = "elsewhere.dat";
    r.t.run(args);
    EXPECT_EQ(r.t.status, 0) << r.t.console.err;
    EXPECT_TRUE(r.t.fs.files.at("elsewhere.dat").starts_with("    1   10   60  0.2   10\r\n"));
    EXPECT_EQ(r.t.fs.aliases.at("dir/new.dat"), "elsewhere.dat");
    EXPECT_FALSE(r.t.fs.files.count("dir/new.dat"));
    for (const auto& [kind, what] : kinds) {
      DeckRun q;
      q.t.fs.files = {{"t.csv", table}};
      q.t.fs.aliases["dir/new.dat"] = "there";
      q.t.fs.kinds["there"] = kind;
      q.t.run(args);
      EXPECT_EQ(q.t.status, 2) << what;
      EXPECT_EQ(q.t.console.err, "nimbo-design: --write-deck dir/new.dat: it is a link to " + what +
                                     ", and a deck replaces only a file (- is standard output); "
                                     "nothing written\n");
      EXPECT_EQ(q.t.fs.aliases.at("dir/new.dat"), "there") << what;
      EXPECT_EQ(q.t.fs.renames, 0) << what;
    }
  }
  {
    // Another name of the table (a link) is the table: refused.
    DeckRun r;
    r.t.fs.files = {{"t.csv", table}};
    r.t.fs.aliases["link.dat"] = "t.csv";
    r.t.run(args_with({"--write-deck", "link.dat"}, kFormula, "t.csv"));
    EXPECT_EQ(r.t.status, 2);
    EXPECT_EQ(lines_of(r.t.console.err).at(0),
              "nimbo-design: --write-deck link.dat: it is the table t.csv; nothing written");
    EXPECT_EQ(r.t.fs.files.at("t.csv"), table);
    EXPECT_EQ(r.t.fs.files.size(), 1u);
  }
}

// The table is read twice (its index, then its cards, or the rows of
// interleaved subsystems to sort), so a table that is not the same at the
// later reading (a cell edited in place, a row added or gone) would give a
// deck of two tables: nothing is written, and a deck already there keeps
// its bytes.
TEST(WriteDeck, ATableThatChangesBetweenItsReadingsWritesNothing) {
  const std::string csv = kHeaderRow + kGoodRow + kOutfallRow;
  const std::string a1 = "A,1,2,18,300,105.5,102.5,0.013,2,0.5,300,0.02\n";
  const std::string a2 = "A,2,0,24,250,102.4,100,0.013,1,0.6,250,0.015\n";
  const std::string b1 = "B,5,6,18,300,104.5,102.5,0.013,2,0.5,300,0.02\n";
  const std::string b2 = "B,6,0,24,250,102.4,100,0.013,1,0.6,250,0.015\n";
  const std::string interleaved = kHeaderRow + a1 + b1 + a2 + b2;
  const std::string json =
      "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10, \"c1\": 60,"
      " \"c2\": 0.2, \"c3\": 10},\n"
      " \"subsystems\": [{\"number\": 1, \"pipes\": [\n"
      "  {\"from\": 1, \"to\": 2, \"diameter_in\": 18, \"length_ft\": 300, \"up_invert_ft\": 105.5,"
      " \"down_invert_ft\": 102.5, \"roughness\": 0.013, \"area_acres\": 2, \"runoff_coef\": 0.5,"
      " \"overland_length_ft\": 300, \"overland_slope\": 0.02},\n"
      "  {\"from\": 2, \"to\": 0, \"diameter_in\": 24, \"length_ft\": 250, \"up_invert_ft\": 102.4,"
      " \"down_invert_ft\": 100, \"roughness\": 0.013, \"area_acres\": 1, \"runoff_coef\": 0.6,"
      " \"overland_length_ft\": 250, \"overland_slope\": 0.015}]}]}\n";
  auto edited = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.rfind(from);
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string name, table, changed;
    int opening;  // of the table, at which it is changed: 3 is the first for its cards
  };
  const std::vector<Case> cases = {
      {"a cell edited in place", "t.csv", csv, edited(csv, "250", "251"), 3},
      {"a row added", "t.csv", csv, csv + kOutfallRow, 3},
      // Read again for its last pipe, the first would come twice.
      {"a row gone", "t.csv", csv, kHeaderRow + kGoodRow, 3},
      // Interleaved rows, read again to be sorted.
      {"interleaved: a row of the subsystem written last", "t.csv", interleaved,
       edited(interleaved, "104.5", "104.6"), 3},
      {"interleaved: a row of the subsystem written first", "t.csv", interleaved,
       edited(interleaved, "105.5", "105.6"), 3},
      {"interleaved: a row gone", "t.csv", interleaved, kHeaderRow + a1 + b1 + a2, 3},
      {"a cell too long for a table at the later reading", "t.csv", csv,
       kHeaderRow + kGoodRow + std::string(70000, 'x') + "\n", 3},
      {"JSON: a value edited", "t.json", json, edited(json, "102.4", "102.6"), 3},
      {"JSON: a pipe gone", "t.json", json, json.substr(0, json.find("},\n  {") + 1) + "]}]}\n", 3},
  };
  for (const Case& c : cases) {
    DeckRun r;
    r.t.fs.files = {{c.name, c.table}, {"new.dat", "old"}};
    int openings = 0;
    r.t.fs.before_open = [&](const std::string& name) {
      if (name == c.name && ++openings == c.opening) r.t.fs.files[c.name] = c.changed;
    };
    r.t.run(args_with({"--write-deck", "new.dat"},
                      c.name == "t.csv" ? kFormula : std::vector<std::string>{}, c.name));
    EXPECT_GE(openings, c.opening) << c.what;
    EXPECT_EQ(r.t.status, 2) << c.what << "\n" << r.t.console.err;
    EXPECT_EQ(r.t.console.err, "nimbo-design: " + c.name +
                                   ": the table changed while it was read; nothing written\n")
        << c.what;
    EXPECT_EQ(r.t.fs.files.size(), 2u) << c.what;  // no temporary file
    EXPECT_EQ(r.t.fs.files.at("new.dat"), "old") << c.what;
    EXPECT_EQ(r.t.fs.renames, 0) << c.what;
  }
}

// SIGINT or SIGTERM, noted as the handler notes it, at any reading ends the
// run with 128 + the signal, the way every run of the program ends for one:
// in the table's first reading, in the reading for its cards, in the check
// of the deck written (no deck is put in place and its temporary file is
// gone), a table held for standard output (nothing reaches it), and --check.
TEST(WriteDeck, ASignalEndsTheRunWithNothingWritten) {
  struct ClearInterrupt {
    ClearInterrupt() { clear_interrupt(); }
    ~ClearInterrupt() { clear_interrupt(); }
  };
  const std::string table = kHeaderRow + kGoodRow + kOutfallRow;
  const std::vector<std::string> to_file =
      args_with({"--write-deck", "new.dat"}, kFormula, "t.csv");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string opened;  // the file at whose opening the signal comes
    int opening;
    bool one_thread = false;
  };
  const std::vector<Case> cases = {
      {"the table's first reading", to_file, "t.csv", 2},
      {"the reading for the cards", to_file, "t.csv", 3},
      // Read back once it is written: when it has no thread to spare.
      {"the check of the deck written", to_file, ".new.dat.part", 1, true},
      {"a table held for standard output", args_with({"--write-deck", "-"}, kFormula, "t.csv"),
       "t.csv", 1},
      {"--check", {"--check", "deck.dat"}, "deck.dat", 1},
  };
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const Case& c : cases) {
      const ClearInterrupt clear;
      ToolRun t;
      const std::map<std::string, std::string> files = {
          {"t.csv", table},
          {"new.dat", "old"},
          {"deck.dat", slurp(source("examples/example.dat"))}};
      t.fs.files = files;
      int openings = 0;
      t.fs.before_open = [&](const std::string& name) {
        if (name == c.opened && ++openings == c.opening) note_interrupt(signal);
      };
      int status = -1;
      try {
        if (c.one_thread) {
          WriteDeckRequest request;
          request.deck = "new.dat";
          request.table = "t.csv";
          request.rain = kFormula[1];
          request.return_period = kFormula[3];
          request.threads = 1;
          write_deck(request, t.console, t.fs);
        } else {
          t.run(c.args);
        }
      } catch (const RunEnd& end) {
        EXPECT_EQ(end.kind, RunEnd::Kind::Interrupted) << c.what;
        status = end.status;
      }
      EXPECT_EQ(openings, c.opening) << c.what;
      EXPECT_EQ(status, 128 + signal) << c.what << "\n" << t.console.err;
      EXPECT_EQ(t.fs.files, files) << c.what;
      EXPECT_EQ(t.fs.renames, 0) << c.what;
      EXPECT_EQ(t.console.out, "") << c.what;
      EXPECT_EQ(t.console.err, "") << c.what;
    }
  }
}

// ---- Round trips ---------------------------------------------------------------

// The deck's rainfall as --write-deck takes it, from the deck's --json;
// a curve goes to `curve.csv` in the run's files.
std::vector<std::string> rain_of(const Json& json, ToolRun& t) {
  const Json& r = json["rainfall"];
  std::vector<std::string> args;
  if (r.find("curve")) {
    std::string curve = "duration_min,intensity_in_per_h\r\n";
    for (const Json& p : r["curve"].items)
      curve += p["duration_min"].text + "," + p["intensity_in_per_h"].text + "\r\n";
    t.fs.files["curve.csv"] = curve;
    args = {"--rain", "curve:curve.csv"};
  } else {
    args = {"--rain", "formula:" + r["c1"].text + "," + r["c2"].text + "," + r["c3"].text};
  }
  args.push_back("--return-period");
  args.push_back(r["return_period_years"].text);
  return args;
}

struct RoundTrip {
  std::string name, path, generator;
};

// The decks whose run designs every pipe; the others stop before all of
// their pipes reach the CSV (a read, network, level, curve or slope stop),
// so a table of them is not the whole deck.
const std::vector<std::string> kWholeFixtures = {
    "examples/example.dat", "tests/decks/curve.dat", "tests/decks/beyond-standard-sizes.dat",
    "tests/decks/two-outfalls.dat", "tests/decks/levels-100.dat"};

TEST(RoundTrip, EveryFixtureLeftOutIsARunThatStops) {
  std::size_t whole = 0;
  for (const std::string& d : all_decks()) {
    ToolRun t = design_all(slurp(source(d)), false);
    const bool listed =
        std::find(kWholeFixtures.begin(), kWholeFixtures.end(), d) != kWholeFixtures.end();
    EXPECT_EQ(t.status == 0, listed) << d << " ends with status " << t.status;
    whole += listed;
  }
  EXPECT_EQ(whole, kWholeFixtures.size());
}

std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> list;
  for (const std::string& d : kWholeFixtures) list.push_back({test_name(d), d, ""});
  for (const Generated& g : kGenerated) list.push_back({g.name, "", g.options});
  const std::vector<Generated> more = {
      {"chain100", "--seed 3 --pipes 100 --shape chain"},
      {"curve_fan90", "--seed 4 --pipes 90 --shape fan --rain curve"},
      {"curve_tree_reverse", "--seed 9 --subsystems 4 --pipes 150 --order reverse --rain curve"},
      {"trees_shuffled", "--seed 13 --subsystems 5 --pipes 80 --order shuffled"},
  };
  for (const Generated& g : more) list.push_back({g.name, "", g.options});
  return list;
}

void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, TheDecksOwnCsvGivesADeckWithTheSameReport) {
  const RoundTrip& k = GetParam();
  const std::string deck = k.path.empty() ? generated_deck(k.generator) : slurp(source(k.path));
  ASSERT_FALSE(deck.empty());
  ToolRun t = design_all(deck, false);
  ASSERT_EQ(t.status, 0) << k.name;

  const Json json = parse_json(t.file("out.json"));
  std::vector<std::string> args = {"--write-deck", "new.dat"};
  for (const std::string& a : rain_of(json, t)) args.push_back(a);
  args.push_back("out.csv");
  t.console.err.clear();
  ASSERT_EQ(t.run(args), 0) << t.console.err;

  // From the JSON, with its own rainfall: the same cards.
  ASSERT_EQ(t.run({"--write-deck", "from-json.dat", "out.json"}), 0) << t.console.err;
  EXPECT_EQ(t.file("from-json.dat"), t.file("new.dat"));
  // And from the JSON in rows, compact or pretty, with the grade line's
  // columns among them or without.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{}, {"--json-pretty", "--grade-line"}}) {
    std::vector<std::string> rows = {"--report",  "rows.rpt",      "--json",
                                     "rows.json", "--json-layout", "rows"};
    rows.insert(rows.end(), more.begin(), more.end());
    rows.push_back("deck.dat");
    ASSERT_EQ(t.run(rows), 0) << t.console.err;
    ASSERT_NE(t.file("rows.json").find("\"pipe_rows\""), std::string::npos);
    ASSERT_EQ(t.run({"--write-deck", "from-rows.dat", "rows.json"}), 0) << t.console.err;
    EXPECT_EQ(t.file("from-rows.dat"), t.file("new.dat")) << k.name << " " << more.size();
  }

  ASSERT_EQ(t.run({"--report", "new.rpt", "--csv", "new.csv", "new.dat"}), 0);
  EXPECT_EQ(t.file("new.rpt"), t.file("out.rpt")) << k.name;
  // Every input of every pipe, and every value designed from them.
  EXPECT_EQ(t.file("new.csv"), t.file("out.csv")) << k.name;

  // The input listing echoes the same values.
  ASSERT_EQ(t.run({"--listing", "--report", "old-listing.rpt", "deck.dat"}), 0);
  ASSERT_EQ(t.run({"--listing", "--report", "new-listing.rpt", "new.dat"}), 0);
  EXPECT_EQ(t.file("new-listing.rpt"), t.file("old-listing.rpt")) << k.name;

  // And again: the written deck's table gives its cards back byte for byte.
  args.back() = "new.csv";
  args[1] = "again.dat";
  ASSERT_EQ(t.run(args), 0);
  EXPECT_EQ(t.file("again.dat"), t.file("new.dat"));
}

// A subsystem without pipes has no row in a CSV, so only the JSON keeps
// it; from the JSON the deck comes back whole.
TEST(RoundTrip, SubsystemsWithoutPipesComeBackFromTheJson) {
  std::string deck = "    3   10   60  0.2   10\r\n    0\r\n" + std::string("    2\r\n") +
                     "    1    2   18  300     105.5     102.5     0.013\r\n"
                     "         2       0.5       300      0.02\r\n"
                     "    2    0   24  250     102.4       100     0.013\r\n"
                     "         1       0.6       250     0.015\r\n"
                     "    0\r\n";
  ToolRun t = design_all(deck, false);
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.run({"--write-deck", "new.dat", "out.json"}), 0) << t.console.err;
  EXPECT_EQ(t.file("new.dat"), deck);
}

// A table of no pipes is the deck of a run card alone (a deck of its own,
// which designs nothing), and the writer says so: a CSV header, and the
// JSON of a deck of no subsystems or of a run that stopped before its
// first pipe.
TEST(WriteDeck, ATableOfNoPipesGivesTheRunCardAloneAndSaysSo) {
  const std::string run_card = "    0   10   60  0.2   10\r\n";
  ToolRun t = design_all(run_card, false);
  ASSERT_EQ(t.status, 0);
  const std::string stopped =
      "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10, \"c1\": 60,"
      " \"c2\": 0.2, \"c3\": 10},\n"
      " \"subsystems\": [{\"number\": 1, \"pipe_count\": 3, \"complete\": false,"
      " \"pipes\": []}],\n"
      " \"end\": {\"status\": 1, \"message\": \"ZERO SLOPE ON THIS PIPE\"}}\n";
  struct Case {
    std::string table, deck;
  };
  const Case cases[] = {{"header.csv", run_card},
                        {"out.json", run_card},
                        {"stopped.json", "    1   10   60  0.2   10\r\n    0\r\n"}};
  t.fs.files["header.csv"] = kHeaderRow;
  t.fs.files["stopped.json"] = stopped;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--write-deck", "new.dat"};
    if (c.table == "header.csv") args.insert(args.end(), kFormula.begin(), kFormula.end());
    args.push_back(c.table);
    EXPECT_EQ(t.run(args), 0) << c.table << "\n" << t.console.err;
    EXPECT_EQ(t.file("new.dat"), c.deck) << c.table;
    const std::vector<std::string> err = lines_of(t.console.err);
    ASSERT_GE(err.size(), 2u) << c.table;
    EXPECT_EQ(err[err.size() - 2], "nimbo-design: warning: " + c.table +
                                       " holds no pipes: the deck written designs nothing");
  }
}

// The JSON of a run that stopped holds only the pipes designed before the
// stop: the deck is written from them, and the end of the run is told at
// its line.
TEST(WriteDeck, TheJsonOfAStoppedRunIsWrittenAndItsStopTold) {
  const std::string first =
      "    1\r\n"
      "    1    0   18  300     105.5     102.5     0.013\r\n"
      "         2       0.5       300     0.002\r\n";
  // Subsystem 2's pipe drains into manhole 7, from which no pipe leaves.
  const std::string deck = "    2   10   60  0.2   10\r\n" + first + "    1\r\n" +
                           "    1    7   18  300     105.5     102.5     0.013\r\n"
                           "         2       0.5       300      0.02\r\n";
  // Compact and pretty: the same deck, the warning at the line of the status.
  for (const bool pretty : {false, true}) {
    ToolRun t;
    t.fs.files["deck.dat"] = deck;
    std::vector<std::string> args = {"--report", "out.rpt", "--json", "out.json", "deck.dat"};
    if (pretty) args.insert(args.begin(), "--json-pretty");
    ASSERT_EQ(t.run(args), 1);
    const std::string json = t.file("out.json");
    const std::size_t end = json.find(pretty ? "\"end\": {\"status\": 1" : "\"end\":{\"status\":1");
    ASSERT_NE(end, std::string::npos) << json;
    const long end_line = 1 + std::count(json.begin(), json.begin() + end, '\n');
    t.console.err.clear();  // the design run's own stop line
    ASSERT_EQ(t.run({"--write-deck", "new.dat", "out.json"}), 0) << t.console.err;
    EXPECT_EQ(t.file("new.dat"), "    1   10   60  0.2   10\r\n" + first) << pretty;
    const std::vector<std::string> err = lines_of(t.console.err);
    ASSERT_EQ(err.size(), 2u) << t.console.err;
    EXPECT_EQ(err[0], "out.json:" + std::to_string(end_line) +
                          ":end.status: warning: the run this table comes from stopped (status "
                          "1): the pipes after its stop are not in the table")
        << pretty;
  }
  // A run designed to the end is not told of.
  ToolRun whole = design_all("    1   10   60  0.2   10\r\n" + first, false);
  ASSERT_EQ(whole.status, 0);
  whole.console.err.clear();
  ASSERT_EQ(whole.run({"--write-deck", "new.dat", "out.json"}), 0);
  EXPECT_EQ(whole.console.err,
            "nimbo-design: wrote new.dat: 1 subsystem, 1 pipe; 0 faults, 0 warnings\n");
}

INSTANTIATE_TEST_SUITE_P(Decks, RoundTripTest, ::testing::ValuesIn(round_trips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                           return info.param.name;
                         });

// The example table (the example deck's network, as a spreadsheet keeps
// it) with the example curve designs as the example deck's node cards do
// under the curve deck's rainfall cards.
TEST(WriteDeck, TheExampleTableGivesTheExampleNetworksDesign) {
  ToolRun t;
  t.fs.files["pipes.csv"] = slurp(source("examples/pipes.csv"));
  t.fs.files["rain.csv"] = slurp(source("examples/rain.csv"));
  ASSERT_EQ(t.run({"--write-deck", "net.dat", "--rain", "curve:rain.csv", "pipes.csv"}), 0)
      << t.console.err;
  const std::vector<std::string> curve = lines_of(slurp(source("tests/decks/curve.dat")));
  const std::vector<std::string> example = lines_of(slurp(source("examples/example.dat")));
  std::string reference =
      "    2  10.   0.   0.   0.\r\n" + curve.at(1) + "\r\n" + curve.at(2) + "\r\n";
  for (std::size_t k = 1; k < example.size(); ++k) reference += example[k] + "\r\n";
  t.fs.files["reference.dat"] = reference;
  EXPECT_EQ(t.run({"--report", "net.rpt", "net.dat"}), 0);
  EXPECT_EQ(t.run({"--report", "reference.rpt", "reference.dat"}), 0);
  EXPECT_EQ(t.file("net.rpt"), t.file("reference.rpt"));
  EXPECT_GT(lines_of(t.file("net.rpt")).size(), 30u);
}

// As processes on real files: another spelling or a link of the table is
// refused, and a deck written leaves no temporary file beside it.
TEST(WriteDeck, AsAProcessOnRealFiles) {
  const fs::path dir = fresh_dir("write-deck");
  const std::string table = kHeaderRow + kGoodRow + kOutfallRow;
  std::ofstream(dir / "t.csv", std::ios::binary) << table;
  fs::create_symlink("t.csv", dir / "link.dat");
  const std::string tool = quoted(NIMBO_DESIGN_BINARY);
  const std::string rain = " --rain formula:60,0.2,10 --return-period 10 ";
  for (const std::string name : {"./t.csv", "link.dat"}) {
    const Process p = run_process(dir, tool + " --write-deck " + name + rain + "t.csv");
    EXPECT_EQ(p.status, 2) << name;
    EXPECT_NE(p.err.find("it is the table"), std::string::npos) << p.err;
    EXPECT_EQ(slurp(dir / "t.csv"), table);
  }
  const Process p = run_process(dir, tool + " --write-deck new.dat" + rain + "t.csv");
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.dat", "new.dat", "t.csv"}));
  const Process designed = run_process(dir, tool + " new.dat");
  EXPECT_EQ(designed.status, 0);
  // A pipe or a folder under the deck's name is never replaced (nor a
  // device: a pipe stands for it here, as no test may touch a real one).
  fs::create_directories(dir / "sub");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const auto& [name, what] : {std::pair{"fifo", "a pipe"}, std::pair{"sub", "a folder"}}) {
    const Process q = run_process(dir, tool + " --write-deck " + name + rain + "t.csv");
    EXPECT_EQ(q.status, 2) << name;
    EXPECT_EQ(q.err, std::string("nimbo-design: --write-deck ") + name + ": it is " + what +
                         ", and a deck replaces only a file or a link; nothing written\n");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_FALSE(fs::exists(dir / ".fifo.part"));
  // A table that cannot be read twice (a pipe) is held instead, and gives
  // the deck its file gives.
  ASSERT_EQ(::mkfifo((dir / "table.fifo").c_str(), 0600), 0);
  const Process piped = run_process(dir, "{ cat t.csv > table.fifo & } && " + tool +
                                             " --write-deck piped.dat" + rain + "table.fifo");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(slurp(dir / "piped.dat"), slurp(dir / "new.dat"));
  // So does a JSON table whose first and last subsystems have no pipes,
  // each of them one card 3.
  std::ofstream(dir / "t.json", std::ios::binary)
      << "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10, \"c1\": 60,"
         " \"c2\": 0.2, \"c3\": 10},\n"
         " \"subsystems\": [{\"number\": 1, \"pipes\": []},\n"
         "  {\"number\": 2, \"pipes\": [{\"from\": 1, \"to\": 0, \"diameter_in\": 18,"
         " \"length_ft\": 300, \"up_invert_ft\": 105.5, \"down_invert_ft\": 102.5,"
         " \"roughness\": 0.013, \"area_acres\": 2, \"runoff_coef\": 0.5,"
         " \"overland_length_ft\": 300, \"overland_slope\": 0.002}]},\n"
         "  {\"number\": 3, \"pipes\": []}]}\n";
  const Process json_file = run_process(dir, tool + " --write-deck json.dat t.json");
  ASSERT_EQ(json_file.status, 0) << json_file.err;
  const std::vector<std::string> cards = lines_of(slurp(dir / "json.dat"));
  ASSERT_EQ(cards.size(), 1u + 3u + 2u);
  EXPECT_EQ(cards[1], "    0");
  EXPECT_EQ(cards[2], "    1");
  EXPECT_EQ(cards[5], "    0");
  const Process json_piped = run_process(
      dir, "{ cat t.json > table.fifo & } && " + tool + " --write-deck json-piped.dat table.fifo");
  EXPECT_EQ(json_piped.status, 0) << json_piped.err;
  EXPECT_EQ(json_piped.err,
            "nimbo-design: wrote json-piped.dat: 3 subsystems, 1 pipe; 0 faults, 0 warnings\n");
  EXPECT_EQ(slurp(dir / "json-piped.dat"), slurp(dir / "json.dat"));
  fs::remove_all(dir);
}

// What a deck replaces and what it leaves alone, with other runs about.
TEST(WriteDeck, AsAProcessTheDecksPlaceIsKept) {
  const std::string rain = " --rain formula:60,0.2,10 --return-period 10 ";
  const std::string write = "\"$T\" --write-deck ";
  // A chain of 40 pipes, whose deck is some 5,000 bytes.
  const std::string big =
      "awk 'BEGIN { print \"from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,"
      "roughness,area_acres,runoff_coef,overland_length_ft,overland_slope\";"
      " for (i = 1; i <= 40; i++) printf \"%d,%d,18,300,%.1f,%.1f,0.013,2,0.5,300,0.02\\n\","
      " i, (i < 40 ? i + 1 : 0), 200 - 2 * i, 198.5 - 2 * i }' > big.csv && " +
      write + "full.dat" + rain + "big.csv 2>/dev/null";
  // nimbo's answers: the listing, the deck, no listing, the report.
  const std::string nimbo_answers = "printf 'Y\\ndeck.dat\\nN\\nlk.rpt\\n' > ans && ";
  const std::vector<ProcessCase> cases = {
      {"a link to a file stays a link", "printf old > real.dat && ln -s real.dat ld",
       write + "ld" + rain + "t.csv", 0, "wrote ld:",
       "[ -L ld ] && [ \"$(readlink ld)\" = real.dat ] && head -c 5 real.dat | grep -q '    1'"},
      {"a link to a pipe is left alone", "mkfifo fifo && ln -s fifo lf",
       write + "lf" + rain + "t.csv", 2,
       "--write-deck lf: it is a link to a pipe, and a deck replaces only a file",
       "[ -L lf ] && [ -p fifo ] && ! ls -a | grep -q part"},
      {"a link to nothing is left alone", "ln -s nowhere ln", write + "ln" + rain + "t.csv", 2,
       "it is a link to nothing", "[ -L ln ] && [ ! -e nowhere ]"},
      {"the mode is kept", write + "d.dat" + rain + "t.csv 2>/dev/null && chmod 600 d.dat",
       write + "d.dat" + rain + "t.csv", 0, "wrote d.dat",
       "[ \"$(stat -c %a d.dat)\" = 600 ] && ! ls -a | grep -q part"},
      {"a read-only deck is not replaced", "printf old > d.dat && chmod 444 d.dat",
       write + "d.dat" + rain + "t.csv", 2,
       "nimbo-design: d.dat: read-only, and a read-only deck is never replaced; nothing written",
       "[ \"$(cat d.dat)\" = old ] && ! ls -a | grep -q part"},
      {"a killed run's temporary file is removed", "printf killed > .d.dat.part",
       write + "d.dat" + rain + "t.csv", 0,
       "nimbo-design: removed .d.dat.part, left by an earlier run that was cut short",
       "[ ! -e .d.dat.part ] && head -c 5 d.dat | grep -q '    1'"},
      {"a running run's temporary file is in use", "printf running > .d.dat.part",
       "flock .d.dat.part " + write + "d.dat" + rain + "t.csv", 2,
       "nimbo-design: d.dat: In use by another run, which writes .d.dat.part",
       "[ ! -e d.dat ] && [ \"$(cat .d.dat.part)\" = running ]"},
      {"a deck another run holds is in use", "printf report > lk.rpt",
       "flock lk.rpt " + write + "lk.rpt" + rain + "t.csv", 2,
       "nimbo-design: lk.rpt: In use by another run; nothing written",
       "[ \"$(cat lk.rpt)\" = report ] && ! ls -a | grep -q part"},
      // The deck's writer waits for its table from a pipe, holding the deck
      // it replaces; a report run meanwhile finds that name in use (1062),
      // and the deck is then put in place whole.
      {"a report run never writes into a deck being replaced",
       nimbo_answers + "printf old > lk.rpt && cp example.dat deck.dat && mkfifo tf",
       write + "lk.rpt" + rain +
           "tf & w=$!; "
           "until [ \"$(awk '{print $1}' /proc/$w/syscall 2>/dev/null)\" = 257 ] || ! kill -0 $w; "
           "do sleep 0.01; "
           "done; \"$N\" < ans > screen; n=$?; cat t.csv > tf; wait $w; exit $((n * 10 + $?))",
       20,
       "wrote lk.rpt:", "grep -q 'Error Code 1062' screen && head -c 5 lk.rpt | grep -q '    1'"},
      {"a partial deck on standard output says how much", big,
       "ulimit -f 2; " + write + "-" + rain + "big.csv > out 2> e; s=$?; cat e >&2; exit $s", 2,
       "standard output: File too large; the deck cut short there after ",
       "[ -s out ] && grep -q \"after $(stat -c %s out) of its $(stat -c %s full.dat) bytes\" e"},
  };
  run_cases("deck-place",
            {{"t.csv", kHeaderRow + kGoodRow + kOutfallRow},
             {"example.dat", slurp(source("examples/example.dat"))}},
            cases);
}

// As root, in a mount namespace of its own with a folder of its own on
// /dev: a device's name and the links to standard output and error are
// never replaced by a deck, whatever they lead to.
TEST(WriteDeck, AsAProcessDeviceNamesAreNeverReplaced) {
  if (std::system("unshare -m --propagation private true > /dev/null 2>&1") != 0) {
    std::printf(
        "skipped: unshare -m is not permitted here (a private mount namespace needs root)\n");
    GTEST_SKIP() << "unshare -m is not permitted here";
  }
  const fs::path dir = fresh_dir("devices");
  std::ofstream(dir / "t.csv", std::ios::binary) << kHeaderRow + kGoodRow + kOutfallRow;
  // (In double quotes: the script is itself in single quotes.)
  const std::string write = std::string("\"") + NIMBO_DESIGN_BINARY +
                            "\" --rain formula:60,0.2,10 --return-period 10 t.csv --write-deck ";
  // Each run's status on standard output, then what /dev still holds.
  const std::string script =
      "mount -t tmpfs none /dev && ln -s /proc/self/fd/1 /dev/stdout && "
      "ln -s /proc/self/fd/2 /dev/stderr && mknod /dev/null c 1 3 && ln -s null /dev/nul && "
      "{ " +
      write + "/dev/stdout 2> a.err; echo \"pipe $?\" > a.st; } | cat > a.out; cat a.st; " + write +
      "/dev/stdout > b.out 2> b.err; echo \"file $?\"; " + write +
      "/dev/null 2> c.err; echo \"device $?\"; " + write +
      "/dev/nul 2> d.err; echo \"link to a device $?\"; " +
      "ls -a /dev | grep part; "
      "[ -L /dev/stdout ] && [ -L /dev/stderr ] && [ -c /dev/null ] && [ -L /dev/nul ] && echo "
      "kept";
  const Process p = run_process(dir, "unshare -m --propagation private sh -c " + quoted(script));
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "pipe 2\nfile 0\ndevice 2\nlink to a device 2\nkept\n") << p.err;
  EXPECT_EQ(slurp(dir / "a.out"), "");
  EXPECT_NE(slurp(dir / "a.err").find("--write-deck /dev/stdout: it is a link to a pipe"),
            std::string::npos)
      << slurp(dir / "a.err");
  // A standard output that is a file is the file the deck replaces.
  EXPECT_TRUE(slurp(dir / "b.out").starts_with("    1   10   60  0.2   10\r\n"));
  EXPECT_NE(slurp(dir / "c.err").find("--write-deck /dev/null: it is a device"), std::string::npos)
      << slurp(dir / "c.err");
  EXPECT_NE(slurp(dir / "d.err").find("--write-deck /dev/nul: it is a link to a device"),
            std::string::npos)
      << slurp(dir / "d.err");
  fs::remove_all(dir);
}

// With a thread to spare the deck is checked as it is written: the deck,
// the messages and the status must be those of the check made after it,
// for a deck without findings, with faults (a run that stops), with
// warnings past the listing's limit, of many subsystems (its bytes many
// times what the check is handed at once), from a JSON table, and refused.
TEST(WriteDeck, TheSameDeckAndMessagesWithOneThreadOrSeveral) {
  std::string faults = kHeaderRow + kGoodRow + kOutfallRow;
  faults +=
      "2,5,6,18,300,105.5,102.5,0.013,2,0.5,300,0.02\r\n"
      "2,6,5,18,300,102.5,101,0.013,2,0.5,300,0.02\r\n";
  std::string warned = kHeaderRow;
  for (int k = 0; k < 10001; ++k)
    warned += std::to_string(k / 100 + 1) + "," + std::to_string(k % 100 + 1) +
              ",0,18,300,105.5,102.5,0.013,2,0.5,300,2\n";
  std::string many = kHeaderRow;
  for (int s = 1; s <= 40; ++s) {
    for (int k = 1; k <= 500; ++k)
      many += std::to_string(s) + "," + std::to_string(k) + "," + std::to_string(k - 1) +
              ",18,300," + std::to_string(200 - k * 0.25) + "," +
              std::to_string(200 - k * 0.25 - 0.2) + ",0.013,0.5,0.5,300,0.02\n";
  }
  const std::string json =
      "{\"rainfall\":{\"method\":\"formula\",\"return_period_years\":10,\"c1\":60,\"c2\":0.2,"
      "\"c3\":10},\n\"subsystems\":[{\"number\":1,\"pipes\":[\n"
      "{\"from\":1,\"to\":2,\"diameter_in\":18,\"length_ft\":300,\"up_invert_ft\":105.5,"
      "\"down_invert_ft\":102.5,\"roughness\":0.013,\"area_acres\":2,\"runoff_coef\":0.5,"
      "\"overland_length_ft\":300,\"overland_slope\":0.02},\n"
      "{\"from\":2,\"to\":0,\"diameter_in\":24,\"length_ft\":250,\"up_invert_ft\":102.4,"
      "\"down_invert_ft\":102.4,\"roughness\":0.013,\"area_acres\":1,\"runoff_coef\":0.6,"
      "\"overland_length_ft\":250,\"overland_slope\":0.015}]}]}\n";
  struct Case {
    const char* what;
    std::string name, table;
    bool rain;
    int status;
  };
  const std::vector<Case> cases = {
      {"the example", "pipes.csv", slurp(source("examples/pipes.csv")), false, 0},
      {"faults", "t.csv", faults, true, 1},
      {"warnings past the limit", "t.csv", warned, true, 0},
      {"many subsystems, each a route too long", "t.csv", many, true, 1},
      {"a JSON table", "t.json", json, false, 1},
      {"a refused cell", "t.csv", kHeaderRow + "1,1,0,12.5,300,1,0,0.013,1,1,1,1\n", true, 2},
  };
  for (const Case& c : cases) {
    struct Ran {
      int status;
      std::string err, deck;
      bool written;
    };
    std::vector<Ran> ran;
    for (const unsigned threads : {1u, 2u, 4u}) {
      nimbo::testing::ScriptedConsole console;
      nimbo::testing::MemoryFileSystem fs;
      fs.files[c.name] = c.table;
      fs.files["rain.csv"] = slurp(source("examples/rain.csv"));
      WriteDeckRequest request;
      request.deck = "new.dat";
      request.table = c.name;
      request.rain = c.rain ? "formula:60,0.2,10" : "curve:rain.csv";
      if (c.rain) request.return_period = "10";
      if (c.name == "t.json") request.rain.reset();
      request.threads = threads;
      const int status = write_deck(request, console, fs);
      const bool written = fs.files.count("new.dat") > 0;
      ran.push_back({status, console.err, written ? fs.files["new.dat"] : "", written});
    }
    EXPECT_EQ(ran[0].status, c.status) << c.what << ": " << ran[0].err;
    EXPECT_EQ(ran[0].written, c.status != 2) << c.what;
    for (std::size_t k = 1; k < ran.size(); ++k) {
      EXPECT_EQ(ran[k].status, ran[0].status) << c.what;
      EXPECT_EQ(ran[k].err, ran[0].err) << c.what;
      EXPECT_EQ(ran[k].written, ran[0].written) << c.what;
      EXPECT_TRUE(ran[k].deck == ran[0].deck) << c.what;
    }
  }
}

}  // namespace
}  // namespace nimbo::design::testing
