// The check's messages in SI (--units si): each message worded as in US
// units, every figure with a unit the US figure times its factor, a card's
// field as typed with its SI value after it, a diameter in mm with its inch
// size; the grade line's warnings likewise; the SI page's findings, read
// back from headless Chromium, in SI units alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "check/deck_check.hpp"
#include "support/cards.hpp"
#include "tests/design/support.hpp"
#include "text/text.hpp"
#include "text/units.hpp"

namespace nimbo::design::testing {
namespace {

using nimbo::testing::curve_card;
using nimbo::testing::deck_of;
using nimbo::testing::node1;
using nimbo::testing::node2;
using nimbo::testing::run_card;
using si::Quantity;

constexpr const char* kNumber = R"((-?\d+(?:\.\d+)?(?:e[+-]?\d+)?))";

// The quantity and system of a unit's name; none for no unit.
struct UnitName {
  Quantity q = Quantity::none;
  bool si = false;
};
UnitName unit_named(const std::string& u) {
  const std::pair<const char*, UnitName> names[] = {
      {"ft", {Quantity::length, false}},      {"m", {Quantity::length, true}},
      {"in", {Quantity::diameter, false}},    {"mm", {Quantity::diameter, true}},
      {"cfs", {Quantity::flow, false}},       {"m\u00b3/s", {Quantity::flow, true}},
      {"ft/s", {Quantity::velocity, false}},  {"m/s", {Quantity::velocity, true}},
      {"in/h", {Quantity::intensity, false}}, {"mm/h", {Quantity::intensity, true}},
      {"acres", {Quantity::area, false}},     {"ha", {Quantity::area, true}}};
  for (const auto& [name, unit] : names)
    if (u == name) return unit;
  return {};
}

// Half a unit in the last place a figure shows.
double grain(const std::string& figure) {
  const std::size_t point = figure.find('.');
  if (point == std::string::npos) return 0.5;
  return 0.5 * std::pow(10.0, -double(figure.size() - point - 1)) * (1 + 1e-9);
}

// An SI figure that is `us` (as shown) times the factor, to the grain of both.
::testing::AssertionResult converted(const std::string& us, const std::string& si, Quantity q) {
  const double f = si::factor(q);
  const double want = std::stod(us) * f, got = std::stod(si);
  if (std::abs(got - want) <= grain(us) * f + grain(si) + 1e-12 * std::abs(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << si << " is not " << us << " x " << f;
}

struct Figure {
  std::string text, unit;
};

// The message with each figure (a number and the unit after it, if any)
// taken out and replaced by "#".
std::string figures_of(const std::string& message, std::vector<Figure>& out) {
  static const std::regex figure(std::string(kNumber) +
                                 "(?: (ft/s|ft|in/h|in|cfs|acres|m/s|m\u00b3/s|mm/h|mm|m|ha)"
                                 "(?=[ ,):;]|$))?");
  std::string skeleton;
  auto at = message.cbegin();
  for (std::sregex_iterator i(message.begin(), message.end(), figure), end; i != end; ++i) {
    skeleton.append(at, (*i)[0].first);
    skeleton += '#';
    out.push_back({(*i)[1].str(), (*i)[2].str()});
    at = (*i)[0].second;
  }
  skeleton.append(at, message.cend());
  return skeleton;
}

// Holds an SI message to the US message of the same finding: the same
// words, each figure with a unit the US one converted, a card's value as
// typed kept with its SI value after it. The number of figures converted
// goes to `converted_figures`.
void same_but_si(const std::string& us_message, const std::string& si_message,
                 int& converted_figures) {
  SCOPED_TRACE("US: " + us_message + "\nSI: " + si_message);
  std::string si = si_message;
  // "102.4 ft (31.212 m)" and "457 mm (18 in)": the SI value held to the
  // one beside it, then the pair read as the US message has it.
  int kept = 0;
  static const std::regex typed(std::string(kNumber) + " (ft|in/h) \\(" + kNumber + " (m|mm/h)\\)");
  static const std::regex size(std::string(kNumber) + " mm \\(" + kNumber + " in\\)");
  std::smatch m;
  while (std::regex_search(si, m, typed)) {
    EXPECT_TRUE(converted(m[1], m[3], unit_named(m[2]).q));
    ++converted_figures;
    ++kept;
    si = m.prefix().str() + m[1].str() + " " + m[2].str() + m.suffix().str();
  }
  while (std::regex_search(si, m, size)) {
    EXPECT_TRUE(converted(m[2], m[1], Quantity::diameter));
    // A standard size in whole millimetres.
    EXPECT_EQ(m[1].str().find('.'), std::string::npos);
    si = m.prefix().str() + m[2].str() + " in" + m.suffix().str();
    ++converted_figures;
    ++kept;
  }
  // The US message names a card's length and levels without their unit.
  static const std::regex bare(R"(\b(ELUP|ELDN|GL|length) (-?[0-9.]+)(?![0-9.]| ft))");
  const std::string us = std::regex_replace(us_message, bare, "$1 $2 ft");

  std::vector<Figure> us_figures, si_figures;
  EXPECT_EQ(figures_of(us, us_figures), figures_of(si, si_figures));
  ASSERT_EQ(us_figures.size(), si_figures.size());
  int us_units_left = 0;
  for (std::size_t k = 0; k < us_figures.size(); ++k) {
    const Figure &a = us_figures[k], &b = si_figures[k];
    const UnitName ua = unit_named(a.unit), ub = unit_named(b.unit);
    if (ua.q == Quantity::none) {
      EXPECT_EQ(a.text + a.unit, b.text + b.unit) << "a figure without a unit";
    } else if (!ub.si) {
      ++us_units_left;
      EXPECT_EQ(a.text + " " + a.unit, b.text + " " + b.unit) << "a value as typed";
    } else {
      EXPECT_EQ(ua.q, ub.q) << a.unit << " written " << b.unit;
      EXPECT_TRUE(converted(a.text, b.text, ua.q));
      ++converted_figures;
    }
  }
  // A US unit left is one of a value as typed, its SI value beside it.
  EXPECT_EQ(us_units_left, kept);
}

// Node card 2 of a pipe whose overland flow takes over 5 minutes.
std::string slow(const std::string& area = "2.0") { return node2(area, "0.5", "300.", "0.002"); }

struct Case {
  const char* what;
  std::vector<std::string> cards;
  const char* kind;  // a part of the message the case is for
};

TEST(CheckSi, EachFigureIsTheUsFigureTimesItsFactor) {
  const std::string curve = "   5.  8.0  10.  6.5  15.  5.5  20.  5.0  25.  4.6  30.  4.2";
  const Case cases[] = {
      {"a shrink the design makes",
       {run_card(), "    2", node1("1", "2", "21", "300", "105.", "103.5"), slow("12."),
        node1("2", "0", "24", "300", "102.", "96."), slow("1.")},
       "as designed (resized from"},
      {"crowns not matched",
       {run_card(), "    2", node1("1", "2", "18", "300", "105.5", "102.5"), slow(),
        node1("2", "0", "24", "300", "102.4", "99.4"), slow()},
       "the crowns are not matched"},
      {"a reverse step",
       {run_card(), "    2", node1("1", "2", "18", "300", "105.5", "102.5"), slow(),
        node1("2", "0", "18", "300", "102.8", "99.8"), slow()},
       "a reverse step"},
      {"a drop of 6 ft and near-critical flow",
       {run_card(), "    2", node1("1", "2", "18", "300", "110.5", "107.5"), slow(),
        node1("2", "0", "18", "300", "101.5", "98.5"), slow()},
       "a drop structure is asked for"},
      {"a reach of 2000 ft",
       {run_card(), "    1", node1("1", "0", "18", "2000", "120.", "100."), slow()},
       "between structures"},
      {"a slope that does not clean the pipe",
       {run_card(), "    1", node1("1", "0", "24", "300", "100.2", "100."), slow("0.5")},
       "not self-cleansing"},
      {"a pipe under 12 in",
       {run_card(), "    1", node1("1", "0", "8", "100", "101.", "100."), slow("0.1")},
       "is below the least of"},
      {"a diameter of 0", {run_card(), "    1", node1("1", "0", "0"), node2()}, "resizes the pipe"},
      {"a surcharged pipe",
       {run_card(), "    1", node1("1", "0", "120", "300", "100.03", "100."),
        node2("3000.", "0.9", "300.", "0.002")},
       "times its full capacity"},
      {"velocities and a diameter above the standard sizes",
       {run_card(), "    3", node1("1", "2", "36", "300", "100.3", "100.0"), node2("0.1", "0.5"),
        node1("2", "3", "12", "300", "130.", "100."), node2("30.", "0.9"),
        node1("3", "0", "180", "300", "99.", "98."), node2()},
       "design velocity"},
      {"a flow no standard size carries",
       {run_card(), "    1", node1("1", "0", "18", "300", "100.03", "100."),
        node2("1e9", "0.9", "300.", "0.002")},
       "no standard pipe carries it"},
      {"an intensity from the curve's extension",
       {run_card("1", "6.", "0.", "0.", "0."), curve, "    1", node1("1", "0"), node2()},
       "the curve's extension"},
      {"a zero peak flow",
       {run_card(), "    2", node1("1", "2"), node2("0."), node1("2", "0"), node2()},
       "flow time divides"},
      {"zero and negative slopes",
       {run_card(), "    3", node1("1", "2", "18", "300", "100.", "100."), node2(),
        node1("2", "3", "18", "300", "99.", "99.5"), node2(),
        node1("3", "0", "18", "-300", "98.5", "98."), node2()},
       "negative slope"},
      {"a length of 0",
       {run_card(), "    1", node1("1", "0", "18", "0"), node2()},
       "the slope divides by it"},
      {"a negative length that cancels a rise",
       {run_card(), "    1", node1("1", "0", "18", "-300", "98.", "99."), node2()},
       "is negative: with ELUP"},
      {"a negative overland length and diameter",
       {run_card(), "    1", node1("1", "0", "-18"), node2("2.0", "0.5", "-300.")},
       "GL -300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string deck = deck_of(c.cards);
    const CheckListing us = check_findings(deck);
    const CheckListing si = check_findings(deck, {}, Figures(Units::si));
    ASSERT_EQ(us.findings.size(), si.findings.size());
    bool seen = false;
    int figures = 0;
    for (std::size_t k = 0; k < us.findings.size(); ++k) {
      const CheckFinding &a = us.findings[k], &b = si.findings[k];
      EXPECT_EQ(a.line, b.line);
      EXPECT_EQ(a.columns(), b.columns());
      EXPECT_EQ(a.severity, b.severity);
      EXPECT_EQ(a.stops_design, b.stops_design);
      same_but_si(a.message, b.message, figures);
      seen = seen || a.message.find(c.kind) != std::string::npos;
    }
    EXPECT_TRUE(seen) << "no message with " << c.kind;
    EXPECT_GT(figures, 0);
  }
}

// Two figures by hand: a 2000 ft reach is 609.6 m, the longest of 300 ft
// 91.44 m; the 18 in pipe 457 mm.
TEST(CheckSi, AReachByHand) {
  const std::string deck =
      deck_of({run_card(), "    1", node1("1", "0", "18", "2000", "120.", "100."), slow()});
  bool found = false;
  for (const CheckFinding& f : check_findings(deck, {}, Figures(Units::si)).findings) {
    if (f.message.find("between structures") == std::string::npos) continue;
    found = true;
    EXPECT_EQ(f.message,
              "pipe 1 (1 → outfall, subsystem 1): length 2000 ft (609.600 m) is above the longest "
              "reach of 91.44 m between structures for a pipe of 457 mm (18 in)");
  }
  EXPECT_TRUE(found);
}

TEST(CheckSi, TheFormatterInUsUnitsWritesAsTheCheckAlwaysHas) {
  const Figures us;
  EXPECT_EQ(us.worked(104.149999, Quantity::length, 2), "104.15 ft");
  EXPECT_EQ(us.given(2.0f, Quantity::velocity), "2 ft/s");
  EXPECT_EQ(us.typed(102.4f, Quantity::length), "102.4");
  EXPECT_EQ(us.typed(400.0f, Quantity::length, true), "400 ft");
  EXPECT_EQ(us.size(18.0f), "18 in");
  // A worked figure as "%.2f" writes it, ties and the sign of a zero too.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> power(-6, 40);
  for (int k = 0; k < 20000; ++k) {
    const float v =
        std::ldexp(float(random() % 65536) / 65536.0f, power(random)) * (k % 3 == 0 ? -1.0f : 1.0f);
    for (const double x : {double(v), double(v) + 1.0 / 12.0, std::round(v * 1000) / 1000.0}) {
      char want[512];
      std::snprintf(want, sizeof want, "%.2f ft", x);
      ASSERT_EQ(us.worked(x, Quantity::length, 2), want) << x;
    }
  }
  const Figures si(Units::si);
  EXPECT_EQ(si.worked(7.41, Quantity::flow, 2), "0.210 m\u00b3/s");
  EXPECT_EQ(si.given(300.0f, Quantity::length), "91.44 m");
  EXPECT_EQ(si.typed(100.5f, Quantity::length), "100.5 ft (30.632 m)");
  EXPECT_EQ(si.typed(8.0f, Quantity::intensity, true), "8 in/h (203.2 mm/h)");
  EXPECT_EQ(si.size(12.0f), "305 mm (12 in)");
}

// The example's rims as an SI table: each rim the SI text of the US one.
std::string si_rims(const std::string& us) {
  std::string out = "manhole,subsystem,rim_m,loss_k,tailwater_m\r\n";
  static const std::regex row(R"((\d+),(\d+),([0-9.]+),,\r?)");
  for (std::size_t at = us.find('\n') + 1; at < us.size();) {
    const std::size_t end = us.find('\n', at);
    const std::string line = us.substr(at, end - at);
    std::smatch m;
    if (std::regex_match(line, m, row))
      out += m[1].str() + "," + m[2].str() + "," +
             si::text(std::stof(m[3].str()), si::kMetresPerFoot) + ",,\r\n";
    at = end + 1;
  }
  return out;
}

TEST(CheckSi, TheGradeLinesWarningsToo) {
  const std::string rims =
      "manhole,subsystem,rim_ft,loss_k,tailwater_ft\r\n"
      "1,1,110.0,,\r\n2,1,106.9,,\r\n3,1,106.0,,\r\n10,2,98.75,,\r\n11,2,102.0,,\r\n"
      "12,2,104.0,,\r\n13,2,99.5,,\r\n14,2,101.5,,\r\n15,2,106.0,,\r\n";
  // Under si the storm formula's scale is in mm/h: 25 in/h is 635 mm/h.
  auto storm = [](bool si) {
    return std::vector<std::string>{"--storm", si ? "formula:635,0.2,10" : "formula:25,0.2,10",
                                    "--storm-return-period", "10"};
  };
  auto listing = [&](bool si) {
    ToolRun t;
    t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
    t.fs.files["rims.csv"] = si ? si_rims(rims) : rims;
    std::vector<std::string> args = {"--check", "--manholes", "rims.csv"};
    const std::vector<std::string> rain = storm(si);
    args.insert(args.end(), rain.begin(), rain.end());
    if (si) args.insert(args.end(), {"--units", "si"});
    args.push_back("deck.dat");
    t.run(args);
    EXPECT_EQ(t.status, 0) << t.console.out << t.console.err;
    return lines_of(t.console.out);
  };
  const std::vector<std::string> us = listing(false), si = listing(true);
  ASSERT_EQ(us.size(), si.size());
  int figures = 0;
  bool flooded = false, cover = false, surcharged = false;
  for (std::size_t k = 0; k < us.size(); ++k) {
    same_but_si(us[k], si[k], figures);
    flooded = flooded || si[k].find("(flooded by ") != std::string::npos;
    cover = cover || si[k].find(": cover ") != std::string::npos ||
            si[k].find("no cover") != std::string::npos;
    surcharged = surcharged || si[k].find("above the crown at its") != std::string::npos;
  }
  EXPECT_TRUE(flooded && cover && surcharged) << ::testing::PrintToString(si);
  EXPECT_GT(figures, 20);
}

// The page's check section as the browser renders it, each finding's text
// written into a <pre> that --dump-dom brings back.
constexpr std::string_view kReadBack = R"js(<script>
(() => {
  const rows = [...document.querySelectorAll('section.check tr')].slice(1);
  const out = document.createElement('pre');
  out.id = 'findings';
  out.textContent = rows.map(r => r.innerText.replace(/\s+/g, ' ').trim()).join('\n');
  document.body.appendChild(out);
})();
</script>)js";

TEST(CheckSi, TheSiPagesFindingsInSiUnitsOnly) {
  if (!have("chromium"))
    GTEST_SKIP() << "skipped: chromium is not installed (Debian package chromium)";
  const fs::path dir = fresh_dir("check-si-page");
  // Crowns, a reach, a reverse step, a shrink and velocities: most of the
  // messages with figures.
  const std::string deck =
      deck_of({run_card(), "    4", node1("1", "2", "18", "2000", "105.5", "102.5"), slow(),
               node1("2", "3", "24", "300", "102.8", "99.8"), slow(),
               node1("3", "4", "12", "300", "130.", "100."), node2("30.", "0.9"),
               node1("4", "0", "36", "300", "99.", "98."), node2()});
  std::ofstream(dir / "deck.dat", std::ios::binary) << deck;
  const Process p =
      run_process(dir, quoted(NIMBO_DESIGN_BINARY) + " --units si --html out.html deck.dat");
  ASSERT_LE(p.status, 1) << p.err;
  std::string page = slurp(dir / "out.html");
  const std::size_t body = page.rfind("</body>");
  ASSERT_NE(body, std::string::npos);
  page.insert(body, kReadBack);
  std::ofstream(dir / "read.html", std::ios::binary) << page;
  const Process dump = run_process(
      dir, chromium(dir) + " --dump-dom " + quoted("file://" + (dir / "read.html").string()));
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::size_t a = dump.out.find("<pre id=\"findings\">");
  ASSERT_NE(a, std::string::npos);
  const std::size_t b = dump.out.find("</pre>", a);
  std::string shown = dump.out.substr(a + 19, b - a - 19);
  const std::vector<std::string> rows = lines_of(shown);
  ASSERT_GE(rows.size(), 5u) << shown;
  static const std::regex us_unit(std::string(kNumber) + " (ft/s|ft|in/h|in|cfs|acres)\\b");
  static const std::regex si_unit(std::string(kNumber) + " (m/s|m\u00b3/s|mm/h|mm|m|ha)\\b");
  static const std::regex kept(std::string(kNumber) + " (ft|in/h) \\(" + kNumber + " (m|mm/h)\\)|" +
                               kNumber + " mm \\(" + kNumber + " in\\)");
  int with_si = 0;
  for (const std::string& row : rows) {
    // Without the values as typed and the inch sizes beside their SI
    // values, no US unit is left.
    const std::string rest = std::regex_replace(row, kept, "");
    EXPECT_FALSE(std::regex_search(rest, us_unit)) << row;
    with_si += std::regex_search(row, si_unit);
  }
  EXPECT_GE(with_si, 5) << shown;
  // The same findings the check lists in SI.
  const Process check =
      run_process(dir, quoted(NIMBO_DESIGN_BINARY) + " --check --units si deck.dat");
  EXPECT_NE(check.out.find("(ELUP 102.8 ft (31.333 m)"), std::string::npos) << check.out;
  EXPECT_NE(shown.find("lies 0.091 m above the downstream invert ELDN 102.5 ft (31.242 m)"),
            std::string::npos)
      << shown;
}

}  // namespace
}  // namespace nimbo::design::testing
