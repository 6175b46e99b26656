// The outcome nimbo-design's views are given is the run's own end as a
// value, not text read back from the report: with the report going where
// every byte is dropped, a stopped run still yields its kind, its fault with
// the deck line, and the message the golden report shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/stop_run.hpp"
#include "results/design_run.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

// A report file that takes every byte and keeps none.
class Dropped final : public OutputFile {
 public:
  long write(const char*, std::size_t n) override { return static_cast<long>(n); }
  int close() override { return 0; }
};

// A view that keeps the outcome it is told of.
class EndView final : public DesignView {
 public:
  void end(const RunOutcome& outcome) override {
    told = true;
    seen = outcome;
  }
  bool told = false;
  RunOutcome seen;
};

struct Stopped {
  const char* deck;  // in tests/decks
  RunEnd::Kind kind;
  int line;                          // the deck line the fault belongs to
  std::vector<std::string> message;  // as the golden report shows it, less the outer blanks
};

const Stopped kStopped[] = {
    {"deck-ends-early", RunEnd::Kind::DeckRead, 13, {"READ ERROR IN NODES - CARD 2"}},
    {"curve-out-of-order",
     RunEnd::Kind::DeckCheck,
     2,
     {"DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY VALUES NOT IN",
      "DESCENDING ORDER.  NIMBO PROGRAM STOPS."}},
    {"too-many-pipes",
     RunEnd::Kind::DeckCheck,
     9,
     {"ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT   601 INDICATED FOR SUBSYSTEM  2",
      "PROGRAM OPERATION TERMINATED."}},
    {"same-upstream",
     RunEnd::Kind::Network,
     7,
     {"THE SAME UPSTREAM NODE NUMBER   1   ON LINES   1   AND LINES   3"}},
    {"zero-slope",
     RunEnd::Kind::Slope,
     10,
     {"FROM NODE   5    TO NODE   6    ZERO SLOPE ON THIS PIPE"}},
    {"negative-overland-slope",
     RunEnd::Kind::ErrorReport,
     0,
     {"? Error: negative REAL to REAL power", "Error Code 2133"}},
};

// The deck at `path` in the source tree, its report dropped.
RunOutcome run_dropped(const std::string& path, EndView& view) {
  nimbo::testing::ScriptedConsole console;
  nimbo::testing::MemoryFileSystem fs;
  const std::string name = "deck.dat";
  fs.files[name] = slurp(source(path));
  DeckRun what;
  what.deck = name;
  EXPECT_EQ(fs.open_input(name, what.input), 0);
  what.report_name = "dropped.rpt";
  what.report = std::make_unique<Dropped>();
  const RunOutcome outcome = run_deck(console, fs, std::move(what), {&view});
  EXPECT_EQ(console.out, "") << "nothing but the report is written";
  return outcome;
}

TEST(Outcome, AStopIsKnownWithoutTheReport) {
  for (const Stopped& c : kStopped) {
    SCOPED_TRACE(c.deck);
    EndView view;
    const RunOutcome outcome = run_dropped("tests/decks/" + std::string(c.deck) + ".dat", view);
    EXPECT_EQ(outcome.end.kind, c.kind);
    EXPECT_EQ(outcome.status, outcome.end.status);
    EXPECT_EQ(outcome.status, c.kind == RunEnd::Kind::ErrorReport ? kExitError : kExitStopped);
    EXPECT_EQ(outcome.end.line, c.line);
    EXPECT_EQ(static_cast<bool>(outcome.end.fault), c.kind != RunEnd::Kind::ErrorReport);
    EXPECT_EQ(outcome.message, c.message);
    ASSERT_TRUE(view.told);
    EXPECT_EQ(view.seen.end.kind, c.kind);
    EXPECT_EQ(view.seen.message, c.message);
  }
}

TEST(Outcome, TheFaultsValuesReachTheViews) {
  EndView view;
  const RunOutcome outcome = run_dropped("tests/decks/too-many-pipes.dat", view);
  ASSERT_TRUE(view.seen.end.fault);
  const auto* deck = std::get_if<DeckFault>(&view.seen.end.fault->what);
  ASSERT_NE(deck, nullptr);
  const auto* pipes = std::get_if<TooManyPipes>(deck);
  ASSERT_NE(pipes, nullptr);
  EXPECT_EQ(pipes->NNODES, 601);
  EXPECT_EQ(pipes->ISUB, 2);
  EXPECT_EQ(pipes->at, (DeckPlace{DeckCard::PipeCount, 1, 9}));
  EXPECT_EQ(outcome.end.fault, view.seen.end.fault);
}

TEST(Outcome, ADesignedDeckEndsWithoutFaultOrMessage) {
  EndView view;
  const RunOutcome outcome = run_dropped("examples/example.dat", view);
  EXPECT_EQ(outcome.status, kExitDesigned);
  EXPECT_EQ(outcome.end.kind, RunEnd::Kind::Designed);
  EXPECT_FALSE(outcome.end.fault);
  EXPECT_TRUE(outcome.message.empty());
  EXPECT_TRUE(view.told);
}

}  // namespace
}  // namespace nimbo::design::testing
