// The SVG plan: well-formed, one drawing per started subsystem, a line per
// pipe coloured by how it fares, labels that overlap nothing, and a picture
// that renders (with rsvg-convert, when it is installed) at its size.
#include "views/svg_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "results/design_run.hpp"
#include "results/grade_run.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"
#include "tests/design/xml_reader.hpp"

namespace nimbo::design::testing {
namespace {

struct Case {
  std::string name, path, generator;
};

std::vector<Case> cases() {
  std::vector<Case> list;
  for (const std::string& d : all_decks()) list.push_back({test_name(d), d, ""});
  for (const Generated& g : kGenerated) list.push_back({g.name, "", g.options});
  return list;
}

std::string deck_text(const Case& c) {
  return c.path.empty() ? generated_deck(c.generator) : slurp(source(c.path));
}

double number(const XmlElement& e, const char* attribute) { return std::stod(e.get(attribute)); }

bool has_class(const XmlElement& e, std::string_view cls) {
  const std::string classes = " " + e.get("class") + " ";
  return classes.find(" " + std::string(cls) + " ") != std::string::npos;
}

// What each designed pipe's drawing must say, from the JSON of the same run.
std::string expected_class(const Json& pipe) {
  if (pipe["new_diameter_in"].is_null() && pipe["note"].is_null()) return "fits";
  return pipe["note"].is_null() ? "resized" : "above";
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Plan : public ::testing::TestWithParam<Case> {};

TEST_P(Plan, EachPipeIsDrawnAsItFares) {
  const std::string deck = deck_text(GetParam());
  ASSERT_FALSE(deck.empty());
  ToolRun t = design_all(deck, false);
  const XmlElement svg = parse_xml(t.file("out.svg"));
  ASSERT_EQ(svg.name, "svg");
  EXPECT_EQ(svg.get("xmlns"), "http://www.w3.org/2000/svg");
  const Json json = parse_json(t.file("out.json"));
  const auto& subs = json["subsystems"].items;

  std::vector<const XmlElement*> groups;
  for (const XmlElement* g : svg.all("g")) {
    if (has_class(*g, "subsystem")) groups.push_back(g);
  }
  ASSERT_EQ(groups.size(), subs.size());
  for (std::size_t s = 0; s < subs.size(); ++s) {
    const XmlElement& g = *groups[s];
    EXPECT_EQ(g.get("data-subsystem"), subs[s]["number"].text);
    // The title names the subsystem.
    const auto texts = g.all("text");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0]->text.rfind("Subsystem " + subs[s]["number"].text + ": ", 0), 0u)
        << texts[0]->text;

    const auto lines = g.all("polyline");
    const int pipe_count = std::stoi(subs[s]["pipe_count"].text);
    ASSERT_EQ(static_cast<int>(lines.size()), pipe_count);
    const auto& pipes = subs[s]["pipes"].items;
    for (int i = 0; i < pipe_count; ++i) {
      const XmlElement& line = *lines[static_cast<std::size_t>(i)];
      EXPECT_EQ(line.get("data-pipe"), std::to_string(i + 1));
      const std::string want = static_cast<std::size_t>(i) < pipes.size()
                                   ? expected_class(pipes[static_cast<std::size_t>(i)])
                                   : "undesigned";
      EXPECT_TRUE(has_class(line, "pipe") && has_class(line, want))
          << "pipe " << i + 1 << ": " << line.get("class");
      EXPECT_GT(number(line, "stroke-width"), 0.5);
      // The tooltip names the pipe and its manholes.
      ASSERT_EQ(line.children.size(), 1u);
      EXPECT_EQ(line.children[0].text.rfind("pipe " + std::to_string(i + 1) + ", manhole ", 0), 0u);
      // A pipe surcharged as designed says so, as its JSON flow_regime does.
      const bool surcharged =
          static_cast<std::size_t>(i) < pipes.size() &&
          pipes[static_cast<std::size_t>(i)]["flow_regime"].text == "surcharged";
      EXPECT_EQ(line.children[0].text.find(", flow regime surcharged") != std::string::npos,
                surcharged)
          << line.children[0].text;
    }
    // A manhole for every pipe, and an outfall for every outfall pipe.
    std::size_t outfalls = 0;
    for (const Json& p : pipes) outfalls += p["to"].text == "0";
    EXPECT_EQ(g.all("circle").size(), static_cast<std::size_t>(pipe_count));
    if (subs[s]["complete"].boolean) {
      EXPECT_EQ(g.all("rect").size(), outfalls);
    }
  }
}

// A trunk runs straight: each manhole lies level with its upstream pipe of
// the largest peak flow. Below a pipe, where they fit, its length and peak
// flow, as the JSON gives them.
TEST_P(Plan, TrunksRunStraightAndPipesTellLengthAndFlow) {
  ToolRun t = design_all(deck_text(GetParam()), false);
  const XmlElement svg = parse_xml(t.file("out.svg"));
  const Json json = parse_json(t.file("out.json"));
  std::vector<const XmlElement*> groups;
  for (const XmlElement* g : svg.all("g")) {
    if (has_class(*g, "subsystem")) groups.push_back(g);
  }
  ASSERT_EQ(groups.size(), json["subsystems"].items.size());
  std::size_t straight = 0;
  for (std::size_t s = 0; s < groups.size(); ++s) {
    const auto& pipes = json["subsystems"].items[s]["pipes"].items;
    const auto lines = groups[s]->all("polyline");
    auto start_y = [&](std::size_t i) {
      const std::string pts = lines.at(i)->get("points");
      return std::stod(pts.substr(pts.find(',') + 1));
    };
    std::map<std::string, std::size_t> leaving;  // manhole → first pipe out of it
    for (std::size_t i = pipes.size(); i-- > 0;) leaving[pipes[i]["from"].text] = i;
    std::map<std::size_t, std::size_t> main_up;  // pipe → its upstream pipe of the largest flow
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      const auto it = leaving.find(pipes[i]["to"].text);
      if (pipes[i]["to"].text == "0" || it == leaving.end() || it->second == i) continue;
      const auto m = main_up.find(it->second);
      if (m == main_up.end() || std::stod(pipes[i]["peak_flow_cfs"].text) >
                                    std::stod(pipes[m->second]["peak_flow_cfs"].text))
        main_up[it->second] = i;
    }
    for (const auto& [down, up] : main_up) {
      EXPECT_DOUBLE_EQ(start_y(up), start_y(down)) << "pipes " << up + 1 << " into " << down + 1;
      ++straight;
    }

    std::vector<std::string> allowed;
    for (const Json& p : pipes) {
      char both[96], flow[48];
      // Rounded from the float, as the drawing has it.
      std::snprintf(flow, sizeof flow, "%.2f cfs", double(std::stof(p["peak_flow_cfs"].text)));
      std::snprintf(both, sizeof both, "%.0f ft \u00b7 %s", double(std::stof(p["length_ft"].text)),
                    flow);
      allowed.push_back(both);
      allowed.push_back(flow);
    }
    std::size_t told = 0;
    for (const XmlElement* text : groups[s]->all("text")) {
      if (text->get("class") != "dl") continue;
      ++told;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), text->text), allowed.end()) << text->text;
    }
    // A small network has room for every designed pipe's.
    if (pipes.size() <= 12) {
      EXPECT_EQ(told, pipes.size());
    }
  }
  if (GetParam().name == "example_dat") {
    EXPECT_GT(straight, 0u);
  }
  // Line widths in step with the diameter: 36" three times 12" less the base.
  std::vector<double> widths;
  for (const XmlElement* l : svg.all("line")) {
    if (has_class(*l, "sample")) widths.push_back(number(*l, "stroke-width"));
  }
  ASSERT_EQ(widths.size(), 4u);  // 12", 36", 72", 120"
  EXPECT_GE(widths[1] / widths[0], 2.0);
  EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
}

TEST_P(Plan, LabelsOverlapNeitherEachOtherNorAManhole) {
  const std::string deck = deck_text(GetParam());
  ToolRun t = design_all(deck, false);
  const XmlElement svg = parse_xml(t.file("out.svg"));
  for (const XmlElement* g : svg.all("g")) {
    if (!has_class(*g, "labels")) continue;
    const double font = number(*g, "font-size");
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const XmlElement& label : g->children) {
      const double x = number(label, "x"), y = number(label, "y");
      const double f = label.attribute("font-size") ? number(label, "font-size") : font;
      boxes.push_back({x, y - 0.75 * f, x + text_width(label.text, f), y + 0.2 * f});
    }
    for (std::size_t a = 0; a < boxes.size(); ++a) {
      for (std::size_t b = a + 1; b < boxes.size(); ++b) {
        const Box &p = boxes[a], &q = boxes[b];
        ASSERT_FALSE(p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1)
            << "'" << g->children[a].text << "' and '" << g->children[b].text << "' overlap";
      }
    }
    // The manholes of the same subsystem: the labels' parent is the subsystem group.
    for (const XmlElement* sub : svg.all("g")) {
      if (!has_class(*sub, "subsystem")) continue;
      bool mine = false;
      for (const XmlElement& c : sub->children) mine = mine || &c == g;
      if (!mine) continue;
      for (const XmlElement* m : sub->all("circle")) {
        const double cx = number(*m, "cx"), cy = number(*m, "cy"), r = number(*m, "r");
        for (std::size_t a = 0; a < boxes.size(); ++a) {
          const Box& p = boxes[a];
          ASSERT_FALSE(p.x0 < cx + r && cx - r < p.x1 && p.y0 < cy + r && cy - r < p.y1)
              << "'" << g->children[a].text << "' covers a manhole";
        }
      }
    }
  }
}

TEST_P(Plan, RendersToAPictureOfItsSize) {
  if (!have("rsvg-convert"))
    GTEST_SKIP() << "skipped: rsvg-convert is not installed (Debian package librsvg2-bin)";
  const fs::path d = fresh_dir("render-" + GetParam().name);
  ToolRun t = design_all(deck_text(GetParam()), false);
  std::ofstream(d / "plan.svg", std::ios::binary) << t.file("out.svg");
  const Process p = run_process(d, "rsvg-convert plan.svg -o plan.png");
  ASSERT_EQ(p.status, 0) << p.err;
  const auto [width, height] = png_size(slurp(d / "plan.png"));
  ASSERT_NE(width, 0u) << "not a PNG";
  const XmlElement svg = parse_xml(t.file("out.svg"));
  EXPECT_EQ(width, std::stoul(svg.get("width")));
  EXPECT_EQ(height, std::stoul(svg.get("height")));
  EXPECT_EQ(svg.get("viewBox"), "0 0 " + svg.get("width") + " " + svg.get("height"));
  fs::remove_all(d);
}

INSTANTIATE_TEST_SUITE_P(Decks, Plan, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// The drawing grows with the network: a level more is a column more, a
// branch more is a row more; and everything drawn lies inside it.
TEST(Plan, TheDrawingHoldsTheWholeNetwork) {
  for (const Generated& g : kGenerated) {
    ToolRun t = design_all(generated_deck(g.options), false);
    const XmlElement svg = parse_xml(t.file("out.svg"));
    const double w = std::stod(svg.get("width")), h = std::stod(svg.get("height"));
    for (const XmlElement* c : svg.all("circle")) {
      EXPECT_GT(number(*c, "cx") - number(*c, "r"), 0) << g.name;
      EXPECT_LT(number(*c, "cx") + number(*c, "r"), w) << g.name;
      EXPECT_GT(number(*c, "cy") - number(*c, "r"), 0) << g.name;
      EXPECT_LT(number(*c, "cy") + number(*c, "r"), h) << g.name;
    }
    for (const XmlElement* l : svg.all("polyline")) {
      std::istringstream points(l->get("points"));
      std::string xy;
      while (points >> xy) {
        const double x = std::stod(xy.substr(0, xy.find(','))),
                     y = std::stod(xy.substr(xy.find(',') + 1));
        EXPECT_TRUE(x > 0 && x < w && y > 0 && y < h) << g.name << " " << xy;
      }
    }
  }
}

// A pipe's line runs from its manhole to the manhole it drains into, one
// level to the right; an outfall pipe ends at its outfall.
TEST(Plan, PipesJoinTheirManholes) {
  ToolRun t = design_all(slurp(source("examples/example.dat")), false);
  const XmlElement svg = parse_xml(t.file("out.svg"));
  const Json json = parse_json(t.file("out.json"));
  std::size_t s = 0;
  for (const XmlElement* g : svg.all("g")) {
    if (!has_class(*g, "subsystem")) continue;
    const auto& pipes = json["subsystems"].items[s++]["pipes"].items;
    const auto circles = g->all("circle");
    const auto lines = g->all("polyline");
    std::map<std::string, std::pair<double, double>> manhole;  // by number
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      manhole[pipes[i]["from"].text] = {number(*circles[i], "cx"), number(*circles[i], "cy")};
    }
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      std::istringstream points(lines[i]->get("points"));
      std::vector<std::pair<double, double>> xy;
      std::string p;
      while (points >> p)
        xy.emplace_back(std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1)));
      ASSERT_GE(xy.size(), 2u);
      EXPECT_EQ(xy.front(), manhole[pipes[i]["from"].text]);
      if (pipes[i]["to"].text != "0") {
        EXPECT_EQ(xy.back(), manhole[pipes[i]["to"].text]) << "pipe " << i + 1;
        EXPECT_GT(xy.back().first, xy.front().first);
      }
    }
  }
  EXPECT_EQ(s, 2u);
}

TEST(Plan, TheLegendNamesEveryColourAndAStopIsShown) {
  ToolRun t = design_all(slurp(source("tests/decks/zero-slope.dat")), false);
  const std::string& svg = t.file("out.svg");
  for (const char* text :
       {"fits: peak flow / capacity up to 1", "resized: above 1, to the least standard size",
        "above the standard sizes: over 120&quot; needed", "not designed: the run stopped",
        "Run stopped: FROM NODE   5    TO NODE   6    ZERO SLOPE ON THIS PIPE"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  // Each colour class has its stroke in the style sheet.
  for (const char* cls : {".fits {", ".resized {", ".above {", ".undesigned {"}) {
    EXPECT_NE(svg.find(cls), std::string::npos) << cls;
  }
}

// Names and messages come from outside: whatever bytes they hold, the
// drawing stays well-formed XML (the reader rejects what XML forbids) and
// shows them escaped.
TEST(Plan, TextFromOutsideIsEscapedAndKeptToXmlCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> table[] = {
      {"a<b>&\"c\".dat\xFF", "a<b>&\"c\".dat" + R},
      {"x\xEF\xBF\xBE.dat", "x?.dat"},                      // U+FFFE
      {"x\xEF\xBF\xBF.dat", "x?.dat"},                      // U+FFFF
      {"bell\a\x1B[0m.dat", "bell??[0m.dat"},               // C0 controls
      {"cr\rtab\t.dat", "cr\rtab\t.dat"},                   // allowed, CR as a reference
      {"sur\xED\xA0\x80.dat", "sur" + R + R + R + ".dat"},  // a lone surrogate, as CESU-8
      {"cut\xE2\x86", "cut" + R + R},                       // a character cut short
      {"caf\xC3\xA9 \xE2\x86\x92.dat", "caf\xC3\xA9 \xE2\x86\x92.dat"},
  };
  for (const auto& [deck, shown] : table) {
    RunOutcome end;
    end.status = 2;
    end.message = {"? Error: File not found error in file " + deck};
    const std::string svg = svg_of(deck, end);
    XmlElement root;
    ASSERT_NO_THROW(root = parse_xml(svg)) << deck;
    EXPECT_EQ(root.all("title")[0]->text, "Plan of " + shown) << deck;
    bool message_shown = false;
    for (const XmlElement* t : root.all("text")) {
      message_shown = message_shown || t->text ==
                                           "Run-time error: ? Error: File not found "
                                           "error in file " +
                                               shown;
    }
    EXPECT_TRUE(message_shown) << deck;
  }
}

// A page lays its own markup around the plan by the size PlanDrawing gives
// before it draws (the parts of a plan too big for a printed page): the
// size the drawing then states, and the room its manholes and lines take.
TEST(Plan, ThePlansSizeIsKnownBeforeItIsDrawn) {
  struct Kept final : DesignView {
    std::vector<Subsystem> subsystems;
    void subsystem(const Subsystem& s) override { subsystems.push_back(s); }
  };
  const std::pair<const char*, std::string> decks[] = {
      {"example", slurp(source("examples/example.dat"))},
      {"tree600", generated_deck("--seed 7 --pipes 600 --shape tree")},
      {"zero-slope", slurp(source("tests/decks/zero-slope.dat"))},  // stopped part way
  };
  for (const auto& [name, deck] : decks) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(deck.empty());
    nimbo::testing::ScriptedConsole console;
    nimbo::testing::MemoryFileSystem fs;
    fs.files["deck.dat"] = deck;
    DeckRun what;
    what.deck = "deck.dat";
    ASSERT_EQ(fs.open_input("deck.dat", what.input), 0);
    Kept view;
    run_deck(console, fs, std::move(what), {&view});
    ASSERT_FALSE(view.subsystems.empty());
    for (const Subsystem& s : view.subsystems) {
      SCOPED_TRACE(s.number);
      const PlanDrawing d(s, Units::us);
      std::string text;
      Markup m(text);
      d.open(m);
      m.nl();
      d.body(m);
      m.close().nl();
      EXPECT_EQ(m.depth(), 0u);
      const XmlElement svg = parse_xml(text);
      const auto inside = [&](double x, double y) {
        EXPECT_GT(x, 0);
        EXPECT_LT(x, d.width());
        EXPECT_GT(y, 0);
        EXPECT_LT(y, d.height());
      };
      const auto circles = svg.all("circle");
      EXPECT_EQ(circles.size(), s.network.size());
      for (const XmlElement* c : circles) inside(number(*c, "cx"), number(*c, "cy"));
      const auto lines = svg.all("polyline");
      EXPECT_EQ(lines.size(), s.network.size());
      for (const XmlElement* l : lines) {
        std::istringstream points(l->get("points"));
        double x = 0, y = 0;
        char comma = 0;
        while (points >> x >> comma >> y) inside(x, y);
      }
    }
  }
}

// The subsystems wait in scratch space for the end; when it has no room, the
// drawing is not written part way as if it were whole.
TEST(Plan, SubsystemsThatCannotBeKeptLeaveNoDrawing) {
  struct Full final : Scratch {
    bool write(const void*, std::size_t) override { return false; }
    bool rewind() override { return true; }
    bool read(void*, std::size_t) override { return false; }
  };
  Subsystem s;
  s.number = 1;
  s.pipe_count = 1;
  s.levels = 1;
  s.complete = true;
  s.network = {{1, 0, 1, 12.0f, {}}};
  StringOut out;
  SvgWriter svg(out, "deck.dat", std::make_unique<Full>(), memory_scratch());
  svg.subsystem(s);
  svg.end(RunOutcome{});
  EXPECT_FALSE(svg.kept());
  EXPECT_EQ(out.text(), "");

  // The same subsystem with room: one drawing of one pipe.
  const XmlElement root = parse_xml(svg_of("deck.dat", RunOutcome{}, {s}));
  EXPECT_EQ(root.all("polyline").size(), 1u);
}

// The panels are drawn on worker threads at the end, a few at a time: the
// drawing is the same, byte for byte, with one thread and with several,
// through part()/take() and through subsystem() alike, on decks that end
// every way and on the grade line's marks.
struct RecordedRun {
  std::vector<Subsystem> subsystems;
  RunOutcome outcome;
};

// The deck run once, its subsystems and end kept; with `grade`, the grade
// line worked out.
RecordedRun recorded_run(const std::string& deck, const GradeLineRequest* grade = nullptr) {
  struct Kept final : DesignView {
    std::vector<Subsystem> subsystems;
    void subsystem(const Subsystem& s) override { subsystems.push_back(s); }
  };
  nimbo::testing::ScriptedConsole console;
  nimbo::testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = deck;
  DeckRun what;
  what.deck = "deck.dat";
  what.grade = grade;
  EXPECT_EQ(fs.open_input("deck.dat", what.input), 0);
  Kept kept;
  RecordedRun r;
  r.outcome = run_deck(console, fs, std::move(what), {&kept});
  r.subsystems = std::move(kept.subsystems);
  return r;
}

// The drawing of a recorded run with `threads` threads, its subsystems
// handed over as parts (as the run hands them) or whole.
std::string drawn_with(const RecordedRun& r, unsigned threads, bool parts,
                       std::unique_ptr<Scratch> drawings = memory_scratch(), bool* kept = nullptr) {
  StringOut out;
  SvgWriter svg(out, "deck.dat", std::move(drawings), memory_scratch(), "", Units::us, threads);
  for (const Subsystem& s : r.subsystems) {
    if (parts) {
      svg.take(s, svg.part(s));
    } else {
      svg.subsystem(s);
    }
  }
  svg.end(r.outcome);
  if (kept) *kept = svg.kept();
  return out.text();
}

TEST(Plan, TheDrawingIsTheSameWithOneThreadAndWithSeveral) {
  // The example's grade line with every other manhole's rim below its water
  // surface, so that some are ringed.
  GradeLineRequest plain;
  GradeLineRequest flooding;
  const std::string example = slurp(source("examples/example.dat"));
  int rims = 0;
  for (const Subsystem& s : recorded_run(example, &plain).subsystems) {
    for (const ManholeRow& mh : s.manholes) {
      if (!mh.grade) continue;
      const double off = rims++ % 2 == 0 ? -0.5 : 3.0;
      flooding.add(s.number, mh.manhole, {double(mh.grade->water_surface) + off, {}, {}});
    }
  }
  ASSERT_GT(rims, 1);
  struct RunCase {
    const char* name;
    std::string deck;
    const GradeLineRequest* grade;
    int status;
  };
  const std::vector<RunCase> table = {
      {"example", example, nullptr, 0},
      {"stopped", slurp(source("tests/decks/zero-slope.dat")), nullptr, 1},
      {"run-time error", slurp(source("tests/decks/negative-overland-slope.dat")), nullptr, 2},
      {"several subsystems", generated_deck("--seed 11 --subsystems 6 --pipes 40"), nullptr, 0},
      {"grade line, flooded", example, &flooding, 0},
      {"grade line, big", generated_deck("--seed 7 --pipes 600 --shape tree"), &plain, 0},
      {"big", generated_deck("--seed 3 --subsystems 5 --pipes 300 --shape tree"), nullptr, 0},
  };
  for (const RunCase& c : table) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.deck.empty());
    const RecordedRun r = recorded_run(c.deck, c.grade);
    EXPECT_EQ(r.outcome.status, c.status);
    const std::string one = drawn_with(r, 1, true);
    const XmlElement svg = parse_xml(one);
    ASSERT_EQ(svg.all("g").empty(), false);
    std::size_t panels = 0;
    for (const XmlElement* g : svg.all("g")) panels += g->get("class") == "subsystem";
    EXPECT_EQ(panels, r.subsystems.size());
    if (c.grade == &flooding) EXPECT_FALSE(svg.all("circle").empty());
    for (const unsigned threads : {2u, 3u, 8u}) {
      EXPECT_TRUE(drawn_with(r, threads, true) == one) << threads << " threads";
      EXPECT_TRUE(drawn_with(r, threads, false) == one) << threads << " threads, whole";
    }
  }
}

// Scratch space that fails once a number of bytes have been read back: the
// panels read before it are drawn and put out, in order, with any number of
// threads, and the drawing is not closed.
TEST(Plan, ADrawingCutShortByItsScratchSpaceIsTheSameWithSeveralThreads) {
  struct Failing final : Scratch {
    std::unique_ptr<Scratch> kept = memory_scratch();
    std::size_t left;
    explicit Failing(std::size_t bytes) : left(bytes) {}
    bool write(const void* d, std::size_t n) override { return kept->write(d, n); }
    bool rewind() override { return kept->rewind(); }
    bool read(void* d, std::size_t n) override {
      if (n > left) return false;
      left -= n;
      return kept->read(d, n);
    }
  };
  const RecordedRun r = recorded_run(generated_deck("--seed 11 --subsystems 6 --pipes 40"));
  ASSERT_EQ(r.subsystems.size(), 6u);
  bool kept = true;
  const std::string whole = drawn_with(r, 1, true, memory_scratch(), &kept);
  ASSERT_TRUE(kept);
  // Enough for about three subsystems of forty pipes.
  const std::size_t bytes = 3 * 40 * (sizeof(NetworkPipe) + sizeof(PipeRow) + sizeof(double));
  const std::string one = drawn_with(r, 1, true, std::make_unique<Failing>(bytes), &kept);
  EXPECT_FALSE(kept);
  const std::size_t cut = one.size();
  EXPECT_LT(cut, whole.size());
  EXPECT_EQ(whole.substr(0, cut), one);
  EXPECT_EQ(one.find("</svg>"), std::string::npos);
  EXPECT_NE(one.find("data-subsystem=\"2\""), std::string::npos);
  for (const unsigned threads : {2u, 4u}) {
    kept = true;
    EXPECT_TRUE(drawn_with(r, threads, true, std::make_unique<Failing>(bytes), &kept) == one)
        << threads;
    EXPECT_FALSE(kept);
  }
}

// With the grade line the plan outlines exactly the pipes the CSV has
// surcharged, under their own lines and along them, and rings exactly the
// manholes the manhole CSV has flooded; its legend keys both. The same deck
// without the grade line has neither mark nor key.
TEST(Plan, TheGradeLinesMarksAreOnTheManholesAndPipesTheCsvsSay) {
  struct GradeCase {
    const char* name;
    std::string deck, rims;  // no rims: set off a first run's water surfaces
  };
  const std::vector<GradeCase> table = {
      {"example", slurp(source("examples/example.dat")),
       slurp(source("examples/manholes-flooding.csv"))},
      {"tree600", generated_deck("--seed 7 --pipes 600 --shape tree"), ""},
  };
  for (const GradeCase& c : table) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.deck.empty());
    ToolRun t;
    t.fs.files["deck.dat"] = c.deck;
    t.fs.files["rims.csv"] = c.rims;
    if (c.rims.empty()) {
      ASSERT_EQ(t.run({"--grade-line", "--report", "first.rpt", "--manhole-csv", "first.csv",
                       "deck.dat"}),
                0);
      t.fs.files["rims.csv"] = rims_for(t.file("first.csv"));
    }
    ASSERT_EQ(t.run({"--manholes", "rims.csv", "--report", "out.rpt", "--csv", "out.csv",
                     "--manhole-csv", "manholes.csv", "--svg", "out.svg", "deck.dat"}),
              0)
        << t.console.err;
    const XmlElement svg = parse_xml(t.file("out.svg"));
    std::map<std::string, std::set<std::string>> want_outlined, want_ringed;
    for (const CsvRecord& r : csv_records(t.file("out.csv"))) {
      if (r.at("surcharged") == "true") want_outlined[r.at("subsystem")].insert(r.at("pipe"));
    }
    for (const CsvRecord& r : csv_records(t.file("manholes.csv"))) {
      if (r.at("flooded") == "true") want_ringed[r.at("subsystem")].insert(r.at("manhole"));
    }
    std::map<std::string, std::size_t> outfalls;
    for (const CsvRecord& r : csv_records(t.file("out.csv")))
      outfalls[r.at("subsystem")] += r.at("to") == "0";
    ASSERT_FALSE(want_outlined.empty());
    ASSERT_FALSE(want_ringed.empty());
    std::map<std::string, std::set<std::string>> outlined, ringed;
    for (const XmlElement* g : svg.all("g")) {
      if (!has_class(*g, "subsystem")) continue;
      const std::string n = g->get("data-subsystem");
      // Each outline follows its pipe's line, wider, and comes before
      // every line.
      std::map<std::string, const XmlElement*> line_of;
      bool line_seen = false;
      for (const XmlElement* l : g->all("polyline")) {
        if (has_class(*l, "pipe")) {
          line_of[l->get("data-pipe")] = l;
          line_seen = true;
        } else if (has_class(*l, "surcharge")) {
          EXPECT_FALSE(line_seen) << "the outline of pipe " << l->get("data-pipe")
                                  << " over a line";
          outlined[n].insert(l->get("data-pipe"));
        }
      }
      // A line and a manhole per pipe still, and each outfall.
      EXPECT_EQ(g->all("rect").size(), outfalls[n]);
      std::size_t manholes = 0;
      for (const XmlElement* e : g->all("circle")) manholes += has_class(*e, "manhole");
      EXPECT_EQ(line_of.size(), manholes);
      for (const XmlElement* l : g->all("polyline")) {
        if (!has_class(*l, "surcharge")) continue;
        const XmlElement& line = *line_of.at(l->get("data-pipe"));
        EXPECT_EQ(l->get("points"), line.get("points"));
        EXPECT_GT(number(*l, "stroke-width"), number(line, "stroke-width") + 3);
      }
      // Each flooded manhole filled and ringed about its centre.
      std::set<std::pair<std::string, std::string>> rings;
      for (const XmlElement* e : g->all("circle")) {
        if (has_class(*e, "flood-ring")) rings.insert({e->get("cx"), e->get("cy")});
      }
      for (const XmlElement* e : g->all("circle")) {
        if (!has_class(*e, "flooded")) continue;
        ringed[n].insert(e->get("data-manhole"));
        EXPECT_TRUE(rings.count({e->get("cx"), e->get("cy")}))
            << "manhole " << e->get("data-manhole");
      }
      EXPECT_EQ(rings.size(), ringed[n].size());
    }
    EXPECT_EQ(outlined, want_outlined);
    EXPECT_EQ(ringed, want_ringed);
    std::string legend;
    for (const XmlElement* g : svg.all("g")) {
      if (has_class(*g, "legend"))
        for (const XmlElement* e : g->all("text")) legend += e->text + "|";
    }
    EXPECT_NE(legend.find("surcharged: the grade line above the crown"), std::string::npos);
    EXPECT_NE(legend.find("flooded manhole"), std::string::npos);

    // Without the grade line: no mark, no key, no rule for them.
    ASSERT_EQ(t.run({"--report", "out.rpt", "--svg", "plain.svg", "deck.dat"}), 0);
    const std::string& plain = t.file("plain.svg");
    // (A tooltip may still say "flow regime surcharged" of a design flow
    // above the full capacity: no mark of the grade line.)
    for (const std::string cls : {"surcharge", "flooded", "flood-ring"}) {
      EXPECT_EQ(plain.find("." + cls + " {"), std::string::npos) << cls;
      EXPECT_EQ(plain.find("class=\"" + cls + "\""), std::string::npos) << cls;
      EXPECT_EQ(plain.find(" " + cls + "\""), std::string::npos) << cls;
    }
  }
}

TEST(Plan, TextWidthsGrowWithTheTextAndTheFont) {
  EXPECT_EQ(text_width("", 11), 0.0);
  EXPECT_LT(text_width("12\"", 11), text_width("12\" \xE2\x86\x92 15\"", 11));
  EXPECT_DOUBLE_EQ(text_width("120\" \xE2\x86\x92 >120\"", 18),
                   2 * text_width("120\" \xE2\x86\x92 >120\"", 9));
  // Not narrower than DejaVu Sans draws them: digits are 0.636 em there.
  EXPECT_GE(text_width("0123456789", 10), 63.6);
}

}  // namespace
}  // namespace nimbo::design::testing
