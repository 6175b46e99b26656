// A JSON table's pipes, as objects or as rows, are read value by value with
// no tree made for them: every form they may take, broken or odd, must be
// told as a value read whole is told, at the same row, read whole or a few
// bytes at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trickle.hpp"
#include "tables/table_reader.hpp"

namespace nimbo::design {
namespace {

using testing::Trickle;

// All eleven keys that the two tests using it look for are here, on a single line with no break
// and with the closing brace as its last byte. Both matter: the rows expected further down count
// one line per pipe, and the case of keys given twice cuts off that last byte to add more members.
const std::string kPipe =
    R"({"from":1,"to":0,"diameter_in":12,"length_ft":100,"up_invert_ft":10,)"
    R"("down_invert_ft":9,"roughness":0.013,"area_acres":1,"runoff_coef":0.5,)"
    R"("overland_length_ft":100,"overland_slope":0.02})";

const std::string kHead =
    "{\"rainfall\":{\"method\":\"formula\",\"return_period_years\":10,\"c1\":120,\"c2\":0.2,"
    "\"c3\":15},\n";

// The pipes start on line 3.
std::string objects(const std::string& pipes) {
  return kHead + "\"subsystems\":[{\"number\":1,\"pipes\":[\n" + pipes + "\n]}]}\n";
}
// Both arguments are JSON text: columns is a whole array with its brackets, while pipe_rows is the
// inside of one, the brackets being added here. The columns are written first because the reader
// refuses rows that come before them.
std::string rows(const std::string& columns, const std::string& pipe_rows) {
  return kHead + "\"subsystems\":[{\"number\":1,\"pipe_columns\":" + columns +
         ",\"pipe_rows\":[\n" + pipe_rows + "\n]}]}\n";
}

// A problem with no column gives two colons in a row, as in "3:: not a JSON value". The order of
// the problems is kept, so a comparison also checks the order in which they are told.
std::vector<std::string> problems_of(const Table& t) {
  std::vector<std::string> out;
  for (const TableProblem& p : t.problems)
    out.push_back(std::to_string(p.row) + ":" + p.column + ": " + p.message);
  return out;
}

struct Case {
  const char* name;
  std::string json;
  // The whole list is compared, so a case fails on an extra problem as well as on a missing one.
  std::vector<std::string> problems;  // "ROW:COLUMN: message"
};

TEST(JsonPipes, BrokenPipesAreToldAsBefore) {
  // The brackets balance, so the depth is the only fault in this value.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  std::string many = "{";
  // Each member takes about 30 bytes, 31 from k1000 on, which makes some 92,000 bytes in all. That
  // passes the 65536 of a value while each string stays far below the 4096 of its own bound, so
  // only the first of the two can be told. The keys differ, so none is given twice.
  for (int k = 0; k < 3000; ++k)
    many += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":\"" + std::string(20, 'y') + "\"";
  many += "}";
  const std::string two = "[\"from\",\"to\"]";
  const std::vector<Case> cases = {
      {"a comma before the close",
       objects(R"({"from":1,"to":0,})"),
       {"3:: an object needs a key here"}},
      {"a key without its colon", objects(R"({"from" 1})"), {"3:: a key needs ':' after it"}},
      {"a key not quoted", objects(R"({from:1})"), {"3:: an object needs a key here"}},
      {"members without a comma",
       objects(R"({"from":1 "to":0})"),
       {"3:: an object needs ',' or '}' here"}},
      {"a string left open",
       objects(R"({"from":"abc)"),
       {"3:: a control character inside a string"}},
      {"a tab in a string",
       objects("{\"from\":\"a\tb\"}"),
       {"3:: a control character inside a string"}},
      {"an unknown escape",
       objects(R"({"from":"a\qb"})"),
       {"3:: an unknown escape inside a string"}},
      {"a short \\u escape",
       objects(R"({"from":"\u12"})"),
       {"3:: a \\u escape needs four hex digits"}},
      {"a number without its fraction", objects(R"({"from":1.})"), {"3:: not a JSON number"}},
      {"a number without its exponent", objects(R"({"from":1e+})"), {"3:: not a JSON number"}},
      {"a word that is no literal", objects(R"({"from":tru})"), {"3:: not a JSON value"}},
      {"the text ending in a pipe",
       "{\"subsystems\":[{\"number\":1,\"pipes\":[{\"from\":",
       {"1:: the JSON text ends too soon"}},
      {"an array in a pipe left broken",
       objects(R"({"from":[1,2})"),
       {"3:: an array needs ',' or ']' here"}},
      {"an object in a pipe left broken",
       objects(R"({"from":{"a" 1}})"),
       {"3:: a key needs ':' after it"}},
      {"values nested too deep",
       objects("{\"from\":" + deep + "}"),
       {"3:: values nested too deep"}},
      {"a string past its bound",
       objects("{\"from\":\"" + std::string(5000, 'x') + "\"}"),
       {"3:: a string or number longer than 4096 bytes; the reading stops here"}},
      {"a pipe past the bound of a value",
       objects(many),
       {"3:: a value read whole longer than 65536 bytes; the reading stops here"}},
      {"keys given twice",
       objects(kPipe.substr(0, kPipe.size() - 1) + ",\n\"from\":2,\"to\":3}"),
       {"4:from: key given twice", "4:to: key given twice"}},
      {"keys of the other units",
       objects(R"({"from":1,"to":0,"diameter_mm":300,"length_m":30})"),
       {"3:: the columns diameter_mm, length_m are named in SI units, and the table is read in "
        "US units: give --units si for this table, or name them diameter_in, length_ft"}},
      {"pipes that are no objects",
       objects("[1,2],\n7"),
       {"3:pipes: a pipe must be an object", "4:pipes: a pipe must be an object"}},
      {"text after the table", objects(kPipe) + "x", {"5:: text after the end of the JSON value"}},
      {"a row too short", rows(two, "[1]"), {"3:pipe_rows: a row of 1 values, for 2 columns"}},
      {"a row too long", rows(two, "[1,2,\n3]"), {"3:pipe_rows: a row of 3 values, for 2 columns"}},
      {"rows that are no arrays",
       rows(two, "{\"from\":1},\n5,\n\"x\""),
       {"3:pipe_rows: a row must be an array of values, not an object",
        "4:pipe_rows: a row must be an array of values, not 5",
        "5:pipe_rows: a row must be an array of values, not the string \"x\""}},
      {"a comma before a row's close", rows(two, "[1,]"), {"3:: not a JSON value"}},
      {"values of a row without a comma",
       rows(two, "[1 2]"),
       {"3:: an array needs ',' or ']' here"}},
      {"the text ending in a row",
       "{\"subsystems\":[{\"number\":1,\"pipe_columns\":[\"from\",\"to\"],\"pipe_rows\":[[1,",
       {"1:: the JSON text ends too soon"}},
      {"a row's string past its bound",
       rows(two, "[1,\"" + std::string(5000, 'z') + "\"]"),
       {"3:: a string or number longer than 4096 bytes; the reading stops here"}},
      {"rows before their columns",
       R"({"subsystems":[{"number":1,"pipe_rows":[[1,2]],"pipe_columns":["from","to"]}]})",
       {"1:pipe_rows: \"pipe_rows\" needs \"pipe_columns\" before it"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(problems_of(read_table(c.json)), c.problems) << c.name;
    // With one byte at a time, each escape, number, word and key is split at every place it can
    // be; 3 and 7 make the splits fall elsewhere. The problems expected are the same for each
    // step.
    for (const std::size_t step : {1u, 3u, 7u}) {
      Trickle input(c.json, step);
      int err = 0;
      EXPECT_EQ(problems_of(read_table(input, err)), c.problems) << c.name << ", by " << step;
    }
  }
}

// What each column's cell holds, as "kind row text".
std::vector<std::string> cells_of(const TablePipe& pipe) {
  // Indexed by the value of TableCell::Kind, so the names must keep the order of that enum, and a
  // kind added there needs its name here or the index runs past the end.
  static const char* kKinds[] = {"missing", "text", "number", "null"};
  std::vector<std::string> out;
  for (const TableCell& c : pipe.cells)
    out.push_back(std::string(kKinds[static_cast<int>(c.kind)]) + " " + std::to_string(c.row) +
                  " " + c.text);
  return out;
}

TEST(JsonPipes, EveryKindOfValueBecomesItsCell) {
  // One pipe in each layout, over several lines: a number's text as
  // written, strings unescaped, true, null, an array, an object, and a
  // column left out; the rows layout with its columns in another order.
  const std::string object =
      "{\"from\":\"A\\u0031\",\n\"to\":-0.50e+1,\"diameter_in\":[1,[2,{\"x\":3}]],"
      "\"length_ft\":{\"a\":[1]},\n\"up_invert_ft\":true,\"down_invert_ft\":null,"
      "\"roughness\":\"\",\"area_acres\":1E-3,\"runoff_coef\":false,"
      "\"overland_length_ft\":12345678901234567890,\n\"unknown\":{}}";
  const std::string row =
      "[\"A\\u0031\",-0.50e+1,[1,[2,{\"x\":3}]],{\"a\":[1]},\ntrue,null,\"\",1E-3,false,"
      "12345678901234567890,\n{}]";
  // The names must be as many as the row's values, eleven, or the reader tells a row of the wrong
  // length. The last, "unknown", gets no cell, and overland_slope is left out, which gives the
  // missing cell at the end of both lists.
  const std::string columns =
      R"(["from","to","diameter_in","length_ft","up_invert_ft","down_invert_ft","roughness",)"
      R"("area_acres","runoff_coef","overland_length_ft","unknown"])";
  // A row's values stand on the lines of the row as written.
  const std::vector<std::string> in_objects = {"text 3 A1",       "number 4 -0.50e+1",
                                               "text 4 an array", "text 4 an object",
                                               "text 5 true",     "null 5 ",
                                               "text 5 ",         "number 5 1E-3",
                                               "text 5 false",    "number 5 12345678901234567890",
                                               "missing 3 "};
  // Kinds and texts match the list above; only the rows differ. The missing cell has row 3 in
  // both, the line where the pipe starts.
  const std::vector<std::string> in_rows = {"text 3 A1",       "number 3 -0.50e+1",
                                            "text 3 an array", "text 3 an object",
                                            "text 4 true",     "null 4 ",
                                            "text 4 ",         "number 4 1E-3",
                                            "text 4 false",    "number 4 12345678901234567890",
                                            "missing 3 "};
  struct Layout {
    const char* how;
    std::string json;
    // Points at one of the two lists above, which must outlive the loop.
    const std::vector<std::string>* expected;
  };
  for (const Layout& layout : {Layout{"objects", objects(object), &in_objects},
                               Layout{"rows", rows(columns, row), &in_rows}}) {
    const char* how = layout.how;
    const std::string& json = layout.json;
    const std::vector<std::string>& expected = *layout.expected;
    // The last step, 1048576 bytes, is longer than either text, so the whole of it can come in one
    // read.
    for (const std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      Trickle input(json, step);
      int err = 0;
      const Table t = read_table(input, err);
      // The message is built only when the check fails, so problems[0] is not touched while the
      // list is empty.
      ASSERT_TRUE(t.problems.empty()) << how << ": " << t.problems[0].message;
      ASSERT_EQ(t.subsystems.size(), 1u) << how;
      ASSERT_EQ(t.subsystems[0].pipes.size(), 1u) << how;
      EXPECT_EQ(t.subsystems[0].pipes[0].row, 3) << how;
      EXPECT_EQ(cells_of(t.subsystems[0].pipes[0]), expected) << how << ", by " << step;
    }
  }
}

TEST(JsonPipes, PipesOfDifferentKeysAndOrdersEachGetTheirOwnCells) {
  // The reader remembers where each key stood in the pipe before: a pipe
  // whose keys stand elsewhere, or lack one, or give one twice, must still
  // get its own cells (the first of a key given twice, as it is told).
  const std::string pipes = kPipe + ",\n" +
                            R"({"overland_slope":7,"to":2,"from":3,"diameter_in":4},)" + "\n" +
                            R"({"from":5,"from":6,"to":8},)" + "\n" + kPipe;
  const Table t = read_table(objects(pipes));
  ASSERT_EQ(problems_of(t), std::vector<std::string>{"5:from: key given twice"});
  ASSERT_EQ(t.subsystems.size(), 1u);
  const auto& p = t.subsystems[0].pipes;
  ASSERT_EQ(p.size(), 4u);
  const auto text = [&](std::size_t k, PipeColumn c) {
    // A missing cell reads as "-", which keeps it apart from a cell whose text is empty.
    return p[k].cells[c].kind == TableCell::Kind::Missing ? std::string("-") : p[k].cells[c].text;
  };
  // The texts are joined without a separator: "1", "0" and "0.02" make "100.02".
  EXPECT_EQ(text(0, kFrom) + text(0, kTo) + text(0, kOverlandSlope), "100.02");
  // From 3, to 2, diameter 4, slope 7 and no length. Cells filled by the places of the first
  // pipe's keys would put the 7 in from, since overland_slope comes first here.
  EXPECT_EQ(text(1, kFrom) + text(1, kTo) + text(1, kDiameter) + text(1, kOverlandSlope) +
                text(1, kLength),
            "3247-");
  // From is 5, the first of the two given, and not 6. The diameter is missing, so the 4 of the
  // pipe before has not been carried over.
  EXPECT_EQ(text(2, kFrom) + text(2, kTo) + text(2, kDiameter), "58-");
  // The full set of keys again, after two pipes that lacked most of them: roughness must come back
  // as 0.013.
  EXPECT_EQ(text(3, kFrom) + text(3, kTo) + text(3, kRoughness), "100.013");
}

}  // namespace
}  // namespace nimbo::design
