// The method options of nimbo-design (--min-tc, --flow-time normal-depth,
// --adopt-sizes) on a chain of three pipes worked by hand, the pass limit
// of the adopted sizes, the runs they refuse, and what the outputs say of
// the method.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "results/design_run.hpp"
#include "support/cards.hpp"
#include "tests/design/csv_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

using nimbo::testing::deck_of;
using nimbo::testing::node1;
using nimbo::testing::node2;
using nimbo::testing::run_card;

double number(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("not a number: \"" + text + "\"");
  return v;
}

// The chain 1 -> 2 -> 3 -> outfall, every pipe at a slope of 0.01 with
// n = 0.013, every catchment 100 ft of overland flow at 0.02; the run card
// is 10 years, i = 60 x 10^0.2 / (T + 10) = 95.0936 / (T + 10) in/h.
//   pipe  from-to  laid  length  C x A  (sum)
//   1     1-2      12"   300     1.0    1.0
//   2     2-3      15"   300     0.6    1.6
//   3     3-0      18"   400     0.6    2.2
// Inlet time of each: 0.0078 x 100^0.77 / 0.02^0.385 = 1.219546 min.
// Full capacities 0.464/n x D^2.667 x 0.1: 12" 3.569231, 15" 6.471927,
// 18" 10.524707, 21" 15.876585, 24" 22.66844 cfs.
const std::string kChain = deck_of({
    run_card(),
    "    3",
    node1("1", "2", "12", "300", "110.0", "107.0"),
    node2("2.0", "0.5", "100.", "0.02"),
    node1("2", "3", "15", "300", "107.0", "104.0"),
    node2("1.0", "0.6", "100.", "0.02"),
    node1("3", "0", "18", "400", "104.0", "100.0"),
    node2("1.5", "0.4", "100.", "0.02"),
});

constexpr double kInletTime = 1.219546;

struct Designed {
  ToolRun tool;
  std::vector<CsvRow> rows;
  Json json;
};

Designed design(const std::vector<std::string>& options, const std::string& deck = kChain) {
  Designed d;
  d.tool.fs.files["deck.dat"] = deck;
  std::vector<std::string> args = options;
  for (const char* a : {"--csv", "out.csv", "--json", "out.json", "deck.dat"}) args.push_back(a);
  d.tool.run(args);
  d.rows = csv_rows(d.tool.file("out.csv"));
  d.json = parse_json(d.tool.file("out.json"));
  return d;
}

// A value against its hand-worked figure, within `rel` of it: the run
// works in single precision, the figures in double.
void near(const CsvRow& row, const std::string& column, double expected, double rel = 2e-5) {
  SCOPED_TRACE("pipe " + row.at("pipe") + ", " + column);
  const double v = number(row.at(column));
  EXPECT_NEAR(v, expected, std::fabs(expected) * rel + 1e-7);
}

TEST(MinTc, TheInletTimeIsFlooredAndArrivalsStillRaiseIt) {
  const Designed d = design({"--min-tc", "5"});
  ASSERT_EQ(d.tool.status, 0) << d.tool.console.err;
  ASSERT_EQ(d.rows.size(), 3u);
  // Each inlet time, 1.22 min, is below the floor: the column keeps it.
  for (const CsvRow& r : d.rows) near(r, "inlet_time_min", kInletTime);
  // Pipe 1: Tc 5, i = 95.0936 / 15 = 6.339573, Q = 6.339573 x 1.0;
  //   TF = 300 x pi/4 x 1^2 / 6.339573 / 60 = 0.619441 (full pipe, 12").
  // Pipe 2: arrival 5.619441 > its floored 5: Tc 5.619441,
  //   i = 95.0936 / 15.619441 = 6.088156, Q = x 1.6 = 9.741049;
  //   TF = 300 x pi/4 x 1.25^2 / 9.741049 / 60 = 0.629904.
  // Pipe 3: Tc 6.249345, i = 5.852149, Q = x 2.2 = 12.874729.
  const double tc[] = {5, 5.619441, 6.249345};
  const double intensity[] = {6.339573, 6.088156, 5.852149};
  const double peak[] = {6.339573, 9.741049, 12.874729};
  const double tf[] = {0.619441, 0.629904, 0};
  for (std::size_t k = 0; k < 3; ++k) {
    near(d.rows[k], "time_of_concentration_min", tc[k]);
    near(d.rows[k], "intensity_in_per_hr", intensity[k]);
    near(d.rows[k], "peak_flow_cfs", peak[k]);
    near(d.rows[k], "flow_time_min", tf[k]);
  }
  // The design follows the floored flows: 6.34 cfs needs 14.89", so 15".
  near(d.rows[0], "new_diameter_in", 15);
  near(d.rows[2], "new_diameter_in", 21);
  EXPECT_EQ(d.json["method"]["min_tc_min"].text, "5");
  EXPECT_EQ(d.json["method"].find("flow_time"), nullptr);

  // The grade line is worked at the floored peak flows.
  const Designed graded = design({"--min-tc", "5", "--grade-line"});
  ASSERT_EQ(graded.tool.status, 0) << graded.tool.console.err;
  for (std::size_t k = 0; k < 3; ++k) {
    near(graded.rows[k], "grade_flow_cfs", peak[k]);
    EXPECT_NE(graded.rows[k].at("hgl_up_ft"), "");
  }

  // A floor below every time changes no value: only the method is said.
  const Designed low = design({"--min-tc", "1"});
  const Designed legacy = design({});
  ASSERT_EQ(low.rows.size(), legacy.rows.size());
  for (std::size_t k = 0; k < low.rows.size(); ++k) {
    for (const auto& [column, value] : legacy.rows[k]) EXPECT_EQ(low.rows[k].at(column), value);
  }
}

// The flow ratio q = Q / Qfull of a circular section at the angle t the
// water surface subtends, and its normal depth by bisection on the rising
// branch (t up to 5.27, depth 0.93 D): independent of the program's solver.
double flow_ratio(double t) {
  const double a = t - std::sin(t);
  return a / (2 * std::numbers::pi) * std::cbrt((a / t) * (a / t));
}
// Velocity of Q in a pipe of D ft with full capacity Qfull, ft/s.
double velocity_at_normal_depth(double Q, double Qfull, double D) {
  double lo = 1e-9, hi = 5.27;
  for (int k = 0; k < 200; ++k) {
    const double mid = (lo + hi) / 2;
    (flow_ratio(mid) < Q / Qfull ? lo : hi) = mid;
  }
  const double t = (lo + hi) / 2;
  const double area = (t - std::sin(t)) / 8 * D * D;
  return Q / area;
}

TEST(NormalDepth, FlowTimesTakeTheVelocityInTheDesignedPipe) {
  const Designed d = design({"--flow-time", "normal-depth"});
  ASSERT_EQ(d.tool.status, 0) << d.tool.console.err;
  ASSERT_EQ(d.rows.size(), 3u);
  // Pipe 1: Tc = TI = 1.219546, i = 8.475708, Q = 8.475708 cfs, above the
  //   12" pipe's 3.569: designed at 18" (10.5247 cfs). q = 0.80532, normal
  //   depth 0.6799 D, V = 6.624752 ft/s; TF = 300 / 6.624752 / 60 = 0.754745
  //   (full-pipe in the 12": 0.463323).
  const double V1 = velocity_at_normal_depth(8.475708, 10.524707, 1.5);
  EXPECT_NEAR(V1, 6.624752, 1e-5);
  near(d.rows[0], "peak_flow_cfs", 8.475708);
  near(d.rows[0], "flow_time_min", 300 / V1 / 60);
  near(d.rows[0], "flow_time_min", 0.754745);
  // Pipe 2: Tc = 1.219546 + 0.754745 = 1.974291, i = 7.941480,
  //   Q = x 1.6 = 12.706368 in the designed 21" (15.8766 cfs):
  //   V = 7.333947 ft/s, TF = 0.681761.
  near(d.rows[1], "time_of_concentration_min", 1.974291);
  near(d.rows[1], "peak_flow_cfs", 12.706368);
  near(d.rows[1], "flow_time_min", 300 / velocity_at_normal_depth(12.706368, 15.876585, 1.75) / 60);
  near(d.rows[1], "flow_time_min", 0.681761);
  // Pipe 3, the outfall: Tc = 2.656052, Q = 2.2 x 7.513685 = 16.530108
  //   (full-pipe flow times give 2.154018 and 17.212901: 4% higher).
  near(d.rows[2], "time_of_concentration_min", 2.656052);
  near(d.rows[2], "peak_flow_cfs", 16.530108);
  near(d.rows[2], "flow_time_min", 0);
  // The flow time is the one the designed pipe's own velocity gives.
  for (std::size_t k = 0; k < 2; ++k)
    near(d.rows[k], "flow_time_min", 300 / number(d.rows[k].at("design_velocity_fps")) / 60, 1e-6);
  EXPECT_EQ(d.json["method"]["flow_time"].text, "normal-depth");
}

TEST(NormalDepth, ALightlyLoadedLargePipeTakesItsActualVelocity) {
  // A 36" pipe 2000 ft long at 0.01 (full capacity 66.843166 cfs) with a
  // C x A of 0.12: TI = 0.0078 x 50^0.77 / 0.05^0.385 = 0.502572 min,
  // i = 95.0936 / 10.502572 = 9.054315, Q = 1.086518 cfs.
  //   full pipe: 2000 x pi/4 x 9 / 1.086518 / 60 = 216.857425 min;
  //   normal depth: q = 0.016255, depth 0.08879 D, V = 3.517494 ft/s,
  //   2000 / 3.517494 / 60 = 9.476443 min.
  // The outfall below (C x A 0.17 in all) then peaks at 0.809145 cfs, not
  // at 0.071103 (Tc 9.979015 min against 217.359996).
  const std::string deck = deck_of({
      run_card(),
      "    2",
      node1("1", "2", "36", "2000", "120.0", "100.0"),
      node2("0.3", "0.4", "50.", "0.05"),
      node1("2", "0", "36", "100", "100.0", "99.0"),
      node2("0.1", "0.5", "50.", "0.05"),
  });
  const Designed full = design({}, deck);
  const Designed normal = design({"--flow-time", "normal-depth"}, deck);
  ASSERT_EQ(normal.tool.status, 0) << normal.tool.console.err;
  near(full.rows[0], "peak_flow_cfs", 1.086518);
  near(full.rows[0], "flow_time_min", 216.857425);
  near(normal.rows[0], "peak_flow_cfs", 1.086518);
  near(normal.rows[0], "flow_time_min", 9.476443);
  EXPECT_NEAR(velocity_at_normal_depth(1.086518, 66.843166, 3), 3.517494, 1e-5);
  near(full.rows[1], "time_of_concentration_min", 217.359996);
  near(full.rows[1], "peak_flow_cfs", 0.071103, 1e-4);
  near(normal.rows[1], "time_of_concentration_min", 9.979015);
  near(normal.rows[1], "peak_flow_cfs", 0.809145, 1e-4);
}

TEST(AdoptSizes, TheChainSettlesInTwoPassesOnTheNewSizes) {
  const Designed d = design({"--adopt-sizes"});
  ASSERT_EQ(d.tool.status, 0) << d.tool.console.err;
  ASSERT_EQ(d.rows.size(), 3u);
  // Pass 1 is the legacy design: Q 8.475708, 13.023321, 17.212901 cfs grow
  // every pipe, 12" -> 18", 15" -> 21", 18" -> 24". Pass 2 lays them so:
  //   pipe 1: Tc 1.219546, Q 8.475708, TF = 300 x pi/4 x 1.5^2 / Q / 60
  //           = 1.042477 (0.463323 in the 12");
  //   pipe 2: Tc 2.262022, i 7.755131, Q 12.408210, needs 19.16": 21" holds;
  //           TF = 300 x pi/4 x 1.75^2 / Q / 60 = 0.969230;
  //   pipe 3: Tc 3.231253, i 7.187044, Q 15.811496 (legacy 17.212901),
  //           needs 20.98": 21" would do, the 24" of pass 1 is kept.
  // Nothing changes in pass 2: two passes.
  EXPECT_EQ(d.json["subsystems"].items.at(0)["passes"].text, "2");
  const double tc[] = {kInletTime, 2.262022, 3.231253};
  const double tf[] = {1.042477, 0.969230, 0};
  const double peak[] = {8.475708, 12.408210, 15.811496};
  const double laid[] = {12, 15, 18}, adopted[] = {18, 21, 24},
               required[] = {16.607274, 19.15902, 20.982017};
  const double capacity[] = {3.569231, 6.471927, 10.524707};  // of the deck's sizes
  for (std::size_t k = 0; k < 3; ++k) {
    near(d.rows[k], "time_of_concentration_min", tc[k]);
    near(d.rows[k], "flow_time_min", tf[k]);
    near(d.rows[k], "peak_flow_cfs", peak[k]);
    near(d.rows[k], "diameter_in", laid[k]);
    near(d.rows[k], "new_diameter_in", adopted[k]);
    near(d.rows[k], "design_diameter_in", adopted[k]);
    near(d.rows[k], "required_diameter_in", required[k]);
    near(d.rows[k], "capacity_cfs", capacity[k]);
    EXPECT_EQ(d.rows[k].at("method"), "adopt_sizes");
    EXPECT_EQ(d.rows[k].at("passes"), "2");
  }
  EXPECT_EQ(d.json["method"]["adopt_sizes"]["max_passes"].text, "20");
}

// The run of the chain with the sizes adopted, at most `passes` passes.
RunOutcome adopt_within(int passes, std::vector<Subsystem>& seen) {
  struct Seen final : DesignView {
    std::vector<Subsystem>* out;
    void subsystem(const Subsystem& s) override { out->push_back(s); }
  } view;
  view.out = &seen;
  nimbo::testing::ScriptedConsole console;
  nimbo::testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = kChain;
  DeckRun what;
  what.deck = "deck.dat";
  EXPECT_EQ(fs.open_input("deck.dat", what.input), 0);
  what.method.adopt_sizes = true;
  what.method.max_passes = passes;
  const RunOutcome outcome = run_deck(console, fs, std::move(what), {&view});
  EXPECT_EQ(console.out, "") << "no report by another method";
  return outcome;
}

TEST(AdoptSizes, SizesThatDoNotSettleWithinTheLimitStopTheRunNamingThePipes) {
  std::vector<Subsystem> seen;
  const RunOutcome cut = adopt_within(1, seen);
  EXPECT_EQ(cut.status, kExitStopped);
  EXPECT_EQ(cut.end.kind, RunEnd::Kind::Unsettled);
  EXPECT_TRUE(cut.end.stopped());
  EXPECT_EQ(cut.message,
            std::vector<std::string>{"subsystem 1: the adopted sizes did not settle in 1 pass; "
                                     "still changing: pipe 1 (1 to 2) from 12 to 18 in, pipe 2 (2 "
                                     "to 3) from 15 to 21 in, pipe 3 (3 to 0) from 18 to 24 in"});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].complete);
  EXPECT_TRUE(seen[0].rows.empty());

  seen.clear();
  const RunOutcome enough = adopt_within(2, seen);
  EXPECT_EQ(enough.status, kExitDesigned) << enough.message.at(0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].passes, 2);
}

TEST(MethodOptions, TheRunsTheyCannotMakeAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--min-tc", "5", "--report", "out.rpt", "--csv", "out.csv"},
       "--report gives the legacy design"},
      {{"--adopt-sizes", "--report", "out.rpt"}, "--report gives the legacy design"},
      {{"--flow-time", "normal-depth", "--report=-", "--csv", "out.csv"},
       "--report gives the legacy design"},
      {{"--check", "--flow-time", "normal-depth"}, "the check checks the deck's own design"},
      {{"--check", "--adopt-sizes"}, "the check checks the deck's own design"},
      {{"--flow-time", "fast", "--csv", "out.csv"}, "--flow-time takes full-pipe or normal-depth"},
      {{"--min-tc", "0", "--csv", "out.csv"}, "--min-tc needs a number of minutes above 0"},
      {{"--min-tc", "five", "--csv", "out.csv"}, "--min-tc needs a number of minutes above 0"},
      {{"--adopt-sizes", "--adopt-sizes", "--csv", "out.csv"}, "--adopt-sizes given twice"},
      {{"--adopt-sizes", "--listing", "--csv", "out.csv"}, "--listing echoes the cards"},
      {{"--min-tc", "5"}, "write no report: name an output"},
      {{"--write-deck", "out.dat", "--min-tc", "5"}, "--write-deck takes no method option"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ToolRun t;
    t.fs.files["deck.dat"] = kChain;
    std::vector<std::string> args = c.args;
    args.push_back("deck.dat");
    t.run(args);
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.console.err.find(c.says), std::string::npos) << t.console.err;
    EXPECT_EQ(t.fs.files.count("out.csv") + t.fs.files.count("out.rpt"), 0u);
  }
}

TEST(MethodOptions, TheDefaultFlowTimeIsTheLegacyRunByteForByte) {
  ToolRun plain, named;
  for (ToolRun* t : {&plain, &named}) {
    t->fs.files["deck.dat"] = slurp(source("examples/example.dat"));
    std::vector<std::string> args = {"--report", "out.rpt", "--csv",   "out.csv", "--json",
                                     "out.json", "--svg",   "out.svg", "--html",  "out.html"};
    if (t == &named) args.insert(args.begin(), {"--flow-time", "full-pipe"});
    args.push_back("deck.dat");
    ASSERT_EQ(t->run(args), 0) << t->console.err;
  }
  for (const char* f : {"out.rpt", "out.csv", "out.json", "out.svg", "out.html"})
    EXPECT_EQ(named.file(f), plain.file(f)) << f;
  EXPECT_EQ(plain.file("out.json").find("\n  \"method\""), std::string::npos);
  EXPECT_EQ(plain.file("out.csv").find(",method"), std::string::npos);
}

TEST(MethodOptions, TheMethodsOwnSweepGivesTheLegacyValuesWhereItChangesNothing) {
  // A floor below every inlet time takes the method's sweep and design
  // loop; every cell but the method's is the legacy run's, on decks of
  // every shape and both rainfalls.
  for (const Generated& g : kGenerated) {
    SCOPED_TRACE(g.name);
    const std::string deck = generated_deck(g.options);
    ASSERT_FALSE(deck.empty());
    const Designed legacy = design({}, deck);
    const Designed floored = design({"--min-tc", "1e-30"}, deck);
    ASSERT_EQ(floored.tool.status, legacy.tool.status);
    ASSERT_EQ(floored.rows.size(), legacy.rows.size());
    for (std::size_t k = 0; k < legacy.rows.size(); ++k) {
      for (const auto& [column, value] : legacy.rows[k])
        ASSERT_EQ(floored.rows[k].at(column), value) << "row " << k << ", " << column;
    }
  }
}

TEST(MethodOptions, TheReportGoesNowhereAndStandardOutputTakesAnOutput) {
  ToolRun t;
  t.fs.files["deck.dat"] = kChain;
  t.run({"--min-tc", "5", "--flow-time", "normal-depth", "--csv", "-", "deck.dat"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const std::vector<CsvRow> rows = csv_rows(t.console.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("method"), "min_tc=5;flow_time=normal-depth");
  EXPECT_EQ(rows[0].count("passes"), 0u);
}

// The drawing's and the page's text as a reader gets it: the SVG turned
// into a PDF by rsvg-convert, the page printed by Chromium, both read back
// by pdftotext.
TEST(MethodOptions, TheDrawingAndThePageSayTheMethod) {
  if (!have("rsvg-convert") || !have("pdftotext") || !have("chromium"))
    GTEST_SKIP() << "skipped: needs rsvg-convert, pdftotext and chromium";
  const fs::path d = fresh_dir("method-shown");
  std::ofstream(d / "deck.dat", std::ios::binary) << kChain;
  const std::string tool = testing::quoted(NIMBO_DESIGN_BINARY);
  Process p =
      run_process(d, tool + " --min-tc 5 --adopt-sizes --svg out.svg --html out.html deck.dat");
  ASSERT_EQ(p.status, 0) << p.err;
  p = run_process(d, tool + " --svg plain.svg --html plain.html deck.dat");
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string said =
      "Method: times of concentration at least 5 min; the new sizes adopted until they settle";
  for (const std::string name : {"out", "plain"}) {
    SCOPED_TRACE(name);
    p = run_process(d, "rsvg-convert -f pdf " + name + ".svg -o " + name +
                           "-svg.pdf && pdftotext -raw " + name + "-svg.pdf -");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out.find(said) != std::string::npos, name == "out") << p.out;
    p = run_process(d,
                    "chromium --headless --disable-gpu --no-first-run "
                    "--disable-background-networking --disable-component-update "
                    "--disable-sync --user-data-dir=profile" +
                        std::string(geteuid() == 0 ? " --no-sandbox" : "") +
                        " --print-to-pdf=" + name + "-html.pdf " + name +
                        ".html 2>/dev/null && pdftotext -raw " + name + "-html.pdf -");
    ASSERT_EQ(p.status, 0) << p.err;
    const std::string row =
        "Method times of concentration at least 5 min; the new sizes adopted until they settle";
    EXPECT_EQ(p.out.find(row) != std::string::npos, name == "out") << p.out.substr(0, 400);
  }
  fs::remove_all(d);
}

}  // namespace
}  // namespace nimbo::design::testing
