// Two runs in one process share nothing: a run started while another is in
// the middle of its design, and runs one after another, write the reports
// each writes alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/run.hpp"
#include "support/memory_platform.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo {
namespace {

// The console of a run whose report goes to the screen: `between` is
// called once, in the middle of the write of the first record that holds
// `at`, while the run is inside the operation that writes it.
class InterruptingConsole final : public Console {
 public:
  explicit InterruptingConsole(std::vector<std::string> answers) : inner(std::move(answers)) {}

  bool write_out(std::string_view text) override {
    if (between && text.find(at) != std::string_view::npos) {
      auto once = std::move(between);
      between = nullptr;
      once();
    }
    return inner.write_out(text);
  }
  bool write_err(std::string_view text) override { return inner.write_err(text); }
  Read read_line(std::string& line) override { return inner.read_line(line); }

  testing::ScriptedConsole inner;
  std::string at;
  std::function<void()> between;
};

struct Result {
  int status = -1;
  std::string report;
  std::string console;
};

// One whole run of `deck` through the dialogue, report to a file.
Result run_to_file(const std::string& deck, bool listing) {
  testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = deck;
  testing::ScriptedConsole console({"Y", "deck.dat", listing ? "Y" : "N", "out.rpt"});
  auto run = std::make_unique<Run>(console, fs, "");
  Result r;
  try {
    RUN(*run);
  } catch (const RunEnd& end) {
    r.status = finish(*run, end);
  }
  r.report = fs.files["out.rpt"];
  r.console = console.out;
  return r;
}

// One whole run of `deck` with its report on the screen; `between` is run
// when the screen is about to show `at`.
Result run_to_screen(const std::string& deck, const std::string& at = {},
                     std::function<void()> between = nullptr) {
  testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = deck;
  InterruptingConsole console({"N", "deck.dat", "N"});
  console.at = at;
  console.between = std::move(between);
  auto run = std::make_unique<Run>(console, fs, "");
  Result r;
  try {
    RUN(*run);
  } catch (const RunEnd& end) {
    r.status = finish(*run, end);
  }
  r.report = console.inner.out;
  return r;
}

std::string generated(unsigned long seed, const char* rain, const char* order) {
  gendeck::Options o;
  o.seed = seed;
  o.subsystems = 3;
  o.pipes = 250;
  o.rain = rain;
  o.order = order;
  return gendeck::generate(o);
}

// A deck whose second subsystem's first pipe drains into a manhole no pipe
// leaves: the run stops in the level tracing, its manhole index in use.
std::string stopping_deck() {
  std::string deck = generated(7, "formula", "natural");
  const std::size_t first = deck.find("\n  250\r\n");
  const std::size_t second = deck.find("\n  250\r\n", first + 1) + 8;
  deck.replace(second + 5, 5, "32000");
  return deck;
}

TEST(TwoRuns, ARunInTheMiddleOfAnotherChangesNeitherReport) {
  const std::string inner_deck = generated(2, "curve", "shuffled");
  const Result inner_alone = run_to_file(inner_deck, true);
  ASSERT_EQ(inner_alone.status, kExitDesigned);
  ASSERT_GT(inner_alone.report.size(), 50000u);

  // Where the outer run is when the inner one runs: writing a row of its
  // second subsystem, and writing the message of its network fault.
  struct Case {
    std::string outer;
    std::string at;
    int status;
  };
  const std::string stopping = stopping_deck();
  const std::vector<Case> cases = {
      {generated(1, "formula", "shuffled"), "SUBSYSTEM NO.   2", kExitDesigned},
      {stopping, "IMPROPER CONNECTION", kExitStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const Result outer_alone = run_to_screen(c.outer);
    ASSERT_EQ(outer_alone.status, c.status);
    ASSERT_NE(outer_alone.report.find(c.at), std::string::npos);

    Result inner;
    const Result outer =
        run_to_screen(c.outer, c.at, [&] { inner = run_to_file(inner_deck, true); });
    EXPECT_EQ(outer.status, outer_alone.status);
    EXPECT_TRUE(outer.report == outer_alone.report);
    EXPECT_EQ(inner.status, inner_alone.status);
    EXPECT_TRUE(inner.report == inner_alone.report);
    EXPECT_EQ(inner.console, inner_alone.console);
  }
}

TEST(TwoRuns, RunsOneAfterAnotherWriteWhatEachWritesAlone) {
  struct Deck {
    std::string text;
    bool listing;
  };
  const std::vector<Deck> decks = {
      {generated(1, "formula", "shuffled"), false},
      {generated(3, "curve", "natural"), true},
      {stopping_deck(), false},
      {generated(4, "formula", "reverse"), true},
  };
  std::vector<Result> first;
  for (const Deck& d : decks) first.push_back(run_to_file(d.text, d.listing));
  EXPECT_EQ(first[0].status, kExitDesigned);
  EXPECT_EQ(first[2].status, kExitStopped);
  // The same decks again, in the opposite order.
  for (std::size_t k = decks.size(); k-- > 0;) {
    const Result again = run_to_file(decks[k].text, decks[k].listing);
    EXPECT_EQ(again.status, first[k].status) << k;
    EXPECT_TRUE(again.report == first[k].report) << k;
    EXPECT_EQ(again.console, first[k].console) << k;
  }
}

}  // namespace
}  // namespace nimbo
