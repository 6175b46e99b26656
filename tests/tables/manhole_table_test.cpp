// The manholes table: every cell refused is named by its row and column
// with a message quoting it, CSV and the JSON shapes give the same rows,
// a manhole given twice is caught at its second row, and a --json's pipes
// stream by without being held.
#include "tables/manhole_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nimbo::design {
namespace {

std::string problems_of(const ManholeTable& t) {
  std::string out;
  for (const TableProblem& p : t.problems)
    out += std::to_string(p.row) + ":" + p.column + ": " + p.message + "\n";
  return out;
}

// A record's values as one line, "-" for an empty cell.
std::string values_of(const ManholeRecord& r) {
  auto v = [](const std::optional<double>& d) { return d ? std::to_string(*d) : "-"; };
  return std::to_string(r.subsystem) + "/" + std::to_string(r.manhole) + " rim " + v(r.rim_ft) +
         " k " + v(r.loss_k) + " tw " + v(r.tailwater_ft);
}

const std::string kHeader = "subsystem,manhole,rim_ft,loss_k,tailwater_ft\n";

TEST(ManholeTable, EachRefusedCellIsNamedByRowAndColumn) {
  struct Case {
    std::string table;
    int row;
    std::string column, message;
  };
  const Case cases[] = {
      // Cells.
      {kHeader + "1,12,100\n1,13,abc\n", 3, "rim_ft", "\"abc\" is not a number"},
      {kHeader + "1,12,100,0.5x\n", 2, "loss_k", "\"0.5x\" is not a number"},
      {kHeader + "1.5,12,100\n", 2, "subsystem", "1.5 is not a whole number"},
      {kHeader + "0,12,100\n", 2, "subsystem",
       "0 is outside 1..32767, the subsystems a deck may hold"},
      {kHeader + "32768,12,100\n", 2, "subsystem",
       "32768 is outside 1..32767, the subsystems a deck may hold"},
      {kHeader + "1,0,100\n", 2, "manhole",
       "0 is not a manhole number (manholes are numbered other than 0)"},
      {kHeader + "1,-0.0,100\n", 2, "manhole",
       "-0.0 is not a manhole number (manholes are numbered other than 0)"},
      {kHeader + "1,100000,100\n", 2, "manhole",
       "100000 is outside -9999..99999, what the cards' I5 field holds"},
      {kHeader + "1,-10000,100\n", 2, "manhole",
       "-10000 is outside -9999..99999, what the cards' I5 field holds"},
      {kHeader + "1,1e30,100\n", 2, "manhole",
       "1e30 is outside -9999..99999, what the cards' I5 field holds"},
      {kHeader + "1,12,1e999\n", 2, "rim_ft", "1e999 is too large to be a finite number"},
      {kHeader + "1,12,100,,-1E400\n", 2, "tailwater_ft",
       "-1E400 is too large to be a finite number"},
      {kHeader + "1,12,100,-0.25\n", 2, "loss_k",
       "-0.25 is negative: a loss coefficient is 0 or more"},
      {kHeader + " ,12,100\n", 2, "subsystem", "empty cell (a number belongs here)"},
      {kHeader + "1,,100\n", 2, "manhole", "empty cell (a number belongs here)"},
      {kHeader + "1\n", 2, "manhole", "no value (a number belongs here)"},
      {"[{\"subsystem\": 1, \"manhole\": null, \"rim_ft\": 1}]", 1, "manhole",
       "null where a number belongs"},
      {"[{\"subsystem\": 1,\n  \"manhole\": 12, \"rim_ft\": true}]", 2, "rim_ft",
       "\"true\" is not a number"},
      {"[\n{\"subsystem\": 1,\n  \"manhole\": 12}]", 2, "rim_ft", "the row has no such key"},
      {"{\"manholes\": [{\"subsystem\": 1, \"manhole\": \"12a\", \"rim_ft\": 1}]}", 1, "manhole",
       "\"12a\" is not a number"},
      // The columns and the JSON shapes.
      {"manhole,rim_ft\n12,100\n", 1, "subsystem", "the header has no such column"},
      {"subsystem,manhole,rim_ft,manhole\n", 1, "manhole", "column given twice"},
      {"", 0, "", "the table is empty"},
      {"[1]", 1, "manholes", "a manhole must be an object"},
      {"{\"pipes\": []}", 1, "manholes", "the table needs an array \"manholes\" or \"subsystems\""},
      {"{\n\"manholes\": {}}", 2, "manholes", "\"manholes\" must be an array of manholes"},
      {"{\"subsystems\": [3]}", 1, "subsystems", "a subsystem must be an object"},
      {"{\"subsystems\":\n null}", 2, "subsystems",
       "\"subsystems\" must be an array of subsystems"},
      {"{\"subsystems\": [{\"number\": 2, \"manholes\": [\n"
       " {\"subsystem\": 1, \"manhole\": 12, \"rim_ft\": 1}]}]}",
       2, "subsystem", "subsystem 1 in the subsystem numbered 2"},
      {"{\"subsystems\": [\n{\"manholes\": [{\"manhole\": 12, \"rim_ft\": 1}]}]}", 2, "number",
       "a subsystem needs a \"number\""},
      {"{\"subsystems\": [{\"number\": \"one\",\n \"manholes\": [{\"manhole\": 12, \"rim_ft\": "
       "1}]}]}",
       1, "number", "\"one\" is not a number"},
      {"[{\"subsystem\": 1, \"manhole\": 12,\n \"rim_ft\": 1, \"rim_ft\": 2}]", 2, "rim_ft",
       "key given twice"},
      // The rows layout of --json.
      {"{\"subsystems\": [{\"number\": 1, \"manhole_columns\": [\"manhole\", \"rim_ft\"],\n"
       " \"manhole_rows\": [[12, 1],\n [12]]}]}",
       3, "manhole_rows", "a row of 1 values, for 2 columns"},
      {"{\"subsystems\": [{\"number\": 1,\n \"manhole_rows\": [[12, 1]]}]}", 2, "manhole_rows",
       "\"manhole_rows\" needs \"manhole_columns\" before it"},
      {"{\"subsystems\": [{\"number\": 1, \"manhole_columns\": [\"manhole\", \"rim_ft\",\n"
       " \"manhole\"], \"manhole_rows\": []}]}",
       1, "manhole", "key given twice"},
      {"{\"subsystems\": [{\"number\": 1, \"manhole_columns\": [\"manhole\"],\n"
       " \"manhole_rows\": [[12]]}]}",
       2, "rim_ft", "the row has no such key"},
      // The reading's own faults and bounds.
      {kHeader + "1,12,\"100\n", 2, "", "a quoted cell is not closed before the end of the table"},
      {"[{\"subsystem\": 1,\n \"manhole\": 12 \"rim_ft\": 1}]", 2, "",
       "an object needs ',' or '}' here"},
      {"{\"subsystems\": [{\"pipes\": [{\"from\": 1,]}]}", 1, "", "an object needs a key here"},
      {"[]\n x", 2, "", "text after the end of the JSON value"},
      {kHeader + "1,12,\"" + std::string(kCellBytes + 1, '1') + "\"\n", 2, "",
       "a cell longer than 4096 bytes; the reading stops here"},
      {"[{\"note\": [" + std::string(kRecordBytes, ' ') + "]}]", 1, "",
       "a value read whole longer than 65536 bytes; the reading stops here"},
  };
  for (const Case& c : cases) {
    const ManholeTable t = read_manhole_table(c.table);
    ASSERT_EQ(t.problems.size(), 1u) << c.table.substr(0, 200) << "\n" << problems_of(t);
    EXPECT_EQ(t.problems[0].row, c.row) << c.table.substr(0, 200);
    EXPECT_EQ(t.problems[0].column, c.column) << c.table.substr(0, 200);
    EXPECT_EQ(t.problems[0].message, c.message) << c.table.substr(0, 200);
  }
}

TEST(ManholeTable, CsvColumnsInAnyOrderWithOthersBetween) {
  // A BOM, CR LF and LF line ends, a quoted line break in a column not
  // read, a blank line, numbers as a spreadsheet writes them, empty cells,
  // and a short row, whose last cells are empty.
  const std::string csv =
      "\xEF\xBB\xBFnote,subsystem,tailwater_ft, rim_ft ,manhole,loss_k,water_surface_ft\r\n"
      "\"inlet,\nnorth\",1,,105.50,12,0.5,104\r\n"
      "\r\n"
      "outfall,1,98.25,100,-3,,99\n"
      "x, 2 ,,,1.2e1,0\n"
      "y,2,,+1E2,99999\n";
  const ManholeTable t = read_manhole_table(csv);
  ASSERT_EQ(problems_of(t), "");
  std::vector<std::string> got;
  for (const ManholeRecord& r : t.rows) got.push_back(std::to_string(r.row) + " " + values_of(r));
  const std::vector<std::string> want = {
      "2 1/12 rim 105.500000 k 0.500000 tw -",   // the quoted break does not start a row
      "4 1/-3 rim 100.000000 k - tw 98.250000",  // the blank line is row 3
      "5 2/12 rim - k 0.000000 tw -",
      "6 2/99999 rim 100.000000 k - tw -",
  };
  EXPECT_EQ(got, want);
}

// The same three manholes in each shape JSON may take: rows by the lines
// of their objects, numbers or numeric strings alike, null as empty, keys
// that are no column passed over.
TEST(ManholeTable, JsonShapesGiveTheSameRows) {
  const std::string rows =
      " {\"subsystem\": 1, \"manhole\": 12, \"rim_ft\": 105.5, \"loss_k\": \"0.5\", \"x\": {}},\n"
      " {\"subsystem\": 1, \"manhole\": -3, \"rim_ft\": null, \"tailwater_ft\": 98.25},\n"
      " {\"subsystem\": 2, \"manhole\": 12, \"rim_ft\": \" 1e2 \", \"loss_k\": 0}";
  // The shape of --json: a subsystem's number may follow its manholes,
  // whose rows may leave the subsystem out.
  const std::string run =
      "{\"rainfall\": {\"method\": \"formula\", \"c1\": 60},\n"
      " \"subsystems\": [\n"
      "  {\"pipes\": [{\"from\": 1, \"to\": 0}, {\"from\": 2, \"to\": 1}],\n"
      "   \"manholes\": [\n"
      "    {\"manhole\": 12, \"rim_ft\": 105.5, \"loss_k\": 0.5, \"water_surface_ft\": 104},\n"
      "    {\"subsystem\": 1, \"manhole\": -3, \"rim_ft\": null, \"tailwater_ft\": 98.25}],\n"
      "   \"number\": 1},\n"
      "  {\"number\": 2, \"water_surface_ft\": [1, 2],\n"
      "   \"manholes\": [\n"
      "    {\"manhole\": 12, \"rim_ft\": 1e2, \"loss_k\": 0}]}],\n"
      " \"end\": {\"status\": 0}}";
  struct Case {
    std::string table;
    std::vector<int> rows;
  };
  // The same run as --json-layout rows writes it: the names once, each
  // row an array of values.
  const std::string in_rows =
      "{\"subsystems\": [\n"
      "  {\"number\": 1, \"manhole_columns\": [\"manhole\", \"rim_ft\", \"loss_k\", "
      "\"tailwater_ft\"],\n"
      "   \"manhole_rows\": [\n"
      "    [12, 105.5, 0.5, null],\n"
      "    [-3, null, null, 98.25]]},\n"
      "  {\"manhole_columns\": [\"manhole\", \"rim_ft\", \"loss_k\", \"tailwater_ft\"], "
      "\"manhole_rows\": [\n"
      "    [12, 1e2, 0, null]], \"number\": 2}]}";
  const Case cases[] = {
      {"[\n" + rows + "]", {2, 3, 4}},
      {in_rows, {4, 5, 7}},
      {"\xEF\xBB\xBF\r\n{\"note\": [1], \"manholes\": [\r\n" + rows + "\r\n]}", {3, 4, 5}},
      {run, {5, 6, 10}},
  };
  const std::vector<std::string> want = {
      "1/12 rim 105.500000 k 0.500000 tw -",
      "1/-3 rim - k - tw 98.250000",
      "2/12 rim 100.000000 k 0.000000 tw -",
  };
  for (const Case& c : cases) {
    const ManholeTable t = read_manhole_table(c.table);
    ASSERT_EQ(problems_of(t), "") << c.table;
    std::vector<std::string> got;
    std::vector<int> at;
    for (const ManholeRecord& r : t.rows) got.push_back(values_of(r)), at.push_back(r.row);
    EXPECT_EQ(got, want) << c.table;
    EXPECT_EQ(at, c.rows) << c.table;
  }
}

// A manhole given twice is named at its second row, with its first; the
// same number in another subsystem is another manhole. A subsystem's own
// number and a row's "subsystem" meet as one.
TEST(ManholeTable, AManholeGivenTwiceIsNamedAtItsSecondRow) {
  const ManholeTable csv = read_manhole_table(kHeader +
                                              "1,12,100\n"
                                              "2,12,101\n"
                                              "1,13,102\n"
                                              "1,1.2E1,103\n"
                                              "1,12,104\n");
  ASSERT_EQ(problems_of(csv),
            "5:manhole: manhole 12 of subsystem 1 given twice (first at row 2)\n"
            "6:manhole: manhole 12 of subsystem 1 given twice (first at row 2)\n");
  ASSERT_EQ(csv.rows.size(), 3u);
  EXPECT_EQ(csv.rows[2].row, 4);

  const ManholeTable json = read_manhole_table(
      "{\"subsystems\": [{\"number\": 1, \"manholes\": [\n"
      "  {\"manhole\": 7, \"rim_ft\": 1},\n"
      "  {\"subsystem\": 1,\n"
      "   \"manhole\": 7, \"rim_ft\": 2}]}]}");
  EXPECT_EQ(problems_of(json),
            "4:manhole: manhole 7 of subsystem 1 given twice (first at row 2)\n");
}

// A --json's pipes, however many, stream by a pipe at a time: none is
// held with the rest (they would pass the bound of a value held whole).
TEST(ManholeTable, PipesOfARunAreNotHeld) {
  std::string pipes;
  for (int k = 1; k <= 5000; ++k)
    pipes += std::string(k > 1 ? ",\n" : "") + "{\"from\": " + std::to_string(k) +
             ", \"to\": 0, \"diameter_in\": 18, \"water_surface_ft\": [100.5, 101.25]}";
  ASSERT_GT(pipes.size(), 4 * kRecordBytes);
  const std::string run = "{\"subsystems\": [{\"number\": 3, \"pipes\": [" + pipes +
                          "],\n \"manholes\": [{\"manhole\": 5000, \"rim_ft\": 110}]}]}";
  const ManholeTable t = read_manhole_table(run);
  ASSERT_EQ(problems_of(t), "");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(values_of(t.rows[0]), "3/5000 rim 110.000000 k - tw -");
  EXPECT_EQ(t.rows[0].row, 5001);
}

// The user's guide's example table reads as it says: three manholes.
TEST(ManholeTable, TheGuidesExampleReads) {
  std::ifstream guide(NIMBO_SOURCE_DIR "/docs/user-guide.md");
  ASSERT_TRUE(guide) << "docs/user-guide.md";
  std::string line, csv;
  bool section = false, block = false;
  while (std::getline(guide, line)) {
    if (line.rfind("#", 0) == 0) section = line == "### The manholes table";
    if (block && line == "```") break;
    if (block) csv += line + "\n";
    block = block || (section && line == "```csv");
  }
  const ManholeTable t = read_manhole_table(csv);
  EXPECT_EQ(problems_of(t), "");
  ASSERT_EQ(t.rows.size(), 3u) << csv;
  EXPECT_EQ(values_of(t.rows[2]), "1/3 rim 108.250000 k 0.300000 tw 104.000000");
}

}  // namespace
}  // namespace nimbo::design
