// nimbo-design --check with the grade line: the warnings of a design of the
// deck (flooded manholes, freeboard and cover below the criteria,
// surcharged pipes) at their node cards, as text and JSON, their status
// under --strict, their agreement with the manhole CSV and the CSV of the
// same run, and the decks and inputs that get none.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "check/deck_check.hpp"
#include "tests/design/csv_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

const std::string kExample = slurp(source("examples/example.dat"));

// A check storm under which the design of the example surcharges two pipes
// at their outlets (2 to 3, 14 to 10) and no other.
const std::vector<std::string> kStorm = {"--storm", "formula:25,0.2,10", "--storm-return-period",
                                         "10"};

// Rims against that storm's water surfaces: manhole 2 with 1.45 ft of
// freeboard, manhole 10 with 0.75 ft of cover, manhole 13 below its water
// surface and its crown; the rest clear of 1.5 ft freeboard and 1 ft cover.
const std::string kRims =
    "manhole,subsystem,rim_ft,loss_k,tailwater_ft\r\n"
    "1,1,110.0,,\r\n"
    "2,1,106.9,,\r\n"
    "3,1,106.0,,\r\n"
    "10,2,98.75,,\r\n"
    "11,2,102.0,,\r\n"
    "12,2,104.0,,\r\n"
    "13,2,99.5,,\r\n"
    "14,2,101.5,,\r\n"
    "15,2,106.0,,\r\n";

const std::vector<std::string> kCriteria = {"--min-freeboard", "1.5", "--min-cover", "1.0"};

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

ToolRun run(const std::vector<std::string>& args, const std::string& deck = kExample,
            const std::string& rims = kRims) {
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  t.fs.files["rims.csv"] = rims;
  t.run(args);
  return t;
}

ToolRun checked(const std::vector<std::string>& extra, const std::string& deck = kExample) {
  return run(joined({{"--check", "--manholes", "rims.csv"}, extra, {"deck.dat"}}), deck);
}

// The example's own review by the check, which comes first: times of
// concentration under 5 minutes, crowns not matched, a reach too long, a
// near-critical flow.
const std::string kOwn =
    "deck.dat:3:1-5: warning: pipe 1 (1 → 3, subsystem 1): time of concentration 2.84 min is below "
    "the least of 5 min\n"
    "deck.dat:5:1-5: warning: pipe 2 (2 → 3, subsystem 1): time of concentration 2.76 min is below "
    "the least of 5 min\n"
    "deck.dat:5:21-40: warning: pipe 2 (2 → 3, subsystem 1): Froude number 1.08 at the normal "
    "depth (0.66 of the 15 in pipe) lies within 0.9..1.1: near-critical flow, its surface "
    "unstable\n"
    "deck.dat:7:1-5: warning: pipe 3 (3 → outfall, subsystem 1): time of concentration 4.03 min is "
    "below "
    "the least of 5 min\n"
    "deck.dat:7:16-20: warning: pipe 3 (3 → outfall, subsystem 1): length 400 ft is above the "
    "longest "
    "reach of 300 ft between structures for a pipe of 21 in (resized from 18 in)\n"
    "deck.dat:7:21-30: warning: pipe 3 (3 → outfall, subsystem 1): its crown 104.15 ft (ELUP 102.4 "
    "+ 21 "
    "in) lies 0.15 ft above the crown 104.00 ft of pipe 1, 1 → 3 (line 3), which drains into it: "
    "the crowns are not matched\n"
    "deck.dat:7:21-30: warning: pipe 3 (3 → outfall, subsystem 1): its crown 104.15 ft (ELUP 102.4 "
    "+ 21 "
    "in) lies 0.30 ft above the crown 103.85 ft of pipe 2, 2 → 3 (line 5), which drains into it: "
    "the crowns are not matched\n"
    "deck.dat:10:21-30: warning: pipe 1 (10 → outfall, subsystem 2): its crown 98.00 ft (ELUP 95 + "
    "36 "
    "in) lies 0.30 ft above the crown 97.70 ft of pipe 2, 11 → 10 (line 12), which drains into it: "
    "the crowns are not matched\n"
    "deck.dat:10:21-30: warning: pipe 1 (10 → outfall, subsystem 2): its crown 98.00 ft (ELUP 95 + "
    "36 "
    "in) lies 1.20 ft above the crown 96.80 ft of pipe 5, 14 → 10 (line 18), which drains into it: "
    "the crowns are not matched\n"
    "deck.dat:12:1-5: warning: pipe 2 (11 → 10, subsystem 2): time of concentration 3.17 min is "
    "below the least of 5 min\n"
    "deck.dat:12:21-30: warning: pipe 2 (11 → 10, subsystem 2): its crown 100.10 ft (ELUP 97.6 + "
    "30 in) lies 0.40 ft above the crown 99.70 ft of pipe 3, 12 → 11 (line 14), which drains into "
    "it: the crowns are not matched\n"
    "deck.dat:12:21-30: warning: pipe 2 (11 → 10, subsystem 2): its crown 100.10 ft (ELUP 97.6 + "
    "30 in) lies 0.55 ft above the crown 99.55 ft of pipe 4, 13 → 11 (line 16), which drains into "
    "it: the crowns are not matched\n"
    "deck.dat:14:1-5: warning: pipe 3 (12 → 11, subsystem 2): time of concentration 2.20 min is "
    "below the least of 5 min\n"
    "deck.dat:14:21-30: warning: pipe 3 (12 → 11, subsystem 2): its crown 102.20 ft (ELUP 100.2 + "
    "24 in) lies 0.40 ft above the crown 101.80 ft of pipe 6, 15 → 12 (line 20), which drains into "
    "it: the crowns are not matched\n"
    "deck.dat:16:1-5: warning: pipe 4 (13 → 11, subsystem 2): time of concentration 1.07 min is "
    "below the least of 5 min\n"
    "deck.dat:18:1-5: warning: pipe 5 (14 → 10, subsystem 2): time of concentration 4.63 min is "
    "below the least of 5 min\n"
    "deck.dat:20:1-5: warning: pipe 6 (15 → 12, subsystem 2): time of concentration 1.76 min is "
    "below the least of 5 min\n";
const std::string kOwnCount = "0 faults, 17 warnings\n";

const std::string kListing =
    kOwn +
    "deck.dat:5:11-15: warning: pipe 2 (subsystem 1, 2 to 3): surcharged: the grade line 0.02 ft "
    "above the crown at its downstream end\n"
    "deck.dat:5:21-30: warning: manhole 2 (subsystem 1): freeboard 1.45 ft, below the 1.50 ft "
    "asked (rim 106.90 ft, water surface 105.45 ft)\n"
    "deck.dat:10:21-30: warning: manhole 10 (subsystem 2): cover 0.75 ft over the crown at 98.00 "
    "ft, below the 1.00 ft asked\n"
    "deck.dat:16:21-30: warning: manhole 13 (subsystem 2): water surface 99.97 ft above the rim "
    "99.50 ft (flooded by 0.47 ft)\n"
    "deck.dat:16:21-30: warning: manhole 13 (subsystem 2): no cover: the crown at 100.75 ft stands "
    "1.25 ft above the rim 99.50 ft\n"
    "deck.dat:18:11-15: warning: pipe 5 (subsystem 2, 14 to 10): surcharged: the grade line 0.18 "
    "ft above the crown at its downstream end\n"
    "0 faults, 23 warnings\n";

TEST(GradeCheck, ListsEachCaseAtItsNodeCardAfterTheChecksOwnFindings) {
  // The example has no fault on its own, only the review's warnings.
  ToolRun plain = run({"--check", "deck.dat"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.console.out, kOwn + kOwnCount);

  ToolRun t = checked(joined({kStorm, kCriteria}));
  EXPECT_EQ(t.status, 0) << t.console.err;
  EXPECT_EQ(t.console.out, kListing);
  EXPECT_EQ(t.console.err, "");

  // The check's own warnings come first, the grade line's after them in
  // deck order. Pipe 1's area typed as 200 acres is a slip the check warns
  // of; it floods its manhole and surcharges the pipes downstream.
  std::string slip = kExample;
  const std::string card2 = "      2.00      0.50     300.0     0.020";
  slip.replace(slip.find(card2), 10, "    200.00");
  const ToolRun own = run({"--check", "deck.dat"}, slip);
  ASSERT_EQ(own.status, 0) << own.console.out;
  const std::vector<std::string> own_lines = lines_of(own.console.out);
  ASSERT_GE(own_lines.size(), 2u);
  ToolRun both = checked(joined({kStorm, kCriteria}), slip);
  const std::vector<std::string> lines = lines_of(both.console.out);
  ASSERT_GT(lines.size(), own_lines.size());
  for (std::size_t i = 0; i + 1 < own_lines.size(); ++i) EXPECT_EQ(lines[i], own_lines[i]);
  EXPECT_NE(both.console.out.find("manhole 1 (subsystem 1): water surface"), std::string::npos)
      << both.console.out;
  int last = 0;
  for (std::size_t i = own_lines.size() - 1; i + 1 < lines.size(); ++i) {
    const int line = std::stoi(lines[i].substr(std::string("deck.dat:").size()));
    EXPECT_GE(line, last) << lines[i];
    last = line;
  }
  EXPECT_EQ(lines.back(), "0 faults, " + std::to_string(lines.size() - 1) + " warnings");
}

TEST(GradeCheck, ColumnsAreThoseOfTheCardAsTheDeckReaderTakesIt) {
  // Pipe 14 to 10 typed with commas: its diameter field is columns 7-8.
  std::string deck = kExample;
  const std::string card = "   14   10   15  260     98.10     95.30     0.013";
  deck.replace(deck.find(card), card.size(), "14,10,15,260,98.10,95.30,0.013");
  ToolRun t = checked(joined({kStorm, kCriteria}), deck);
  EXPECT_EQ(t.status, 0);
  std::string want = kListing;
  want.replace(want.find("deck.dat:18:11-15"), 17, "deck.dat:18:7-8");
  want.replace(want.find("deck.dat:18:1-5"), 15, "deck.dat:18:1-2");  // NFROM, cut by its comma
  EXPECT_EQ(t.console.out, want);

  // That card alone is told apart from the card's own columns.
  BytesInput input(deck);
  nimbo::testing::ScriptedConsole console;
  std::vector<NodeCardFields> told;
  check_deck(input, "deck.dat", false, console,
             [&](const CheckCounts&, const std::vector<NodeCardFields>& cards, const AddFinding&) {
               told = cards;
             });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(std::tie(told[0].line, told[0].diameter_first, told[0].diameter_last,
                     told[0].elup_first, told[0].elup_last),
            std::make_tuple(18, 7, 8, 14, 18));
}

TEST(GradeCheck, JsonListsTheSameWarnings) {
  ToolRun t = checked(joined({kStorm, kCriteria, {"--json"}}));
  EXPECT_EQ(t.status, 0) << t.console.err;
  const Json json = JsonReader(t.console.out).document();
  const std::vector<std::string> text = lines_of(kListing);
  ASSERT_EQ(json.items.size(), text.size() - 1);
  for (std::size_t i = 0; i < json.items.size(); ++i) {
    const Json& f = json.items[i];
    EXPECT_EQ(f["severity"].text, "warning");
    EXPECT_EQ(
        "deck.dat:" + f["line"].text + ":" + f["columns"].text + ": warning: " + f["message"].text,
        text[i]);
  }
}

TEST(GradeCheck, StrictFailsOnTheGradeLinesWarnings) {
  EXPECT_EQ(checked(joined({kStorm, kCriteria, {"--strict"}})).status, 1);
  // Rims high above everything and no surcharge (a light storm): nothing to
  // tell but the check's own review, which fails --strict on its own.
  std::string high = "manhole,subsystem,rim_ft\r\n";
  for (const auto& [sub, mh] : std::vector<std::pair<int, int>>{
           {1, 1}, {1, 2}, {1, 3}, {2, 10}, {2, 11}, {2, 12}, {2, 13}, {2, 14}, {2, 15}})
    high += std::to_string(mh) + "," + std::to_string(sub) + ",120\r\n";
  ToolRun t = run({"--check", "--strict", "--manholes", "rims.csv", "--storm", "formula:15,0.2,10",
                   "--storm-return-period", "10", "deck.dat"},
                  kExample, high);
  EXPECT_EQ(t.status, 1) << t.console.out;
  EXPECT_EQ(t.console.out, kOwn + kOwnCount);
}

using Row = CsvRow;

// What a finding is about: its kind, subsystem and manhole (or pipe
// number).
using Named = std::tuple<std::string, int, int>;

// The findings the check's JSON names.
std::set<Named> named_by_check(const std::string& json_text) {
  std::set<Named> named;
  for (const Json& f : JsonReader(json_text).document().items) {
    const std::string& m = f["message"].text;
    int number = 0, sub = 0;
    if (m.find(" → ") != std::string::npos) continue;  // the check's own review of the pipe
    if (std::sscanf(m.c_str(), "manhole %d (subsystem %d)", &number, &sub) == 2) {
      const std::string what = m.substr(m.find("): ") + 3);
      const std::string kind = what.starts_with("water surface") ? "flooded"
                               : what.starts_with("freeboard")   ? "freeboard"
                               : what.starts_with("cover") || what.starts_with("no cover")
                                   ? "cover"
                                   : "?" + what;
      named.insert({kind, sub, number});
    } else if (std::sscanf(m.c_str(), "pipe %d (subsystem %d", &number, &sub) == 2) {
      named.insert({"surcharged", sub, number});
    } else {
      ADD_FAILURE() << "not a grade line finding: " << m;
    }
  }
  return named;
}

// The same, from the manhole CSV and the CSV of a design run.
std::set<Named> named_by_design(const std::string& holes, const std::string& pipes,
                                double min_freeboard, double min_cover) {
  std::set<Named> named;
  for (const Row& h : csv_rows(holes)) {
    const int sub = std::stoi(h.at("subsystem")), mh = std::stoi(h.at("manhole"));
    if (h.at("flooded") == "true") {
      named.insert({"flooded", sub, mh});
    } else if (!h.at("freeboard_ft").empty() && std::stod(h.at("freeboard_ft")) < min_freeboard) {
      named.insert({"freeboard", sub, mh});
    }
    if (!h.at("cover_ft").empty() && std::stod(h.at("cover_ft")) < min_cover)
      named.insert({"cover", sub, mh});
  }
  for (const Row& p : csv_rows(pipes)) {
    if (p.at("surcharged") == "true")
      named.insert({"surcharged", std::stoi(p.at("subsystem")), std::stoi(p.at("pipe"))});
  }
  return named;
}

TEST(GradeCheck, NamesWhatTheManholeCsvAndTheCsvOfTheSameRunSay) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    double min_freeboard, min_cover;
  };
  const std::vector<Case> cases = {
      {"the check storm", joined({kStorm, kCriteria}), 1.5, 1.0},
      {"the design storm, default criteria", {}, 1.0, 2.0},
      {"as laid", {"--as-laid", "--min-cover", "0.5"}, 1.0, 0.5},
      {"no structure losses", {"--loss-k", "0", "--min-freeboard", "0"}, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun check = checked(joined({c.options, {"--json"}}));
    ASSERT_EQ(check.status, 0) << check.console.err;
    std::vector<std::string> design = {"--report",   "out.rpt",  "--csv",         "out.csv",
                                       "--manholes", "rims.csv", "--manhole-csv", "holes.csv"};
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      if (c.options[i] == "--min-freeboard" || c.options[i] == "--min-cover") {
        ++i;
        continue;
      }
      design.push_back(c.options[i]);
    }
    design.push_back("deck.dat");
    ToolRun run_of = run(design);
    ASSERT_EQ(run_of.status, 0) << run_of.console.err;
    const std::set<Named> want = named_by_design(run_of.file("holes.csv"), run_of.file("out.csv"),
                                                 c.min_freeboard, c.min_cover);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(named_by_check(check.console.out), want);
  }
}

TEST(GradeCheck, ADeckWithAFaultGetsOnlyItsOwnFindings) {
  // Pipe 12 to 11's ELUP mistyped: a fault, and no design to take a grade
  // line from.
  std::string deck = kExample;
  const std::string card = "   12   11   15  280    100.20";
  deck.replace(deck.find(card), card.size(), "   12   11   15  280    1OO.20");
  const ToolRun own = run({"--check", "deck.dat"}, deck);
  ASSERT_EQ(own.status, 1);
  ToolRun t = checked(joined({kStorm, kCriteria}), deck);
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.console.out, own.console.out);
  EXPECT_EQ(t.console.err, "");
}

TEST(GradeCheck, ASubsystemWithoutAGradeLineIsToldOnce) {
  // A negative length with ELUP below ELDN: the check warns, the run designs
  // the pipe, and the grade line takes no such length.
  std::string deck = kExample;
  const std::string card = "   13   11   12  200     99.00     97.80     0.015";
  deck.replace(deck.find(card), card.size(), "   13   11   12 -200     97.80     99.00     0.015");
  ToolRun t = checked(joined({kStorm, kCriteria}), deck);
  EXPECT_EQ(t.status, 0) << t.console.err;
  std::vector<std::string> subsystem2;
  for (const std::string& line : lines_of(t.console.out)) {
    if (line.find("(subsystem 2") != std::string::npos ||
        line.find("subsystem 2:") != std::string::npos)
      subsystem2.push_back(line);
  }
  ASSERT_EQ(subsystem2.size(), 2u) << t.console.out;
  EXPECT_NE(subsystem2[0].find("warning: pipe 4 (subsystem 2): length -200 is negative"),
            std::string::npos);
  EXPECT_EQ(subsystem2[1],
            "deck.dat:16: warning: subsystem 2: no grade line, so no freeboard, cover or "
            "surcharge is checked: pipe 4 (13 to 11): a length of -200 ft");
}

TEST(GradeCheck, InputsTheGradeLineCannotTake) {
  // A table row for a manhole the deck lacks: the deck's listing, then the
  // table's fault, and the grade line not checked.
  ToolRun t =
      run({"--check", "--manholes", "rims.csv", "deck.dat"}, kExample, kRims + "99,2,100.0,,\r\n");
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.console.out, kOwn + kOwnCount);
  EXPECT_NE(t.console.err.find("rims.csv:11:"), std::string::npos) << t.console.err;
  EXPECT_NE(t.console.err.find("the deck has no manhole 99 of subsystem 2"), std::string::npos)
      << t.console.err;
  EXPECT_NE(t.console.err.find("1 fault; the grade line is not checked"), std::string::npos)
      << t.console.err;

  // A deck on standard input is read once, by the check.
  ToolRun piped;
  piped.console.input_id = std::nullopt;
  piped.run({"--check", "--grade-line", "-"});
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.console.out, "");
  EXPECT_NE(piped.console.err.find("cannot be read twice"), std::string::npos) << piped.console.err;
}

TEST(GradeCheck, LaterFindingsAreListedAndCountedAsTheChecksOwn) {
  // Past the listing's limit they are counted, and the JSON's note tells it.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    BytesInput deck(kExample);
    nimbo::testing::ScriptedConsole console;
    std::vector<NodeCardFields> told;
    const CheckEnd end =
        check_deck(deck, "deck.dat", json, console,
                   [&](const CheckCounts& counts, const std::vector<NodeCardFields>& cards,
                       const AddFinding& add) {
                     EXPECT_EQ(counts.faults + counts.warnings, 17);
                     told = cards;
                     CheckFinding f;
                     f.line = 3;
                     f.first_column = 11;
                     f.last_column = 15;
                     f.severity = CheckFinding::Severity::Warning;
                     f.message = "later";
                     for (std::size_t i = 0; i < kMaxListed + 3; ++i) add(f);
                   });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.warnings, long(kMaxListed) + 3 + 17);
    // The example's cards have their fields in their own columns.
    EXPECT_TRUE(told.empty());
    const std::vector<std::string> lines = lines_of(console.out);
    if (json) {
      const Json listing = JsonReader(console.out).document();
      ASSERT_EQ(listing.items.size(), kMaxListed + 1);
      EXPECT_EQ(listing.items.back()["message"].text,
                "0 faults and 10020 warnings in all; 20 of them are not listed");
    } else {
      ASSERT_EQ(lines.size(), kMaxListed + 1);
      EXPECT_EQ(lines.front(), lines_of(kOwn).front());
      EXPECT_EQ(lines[17], "deck.dat:3:11-15: warning: later");
      EXPECT_EQ(lines.back(), "0 faults, 10020 warnings (20 not listed)");
    }
  }
}

}  // namespace
}  // namespace nimbo::design::testing
