// nimbo-design and nimbo, both run as processes on the same deck, give the
// same report bytes and the same exit status: to a report file (--report
// against the answer Y), and on the screen (standard output against the
// answer N), with the listing on and off, stopped runs included.
#include <gtest/gtest.h>

#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

struct Case {
  std::string name;
  std::string path;       // a deck of the project, or
  std::string generator;  // the deck generator's options
  bool listing;
};

std::vector<Case> cases() {
  std::vector<Case> list;
  for (const std::string& d : all_decks()) {
    for (const bool listing : {false, true}) {
      list.push_back({test_name(d) + (listing ? "_listing" : ""), d, "", listing});
    }
  }
  for (const Generated& g : kGenerated) {
    for (const bool listing : {false, true}) {
      list.push_back({std::string(g.name) + (listing ? "_listing" : ""), "", g.options, listing});
    }
  }
  return list;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SameReport : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = fresh_dir("same-" + GetParam().name);
    const Case& c = GetParam();
    const std::string deck = c.path.empty() ? generated_deck(c.generator) : slurp(source(c.path));
    ASSERT_FALSE(deck.empty());
    std::ofstream(dir_ / "deck.dat", std::ios::binary) << deck;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string yn() const { return GetParam().listing ? "Y" : "N"; }
  std::string design(const std::string& options) const {
    return quoted(NIMBO_DESIGN_BINARY) + (GetParam().listing ? " --listing " : " ") + options +
           " deck.dat";
  }
  // The one line a stopped or failed run leaves on standard error.
  void expect_end_line(const Process& p) const {
    if (p.status == 0) {
      EXPECT_EQ(p.err, "");
      return;
    }
    ASSERT_FALSE(p.err.empty());
    EXPECT_EQ(p.err.rfind("nimbo-design: deck.dat: ", 0), 0u) << p.err;
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
  }

  fs::path dir_;
};

TEST_P(SameReport, ToAReportFile) {
  const Process nimbo =
      run_process(dir_, quoted(NIMBO_BINARY), "Y\ndeck.dat\n" + yn() + "\nnimbo.rpt\n");
  const Process tool = run_process(dir_, design("--report design.rpt"));
  EXPECT_EQ(tool.status, nimbo.status);
  ASSERT_TRUE(fs::exists(dir_ / "nimbo.rpt"));
  ASSERT_TRUE(fs::exists(dir_ / "design.rpt"));
  EXPECT_TRUE(slurp(dir_ / "design.rpt") == slurp(dir_ / "nimbo.rpt")) << "reports differ";
  EXPECT_EQ(tool.out, "");
  expect_end_line(tool);
}

TEST_P(SameReport, OnTheScreen) {
  const Process nimbo = run_process(dir_, quoted(NIMBO_BINARY), "N\ndeck.dat\n" + yn() + "\n");
  const Process tool = run_process(dir_, design(""));
  EXPECT_EQ(tool.status, nimbo.status);
  // nimbo's screen: its three prompts, the report, then the stop line or
  // the error report (which begins with its own line end).
  const std::string prompts = nimbo::testing::kRoutingPrompt + nimbo::testing::kInputPrompt +
                              nimbo::testing::kListingPrompt;
  ASSERT_EQ(nimbo.out.rfind(prompts + tool.out, 0), 0u)
      << "standard output is not nimbo's screen report";
  const std::string tail = nimbo.out.substr(prompts.size() + tool.out.size());
  if (nimbo.status == 2) {
    // The report's own line end ends the last report line, if there was one.
    EXPECT_EQ(tail.rfind(tool.out.empty() ? "\n? Error: " : "? Error: ", 0), 0u) << tail;
  } else {
    EXPECT_EQ(tail, "Stop - Program terminated.\n");
  }
  expect_end_line(tool);
}

INSTANTIATE_TEST_SUITE_P(Decks, SameReport, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// The report also matches the checked golden report of each fixture.
TEST(SameReport, GoldenFixturesAsChecked) {
  int rows = 0;
  for (const nimbo::testing::GoldenFixture& f : nimbo::testing::golden_fixtures()) {
    ToolRun t;
    t.fs.files["deck.dat"] = slurp(source(f.deck));
    std::vector<std::string> args = {"--report", "out.rpt", "deck.dat"};
    if (f.listing) args.insert(args.begin(), "--listing");
    EXPECT_EQ(t.run(args), f.status) << f.deck;
    EXPECT_TRUE(t.file("out.rpt") == slurp(source(f.report))) << f.deck << " " << f.listing;
    ++rows;
  }
  EXPECT_GT(rows, 20);
}

}  // namespace
}  // namespace nimbo::design::testing
