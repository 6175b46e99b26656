// Whole decks and their reports, byte for byte. Each line of fixtures.txt
// names a deck, the listing answer, the expected exit status and the report
// file the run must leave (paths from the project's top folder).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/session.hpp"

namespace nimbo {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Fixture {
  std::string deck;
  bool listing;
  int status;
  std::string report;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> list;
  std::istringstream in(slurp(std::string(NIMBO_SOURCE_DIR) + "/tests/decks/fixtures.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    Fixture f;
    std::string listing;
    row >> f.deck >> listing >> f.status >> f.report;
    f.listing = listing == "Y";
    list.push_back(f);
  }
  return list;
}

std::string fixture_path(const std::string& file) {
  return std::string(NIMBO_SOURCE_DIR) + "/" + file;
}

class Golden : public ::testing::TestWithParam<Fixture> {};

TEST_P(Golden, ReportMatchesByteForByte) {
  const Fixture& f = GetParam();
  testing::Session s;
  s.fs.files["deck.dat"] = slurp(fixture_path(f.deck));
  ASSERT_FALSE(s.fs.files["deck.dat"].empty()) << f.deck;
  const int status = s.run({"Y", "deck.dat", f.listing ? "Y" : "N", "out.rpt"});
  EXPECT_EQ(status, f.status);
  EXPECT_EQ(s.fs.files["out.rpt"], slurp(fixture_path(f.report)));
  // The screen shows the dialogue and the stop line, or the error report.
  const std::string end = status == kExitError ? "SP = 0000\n" : "Stop - Program terminated.\n";
  ASSERT_GE(s.console.out.size(), end.size());
  EXPECT_EQ(s.console.out.substr(s.console.out.size() - end.size()), end);
}

INSTANTIATE_TEST_SUITE_P(Decks, Golden, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string n =
                               info.param.report.substr(info.param.report.rfind('/') + 1);
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace nimbo
