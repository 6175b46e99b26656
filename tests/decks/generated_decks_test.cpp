// Decks from the deck generator (tools/deck_generator.hpp): trees of every
// size and card order, with the formula and with the curve, run to the end
// with pipes resized and pipes kept; chains and fans stop at their level
// limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/session.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo {
namespace {

// Runs generated decks through a whole session held in memory and judges each run by its exit
// status and by what its report says. The tests fill in generator options, pass the deck text to
// run_deck, and read the Outcome it returns. The tree test also has rows_of count the pipe rows,
// so a deck counts as finished only if every pipe it asked for was reported.
struct Outcome {
  int status = -1;
  std::string report;
};

Outcome run_deck(const std::string& deck, bool listing) {
  testing::Session s;
  s.fs.files["deck.dat"] = deck;
  Outcome o;
  o.status = s.run({"Y", "deck.dat", listing ? "Y" : "N", "out.rpt"});
  o.report = s.fs.files["out.rpt"];
  return o;
}

// Report rows: 122 characters for a kept pipe, 129 with the NEW diameter.
struct Rows {
  int kept = 0, resized = 0;
};

Rows rows_of(const std::string& report) {
  Rows r;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return on, which would make a row 123 or 130 long and lose it
    // from the count.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() != 122 && line.size() != 129) continue;
    // A row of figures alone gives npos, which is not below 30, so it is counted.
    if (line.find_first_not_of(" 0123456789.-") < 30) continue;  // a heading line
    ++(line.size() == 122 ? r.kept : r.resized);
  }
  return r;
}

TEST(GeneratedDecks, TreesRunToTheEndWithResizedAndKeptPipes) {
  int decks = 0;
  for (const char* rain : {"formula", "curve"}) {
    for (const char* order : {"natural", "reverse", "shuffled"}) {
      for (const long pipes : {1L, 7L, 120L, 600L}) {
        gendeck::Options o;
        // The seed depends on the size alone: 7 pipes give 222 under both rains and all three
        // orders.
        o.seed = static_cast<unsigned long>(pipes) * 31 + 5;
        o.subsystems = 3;
        o.pipes = pipes;
        o.rain = rain;
        o.order = order;
        const std::string deck = gendeck::generate(o);
        SCOPED_TRACE(std::string(rain) + " " + order + " " + std::to_string(pipes) + " pipes");
        const Outcome out = run_deck(deck, false);
        ASSERT_EQ(out.status, kExitDesigned);
        const Rows r = rows_of(out.report);
        EXPECT_EQ(r.kept + r.resized, 3 * pipes);
        // For 120 pipes this asks for over 30 kept and over 6 resized among 360 rows; smaller
        // decks need not show both kinds.
        if (pipes >= 120) {
          EXPECT_GT(r.kept, pipes / 4);
          EXPECT_GT(r.resized, pipes / 20);
        }
        ++decks;
      }
    }
  }
  EXPECT_EQ(decks, 24);
}

TEST(GeneratedDecks, TheSameOptionsGiveTheSameBytes) {
  gendeck::Options o;
  o.seed = 99;
  o.subsystems = 4;
  o.pipes = 50;
  o.order = "shuffled";
  EXPECT_EQ(gendeck::generate(o), gendeck::generate(o));
  std::string pieces;
  gendeck::generate(o, [&](const std::string& piece) { pieces += piece; });
  EXPECT_EQ(pieces, gendeck::generate(o));
  // pieces still holds the deck of seed 99.
  o.seed = 100;
  EXPECT_NE(pieces, gendeck::generate(o));
}

TEST(GeneratedDecks, ChainsAndFansStopAtTheLevelLimits) {
  for (const char* shape : {"chain", "fan"}) {
    gendeck::Options o;
    o.subsystems = 2;
    o.pipes = 150;
    o.shape = shape;
    const Outcome out = run_deck(gendeck::generate(o), false);
    EXPECT_EQ(out.status, kExitStopped) << shape;
    // The tail is capped at the report's size, since a start past the end would make substr throw.
    EXPECT_NE(
        out.report.find(std::string(shape) == "chain" ? "A TOTAL OF  150 PIPES" : "149 MANHOLES"),
        std::string::npos)
        << shape << "\n"
        << out.report.substr(out.report.size() - std::min<std::size_t>(out.report.size(), 600));
  }
}

}  // namespace
}  // namespace nimbo
