// The profiles asked for with --profile: the refusals, each before anything
// is written; the page without them unchanged but for them; a stopped run's
// page saying which it left out; and, in headless Chromium, an asked
// profile's pipes, stations and inverts read off the drawing's own axes
// against the deck's figures worked by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "cli/options.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

// Subsystem 1 a tree of two branches, 1 -> 3 and 2 -> 3, then 3 -> the
// outfall; subsystem 2 has manholes 3 and 1 again, 3 -> 1 -> the outfall.
const std::string kTwoBranches =
    "    2  10.  60.  0.2  10.\n"
    "    3\n"
    "    1    3   18  300    105.50    102.50     0.013\n"
    "      2.00      0.50     300.0     0.020\n"
    "    2    3   15  250    104.60    102.60     0.013\n"
    "      1.00      0.60     250.0     0.015\n"
    "    3    0   18  400    102.40     98.40     0.013\n"
    "      1.50      0.40     150.0     0.020\n"
    "    2\n"
    "    3    1   15  200    101.00     99.00     0.013\n"
    "      1.00      0.50     200.0     0.020\n"
    "    1    0   18  300     98.80     96.80     0.013\n"
    "      1.20      0.50     150.0     0.020\n";

// The same with subsystem 2's outfall pipe laid flat (a slope stop once
// its first pipe is designed) and a subsystem 3 the run never reaches.
std::string stopping_deck() {
  std::string deck = kTwoBranches;
  deck.replace(0, 5, "    3");
  const std::string flat = "    1    0   18  300     98.80     98.80     0.013\n";
  deck.replace(deck.find("    1    0   18  300"), flat.size(), flat);
  return deck +
         "    2\n"
         "    5    6   15  200    101.00     99.00     0.013\n"
         "      1.00      0.50     200.0     0.020\n"
         "    6    0   18  300     98.80     96.80     0.013\n"
         "      1.20      0.50     150.0     0.020\n";
}

ToolRun page_run(const std::string& deck, const std::vector<std::string>& profiles,
                 std::vector<std::string> extra = {}) {
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  std::vector<std::string> args = {"--report", "out.rpt", "--html", "out.html"};
  for (const std::string& p : profiles) args.insert(args.end(), {"--profile", p});
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("deck.dat");
  t.run(args);
  return t;
}

// Each refusal: its status, its message, and no output made.
TEST(AskedProfiles, EachRefusalSaysWhyAndWritesNothing) {
  const std::string more = "Try 'nimbo-design --help' for more.\n";
  const std::string nothing = "nimbo-design: 1 fault; nothing written\n";
  struct Case {
    std::vector<std::string> args;  // before the deck
    std::string err;                // the first line said
  };
  const Case table[] = {
      {{"--html", "out.html", "--profile", "3:out"},
       "--profile 3:out: manhole 3 is in subsystems 1 and 2; name one, as --profile 1:3:out"},
      {{"--html", "out.html", "--profile", "9:1:out"},
       "--profile 9:1:out: the deck has no subsystem 9 (it has 2)"},
      {{"--html", "out.html", "--profile", "1:7:out"},
       "--profile 1:7:out: subsystem 1 has no manhole 7"},
      {{"--html", "out.html", "--profile", "2:3:2"},
       "--profile 2:3:2: subsystem 2 has no manhole 2"},
      {{"--html", "out.html", "--profile", "7:0"},
       "--profile 7:0: no subsystem of the deck has manhole 7"},
      {{"--html", "out.html", "--profile", "1:2:1"},
       "--profile 1:2:1: manhole 1 is not below manhole 2 in subsystem 1: the pipes from 2 run "
       "to 3 and the outfall"},
      {{"--html", "out.html", "--profile", "1:3:2"},
       "--profile 1:3:2: manhole 2 is not below manhole 3 in subsystem 1: the pipes from 3 run "
       "to the outfall"},
      // A good one beside a bad one: the run is refused all the same.
      {{"--html", "out.html", "--profile", "2:out", "--profile=1:2:9"},
       "--profile 1:2:9: subsystem 1 has no manhole 9"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.err);
    ToolRun t;
    t.fs.files["deck.dat"] = kTwoBranches;
    std::vector<std::string> args = {"--report", "out.rpt", "--csv", "out.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("deck.dat");
    EXPECT_EQ(t.run(args), 2);
    EXPECT_EQ(t.console.err, "nimbo-design: " + c.err + "\n" + nothing);
    EXPECT_EQ(
        t.fs.files.count("out.html") + t.fs.files.count("out.rpt") + t.fs.files.count("out.csv"),
        0u);
  }
  // The command line's own refusals, with the usage.
  const std::pair<std::vector<std::string>, std::string> line[] = {
      {{"--csv", "out.csv", "--profile", "1:2:out"},
       "--profile draws a profile in the --html report; no --html given"},
      {{"--html", "out.html", "--profile", "1:2:3:4"},
       "--profile takes [SUBSYSTEM:]FROM:TO, the subsystem and manholes by number and TO out for "
       "the outfall, not 1:2:3:4"},
      {{"--html", "out.html", "--profile", "a:out"},
       "--profile takes [SUBSYSTEM:]FROM:TO, the subsystem and manholes by number and TO out for "
       "the outfall, not a:out"},
      {{"--html", "out.html", "--profile", "0:2:out"},
       "--profile takes [SUBSYSTEM:]FROM:TO, the subsystem and manholes by number and TO out for "
       "the outfall, not 0:2:out"},
      {{"--html", "out.html", "--profile", "1:99999:out"},
       "--profile takes [SUBSYSTEM:]FROM:TO, the subsystem and manholes by number and TO out for "
       "the outfall, not 1:99999:out"},
      {{"--html", "out.html", "--profile", "1:3:3"},
       "--profile 1:3:3: FROM and TO are the same manhole"},
      {{"--html", "out.html", "--profile"}, "--profile needs [SUBSYSTEM:]FROM:TO"},
  };
  for (const auto& [args, err] : line) {
    SCOPED_TRACE(err);
    ToolRun t;
    t.fs.files["deck.dat"] = kTwoBranches;
    std::vector<std::string> all = args;
    if (all.back() != "--profile") all.push_back("deck.dat");
    EXPECT_EQ(t.run(all), 2);
    EXPECT_EQ(t.console.err, "nimbo-design: " + err + "\n" + usage_text() + more);
    EXPECT_EQ(t.fs.files.count("out.html") + t.fs.files.count("out.csv"), 0u);
  }
}

TEST(AskedProfiles, ADeckFromAPipeIsRefused) {
  const fs::path d = fresh_dir("asked-profile-pipe");
  const Process p = run_process(
      d, quoted(NIMBO_DESIGN_BINARY) + " --html out.html --profile 1:2:out -", kTwoBranches);
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err,
            "nimbo-design: --profile: the deck is a pipe, which cannot be read twice; the "
            "profiles' manholes are found in the deck before the run\n"
            "nimbo-design: 1 fault; nothing written\n");
  EXPECT_FALSE(fs::exists(d / "out.html"));
  fs::remove_all(d);
}

// The asked profiles' blocks, each "<div class="asked-profile" ...</div>\n".
std::vector<std::string> asked_blocks(std::string& page) {
  std::vector<std::string> blocks;
  const std::string open = "<div class=\"asked-profile\"", close = "</div>\n</div>\n";
  for (std::size_t at; (at = page.find(open)) != std::string::npos;) {
    const std::size_t end = page.find(close, at);
    if (end == std::string::npos) break;
    // A block left out has no figure, so its own </div> closes it.
    const std::size_t short_end = page.find("</div>\n", at);
    const bool drawn = page.find("<svg", at) < short_end;
    const std::size_t stop = drawn ? end + close.size() : short_end + 7;
    blocks.push_back(page.substr(at, stop - at));
    page.erase(at, stop - at);
  }
  return blocks;
}

// A page with profiles asked for is the page without them and the asked
// profiles' blocks, each after its subsystem's critical path, in the order
// given; with the grade line and in SI too. The unqualified profile is
// taken in the one subsystem that has its manhole.
TEST(AskedProfiles, ThePageIsAsBeforeButForTheAskedProfiles) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--grade-line"}, {"--units", "si", "--grade-line"}}) {
    SCOPED_TRACE(extra.empty() ? "plain" : extra.back());
    ToolRun plain = page_run(kTwoBranches, {}, extra);
    ASSERT_EQ(plain.status, 0) << plain.console.err;
    ToolRun asked = page_run(kTwoBranches, {"2:3:1", "2:out", "1:1:3"}, extra);
    ASSERT_EQ(asked.status, 0) << asked.console.err;
    std::string page = asked.file("out.html");
    const std::vector<std::string> blocks = asked_blocks(page);
    EXPECT_EQ(page, plain.file("out.html"));
    ASSERT_EQ(blocks.size(), 3u);
    // Subsystem 1's two first, as given, then subsystem 2's.
    EXPECT_NE(blocks[0].find("<h3>Profile from manhole 2 to the outfall</h3>"), std::string::npos);
    EXPECT_NE(blocks[0].find("down to the outfall: pipes 2, 3."), std::string::npos);
    EXPECT_NE(blocks[1].find("<h3>Profile from manhole 1 to 3</h3>"), std::string::npos);
    EXPECT_NE(blocks[1].find("down to manhole 3: pipe 1."), std::string::npos);
    EXPECT_NE(blocks[2].find("<h3>Profile from manhole 3 to 1</h3>"), std::string::npos);
    const std::string& html = asked.file("out.html");
    EXPECT_LT(html.find(blocks[1]), html.find("id=\"subsystem-2\""));
    EXPECT_GT(html.find(blocks[2]), html.find("id=\"subsystem-2\""));
    // A profile that ends at a manhole names it at its foot, with the
    // grade line, and draws its water surface there.
    if (!extra.empty()) {
      EXPECT_NE(blocks[1].find("data-manhole=\"3\" x="), std::string::npos);
      EXPECT_NE(blocks[1].find("class=\"ws\" data-manhole=\"3\""), std::string::npos);
    }
  }
}

// A profile whose pipes were not all designed before the stop, and one in
// a subsystem the run never reached, each said where the page would have
// drawn it.
TEST(AskedProfiles, AStoppedRunSaysWhichItLeftOut) {
  ToolRun t = page_run(stopping_deck(), {"2:3:out", "2:3:1", "3:5:out"});
  ASSERT_EQ(t.status, 1) << t.console.err;
  const std::string& page = t.file("out.html");
  const std::size_t second = page.find("id=\"subsystem-2\"");
  ASSERT_NE(second, std::string::npos);
  const std::size_t left = page.find(
      "<p class=\"left-out\">Not drawn: the run stopped before pipe 2 of it was designed.</p>");
  EXPECT_GT(left, second);
  // Its first pipe was designed: that profile is drawn.
  const std::size_t drawn = page.find("<h3>Profile from manhole 3 to 1</h3>");
  EXPECT_GT(drawn, second);
  EXPECT_NE(page.find("<svg", drawn), std::string::npos);
  const std::size_t stop = page.find("<div class=\"stop\"");
  const std::size_t unreached = page.find(
      "<p class=\"left-out\">Not drawn: the profile from manhole 5 to the outfall of subsystem "
      "3, which the run stopped before designing.</p>");
  EXPECT_NE(unreached, std::string::npos);
  EXPECT_GT(unreached, stop);
  EXPECT_EQ(page.find("subsystem-3"), std::string::npos);
}

// ---- in Chromium ---------------------------------------------------------

// For each asked profile: its heading, its bores (pipe and polygon points,
// in the drawing's units), and its axes' labels with where they stand: the
// station ticks' x and the elevation grid's y, as a reader takes them.
constexpr std::string_view kReadBack = R"js(<script>
(() => {
  const text = e => e.textContent.replace(/\s+/g, ' ').trim();
  const labels = (svg, cls, attr) => [...svg.querySelectorAll('line.' + cls)].map(
      l => ({at: l.getAttribute(attr), text: text(l.nextElementSibling)}));
  const asked = [...document.querySelectorAll('div.asked-profile')].map(d => {
    const svg = d.querySelector('svg.profile');
    return {
      subsystem: d.closest('section').dataset.subsystem, from: d.dataset.from, to: d.dataset.to,
      heading: text(d.querySelector('h3')),
      bores: [...svg.querySelectorAll('polygon.bore')].map(b => ({
        pipe: b.dataset.pipe,
        points: [...b.points].map(p => [String(p.x), String(p.y)])})),
      stations: labels(svg, 'tick', 'x1'), elevations: labels(svg, 'grid', 'y1'),
      shown: svg.getBoundingClientRect().width > 0,
    };
  });
  const out = document.createElement('pre');
  out.id = 'shown';
  out.textContent = JSON.stringify(asked);
  document.body.appendChild(out);
})();
</script>)js";

// The straight line through the first and last of an axis's labels: the
// figure at a coordinate of the drawing.
struct AxisRead {
  double at0 = 0, v0 = 0, at1 = 1, v1 = 1;
  explicit AxisRead(const Json& labels) {
    const Json& a = labels.items.front();
    const Json& b = labels.items.back();
    at0 = std::stod(a["at"].text);
    v0 = std::stod(a["text"].text);
    at1 = std::stod(b["at"].text);
    v1 = std::stod(b["text"].text);
  }
  double operator()(const std::string& at) const {
    return v0 + (std::stod(at) - at0) / (at1 - at0) * (v1 - v0);
  }
};

TEST(AskedProfiles, ReadOffItsAxesInTheBrowserThePipesStationsAndInvertsAreTheDecks) {
  if (!have("chromium"))
    GTEST_SKIP() << "skipped: chromium is not installed (Debian package chromium)";
  const fs::path d = fresh_dir("asked-profile-browser");
  std::ofstream(d / "deck.dat", std::ios::binary) << kTwoBranches;
  const Process p = run_process(d, quoted(NIMBO_DESIGN_BINARY) +
                                       " --report out.rpt --html out.html --profile 2:out "
                                       "--profile 2:3:1 deck.dat");
  ASSERT_EQ(p.status, 0) << p.err;
  std::string html = slurp(d / "out.html");
  html.insert(html.rfind("</body>"), kReadBack);
  std::ofstream(d / "read-back.html", std::ios::binary) << html;
  const Process dump = run_process(d, chromium(d) + " --window-size=1280,900 --dump-dom " +
                                          quoted("file://" + (d / "read-back.html").string()));
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::size_t a = dump.out.find("<pre id=\"shown\">");
  ASSERT_NE(a, std::string::npos) << dump.out.substr(0, 400);
  const std::size_t b = dump.out.find("</pre>", a);
  std::string shown = dump.out.substr(a + 16, b - a - 16);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                 {"&lt;", "<"},
                                 {"&gt;", ">"},
                                 {"&amp;", "&"}}) {
    for (std::size_t at = 0; (at = shown.find(from, at)) != std::string::npos; at += to.size())
      shown.replace(at, from.size(), to);
  }
  const Json asked = JsonReader(shown).document();
  ASSERT_EQ(asked.items.size(), 2u);

  // By hand from the deck: manhole 2 down pipe 2 (250 ft, 104.60 to
  // 102.60) to manhole 3, then pipe 3 (400 ft, 102.40 to 98.40) to the
  // outfall: stations 0, 250 and 650. Subsystem 2's manhole 3 down pipe 1
  // (200 ft, 101.00 to 99.00) to manhole 1.
  struct Pipe {
    const char* pipe;
    double up_station, down_station, up_invert, down_invert;
  };
  struct Want {
    const char *subsystem, *from, *to, *heading;
    std::vector<Pipe> pipes;
  };
  const Want want[] = {
      {"1",
       "2",
       "0",
       "Profile from manhole 2 to the outfall",
       {{"2", 0, 250, 104.60, 102.60}, {"3", 250, 650, 102.40, 98.40}}},
      {"2", "3", "1", "Profile from manhole 3 to 1", {{"1", 0, 200, 101.00, 99.00}}},
  };
  for (std::size_t k = 0; k < 2; ++k) {
    const Json& got = asked.items[k];
    const Want& w = want[k];
    SCOPED_TRACE(w.heading);
    EXPECT_EQ(got["subsystem"].text, w.subsystem);
    EXPECT_EQ(got["from"].text, w.from);
    EXPECT_EQ(got["to"].text, w.to);
    EXPECT_EQ(got["heading"].text, w.heading);
    EXPECT_TRUE(got["shown"].boolean);
    ASSERT_GE(got["stations"].items.size(), 2u);
    ASSERT_GE(got["elevations"].items.size(), 2u);
    const AxisRead station(got["stations"]), elevation(got["elevations"]);
    ASSERT_EQ(got["bores"].items.size(), w.pipes.size());
    for (std::size_t j = 0; j < w.pipes.size(); ++j) {
      const Json& bore = got["bores"].items[j];
      const Pipe& pipe = w.pipes[j];
      EXPECT_EQ(bore["pipe"].text, pipe.pipe);
      // Invert up, invert down, then the crowns back.
      const auto& pts = bore["points"].items;
      ASSERT_EQ(pts.size(), 4u);
      // Within half a pixel of the drawing at its scale.
      EXPECT_NEAR(station(pts[0].items[0].text), pipe.up_station, 0.5);
      EXPECT_NEAR(station(pts[1].items[0].text), pipe.down_station, 0.5);
      EXPECT_NEAR(elevation(pts[0].items[1].text), pipe.up_invert, 0.02);
      EXPECT_NEAR(elevation(pts[1].items[1].text), pipe.down_invert, 0.02);
    }
  }
  fs::remove_all(d);
}

}  // namespace
}  // namespace nimbo::design::testing
