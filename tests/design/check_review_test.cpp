// The check's review of the design: each warning on small decks at its
// line and columns, on the diameters the pipes are designed at; the review's
// own faults (a runoff coefficient, a roughness) that the run designs all
// the same; the other-subsystem manhole; criteria other than the defaults
// moving each limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "check/criteria.hpp"
#include "check/deck_check.hpp"
#include "hydro/designed_pipe.hpp"
#include "hydro/partly_full.hpp"
#include "support/cards.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design {
namespace {

using nimbo::testing::deck_of;
using nimbo::testing::node1;
using nimbo::testing::node2;
using nimbo::testing::run_card;
using testing::slurp;
using testing::source;
using testing::ToolRun;

// Node card 2 of a pipe whose overland flow takes over 5 minutes.
std::string slow(const std::string& area = "2.0", const std::string& coef = "0.5") {
  return node2(area, coef, "300.", "0.002");
}

// "LINE:COLUMNS: [warning: ]message" of each finding.
std::vector<std::string> listed(const std::string& deck, const ReviewCriteria& criteria = {}) {
  std::vector<std::string> out;
  for (const CheckFinding& f : check_findings(deck, criteria).findings) {
    out.push_back(std::to_string(f.line) + ":" + f.columns() + ": " +
                  (f.severity == CheckFinding::Severity::Warning ? "warning: " : "") + f.message);
  }
  return out;
}

bool has(const std::vector<std::string>& findings, const std::string& finding) {
  return std::find(findings.begin(), findings.end(), finding) != findings.end();
}
bool any_with(const std::vector<std::string>& findings, const std::string& part) {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const std::string& f) { return f.find(part) != std::string::npos; });
}

// A 21 in pipe resized to 36 in drains into a 24 in pipe resized to 27 in.
const std::vector<std::string> kShrinkMade = {run_card(),
                                              "    2",
                                              node1("1", "2", "21", "300", "105.", "103.5"),
                                              slow("12."),
                                              node1("2", "0", "24", "300", "102.", "96."),
                                              slow("1.")};
// A 18 in pipe under a 24 in one, resized to 42 in: no shrink as designed.
const std::vector<std::string> kShrinkRemoved = {run_card(),
                                                 "    2",
                                                 node1("1", "2", "24", "300", "105.", "104."),
                                                 slow("3."),
                                                 node1("2", "0", "18", "300", "103.", "102.5"),
                                                 slow("8.")};
// 3 ft above pipe 1's outlet: a drop of 6 ft into a near-critical pipe.
const std::vector<std::string> kDrop = {run_card(),
                                        "    2",
                                        node1("1", "2", "18", "300", "110.5", "107.5"),
                                        slow(),
                                        node1("2", "0", "18", "300", "101.5", "98.5"),
                                        slow()};

struct Case {
  const char* what;
  std::vector<std::string> cards;
  const char* finding;  // "LINE:COLUMNS: [warning: ]message"
};

TEST(CheckReview, EachWarningAtItsFieldOnTheDesign) {
  const Case cases[] = {
      {"a shrink the design makes", kShrinkMade,
       "5:11-15: warning: pipe 2 (2 → outfall, subsystem 1): diameter 27 in as designed (resized "
       "from "
       "24 in) is smaller than the 36 in (resized from 21 in) of pipe 1, 1 → 2 (line 3), which "
       "drains into it"},
      {"crowns not matched",
       {run_card(), "    2", node1("1", "2", "18", "300", "105.5", "102.5"), slow(),
        node1("2", "0", "24", "300", "102.4", "99.4"), slow()},
       "5:21-30: warning: pipe 2 (2 → outfall, subsystem 1): its crown 104.40 ft (ELUP 102.4 + 24 "
       "in) "
       "lies 0.40 ft above the crown 104.00 ft of pipe 1, 1 → 2 (line 3), which drains into it: "
       "the crowns are not matched"},
      {"a reverse step",
       {run_card(), "    2", node1("1", "2", "18", "300", "105.5", "102.5"), slow(),
        node1("2", "0", "18", "300", "102.8", "99.8"), slow()},
       "5:21-30: warning: pipe 2 (2 → outfall, subsystem 1): its upstream invert ELUP 102.8 lies "
       "0.30 "
       "ft above the downstream invert ELDN 102.5 of pipe 1, 1 → 2 (line 3), which drains into "
       "it: a reverse step"},
      {"a drop of 6 ft", kDrop,
       "5:21-30: warning: pipe 2 (2 → outfall, subsystem 1): a drop of 6.00 ft from the downstream "
       "invert ELDN 107.5 of pipe 1, 1 → 2 (line 3) to its upstream invert ELUP 101.5 is above 2 "
       "ft: a drop structure is asked for"},
      {"near-critical flow", kDrop,
       "5:21-40: warning: pipe 2 (2 → outfall, subsystem 1): Froude number 1.06 at the normal "
       "depth "
       "(0.80 of the 18 in pipe) lies within 0.9..1.1: near-critical flow, its surface unstable"},
      {"a reach of 2000 ft",
       {run_card(), "    1", node1("1", "0", "18", "2000", "120.", "100."), slow()},
       "3:16-20: warning: pipe 1 (1 → outfall, subsystem 1): length 2000 ft is above the longest "
       "reach "
       "of 300 ft between structures for a pipe of 18 in"},
      // S = (2 x 0.013 / (1.486 x (2/4)^(2/3)))^2 = (0.026 / 0.936122)^2 = 0.0007714.
      {"a slope that does not clean the pipe",
       {run_card(), "    1", node1("1", "0", "24", "300", "100.2", "100."), slow("0.5")},
       "3:21-40: warning: pipe 1 (1 → outfall, subsystem 1): slope 0.0006667 is below 0.0007714 "
       "for a "
       "pipe of 24 in, the slope at which it flows 2 ft/s full with n 0.013: not self-cleansing"},
      {"a pipe under 12 in",
       {run_card(), "    1", node1("1", "0", "8", "100", "101.", "100."), slow("0.1")},
       "3:11-15: warning: pipe 1 (1 → outfall, subsystem 1): diameter 8 in is below the least of "
       "12 in"},
      {"a time of concentration under 5 minutes",
       {run_card(), "    1", node1("1", "0"), node2()},
       "3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min is below "
       "the "
       "least of 5 min"},
      {"a diameter of 0",
       {run_card(), "    1", node1("1", "0", "0"), node2()},
       "3:11-15: warning: pipe 1 (1 → outfall, subsystem 1): diameter 0: the run resizes the pipe "
       "to 18 "
       "in, the standard size its peak flow 7.41 cfs needs"},
      {"a flow no standard size carries",
       {run_card(), "    1", node1("1", "0", "120", "300", "100.03", "100."),
        node2("3000.", "0.9", "300.", "0.002")},
       "3:11-15: warning: pipe 1 (1 → outfall, subsystem 1): the peak flow 15196.29 cfs flows at "
       "91.66 "
       "times its full capacity 165.79 cfs in the 120 in pipe: surcharged, under pressure"},
      {"a roughness typed 13",
       {run_card(), "    1", node1("1", "0", "18", "300", "105.5", "102.5", "13."), slow()},
       "3:41-50: pipe 1 (1 → outfall, subsystem 1): roughness ANN 13 lies outside 0.008..0.05, the "
       "range of sewer pipes (a decimal point slipped?); the run designs the pipe with it all the "
       "same"},
      {"a runoff coefficient typed 5.5",
       {run_card(), "    1", node1("1", "0"), slow("2.0", "5.5")},
       "4:11-20: pipe 1 (1 → outfall, subsystem 1): runoff coefficient COEF 5.5 lies outside 0..1: "
       "no "
       "area sheds more than the rain that falls on it, nor less than none; the run designs the "
       "pipe with it all the same"},
      // Manhole 7 is left in subsystem 1: a pipe of subsystem 2 draining into it
      // ends there all the same.
      {"a manhole of an earlier subsystem",
       {run_card("2"), "    1", node1("7", "0"), node2(), "    1", node1("4", "7"), node2()},
       "6:6-10: pipe 1 (4 → 7, subsystem 2) drains into manhole 7, which is a manhole of "
       "subsystem 1, not of this one: the subsystems are designed apart, so no pipe leaves it "
       "here; the design run stops here"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> found = listed(deck_of(c.cards));
    std::string stop = c.finding;
    const std::string note = "; the design run stops here";
    const bool is_stop = stop.ends_with(note);
    if (is_stop) stop.resize(stop.size() - note.size());
    EXPECT_TRUE(has(found, stop)) << c.what << "\n" << ::testing::PrintToString(found);
    // The listing as the program writes it marks the stop.
    for (const CheckFinding& f : check_findings(deck_of(c.cards)).findings) {
      if (stop.ends_with(f.message)) EXPECT_EQ(f.stops_design, is_stop) << c.what;
    }
  }
}

TEST(CheckReview, TheShrinkIsThatOfTheDesignNotOfTheDeck) {
  // As laid, 18 in under 24 in; as designed, 42 in under 24 in.
  EXPECT_FALSE(any_with(listed(deck_of(kShrinkRemoved)), "is smaller than")) << "removed";
  // As laid, 24 in under 21 in is no shrink; as designed, 27 in under 36 in is.
  EXPECT_TRUE(any_with(listed(deck_of(kShrinkMade)), "is smaller than")) << "made";
}

TEST(CheckReview, TheReviewsFaultsAreDesignedAllTheSame) {
  const std::string deck =
      deck_of({run_card(), "    1", node1("1", "0", "18", "300", "105.5", "102.5", "0.13"),
               slow("2.0", "1.5")});
  const CheckListing listing = check_findings(deck);
  EXPECT_EQ(listing.counts.faults, 2);
  EXPECT_EQ(listing.counts.review_faults, 2);
  for (const CheckFinding& f : listing.findings) {
    if (f.severity != CheckFinding::Severity::Fault) continue;
    EXPECT_TRUE(f.review_only) << f.message;
    EXPECT_FALSE(f.stops_design) << f.message;
  }
  // A fault of the run after them is still the stop.
  const CheckListing stopped = check_findings(
      deck_of({run_card(), "    2", node1("1", "2", "18", "300", "105.5", "102.5", "0.13"), slow(),
               node1("2", "0", "18", "0"), slow()}));
  const auto stop = std::find_if(stopped.findings.begin(), stopped.findings.end(),
                                 [](const CheckFinding& f) { return f.stops_design; });
  ASSERT_NE(stop, stopped.findings.end());
  EXPECT_NE(stop->message.find("length 0: the slope divides by it"), std::string::npos);
}

// A manhole that a later subsystem's pipe leaves is not known when the
// earlier subsystem is checked (the check keeps one at a time): it is told
// as a manhole no pipe leaves, and told again, once, as a warning at the
// later pipe that leaves it.
TEST(CheckReview, AManholeOfALaterSubsystemIsToldWhereThatSubsystemLeavesIt) {
  const std::vector<std::string> found =
      listed(deck_of({run_card("3"), "    1", node1("4", "7"), node2(), "    1", node1("7", "0"),
                      node2(), "    1", node1("7", "0"), node2()}));
  EXPECT_TRUE(has(found,
                  "3:6-10: pipe 1 (subsystem 1) drains into manhole 7, from which no pipe "
                  "leaves"))
      << ::testing::PrintToString(found);
  EXPECT_TRUE(has(found,
                  "6:1-5: warning: pipe 1 (7 → outfall, subsystem 2) leaves manhole 7, into which "
                  "pipe 1 of subsystem 1 (line 3) drains: the subsystems are designed apart, so "
                  "that pipe ends there with no way out"))
      << ::testing::PrintToString(found);
  // Once: subsystem 3 leaving manhole 7 as well is told nothing of it.
  EXPECT_EQ(std::count_if(found.begin(), found.end(),
                          [](const std::string& f) { return f.find("leaves manhole") != f.npos; }),
            1)
      << ::testing::PrintToString(found);
}

// The designed pipe's Froude number at the normal depth, by hand: half
// full, the flow is half the full flow exactly (A/Afull = 1/2, R = Rfull)
// and its velocity the full velocity. An 18 in pipe at n 0.013 and a slope
// of 0.01 carries 0.464/0.013 x 1.5^2.667 x 0.1 = 10.5247 cfs full, at
// 10.5247 / (pi 1.5^2 / 4) = 5.9558 ft/s; the hydraulic depth A/T is
// pi D / 8 = 0.58905 ft, so F = 5.9558 / sqrt(32.174 x 0.58905) = 1.3681.
TEST(CheckReview, TheFroudeNumberOfAHalfFullPipe) {
  const double qfull = full_flow_capacity(0.013, 1.5, 0.01);
  EXPECT_NEAR(qfull, 10.5247, 1e-3);
  const PipeDecision half{0.013f, 0.01f, float(qfull), float(qfull / 2), 18.0f, false, {}};
  const DesignedPipe d = nimbo::designed_pipe(half);
  ASSERT_TRUE(d.froude && d.depth_ratio && d.velocity);
  EXPECT_NEAR(*d.depth_ratio, 0.5, 1e-5);
  EXPECT_NEAR(*d.velocity, 5.9558, 1e-3);
  EXPECT_NEAR(*d.froude, 1.3681, 2e-4);
  EXPECT_EQ(d.regime, FlowRegime::Supercritical);
}

// Above its full capacity a pipe is surcharged: depth 1, the flow over the
// pipe's area, no Froude number; just below it, a partly full depth.
TEST(CheckReview, AFlowAboveTheFullCapacityIsSurcharged) {
  const float qcap = 10.0f;
  const DesignedPipe over =
      nimbo::designed_pipe(PipeDecision{0.013f, 0.01f, qcap, 10.3f, 18.0f, false, {}});
  EXPECT_EQ(over.regime, FlowRegime::Surcharged);
  EXPECT_EQ(regime_name(*over.regime), "surcharged");
  EXPECT_EQ(over.depth_ratio, 1.0f);
  EXPECT_NEAR(*over.velocity, 10.3 / (M_PI * 1.5 * 1.5 / 4), 1e-4);
  EXPECT_FALSE(over.froude);
  const DesignedPipe under =
      nimbo::designed_pipe(PipeDecision{0.013f, 0.01f, qcap, 9.9f, 18.0f, false, {}});
  EXPECT_NE(under.regime, FlowRegime::Surcharged);
  EXPECT_LT(*under.depth_ratio, 0.9f);
}

// Each limit moved by criteria other than the defaults: the deck that passes
// at the default is warned of, or the one warned of passes.
TEST(CheckReview, CriteriaMoveEachLimit) {
  struct Moved {
    const char* what;
    std::vector<std::string> cards;
    void (*set)(ReviewCriteria&);
    const char* part;  // of the finding
    bool at_default;   // whether the default warns
  };
  const std::vector<std::string> sound = {
      run_card(), "    2", node1("1", "2"), slow(), node1("2", "0", "24", "300", "101.9", "101."),
      slow()};
  const Moved moved[] = {
      {"velocity floor", sound, [](ReviewCriteria& c) { c.min_velocity_fps = 6; },
       "is below 6 ft/s: not self-cleansing", false},
      {"velocity ceiling", sound, [](ReviewCriteria& c) { c.max_velocity_fps = 4; },
       "is above 4 ft/s", false},
      {"self-cleansing velocity", sound, [](ReviewCriteria& c) { c.min_full_velocity_fps = 5; },
       "flows 5 ft/s full with n 0.013: not self-cleansing", false},
      {"least slopes by size", sound,
       [](ReviewCriteria& c) {
         c.min_slope = {{18, 0.02}, {1e9, 0.001}};
       },
       "slope 0.01 is below 0.02 for a pipe of 18 in, the least slope for its size", false},
      {"least diameter", sound, [](ReviewCriteria& c) { c.min_diameter_in = 21; },
       "diameter 18 in is below the least of 21 in", false},
      {"longest reach", sound,
       [](ReviewCriteria& c) {
         c.max_reach_ft = {{1e9, 250}};
       },
       "length 300 ft is above the longest reach of 250 ft", false},
      {"greatest drop", kDrop, [](ReviewCriteria& c) { c.max_drop_ft = 6.5; }, "a drop of 6.00 ft",
       true},
      {"crowns matched",
       {run_card(), "    2", node1("1", "2"), slow(), node1("2", "0", "24", "300", "102.4", "99.4"),
        slow()},
       [](ReviewCriteria& c) { c.match_crowns = false; },
       "the crowns are not matched",
       true},
      {"least time of concentration", sound, [](ReviewCriteria& c) { c.min_tc_min = 30; },
       "min is below the least of 30 min", false},
      {"near-critical band", kDrop,
       [](ReviewCriteria& c) {
         c.near_critical_low = 0.95;
         c.near_critical_high = 1.0;
       },
       "near-critical flow", true},
  };
  for (const Moved& m : moved) {
    ReviewCriteria criteria;
    m.set(criteria);
    const std::string deck = deck_of(m.cards);
    EXPECT_EQ(any_with(listed(deck), m.part), m.at_default) << m.what;
    EXPECT_EQ(any_with(listed(deck, criteria), m.part), !m.at_default)
        << m.what << "\n"
        << ::testing::PrintToString(listed(deck, criteria));
  }
  // At the defaults the velocity warning reads as it always has.
  EXPECT_TRUE(
      any_with(listed(deck_of({run_card(), "    1", node1("1", "0", "24", "300", "100.2", "100."),
                               slow("0.5")})),
               "pipe 1 (subsystem 1): design velocity 1.53 ft/s (peak flow 1.41 cfs in the "
               "24 in pipe at a depth of 0.33 of its diameter) is below 2 ft/s: not "
               "self-cleansing"));
}

// The criteria in force on the command line reach the check: the example
// reviewed at 5 minutes warns of short times of concentration, at 1 minute
// of none; its velocities pass 2..15 ft/s and not 7..15.
TEST(CheckReview, TheCommandLinesCriteriaReachTheCheck) {
  auto check = [](std::vector<std::string> extra) {
    ToolRun t;
    t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
    extra.insert(extra.begin(), "--check");
    extra.push_back("deck.dat");
    t.run(extra);
    return t.console.out;
  };
  const std::string plain = check({});
  EXPECT_NE(plain.find("is below the least of 5 min"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("design velocity"), std::string::npos) << plain;
  const std::string moved = check({"--min-tc", "1", "--velocity-range", "7,15"});
  EXPECT_EQ(moved.find("is below the least of"), std::string::npos) << moved;
  EXPECT_NE(moved.find("is below 7 ft/s: not self-cleansing"), std::string::npos) << moved;

  // The HTML page lists the check held to the criteria it states.
  auto page = [](std::vector<std::string> extra) {
    ToolRun t;
    t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
    extra.insert(extra.begin(), {"--report", "out.rpt", "--html", "out.html"});
    extra.push_back("deck.dat");
    t.run(extra);
    return t.file("out.html");
  };
  EXPECT_EQ(page({}).find("design velocity"), std::string::npos);
  EXPECT_NE(page({"--velocity-range", "7,15"}).find("is below 7 ft/s: not self-cleansing"),
            std::string::npos);
}

}  // namespace
}  // namespace nimbo::design
