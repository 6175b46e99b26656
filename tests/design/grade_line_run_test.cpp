// The grade line through nimbo-design: its inputs (the manholes table, the
// check storm, the diameters), the values it gives in the CSV, the JSON and
// the manhole CSV, and the runs it refuses.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "hydro/grade_line.hpp"
#include "tests/design/csv_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

using Row = CsvRow;

float as_float(const std::string& text) {
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("not a float: \"" + text + "\"");
  return v;
}
std::optional<float> maybe(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return as_float(text);
}
int whole(const std::string& text) { return std::stoi(text); }

const std::string kExample = slurp(source("examples/example.dat"));

// Rims for every manhole of the example, some low enough to flood, and a
// tailwater above the crown of subsystem 1's outfall pipe (3 to 0, invert
// 98.40 ft, designed at 21 in).
const std::string kRims =
    "manhole,subsystem,rim_ft,loss_k,tailwater_ft,note\r\n"
    "1,1,110.0,,,\r\n"
    "2,1,108.0,0.25,,\r\n"
    "3,1,105.0,,100.5,outfall\r\n"
    "10,2,99.0,,,\r\n"
    "11,2,101.0,1.0,,\r\n"
    "12,2,103.0,,,\r\n"
    "13,2,102.5,,,\r\n"
    "14,2,100.0,,,\r\n"
    "15,2,106.0,,,\r\n";

ToolRun graded(const std::vector<std::string>& extra, const std::string& rims = kRims) {
  ToolRun t;
  t.fs.files["deck.dat"] = kExample;
  t.fs.files["rims.csv"] = rims;
  std::vector<std::string> args = {"--report",      "out.rpt",  "--csv",      "out.csv",
                                   "--json",        "out.json", "--manholes", "rims.csv",
                                   "--manhole-csv", "holes.csv"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("deck.dat");
  t.run(args);
  return t;
}

// The core's grade line of one subsystem, from what the CSV says of its
// pipes and what the table says of its manholes.
GradeLine core_grade_line(const std::vector<Row>& pipes, const std::map<int, Row>& table,
                          bool as_laid, double default_k) {
  std::map<int, int> leaving;  // manhole -> index of the pipe leaving it
  for (std::size_t i = 0; i < pipes.size(); ++i) leaving[whole(pipes[i].at("from"))] = int(i);
  std::vector<GradeLinePipe> in;
  for (const Row& r : pipes) {
    GradeLinePipe p;
    p.up_invert = as_float(r.at("up_invert_ft"));
    p.down_invert = as_float(r.at("down_invert_ft"));
    p.length = as_float(r.at("length_ft"));
    p.roughness = as_float(r.at("roughness"));
    const float inches = as_float(r.at(as_laid ? "diameter_in" : "design_diameter_in"));
    p.diameter = as_laid ? double(float(double(inches) / 12)) : double(inches) / 12;
    p.full_capacity = as_float(r.at(as_laid ? "capacity_cfs" : "full_capacity_cfs"));
    p.flow = as_float(r.at("grade_flow_cfs"));
    const int to = whole(r.at("to"));
    p.down = to == 0 ? kToOutfall : leaving.at(to);
    const auto given = table.find(whole(r.at("from")));
    p.loss_k = default_k;
    if (given != table.end() && !given->second.at("loss_k").empty())
      p.loss_k = std::stod(given->second.at("loss_k"));
    if (to == 0 && given != table.end() && !given->second.at("tailwater_ft").empty())
      p.tailwater = std::stod(given->second.at("tailwater_ft"));
    in.push_back(p);
  }
  const auto line = grade_line(in);
  if (!line) throw std::runtime_error("the core refused the pipes");
  return *line;
}

std::map<int, std::map<int, Row>> table_by_subsystem(const std::string& rims) {
  std::map<int, std::map<int, Row>> by;
  for (const Row& r : csv_rows(rims)) by[whole(r.at("subsystem"))][whole(r.at("manhole"))] = r;
  return by;
}

// Each pipe's and manhole's figures are the core's for the pipes as the CSV
// gives them, and the JSON and the manhole CSV say the same.
void expect_the_cores_figures(ToolRun& t, bool as_laid, double default_k,
                              const std::string& rims = kRims) {
  ASSERT_EQ(t.status, 0) << t.console.err;
  const std::vector<Row> csv = csv_rows(t.file("out.csv"));
  const std::vector<Row> holes = csv_rows(t.file("holes.csv"));
  const Json json = JsonReader(t.file("out.json")).document();
  const auto table = table_by_subsystem(rims);
  ASSERT_EQ(csv.size(), holes.size());

  std::map<int, std::vector<Row>> by_subsystem;
  for (const Row& r : csv) by_subsystem[whole(r.at("subsystem"))].push_back(r);
  std::size_t at = 0;
  for (const Json& sub : json["subsystems"].items) {
    const int number = whole(sub["number"].text);
    const std::vector<Row>& pipes = by_subsystem.at(number);
    const std::string where = "subsystem " + std::to_string(number);
    EXPECT_TRUE(sub["grade_line_fault"].is_null()) << where;
    const GradeLine core = core_grade_line(pipes, table.at(number), as_laid, default_k);
    ASSERT_EQ(sub["manholes"].items.size(), pipes.size()) << where;
    for (std::size_t i = 0; i < pipes.size(); ++i, ++at) {
      const Row& r = pipes[i];
      const std::string pipe = where + " pipe " + r.at("pipe");
      ASSERT_TRUE(core.pipes[i]) << pipe;
      const PipeGrade& g = *core.pipes[i];
      EXPECT_EQ(as_float(r.at("hgl_up_ft")), g.hgl_up) << pipe;
      EXPECT_EQ(as_float(r.at("hgl_down_ft")), g.hgl_down) << pipe;
      EXPECT_EQ(as_float(r.at("egl_up_ft")), g.egl_up) << pipe;
      EXPECT_EQ(as_float(r.at("egl_down_ft")), g.egl_down) << pipe;
      EXPECT_EQ(as_float(r.at("depth_up_ft")), g.depth_up) << pipe;
      EXPECT_EQ(as_float(r.at("depth_down_ft")), g.depth_down) << pipe;
      EXPECT_EQ(as_float(r.at("critical_depth_ft")), g.critical_depth) << pipe;
      EXPECT_EQ(maybe(r.at("normal_depth_ft")), g.normal_depth) << pipe;
      EXPECT_EQ(r.at("surcharged"), g.surcharged ? "true" : "false") << pipe;

      // The JSON's pipe: the same text in every column.
      const Json& jp = sub["pipes"].items[i];
      for (const auto& [key, value] : jp.members) {
        const std::string text = value.is_null() ? ""
                                 : value.kind == Json::Kind::Bool
                                     ? (value.boolean ? "true" : "false")
                                     : value.text;
        EXPECT_EQ(text, r.at(key)) << pipe << " " << key;
      }

      // The manhole at its upstream end, in the manhole CSV and the JSON.
      const Row& h = holes[at];
      const Json& jh = sub["manholes"].items[i];
      EXPECT_EQ(h.at("manhole"), r.at("from")) << pipe;
      for (const auto& [key, value] : jh.members) {
        const std::string text = value.is_null() ? ""
                                 : value.kind == Json::Kind::Bool
                                     ? (value.boolean ? "true" : "false")
                                     : value.text;
        EXPECT_EQ(text, h.at(key)) << pipe << " manhole " << key;
      }
      ASSERT_TRUE(core.manholes[i]) << pipe;
      EXPECT_EQ(as_float(h.at("water_surface_ft")), core.manholes[i]->water_surface) << pipe;
      EXPECT_EQ(as_float(h.at("energy_ft")), core.manholes[i]->energy) << pipe;
      EXPECT_EQ(as_float(h.at("structure_loss_ft")), core.manholes[i]->structure_loss) << pipe;
      const Row& given = table.at(number).at(whole(r.at("from")));
      const double rim = std::stod(given.at("rim_ft"));
      const double ws = core.manholes[i]->water_surface;
      EXPECT_EQ(as_float(h.at("freeboard_ft")), float(rim - ws)) << pipe;
      EXPECT_EQ(h.at("flooded"), ws > rim ? "true" : "false") << pipe;
    }
  }
  EXPECT_EQ(at, csv.size());
}

TEST(GradeLineRun, FiguresAreTheCoresAndEveryOutputSaysTheSame) {
  ToolRun t = graded({});
  expect_the_cores_figures(t, false, kDefaultLossK);
  // The report is the legacy one still.
  ToolRun plain;
  plain.fs.files["deck.dat"] = kExample;
  ASSERT_EQ(plain.run({"--report", "out.rpt", "deck.dat"}), 0);
  EXPECT_EQ(t.file("out.rpt"), plain.file("out.rpt"));
}

TEST(GradeLineRun, AsLaidAndAnotherDefaultCoefficient) {
  ToolRun t = graded({"--as-laid", "--loss-k", "1.3"});
  expect_the_cores_figures(t, true, 1.3);
}

TEST(GradeLineRun, TailwaterAndCoverWorkedByHand) {
  ToolRun t = graded({});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const std::vector<Row> csv = csv_rows(t.file("out.csv"));
  const std::vector<Row> holes = csv_rows(t.file("holes.csv"));
  // Pipe 3 of subsystem 1 (3 to 0, resized from 18 to 21 in, 102.40 to
  // 98.40 ft): the tailwater of 100.5 ft stands above its outlet's crown
  // (100.15 ft), and so above invert + (dc + D)/2, which is at most the
  // crown: it is the outlet's water surface.
  const Row& outfall = csv[2];
  ASSERT_EQ(outfall.at("to"), "0");
  ASSERT_EQ(outfall.at("design_diameter_in"), "21");
  EXPECT_EQ(as_float(outfall.at("hgl_down_ft")), 100.5f);
  EXPECT_EQ(outfall.at("surcharged"), "true");
  // Manhole 3: pipes 1 and 2 come in at 102.50 and 102.60 ft, 18 and 15 in
  // as designed (crowns 104.00 and 103.85 ft); pipe 3 leaves at 102.40 ft,
  // 21 in: the highest crown is its own, 104.15 ft, and the cover under a
  // rim of 105.0 ft is 0.85 ft. As laid (18 in) the crown is 104.00 ft.
  const Row& m3 = holes[2];
  ASSERT_EQ(m3.at("manhole"), "3");
  ASSERT_EQ(csv[0].at("design_diameter_in"), "18");
  ASSERT_EQ(csv[1].at("design_diameter_in"), "15");
  EXPECT_NEAR(as_float(m3.at("crown_ft")), 104.15, 1e-4);
  EXPECT_NEAR(as_float(m3.at("cover_ft")), 0.85, 1e-4);
  ToolRun laid = graded({"--as-laid"});
  ASSERT_EQ(laid.status, 0);
  EXPECT_NEAR(as_float(csv_rows(laid.file("holes.csv"))[2].at("crown_ft")), 104.0, 1e-4);
  // The loss coefficients as given, else the default.
  EXPECT_EQ(holes[0].at("loss_k"), "0.5");
  EXPECT_EQ(holes[1].at("loss_k"), "0.25");
}

TEST(GradeLineRun, CheckStormFlowsAtTheDesignsTimesOfConcentration) {
  // The 100-year storm of the formula over the 10-year design: i = C1 x
  // Y^C2 / (T + C3); the deck's own is 60 x 10^0.2 / (T + 10).
  ToolRun t = graded({"--storm", "formula:60,0.2,10", "--storm-return-period", "100"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  ToolRun design = graded({});
  const std::vector<Row> storm = csv_rows(t.file("out.csv"));
  const std::vector<Row> base = csv_rows(design.file("out.csv"));
  ASSERT_EQ(storm.size(), base.size());
  for (std::size_t i = 0; i < storm.size(); ++i) {
    const Row& r = storm[i];
    const double tc = as_float(r.at("time_of_concentration_min"));
    const double ca = as_float(r.at("sum_ca_acres"));
    EXPECT_EQ(as_float(r.at("grade_flow_cfs")), float(60 * std::pow(100.0, 0.2) / (tc + 10) * ca))
        << "pipe " << i;
    // The design is the deck's: same diameters, peak flows and times.
    for (const char* c : {"design_diameter_in", "peak_flow_cfs", "time_of_concentration_min"})
      EXPECT_EQ(r.at(c), base[i].at(c)) << c;
    // 100^0.2 / 10^0.2 = 1.585 times the design flow (to its rounding).
    EXPECT_NEAR(as_float(r.at("grade_flow_cfs")) / as_float(base[i].at("grade_flow_cfs")),
                std::pow(10.0, 0.2), 1e-5);
  }
  expect_the_cores_figures(t, false, kDefaultLossK);

  // A curve: 4 in/h at 10 min falling to 2 in/h at 30 min, read linearly;
  // past 30 min the 2 in/h is held.
  ToolRun c;
  c.fs.files["deck.dat"] = kExample;
  c.fs.files["storm.csv"] = "duration_min,intensity_in_per_h\r\n10,4\r\n30,2\r\n";
  ASSERT_EQ(c.run({"--csv", "out.csv", "--grade-line", "--storm", "curve:storm.csv", "--report",
                   "out.rpt", "deck.dat"}),
            0)
      << c.console.err;
  for (const Row& r : csv_rows(c.file("out.csv"))) {
    const double tc = as_float(r.at("time_of_concentration_min"));
    const double i = tc >= 30 ? 2 : 4 + (tc - 10) * (2 - 4) / 20;
    EXPECT_EQ(as_float(r.at("grade_flow_cfs")), float(i * as_float(r.at("sum_ca_acres"))));
  }
}

TEST(GradeLineRun, WithoutATableNoRimsAndNoWarning) {
  ToolRun t;
  t.fs.files["deck.dat"] = kExample;
  ASSERT_EQ(
      t.run({"--report", "out.rpt", "--grade-line", "--manhole-csv", "holes.csv", "deck.dat"}), 0);
  EXPECT_EQ(t.console.err, "");
  const std::vector<Row> holes = csv_rows(t.file("holes.csv"));
  ASSERT_EQ(holes.size(), 9u);
  for (const Row& h : holes) {
    EXPECT_EQ(h.at("rim_ft"), "");
    EXPECT_EQ(h.at("freeboard_ft"), "");
    EXPECT_EQ(h.at("cover_ft"), "");
    EXPECT_EQ(h.at("flooded"), "");
    EXPECT_NE(h.at("water_surface_ft"), "");
  }
}

TEST(GradeLineRun, PropertiesOverGeneratedDecks) {
  for (const Generated& g : kGenerated) {
    ToolRun t;
    t.fs.files["deck.dat"] = generated_deck(g.options);
    ASSERT_FALSE(t.fs.files["deck.dat"].empty()) << g.name;
    ASSERT_EQ(t.run({"--report", "out.rpt", "--csv", "out.csv", "--manhole-csv", "holes.csv",
                     "--grade-line", "deck.dat"}),
              0)
        << g.name << t.console.err;
    const std::vector<Row> pipes = csv_rows(t.file("out.csv"));
    const std::vector<Row> holes = csv_rows(t.file("holes.csv"));
    ASSERT_EQ(pipes.size(), holes.size()) << g.name;
    // The water surface of each manhole, by subsystem and number.
    std::map<std::pair<std::string, std::string>, float> surface;
    for (const Row& h : holes) {
      if (h.at("water_surface_ft").empty()) continue;
      const float ws = as_float(h.at("water_surface_ft"));
      const float energy = as_float(h.at("energy_ft"));
      // A structure's water surface stands its loss above the energy leaving it.
      EXPECT_GE(ws, energy) << g.name << " manhole " << h.at("manhole");
      surface[{h.at("subsystem"), h.at("manhole")}] = ws;
    }
    int mild = 0, graded = 0;
    for (const Row& r : pipes) {
      const std::string where =
          std::string(g.name) + " subsystem " + r.at("subsystem") + " pipe " + r.at("pipe");
      if (r.at("hgl_up_ft").empty()) continue;
      ++graded;
      const float yc = as_float(r.at("critical_depth_ft"));
      const std::optional<float> yn = maybe(r.at("normal_depth_ft"));
      // Energy above the water surface at both ends.
      EXPECT_GE(as_float(r.at("egl_up_ft")), as_float(r.at("hgl_up_ft"))) << where;
      EXPECT_GE(as_float(r.at("egl_down_ft")), as_float(r.at("hgl_down_ft"))) << where;
      if (yn && *yn > yc) {
        // A mild pipe's surface never below critical depth.
        ++mild;
        EXPECT_GE(as_float(r.at("depth_up_ft")), yc * (1 - 1e-5f)) << where;
        EXPECT_GE(as_float(r.at("depth_down_ft")), yc * (1 - 1e-5f)) << where;
        EXPECT_NE(r.at("grade_regime"), "supercritical") << where;
        // And its outlet at least the water surface it discharges into.
        if (r.at("to") != "0") {
          const auto into = surface.find({r.at("subsystem"), r.at("to")});
          ASSERT_NE(into, surface.end()) << where;
          EXPECT_GE(as_float(r.at("hgl_down_ft")), into->second) << where;
        }
      }
      if (!yn) {
        EXPECT_EQ(r.at("grade_regime"), "pressurized") << where;
      }
    }
    EXPECT_GT(graded, 0) << g.name;
    EXPECT_GT(mild, 0) << g.name;
  }
}

TEST(ManholesTable, TheJsonOfARunReadsBackAsItsTable) {
  // The --json of a run with a table is a table of the same manholes.
  ToolRun t = graded({});
  ASSERT_EQ(t.status, 0) << t.console.err;
  ToolRun again;
  again.fs.files["deck.dat"] = kExample;
  again.fs.files["rims.json"] = t.file("out.json");
  ASSERT_EQ(again.run({"--report", "out.rpt", "--manholes", "rims.json", "--manhole-csv",
                       "holes.csv", "deck.dat"}),
            0)
      << again.console.err;
  EXPECT_EQ(again.file("holes.csv"), t.file("holes.csv"));
}

TEST(GradeLineRun, TheCriteriaMarkTheHtmlsManholes) {
  // The example's rims (examples/manholes.csv): freeboards of 0.71 to 2.87
  // ft, covers of 0.90 to 3.40 ft. A mark (a no-break space and a down
  // triangle) follows each figure below its criterion.
  const std::string mark = "\u00a0\u25bc<";
  auto marks = [&](const std::vector<std::string>& criteria) {
    ToolRun t;
    t.fs.files["deck.dat"] = kExample;
    t.fs.files["rims.csv"] = slurp(source("examples/manholes.csv"));
    std::vector<std::string> args = {"--report", "out.rpt",    "--html",
                                     "out.html", "--manholes", "rims.csv"};
    args.insert(args.end(), criteria.begin(), criteria.end());
    args.push_back("deck.dat");
    EXPECT_EQ(t.run(args), 0) << t.console.err;
    const std::string& html = t.file("out.html");
    std::size_t n = 0;
    for (std::size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1))
      ++n;
    return std::pair{n, html};
  };
  const auto [by_default, page] = marks({});
  EXPECT_EQ(by_default, 2u);  // manhole 14: freeboard 0.71 < 1.00, cover 0.90 < 2.00
  EXPECT_NE(page.find("(1.00 ft) or cover (2.00 ft)"), std::string::npos);
  const auto [asked, strict] = marks({"--min-freeboard", "3", "--min-cover", "3.2"});
  EXPECT_EQ(asked, 9u + 5u);  // every freeboard; covers of 3.00, 3.15, 3.00, 3.00 and 0.90
  EXPECT_NE(strict.find("(3.00 ft) or cover (3.20 ft)"), std::string::npos);
}

TEST(ManholesTable, ManholesWithoutARowAreNamedInOneWarning) {
  const std::string rims =
      "subsystem,manhole,rim_ft\r\n1,1,110\r\n1,3,104\r\n2,10,99\r\n2,12,103\r\n";
  ToolRun t = graded({}, rims);
  ASSERT_EQ(t.status, 0) << t.console.err;
  EXPECT_EQ(t.console.err,
            "nimbo-design: rims.csv: warning: no row for 5 manholes of the deck, which then have "
            "no rim, freeboard or cover: subsystem 1: 2; subsystem 2: 11, 13, 14, 15\n");
  const std::vector<Row> holes = csv_rows(t.file("holes.csv"));
  EXPECT_EQ(holes[1].at("rim_ft"), "");
  EXPECT_NE(holes[1].at("water_surface_ft"), "");
  EXPECT_EQ(holes[0].at("rim_ft"), "110");
}

TEST(ManholesTable, FaultsRefuseTheRunAndTouchNoOutput) {
  const std::string head = "subsystem,manhole,rim_ft,tailwater_ft\r\n";
  const struct {
    std::string rows;
    std::string said;
  } cases[] = {
      {"1,7,100,\r\n", "rims.csv:2:manhole: the deck has no manhole 7 of subsystem 1"},
      {"1,1,100,\r\n1,2,100,99\r\n",
       "rims.csv:3:tailwater_ft: a tailwater belongs to the upstream manhole of an outfall pipe, "
       "and no pipe from manhole 2 of subsystem 1 is one"},
      {"3,1,100,\r\n", "rims.csv:2:subsystem: the deck has no subsystem 3 (it has 2)"},
      // Manhole 0 is the outfall pipes' downstream end, never a manhole.
      {"2,10,99,\r\n2,0,95,\r\n", ""},
      {"1,1,abc,\r\n", ""},
      {"1,1,100,\r\n1,1,101,\r\n", ""},
  };
  for (const auto& c : cases) {
    ToolRun t;
    t.fs.files["deck.dat"] = kExample;
    t.fs.files["rims.csv"] = head + c.rows;
    t.fs.files["out.csv"] = "old";
    EXPECT_EQ(
        t.run({"--report", "out.rpt", "--csv", "out.csv", "--manholes", "rims.csv", "deck.dat"}), 2)
        << c.rows;
    if (!c.said.empty()) {
      EXPECT_EQ(t.console.err,
                "nimbo-design: " + c.said + "\nnimbo-design: 1 fault; nothing written\n");
    } else {
      // The reader's own faults, located at the row: its words are its tests'.
      EXPECT_TRUE(t.console.err.starts_with("nimbo-design: rims.csv:")) << t.console.err;
      EXPECT_TRUE(t.console.err.ends_with("nimbo-design: 1 fault; nothing written\n"))
          << t.console.err;
    }
    EXPECT_EQ(t.file("out.csv"), "old") << c.rows;
    EXPECT_EQ(t.fs.files.count("out.rpt"), 0u) << c.rows;
  }
}

TEST(ManholesTable, NoOutputMayBeTheTableOrTheStormCurve) {
  ToolRun t;
  t.fs.files["deck.dat"] = kExample;
  t.fs.files["rims.csv"] = kRims;
  EXPECT_EQ(
      t.run({"--report", "out.rpt", "--csv", "rims.csv", "--manholes", "rims.csv", "deck.dat"}), 2);
  EXPECT_EQ(t.file("rims.csv"), kRims);
  EXPECT_NE(t.console.err.find("--csv rims.csv is the same file as --manholes rims.csv"),
            std::string::npos)
      << t.console.err;

  ToolRun c;
  c.fs.files["deck.dat"] = kExample;
  c.fs.files["storm.csv"] = "duration_min,intensity_in_per_h\r\n10,4\r\n30,2\r\n";
  EXPECT_EQ(c.run({"--report", "out.rpt", "--manhole-csv", "storm.csv", "--grade-line", "--storm",
                   "curve:storm.csv", "deck.dat"}),
            2);
  EXPECT_EQ(c.file("storm.csv"), "duration_min,intensity_in_per_h\r\n10,4\r\n30,2\r\n");
}

TEST(GradeLineOptions, RefusedWhereTheyMeanNothing) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--loss-k", "0.3", "deck.dat"}, "--loss-k belongs to --grade-line or --manholes"},
      {{"--as-laid", "deck.dat"}, "--as-laid belongs to --grade-line or --manholes"},
      {{"--manhole-csv", "h.csv", "deck.dat"},
       "--manhole-csv belongs to --grade-line or --manholes"},
      {{"--grade-line", "--loss-k", "-1", "deck.dat"},
       "--loss-k needs a number of 0 or more, not -1"},
      {{"--grade-line", "--loss-k", "x", "deck.dat"},
       "--loss-k needs a number of 0 or more, not x"},
      {{"--min-cover", "2", "deck.dat"}, "--min-cover belongs to --grade-line or --manholes"},
      {{"--grade-line", "--storm", "formula:60,0.2,10", "deck.dat"},
       "--storm formula: needs --storm-return-period YEARS"},
      {{"--grade-line", "--storm", "curve:s.csv", "--storm-return-period", "5", "deck.dat"},
       "--storm-return-period belongs to --storm formula:C1,C2,C3"},
      {{"--grade-line", "--storm", "rain:3", "deck.dat"},
       "--storm takes formula:C1,C2,C3 or curve:FILE, not rain:3"},
      {{"--check", "--grade-line", "--manhole-csv", "h.csv", "deck.dat"},
       "--check takes no design output; only --json"},
      {{"--write-deck", "d.dat", "--grade-line", "t.csv"}, "--write-deck takes no grade line"},
  };
  for (const auto& c : cases) {
    ToolRun t;
    t.fs.files["deck.dat"] = kExample;
    EXPECT_EQ(t.run(c.args), 2) << c.why;
    EXPECT_TRUE(t.console.err.starts_with("nimbo-design: " + c.why + "\n")) << t.console.err;
  }
  // The storm's own values, once the command line is whole.
  const struct {
    std::vector<std::string> args;
    std::string why;
  } storms[] = {
      {{"--storm", "formula:60,0.2", "--storm-return-period", "100"},
       "--storm formula: needs three constants C1,C2,C3, not 2"},
      {{"--storm", "formula:0,0.2,10", "--storm-return-period", "100"},
       "--storm formula: C1 must be above 0, not 0"},
      {{"--storm", "formula:60,0.2,10", "--storm-return-period", "0"},
       "--storm-return-period needs a number of years above 0, not 0"},
      {{"--storm", "curve:one.csv"}, "one.csv: a curve needs two points at least"},
      {{"--storm", "curve:falls.csv"},
       "falls.csv:3:duration_min: the durations must rise, and 10 follows a longer or equal one"},
      {{"--storm", "curve:none.csv"}, "none.csv: No such file or directory"},
  };
  for (const auto& c : storms) {
    ToolRun t;
    t.fs.files["deck.dat"] = kExample;
    t.fs.files["one.csv"] = "duration_min,intensity_in_per_h\r\n10,4\r\n";
    t.fs.files["falls.csv"] = "duration_min,intensity_in_per_h\r\n20,4\r\n10,5\r\n";
    std::vector<std::string> args = {"--grade-line", "--csv", "out.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("deck.dat");
    EXPECT_EQ(t.run(args), 2) << c.why;
    EXPECT_EQ(t.console.err,
              "nimbo-design: " + c.why + "\nnimbo-design: 1 fault; nothing written\n");
    EXPECT_EQ(t.fs.files.count("out.csv"), 0u);
  }
}

}  // namespace
}  // namespace nimbo::design::testing
