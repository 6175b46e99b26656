// The JSON's two spacings, compact by default and indented with
// --json-pretty, and its two layouts, objects by default and rows.
// The pretty bytes are those the document always had (the files of
// tests/design/json were written before the compact layout existed); the
// compact ones are the same lines without the indentation and the blanks,
// and read as the same value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design {
namespace {

using testing::Json;
using testing::parse_json;
using testing::slurp;
using testing::source;
using testing::ToolRun;

// Two values alike: the same kinds, numbers and strings as written, and
// members in the same order.
bool same(const Json& a, const Json& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text ||
      a.items.size() != b.items.size() || a.members.size() != b.members.size())
    return false;
  for (std::size_t k = 0; k < a.items.size(); ++k)
    if (!same(a.items[k], b.items[k])) return false;
  for (std::size_t k = 0; k < a.members.size(); ++k) {
    if (a.members[k].first != b.members[k].first) return false;
    if (!same(a.members[k].second, b.members[k].second)) return false;
  }
  return true;
}

// `pretty` without the blanks at the starts of lines and those after a ':'
// or ',' outside strings.
std::string without_blanks(const std::string& pretty) {
  std::string out;
  bool in_string = false, line_start = true;
  for (std::size_t k = 0; k < pretty.size(); ++k) {
    const char c = pretty[k];
    if (in_string) {
      out += c;
      if (c == '\\') out += pretty[++k];
      if (c == '"') in_string = false;
      continue;
    }
    if (c == ' ' && (line_start || (!out.empty() && (out.back() == ':' || out.back() == ','))))
      continue;
    line_start = c == '\n';
    in_string = c == '"';
    out += c;
  }
  return out;
}

struct Layouts {
  int status = -1;
  std::string compact, pretty;
};

// `flags` name every output but the JSON.
Layouts both_layouts(const std::string& deck, const std::vector<std::string>& flags) {
  Layouts got;
  for (const bool pretty : {false, true}) {
    ToolRun t;
    t.fs.files["deck.dat"] = deck;
    std::vector<std::string> args = flags;
    if (pretty) args.push_back("--json-pretty");
    for (const char* a : {"--json", "out.json", "deck.dat"}) args.push_back(a);
    got.status = t.run(args);
    (pretty ? got.pretty : got.compact) = t.file("out.json");
  }
  return got;
}

TEST(JsonLayout, PrettyIsTheOldDocumentAndCompactTheSameValueWithoutBlanks) {
  struct Case {
    const char* deck;
    std::vector<std::string> flags;
    int status;
    const char* pretty;  // in tests/design/json
  };
  const Case cases[] = {
      {"examples/example.dat", {"--report", "out.rpt"}, 0, "example.json"},
      // A curve and the grade line's keys, manholes among them.
      {"tests/decks/curve.dat", {"--report", "out.rpt", "--grade-line"}, 0, "curve-grade.json"},
      // A stop before the first subsystem: "subsystems" empty.
      {"tests/decks/closed-loop.dat", {"--report", "out.rpt", "--listing"}, 1, "closed-loop.json"},
      // A method of its own: "method", and each subsystem's "passes".
      {"examples/example.dat",
       {"--csv", "out.csv", "--adopt-sizes", "--min-tc", "5"},
       0,
       "example-method.json"},
  };
  for (const Case& c : cases) {
    const Layouts got = both_layouts(slurp(source(c.deck)), c.flags);
    EXPECT_EQ(got.status, c.status) << c.deck;
    EXPECT_EQ(got.pretty, slurp(source(std::string("tests/design/json/") + c.pretty))) << c.deck;
    EXPECT_EQ(got.compact, without_blanks(got.pretty)) << c.deck;
    EXPECT_TRUE(same(parse_json(got.compact), parse_json(got.pretty))) << c.deck;
    // One line per pipe: as many lines as the pretty document.
    EXPECT_EQ(std::count(got.compact.begin(), got.compact.end(), '\n'),
              std::count(got.pretty.begin(), got.pretty.end(), '\n'))
        << c.deck;
  }
}

// Text that needs escaping, in a deck's name and a grade-line fault, takes
// the slow way in both layouts; blanks inside strings stay.
TEST(JsonLayout, EscapedTextIsTheSameInBothLayouts) {
  const std::string deck = slurp(source("examples/example.dat"));
  for (const std::string name : {"a \"b\", c: d.dat", "tab\there.dat", "caf\xC3\xA9 \xFF.dat"}) {
    Layouts got;
    for (const bool pretty : {false, true}) {
      ToolRun t;
      t.fs.files[name] = deck;
      std::vector<std::string> args = {"--report", "out.rpt", "--json", "out.json", name};
      if (pretty) args.insert(args.begin(), "--json-pretty");
      got.status = t.run(args);
      (pretty ? got.pretty : got.compact) = t.file("out.json");
    }
    ASSERT_EQ(got.status, 0) << name;
    EXPECT_EQ(got.compact, without_blanks(got.pretty)) << name;
    const Json json = parse_json(got.compact);
    EXPECT_EQ(json["deck"].text,
              name == "caf\xC3\xA9 \xFF.dat" ? "caf\xC3\xA9 \xEF\xBF\xBD.dat" : name);
  }
}

// A document of the rows layout as the objects layout gives it: "layout"
// taken out, each subsystem's columns and rows made objects again where
// they stand. Empty (a Null) when it is not of that shape.
Json as_objects(const Json& rows) {
  Json out = rows;
  out.members.clear();
  for (const auto& [key, value] : rows.members) {
    if (key == "layout") continue;
    out.members.push_back({key, value});
    if (key != "subsystems") continue;
    for (Json& s : out.members.back().second.items) {
      Json objects = s;
      objects.members.clear();
      const Json* columns = nullptr;
      for (const auto& [k, v] : s.members) {
        if (k == "pipe_columns" || k == "manhole_columns") {
          columns = &v;
          continue;
        }
        if (k != "pipe_rows" && k != "manhole_rows") {
          objects.members.push_back({k, v});
          continue;
        }
        if (!columns) return {};
        Json array;
        array.kind = Json::Kind::Array;
        for (const Json& row : v.items) {
          if (row.kind != Json::Kind::Array || row.items.size() != columns->items.size()) return {};
          Json object;
          object.kind = Json::Kind::Object;
          for (std::size_t c = 0; c < row.items.size(); ++c)
            object.members.push_back({columns->items[c].text, row.items[c]});
          array.items.push_back(object);
        }
        objects.members.push_back({k == "pipe_rows" ? "pipes" : "manholes", array});
        columns = nullptr;
      }
      s = objects;
    }
  }
  return out;
}

// The rows layout holds the objects' values, number texts and nulls, and
// the objects' lines, with the marker and each subsystem's names on lines
// of their own; compact and pretty as the objects are.
TEST(JsonLayout, RowsHoldTheObjectsValuesInTheColumnsOrder) {
  struct Case {
    const char* deck;
    std::vector<std::string> flags;
    int status;
  };
  const Case cases[] = {
      {"examples/example.dat", {"--report", "out.rpt"}, 0},
      {"tests/decks/curve.dat", {"--report", "out.rpt", "--grade-line"}, 0},
      {"tests/decks/closed-loop.dat", {"--report", "out.rpt", "--listing"}, 1},
      {"tests/decks/curve-exceeded.dat", {"--report", "out.rpt", "--grade-line"}, 1},
      {"examples/example.dat", {"--csv", "out.csv", "--adopt-sizes", "--min-tc", "5"}, 0},
      {"examples/example.dat", {"--csv", "out.csv", "--units", "si", "--grade-line"}, 0},
  };
  for (const Case& c : cases) {
    const std::string deck = slurp(source(c.deck));
    const Layouts objects = both_layouts(deck, c.flags);
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--json-layout", "rows"});
    const Layouts rows = both_layouts(deck, flags);
    EXPECT_EQ(rows.status, c.status) << c.deck;
    EXPECT_EQ(rows.compact, without_blanks(rows.pretty)) << c.deck;
    const Json doc = parse_json(rows.compact), pretty = parse_json(rows.pretty);
    EXPECT_TRUE(same(doc, pretty)) << c.deck;
    EXPECT_EQ(doc["layout"].text, "rows") << c.deck;
    const Json back = as_objects(doc);
    EXPECT_TRUE(same(back, parse_json(objects.compact))) << c.deck << "\n" << rows.compact;
    // The pipes' names are the objects' keys, in every subsystem.
    const bool grade = std::find(c.flags.begin(), c.flags.end(), "--grade-line") != c.flags.end();
    std::size_t subsystems = 0;
    for (const Json& s : doc["subsystems"].items) {
      ++subsystems;
      EXPECT_EQ(s["pipe_columns"].items.size(), grade ? 43u : 31u) << c.deck;
      EXPECT_EQ(s.find("manhole_columns") != nullptr, grade) << c.deck;
      EXPECT_EQ(s.find("pipes"), nullptr) << c.deck;
    }
    // One line per pipe and per manhole, as in the objects.
    const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    EXPECT_EQ(lines(rows.compact), lines(objects.compact) + 1 + long(subsystems) * (grade ? 2 : 1))
        << c.deck;
  }
}

// --json-layout objects is the document without the option, byte for byte.
TEST(JsonLayout, ObjectsIsTheDefault) {
  const std::string deck = slurp(source("tests/decks/curve.dat"));
  ToolRun plain, objects;
  for (ToolRun* t : {&plain, &objects}) t->fs.files["deck.dat"] = deck;
  ASSERT_EQ(plain.run({"--report", "out.rpt", "--grade-line", "--json", "out.json", "deck.dat"}),
            0);
  ASSERT_EQ(objects.run({"--report", "out.rpt", "--grade-line", "--json", "out.json",
                         "--json-layout=objects", "deck.dat"}),
            0);
  EXPECT_EQ(objects.file("out.json"), plain.file("out.json"));
  EXPECT_EQ(plain.file("out.json").find("\"layout\""), std::string::npos);
}

}  // namespace
}  // namespace nimbo::design
