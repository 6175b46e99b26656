// Every deck run twice in-process, the quick ways on (the program as it
// runs) and off (Run::use_general_paths: every template walked by the
// scanner, every power formed in extended precision), listing on and off,
// report to a file and to the screen: the same report bytes, console bytes
// and status. The decks are every golden and example deck (each once), generated trees,
// chains and fans of both rains and every card order, with the usual
// decimals and with three, and damaged copies of them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "control/run.hpp"
#include "support/memory_platform.hpp"
#include "support/stored_decks.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo {
namespace {

struct Outcome {
  int status = -1;
  std::string report;
  std::string console;
};

Outcome run_deck(const std::string& deck, bool to_file, bool listing, bool general) {
  testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = deck;
  testing::ScriptedConsole console(
      to_file ? std::vector<std::string>{"Y", "deck.dat", listing ? "Y" : "N", "out.rpt"}
              : std::vector<std::string>{"N", "deck.dat", listing ? "Y" : "N"});
  auto run = std::make_unique<Run>(console, fs, "");
  if (general) run->use_general_paths();
  Outcome o;
  try {
    RUN(*run);
  } catch (const RunEnd& end) {
    o.status = finish(*run, end);
  }
  o.report = fs.files["out.rpt"];
  o.console = console.out;
  return o;
}

std::vector<std::string> generated_decks() {
  std::vector<std::string> decks;
  unsigned long seed = 1;
  for (const char* shape : {"tree", "chain", "fan"}) {
    for (const char* rain : {"formula", "curve"}) {
      for (const char* order : {"natural", "reverse", "shuffled"}) {
        for (const int decimals : {0, 3}) {
          gendeck::Options o;
          o.seed = seed++;
          o.subsystems = 3;
          o.pipes = std::string(shape) == "tree" ? 200 : 60;
          o.rain = rain;
          o.shape = shape;
          o.order = order;
          o.decimals = decimals;
          decks.push_back(gendeck::generate(o));
        }
      }
    }
  }
  return decks;
}

// A copy with a few bytes changed to what card readers stumble on: digits,
// blanks, points, signs, commas, tabs, letters, carriage returns, line
// ends and the end-of-file mark.
std::string damaged(std::string deck, std::mt19937& rng) {
  static const char kBytes[] = "0123456789  ..--+,,\tEXd\r\n\x1a";
  const int changes = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < changes && !deck.empty(); ++i)
    deck[rng() % deck.size()] = kBytes[rng() % (sizeof kBytes - 1)];
  return deck;
}

TEST(BothWays, EveryDeckGivesTheSameRunWithTheQuickWaysOff) {
  std::vector<std::string> decks;
  for (const std::string& deck : testing::all_decks())
    decks.push_back(testing::slurp(testing::source(deck)));
  const std::vector<std::string> generated = generated_decks();
  decks.insert(decks.end(), generated.begin(), generated.end());
  std::mt19937 rng(23);
  const std::size_t whole = decks.size();
  for (std::size_t i = 0; i < whole; ++i) {
    for (int k = 0; k < 3; ++k) decks.push_back(damaged(decks[i], rng));
  }
  int failures = 0, designed = 0;
  for (std::size_t i = 0; i < decks.size(); ++i) {
    for (const bool to_file : {true, false}) {
      for (const bool listing : {false, true}) {
        const Outcome quick = run_deck(decks[i], to_file, listing, false);
        const Outcome general = run_deck(decks[i], to_file, listing, true);
        designed += quick.status == 0;
        if ((quick.status != general.status || quick.report != general.report ||
             quick.console != general.console) &&
            ++failures <= 5) {
          ADD_FAILURE() << "deck " << i << (i >= whole ? " (damaged)" : "")
                        << (to_file ? ", report to a file" : ", report on the screen")
                        << (listing ? ", listing on" : "") << ": status " << quick.status << " / "
                        << general.status << ", report " << quick.report.size() << " / "
                        << general.report.size() << " bytes, console " << quick.console.size()
                        << " / " << general.console.size() << " bytes";
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(designed, 40) << "most of the whole decks should run to the end";
}

}  // namespace
}  // namespace nimbo
