// Whole decks and their reports, byte for byte. Each line of fixtures.txt
// names a deck, the listing answer, the expected exit status and the report
// file the run must leave (paths from the project's top folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.hpp"
#include "support/stored_decks.hpp"

namespace nimbo {
namespace {

using Fixture = testing::GoldenFixture;
using testing::slurp;
using testing::source;

class Golden : public ::testing::TestWithParam<Fixture> {};

TEST_P(Golden, ReportMatchesByteForByte) {
  const Fixture& f = GetParam();
  testing::Session s;
  s.fs.files["deck.dat"] = slurp(source(f.deck));
  ASSERT_FALSE(s.fs.files["deck.dat"].empty()) << f.deck;
  const int status = s.run({"Y", "deck.dat", f.listing ? "Y" : "N", "out.rpt"});
  EXPECT_EQ(status, f.status);
  EXPECT_EQ(s.fs.files["out.rpt"], slurp(source(f.report)));
  // The screen shows the dialogue and the stop line, or the error report.
  const std::string end = status == kExitError ? "SP = 0000\n" : "Stop - Program terminated.\n";
  ASSERT_GE(s.console.out.size(), end.size());
  EXPECT_EQ(s.console.out.substr(s.console.out.size() - end.size()), end);
}

INSTANTIATE_TEST_SUITE_P(Decks, Golden, ::testing::ValuesIn(testing::golden_fixtures()),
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
