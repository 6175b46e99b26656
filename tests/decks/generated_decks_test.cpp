// Decks from the deck generator (tools/deck_generator.hpp): trees of every
// size and card order, with the formula and with the curve, run to the end
// with pipes resized and pipes kept; chains and fans stop at their level
// limits. Every deck, and every golden deck, gives the same report bytes
// with the templates read afresh at every transfer as with their items
// from the cache.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/scanner.hpp"
#include "support/session.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo {
namespace {

struct Outcome {
  int status = -1;
  std::string report;
};

Outcome run_deck(const std::string& deck, bool listing, bool compiled) {
  use_compiled_layouts(compiled);
  testing::Session s;
  s.fs.files["deck.dat"] = deck;
  Outcome o;
  o.status = s.run({"Y", "deck.dat", listing ? "Y" : "N", "out.rpt"});
  o.report = s.fs.files["out.rpt"];
  use_compiled_layouts(true);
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() != 122 && line.size() != 129) continue;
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
        o.seed = static_cast<unsigned long>(pipes) * 31 + 5;
        o.subsystems = 3;
        o.pipes = pipes;
        o.rain = rain;
        o.order = order;
        const std::string deck = gendeck::generate(o);
        SCOPED_TRACE(std::string(rain) + " " + order + " " + std::to_string(pipes) + " pipes");
        const Outcome out = run_deck(deck, false, true);
        ASSERT_EQ(out.status, kExitDesigned);
        const Rows r = rows_of(out.report);
        EXPECT_EQ(r.kept + r.resized, 3 * pipes);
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
  o.seed = 100;
  EXPECT_NE(pieces, gendeck::generate(o));
}

TEST(GeneratedDecks, ChainsAndFansStopAtTheLevelLimits) {
  for (const char* shape : {"chain", "fan"}) {
    gendeck::Options o;
    o.subsystems = 2;
    o.pipes = 150;
    o.shape = shape;
    const Outcome out = run_deck(gendeck::generate(o), false, true);
    EXPECT_EQ(out.status, kExitStopped) << shape;
    EXPECT_NE(
        out.report.find(std::string(shape) == "chain" ? "A TOTAL OF  150 PIPES" : "149 MANHOLES"),
        std::string::npos)
        << shape << "\n"
        << out.report.substr(out.report.size() - std::min<std::size_t>(out.report.size(), 600));
  }
}

TEST(GeneratedDecks, ReportsAreTheSameWithTemplatesReadAfresh) {
  for (const char* rain : {"formula", "curve"}) {
    for (const bool listing : {false, true}) {
      gendeck::Options o;
      o.seed = 4;
      o.subsystems = 3;
      o.pipes = 300;
      o.rain = rain;
      o.order = "shuffled";
      const std::string deck = gendeck::generate(o);
      const Outcome cached = run_deck(deck, listing, true);
      const Outcome afresh = run_deck(deck, listing, false);
      EXPECT_EQ(cached.status, kExitDesigned);
      EXPECT_EQ(afresh.status, cached.status);
      EXPECT_TRUE(afresh.report == cached.report) << rain << (listing ? " with the listing" : "");
      EXPECT_GT(cached.report.size(), 100000u);
    }
  }
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(GeneratedDecks, GoldenDecksAreTheSameWithTemplatesReadAfresh) {
  std::istringstream fixtures(slurp(std::string(NIMBO_SOURCE_DIR) + "/tests/decks/fixtures.txt"));
  std::string line;
  int decks = 0;
  while (std::getline(fixtures, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string deck_file, listing;
    row >> deck_file >> listing;
    const std::string deck = slurp(std::string(NIMBO_SOURCE_DIR) + "/" + deck_file);
    const Outcome cached = run_deck(deck, listing == "Y", true);
    const Outcome afresh = run_deck(deck, listing == "Y", false);
    EXPECT_EQ(afresh.status, cached.status) << deck_file;
    EXPECT_EQ(afresh.report, cached.report) << deck_file;
    ++decks;
  }
  EXPECT_GT(decks, 15);
}

}  // namespace
}  // namespace nimbo
