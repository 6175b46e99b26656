// The decks stored with the project, for tests of either program: every
// example and golden deck.
#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace nimbo::testing {

namespace fs = std::filesystem;

// A golden deck, a line of tests/decks/fixtures.txt: the deck, the listing
// answer, the exit status and the report the run must leave, byte for
// byte (paths from the project's top folder).
struct GoldenFixture {
  std::string deck;
  bool listing = false;
  int status = -1;
  std::string report;
};

inline std::vector<GoldenFixture> golden_fixtures() {
  std::vector<GoldenFixture> list;
  std::istringstream in(slurp(source("tests/decks/fixtures.txt")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    GoldenFixture f;
    std::string listing;
    row >> f.deck >> listing >> f.status >> f.report;
    f.listing = listing == "Y";
    list.push_back(f);
  }
  return list;
}

// Every example deck and every golden deck (once each, whatever listing
// answer its fixture has), paths from the project's top folder.
inline std::vector<std::string> all_decks() {
  std::vector<std::string> decks;
  for (const auto& e : fs::directory_iterator(source("examples"))) {
    if (e.path().extension() == ".dat") decks.push_back("examples/" + e.path().filename().string());
  }
  for (const GoldenFixture& f : golden_fixtures()) {
    if (std::find(decks.begin(), decks.end(), f.deck) == decks.end()) decks.push_back(f.deck);
  }
  std::sort(decks.begin(), decks.end());
  return decks;
}

}  // namespace nimbo::testing
