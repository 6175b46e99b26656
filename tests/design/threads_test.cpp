// The outputs of a design run are the same whatever the threads: the views'
// work of each subsystem is done on workers and taken in the run's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.hpp"
#include "design/support.hpp"
#include "format/interrupt.hpp"
#include "results/design_run.hpp"
#include "support/cards.hpp"
#include "views/csv_json.hpp"
#include "work/workers.hpp"

namespace nimbo::design {
namespace {

using testing::generated_deck;
using testing::slurp;
using testing::source;
using testing::StringOut;
using testing::ToolRun;

// Everything a run leaves: its status, both streams and every file.
struct Left {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;
};

Left run_with(const std::map<std::string, std::string>& files,
              const std::vector<std::string>& args) {
  ToolRun t;
  for (const auto& [name, bytes] : files) t.fs.files[name] = bytes;
  Left left;
  left.status = t.run(args);
  left.out = t.console.out;
  left.err = t.console.err;
  for (const auto& [name, bytes] : t.fs.files) left.files[name] = bytes;
  return left;
}

struct DeckCase {
  const char* what;
  std::map<std::string, std::string> files;  // deck.dat among them
  std::vector<std::string> args;             // before --threads N and the deck
  int status;
};

const std::vector<std::string> kEveryOutput = {"--report", "r.rpt", "--csv", "c.csv",  "--json",
                                               "j.json",   "--svg", "s.svg", "--html", "h.html"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A manholes table with one row, so that every other manhole of a large
// deck is named without a rim, and the list is cut.
const std::string kOneRim = "subsystem,manhole,rim_ft,loss_k,tailwater_ft\r\n1,1,200.00,,\r\n";

const char* const kMany = "--seed 3 --subsystems 24 --pipes 40";

// The 24 subsystems of kMany, then the last subsystem of `fixture`, which
// ends the run: the end comes with many subsystems in the workers' hands.
std::string ended_late(const char* fixture) {
  std::string deck = generated_deck(kMany);
  deck.replace(0, 5, "   25");
  const std::string tail = slurp(source(fixture));
  std::size_t at = tail.find("\r\n") + 2;  // past the run card
  // The last subsystem's card 3: a line of its count alone, as the run card's
  // next line is.
  for (std::size_t k = at; k < tail.size(); k = tail.find("\r\n", k) + 2) {
    if (tail.find("\r\n", k) - k == 5) at = k;
    if (tail.find("\r\n", k) == std::string::npos) break;
  }
  return deck + tail.substr(at);
}

std::vector<DeckCase> deck_cases() {
  const std::string example = slurp(source("examples/example.dat"));
  const std::string many = generated_deck(kMany);
  const std::string curve = generated_deck("--seed 11 --subsystems 3 --pipes 200 --rain curve");
  const auto fixture = [](const char* name) { return slurp(source(name)); };
  const std::vector<std::string> grade = {"--csv",  "c.csv",  "--json",        "j.json",
                                          "--html", "h.html", "--manhole-csv", "m.csv"};
  return {
      {"the example, every output", {{"deck.dat", example}}, with({"--listing"}, kEveryOutput), 0},
      {"the example, the JSON's rows and pretty",
       {{"deck.dat", example}},
       {"--report", "r.rpt", "--json", "j.json", "--json-pretty", "--json-layout", "rows"},
       0},
      {"a stop in the network",
       {{"deck.dat", fixture("tests/decks/closed-loop.dat")}},
       kEveryOutput,
       1},
      {"a stop after the first subsystems",
       {{"deck.dat", fixture("tests/decks/improper-connection.dat")}},
       kEveryOutput,
       1},
      {"a curve stop", {{"deck.dat", fixture("tests/decks/curve-exceeded.dat")}}, kEveryOutput, 1},
      {"a run-time error",
       {{"deck.dat", fixture("tests/decks/negative-overland-slope.dat")}},
       kEveryOutput,
       2},
      {"a stop after many subsystems",
       {{"deck.dat", ended_late("tests/decks/zero-slope.dat")}},
       kEveryOutput,
       1},
      {"a run-time error after many subsystems",
       {{"deck.dat", ended_late("tests/decks/negative-overland-slope.dat")}},
       kEveryOutput,
       2},
      {"the sizes adopted",
       {{"deck.dat", example}},
       {"--adopt-sizes", "--flow-time", "normal-depth", "--csv", "c.csv", "--json", "j.json",
        "--svg", "s.svg", "--html", "h.html"},
       0},
      {"many subsystems, every output", {{"deck.dat", many}}, kEveryOutput, 0},
      {"a curve, in SI", {{"deck.dat", curve}}, with({"--units", "si"}, kEveryOutput), 0},
      {"the grade line with a manholes table",
       {{"deck.dat", example}, {"mh.csv", slurp(source("examples/manholes.csv"))}},
       with({"--manholes", "mh.csv", "--report", "r.rpt"}, grade),
       0},
      {"a flooding grade line, a check storm",
       {{"deck.dat", example}, {"mh.csv", slurp(source("examples/manholes-flooding.csv"))}},
       with({"--manholes", "mh.csv", "--storm", "formula:60,0.2,10", "--storm-return-period", "25"},
            grade),
       0},
      {"the grade line over many subsystems, the manholes without a rim cut",
       {{"deck.dat", many}, {"mh.csv", kOneRim}},
       with({"--manholes", "mh.csv", "--report", "r.rpt", "--svg", "s.svg"}, grade),
       0},
      {"the grade line as laid in a stopped run",
       {{"deck.dat", fixture("tests/decks/improper-connection.dat")}},
       with({"--grade-line", "--as-laid"}, grade),
       1},
  };
}

TEST(Threads, EveryOutputIsTheSameByteForByteWhateverTheThreads) {
  for (const DeckCase& c : deck_cases()) {
    const Left one = run_with(c.files, with(c.args, {"--threads", "1", "deck.dat"}));
    EXPECT_EQ(one.status, c.status) << c.what << ": " << one.err;
    // Each output asked for was written, and holds more than a header.
    for (std::size_t k = 0; c.status == 0 && k + 1 < c.args.size(); ++k) {
      const std::string& a = c.args[k];
      if (a != "--csv" && a != "--json" && a != "--report" && a != "--manhole-csv") continue;
      EXPECT_GT(one.files.at(c.args[k + 1]).size(), 100u) << c.what << ": " << a;
    }
    for (const char* threads : {"3", "4"}) {
      const Left many = run_with(c.files, with(c.args, {"--threads", threads, "deck.dat"}));
      EXPECT_EQ(many.status, one.status) << c.what << ", " << threads;
      EXPECT_EQ(many.out, one.out) << c.what << ", " << threads;
      EXPECT_EQ(many.err, one.err) << c.what << ", " << threads;
      ASSERT_EQ(many.files.size(), one.files.size()) << c.what;
      for (const auto& [name, bytes] : one.files) {
        // EXPECT_TRUE: a mismatch of a large file is not printed whole.
        EXPECT_TRUE(many.files.at(name) == bytes) << c.what << ", " << threads << ": " << name;
      }
    }
  }
}

// The manholes without a rim are counted and named in the run's order.
TEST(Threads, TheManholesWithoutARimAreNamedInTheRunsOrder) {
  const std::map<std::string, std::string> files = {{"deck.dat", generated_deck(kMany)},
                                                    {"mh.csv", kOneRim}};
  const Left left =
      run_with(files, {"--manholes", "mh.csv", "--csv", "c.csv", "--threads", "4", "deck.dat"});
  EXPECT_EQ(left.status, 0) << left.err;
  const std::size_t at = left.err.find("subsystem 1:");
  ASSERT_NE(at, std::string::npos) << left.err;
  EXPECT_LT(at, left.err.find("subsystem 2:")) << left.err;
}

TEST(Threads, ACountOtherThanAWholeNumberFromOneUpIsRefused) {
  const std::pair<std::vector<std::string>, std::string> table[] = {
      {{"--threads", "0"}, "--threads needs a whole number from 1 to 256, not 0"},
      {{"--threads", "four"}, "--threads needs a whole number from 1 to 256, not four"},
      {{"--threads", "2.5"}, "--threads needs a whole number from 1 to 256, not 2.5"},
      {{"--threads", "-3"}, "--threads needs a whole number from 1 to 256, not -3"},
      {{"--threads", "257"}, "--threads needs a whole number from 1 to 256, not 257"},
      {{"--threads=", ""}, "--threads needs a value"},
      {{"--check", "--threads", "2"},
       "--check runs on one thread; --threads belongs to a design run"},
  };
  for (const auto& [args, why] : table) {
    std::vector<std::string> a = args;
    if (a.back().empty()) a.pop_back();
    a.push_back("deck.dat");
    const Left left = run_with({{"deck.dat", slurp(source("examples/example.dat"))}}, a);
    EXPECT_EQ(left.status, 2) << why;
    EXPECT_TRUE(left.err.starts_with("nimbo-design: " + why + "\n")) << left.err;
    EXPECT_EQ(left.files.size(), 1u) << why << ": nothing written";
  }
  for (const char* n : {"1", "8", "256"}) {
    Options o;
    o.threads = n;
    EXPECT_EQ(design_threads(o), unsigned(std::stoul(n)));
  }
  EXPECT_EQ(design_threads(Options()), default_threads()) << "the default";
}

// --write-deck takes the count too: one thread reads the deck back once it
// is written, more check it beside the writing; the deck, the messages and
// the status are the same.
TEST(Threads, AWrittenDeckAndItsMessagesAreTheSameWhateverTheCount) {
  const std::map<std::string, std::string> files = {
      {"pipes.csv", slurp(source("examples/pipes.csv"))},
      {"rain.csv", slurp(source("examples/rain.csv"))}};
  std::optional<Left> one;
  for (const char* n : {"1", "2", "4"}) {
    const Left left = run_with(files, {"--write-deck", "new.dat", "--rain", "curve:rain.csv",
                                       "--threads", n, "pipes.csv"});
    EXPECT_EQ(left.status, 0) << n << ": " << left.err;
    ASSERT_EQ(left.files.count("new.dat"), 1u) << n;
    if (!one) {
      one = left;
      continue;
    }
    EXPECT_EQ(left.files.at("new.dat"), one->files.at("new.dat")) << n;
    EXPECT_EQ(left.err, one->err) << n;
    EXPECT_EQ(left.out, one->out) << n;
  }
}

// A view that keeps the subsystems it is told, checks where and when its
// parts are made, and fails the job of one subsystem.
class Watching final : public DesignView {
 public:
  explicit Watching(int fail_at) : fail_at_(fail_at) {}
  std::unique_ptr<SubsystemPart> part(const Subsystem& s) const override {
    const int out = ++out_;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      most_out_ = std::max(most_out_, out);
      if (std::this_thread::get_id() != run_thread_) ++off_the_run_;
    }
    if (s.number == fail_at_) {
      --out_;
      throw std::runtime_error("job of subsystem " + std::to_string(s.number));
    }
    return std::make_unique<Numbered>(s.number);
  }
  void take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) override {
    --out_;
    EXPECT_EQ(std::this_thread::get_id(), run_thread_) << "taken on the run's thread";
    EXPECT_EQ(static_cast<const Numbered&>(*part).number, s.number);
    taken.push_back(s.number);
  }
  void end(const RunOutcome& outcome) override { status = outcome.status; }
  bool shows_designed_pipe() const override { return true; }

  std::vector<int> taken;
  int status = -1;
  int most_out() const { return most_out_; }
  int off_the_run() const { return off_the_run_; }

 private:
  struct Numbered final : SubsystemPart {
    explicit Numbered(int n) : number(n) {}
    int number;
  };
  int fail_at_;
  std::thread::id run_thread_ = std::this_thread::get_id();
  mutable std::atomic<int> out_{0};
  mutable std::mutex mutex_;
  mutable int most_out_ = 0, off_the_run_ = 0;
};

struct Watched {
  std::vector<int> taken;
  std::string thrown;  // what came out of the run, or empty
  int status = -1, most_out = 0, off_the_run = 0;
  std::string csv;
};

Watched watch(const std::string& deck, unsigned threads, int fail_at) {
  nimbo::testing::ScriptedConsole console;
  nimbo::testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = deck;
  DeckRun what;
  what.deck = "deck.dat";
  EXPECT_EQ(fs.open_input("deck.dat", what.input), 0);
  what.report = nullptr;
  what.threads = threads;
  Watching view(fail_at);
  StringOut out;
  CsvWriter csv(out);
  Watched w;
  try {
    run_deck(console, fs, std::move(what), {&csv, &view});
  } catch (const std::runtime_error& e) {
    w.thrown = e.what();
  }
  w.taken = view.taken;
  w.status = view.status;
  w.most_out = view.most_out();
  w.off_the_run = view.off_the_run();
  w.csv = out.text();
  return w;
}

// A job's fault reaches the run's end as with one thread: the subsystems
// before it told, the fault thrown out of the run, no end told.
TEST(Threads, AJobsFaultEndsTheRunAsWithOneThread) {
  const std::string many = generated_deck(kMany);
  const std::string stopped = ended_late("tests/decks/zero-slope.dat");
  const struct {
    const char* what;
    const std::string& deck;
    int fail_at;
    std::size_t told;
  } cases[] = {
      {"in the middle", many, 5, 4},
      {"the last subsystem", many, 24, 23},
      {"none", many, 0, 24},
      {"the subsystem a stop cut short", stopped, 25, 24},
      {"before a stop", stopped, 20, 19},
  };
  for (const auto& c : cases) {
    const Watched one = watch(c.deck, 1, c.fail_at);
    EXPECT_EQ(one.taken.size(), c.told) << c.what;
    EXPECT_EQ(one.thrown.empty(), c.fail_at == 0) << c.what;
    EXPECT_EQ(one.off_the_run, 0) << c.what << ": one thread, all on the run's";
    for (const unsigned threads : {3u, 4u}) {
      const Watched many_threads = watch(c.deck, threads, c.fail_at);
      EXPECT_EQ(many_threads.taken, one.taken) << c.what << ", " << threads;
      EXPECT_EQ(many_threads.thrown, one.thrown) << c.what << ", " << threads;
      EXPECT_EQ(many_threads.status, one.status) << c.what << ", " << threads;
      EXPECT_TRUE(many_threads.csv == one.csv) << c.what << ", " << threads;
      // The parts were made on the workers, a bounded number at once.
      EXPECT_GT(many_threads.off_the_run, 0) << c.what << ", " << threads;
      EXPECT_LE(many_threads.most_out, int(threads + 3)) << c.what << ", " << threads;
    }
  }
}

// A deck that notes a signal once `at` of its bytes have been read: the
// run ends where it is on its own thread, whatever the workers are doing.
class SignalledInput final : public InputFile {
 public:
  SignalledInput(std::string_view bytes, std::size_t at) : rest_(bytes), at_(at) {}
  long read(char* buffer, std::size_t n) override {
    if (given_ >= at_ && interrupt_signal() == 0) note_interrupt(SIGINT);
    const std::size_t k = std::min({n, rest_.size(), std::size_t(4096)});
    rest_.copy(buffer, k);
    rest_.remove_prefix(k);
    given_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string_view rest_;
  std::size_t at_, given_ = 0;
};

// A signal ends the run with every subsystem finished before it told to
// the views, as with one thread, and the workers' jobs ended.
TEST(Threads, ASignalLeavesTheOutputsAsWithOneThread) {
  const std::string deck = generated_deck(kMany);
  std::string first_csv, first_json;
  for (const unsigned threads : {1u, 4u}) {
    nimbo::testing::ScriptedConsole console;
    nimbo::testing::MemoryFileSystem fs;
    DeckRun what;
    what.deck = "deck.dat";
    what.input = std::make_unique<SignalledInput>(deck, deck.size() / 2);
    ASSERT_EQ(fs.create_output("r.rpt", what.report), 0);
    what.report_name = "r.rpt";
    what.threads = threads;
    StringOut csv_out, json_out;
    CsvWriter csv(csv_out);
    JsonWriter json(json_out, "deck.dat", false);
    int status = 0;
    try {
      run_deck(console, fs, std::move(what), {&csv, &json});
    } catch (const RunEnd& end) {
      status = end.status;
      json.interrupted(end.status);
    }
    clear_interrupt();
    EXPECT_EQ(status, 128 + SIGINT) << threads;
    const std::string& text = csv_out.text();
    EXPECT_NE(text.find("\r\n5,"), std::string::npos) << "subsystems before the signal";
    EXPECT_EQ(text.find("\r\n24,"), std::string::npos) << "none after it";
    if (threads == 1) {
      first_csv = text;
      first_json = json_out.text();
    } else {
      EXPECT_TRUE(text == first_csv);
      EXPECT_TRUE(json_out.text() == first_json);
    }
  }
}

// Sizes that do not settle end the run as a stop, whatever the threads.
TEST(Threads, SizesThatDoNotSettleEndTheRunTheSameWay) {
  using namespace nimbo::testing;
  const std::string chain = deck_of({
      run_card("2"),
      "    2",
      node1("1", "2", "12", "300", "110.0", "107.0"),
      node2("2.0", "0.5", "100.", "0.02"),
      node1("2", "0", "15", "300", "107.0", "104.0"),
      node2("1.0", "0.6", "100.", "0.02"),
      "    3",
      node1("1", "2", "12", "300", "110.0", "107.0"),
      node2("2.0", "0.5", "100.", "0.02"),
      node1("2", "3", "15", "300", "107.0", "104.0"),
      node2("1.0", "0.6", "100.", "0.02"),
      node1("3", "0", "18", "400", "104.0", "100.0"),
      node2("1.5", "0.4", "100.", "0.02"),
  });
  std::string first_csv, first_json;
  for (const unsigned threads : {1u, 4u}) {
    ScriptedConsole console;
    MemoryFileSystem fs;
    fs.files["deck.dat"] = chain;
    DeckRun what;
    what.deck = "deck.dat";
    ASSERT_EQ(fs.open_input("deck.dat", what.input), 0);
    what.method.adopt_sizes = true;
    what.method.max_passes = 1;
    what.threads = threads;
    StringOut csv_out, json_out;
    CsvWriter csv(csv_out, false, Units::us, what.method);
    JsonWriter json(json_out, "deck.dat", false, false, what.method);
    const RunOutcome outcome = run_deck(console, fs, std::move(what), {&csv, &json});
    EXPECT_EQ(outcome.end.kind, RunEnd::Kind::Unsettled) << threads;
    EXPECT_NE(json_out.text().find("did not settle"), std::string::npos) << json_out.text();
    if (threads == 1) {
      first_csv = csv_out.text();
      first_json = json_out.text();
    } else {
      EXPECT_EQ(csv_out.text(), first_csv);
      EXPECT_EQ(json_out.text(), first_json);
    }
  }
}

}  // namespace
}  // namespace nimbo::design
