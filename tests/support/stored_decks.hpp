// The decks stored with the project, for tests of either program: files
// read whole, and every example and golden deck.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nimbo::testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline fs::path source(const std::string& relative) {
  return fs::path(NIMBO_SOURCE_DIR) / relative;
}

// Every example deck and every golden deck (once each, whatever listing
// answer its fixture has), paths from the project's top folder.
inline std::vector<std::string> all_decks() {
  std::vector<std::string> decks;
  for (const auto& e : fs::directory_iterator(source("examples"))) {
    if (e.path().extension() == ".dat") decks.push_back("examples/" + e.path().filename().string());
  }
  std::istringstream in(slurp(source("tests/decks/fixtures.txt")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string deck;
    row >> deck;
    if (std::find(decks.begin(), decks.end(), deck) == decks.end()) decks.push_back(deck);
  }
  std::sort(decks.begin(), decks.end());
  return decks;
}

}  // namespace nimbo::testing
