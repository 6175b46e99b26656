// The JSON's two layouts: compact by default, indented with --json-pretty.
// The pretty bytes are those the document always had (the files of
// tests/design/json were written before the compact layout existed); the
// compact ones are the same lines without the indentation and the blanks,
// and read as the same value.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nimbo::design
