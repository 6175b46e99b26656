// How a run ends: the exit status, the one line on standard error, the end
// of the JSON document, and the outputs a stopped or refused run leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>

#include "cli/options.hpp"
#include "tests/design/identity_fs.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

std::string joined(const std::vector<std::string>& lines, const std::string& between) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? between : "") + lines[k];
  return out;
}

struct Stopped {
  const char* deck;  // in tests/decks
  int status;
  std::vector<std::string> message;  // as the golden report shows it, less the outer blanks
  bool rainfall;                     // the run card (and curve) were read
  std::size_t started, complete;     // subsystems with a header, and with their closing rule
};

// The messages are those of the checked golden reports of the same decks.
const Stopped kStopped[] = {
    {"closed-loop",
     1,
     {"IMPROPER CONNECTION OF NODES READ IN= CLOSED LOOP THROUGH NODE    2"},
     true,
     0,
     0},
    {"curve-exceeded",
     1,
     {"DURATION VALUE OF      4.1 ENCOUNTERED DURING CALCULATIONS EXCEEDS",
      "MAXIMUM DURATION VALUE OF CURVE.  NIMBO PROGRAM STOPS.",
      "DURATION VALUE OF      3.0 ENCOUNTERED DURING CALCULATIONS EXCEEDS",
      "MAXIMUM DURATION VALUE OF CURVE.  NIMBO PROGRAM STOPS."},
     true,
     1,
     0},
    {"curve-never-read",
     1,
     {"C1 NEGATIVE SELECTS THE RAINFALL INTENSITY-DURATION CURVE,",
      "BUT NO CURVE IS READ WHEN C2 IS NOT ZERO.  NIMBO PROGRAM STOPS."},
     false,
     0,
     0},
    {"curve-out-of-order",
     1,
     {"DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY VALUES NOT IN",
      "DESCENDING ORDER.  NIMBO PROGRAM STOPS."},
     false,
     0,
     0},
    {"curve-points",
     1,
     {"NUMBER OF POINTS ON RAINFALL INTENSITY-DURATION CURVE MUST BE BETWEEN",
      "2 AND 100, RATHER THAN     1 ENTERED", "NIMBO PROGRAM STOPS."},
     false,
     0,
     0},
    {"deck-ends-early", 1, {"READ ERROR IN NODES - CARD 2"}, true, 1, 1},
    {"improper-connection",
     1,
     {"IMPROPER CONNECTION OF NODES READ IN= NO UPSTREAM NODE FOR NODE    9"},
     true,
     0,
     0},
    {"length-with-a-point", 1, {"READ ERROR IN NODES - CARD 1"}, true, 0, 0},
    {"level-of-101-pipes",
     1,
     {"101 MANHOLES, RATHER THAN THE PERMITTED MAXIMUM OF 100 MANHOLES,",
      "ARE SEPARATED FROM THE MOST DOWNSTREAM MANHOLE BY   1 PIPES.",
      "PROGRAM TERMINATED SO THIS SUBSYSTEM CAN BE FURTHER DIVIDED."},
     true,
     0,
     0},
    {"levels-101",
     1,
     {"A TOTAL OF  101 PIPES SEPARATE THE MOST UPSTREAM MANHOLE",
      "FROM THE MOST DOWNSTREAM MANHOLE.  A MAXIMUM OF 99 ALLOWED.",
      "PROGRAM TERMINATED SO THAT THIS SUBSYSTEM CAN BE FURTHER DIVIDED."},
     true,
     0,
     0},
    {"negative-overland-slope",
     2,
     {"? Error: negative REAL to REAL power", "Error Code 2133"},
     true,
     0,
     0},
    {"negative-slope",
     1,
     {"FROM NODE   6    TO NODE   0    NEGATIVE SLOPE ON THIS PIPE"},
     true,
     1,
     0},
    {"same-upstream",
     1,
     {"THE SAME UPSTREAM NODE NUMBER   1   ON LINES   1   AND LINES   3"},
     true,
     0,
     0},
    {"too-many-pipes",
     1,
     {"ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT   601 INDICATED FOR SUBSYSTEM  2",
      "PROGRAM OPERATION TERMINATED."},
     true,
     1,
     1},
    {"zero-overland-slope", 1, {"PROGRAM STOP: ZERO DIVIDE BY GL: .300E+03"}, true, 0, 0},
    {"zero-slope", 1, {"FROM NODE   5    TO NODE   6    ZERO SLOPE ON THIS PIPE"}, true, 2, 1},
};

TEST(End, AStoppedRunNamesTheDeckAndTheSystemsMessage) {
  for (const Stopped& s : kStopped) {
    for (const bool listing : {false, true}) {
      const std::string where = std::string(s.deck) + (listing ? " with the listing" : "");
      ToolRun t = design_all(slurp(source(std::string("tests/decks/") + s.deck + ".dat")), listing);
      EXPECT_EQ(t.status, s.status) << where;
      EXPECT_EQ(t.console.err, "nimbo-design: deck.dat: " + joined(s.message, " ") + "\n") << where;
      EXPECT_EQ(t.console.out, "") << where;
      const Json json = parse_json(t.file("out.json"));
      EXPECT_EQ(json["end"]["status"].text, std::to_string(s.status)) << where;
      EXPECT_EQ(json["end"]["message"].text, joined(s.message, "\n")) << where;
      EXPECT_EQ(json["rainfall"].is_null(), !s.rainfall) << where;
      const auto& subs = json["subsystems"].items;
      EXPECT_EQ(subs.size(), s.started) << where;
      std::size_t complete = 0;
      for (const Json& sub : subs) complete += sub["complete"].boolean;
      EXPECT_EQ(complete, s.complete) << where;
      // Every output is there for what was designed before the stop.
      EXPECT_TRUE(t.fs.files.count("out.csv") && t.fs.files.count("out.svg")) << where;
    }
  }
}

TEST(End, AFinishedRunSaysNothingOnStandardError) {
  ToolRun t = design_all(slurp(source("examples/example.dat")), false);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.console.err, "");
  const Json json = parse_json(t.file("out.json"));
  EXPECT_EQ(json["end"]["status"].text, "0");
  EXPECT_EQ(json["end"]["message"].text, "");
  EXPECT_EQ(json["rainfall"]["method"].text, "formula");
  EXPECT_EQ(json["subsystems"].items.size(), 2u);
}

// Outputs are handed in and compared across machines: the folders the deck
// lay in on this one are in none of them, whichever separator named them.
TEST(End, TheOutputsNameTheDeckByItsFileNameAlone) {
  for (const std::string folder : {"/home/engineer/jobs/", "C:\\Jobs\\Main St\\"}) {
    ToolRun t;
    t.fs.files[folder + "main-st.dat"] = slurp(source("examples/example.dat"));
    ASSERT_EQ(t.run({"--json", "out.json", "--svg", "out.svg", "--html", "out.html",
                     folder + "main-st.dat"}),
              0)
        << folder;
    EXPECT_EQ(parse_json(t.file("out.json"))["deck"].text, "main-st.dat") << folder;
    for (const char* out : {"out.json", "out.svg", "out.html"}) {
      const std::string& text = t.file(out);
      EXPECT_NE(text.find("main-st.dat"), std::string::npos) << out;
      EXPECT_EQ(text.find("engineer"), std::string::npos) << out;
      EXPECT_EQ(text.find("Jobs"), std::string::npos) << out;
    }
  }
}

TEST(End, CheckListsTheFaultsOnStandardOutputAndWritesNothing) {
  struct Row {
    const char* deck;
    std::vector<std::string> extra;
    int status;
    const char* first;  // the start of standard output
  };
  const Row table[] = {
      {"examples/example.dat", {}, 0, "deck.dat:3:1-5: warning: pipe 1 (1 → 3, subsystem 1): "},
      {"tests/decks/closed-loop.dat",
       {},
       1,
       "deck.dat:5:1-5: pipe 2 (subsystem 1) lies on a closed loop"},
      {"tests/decks/closed-loop.dat",
       {"--json"},
       1,
       "[\n  {\"line\": 5, \"columns\": \"1-5\", \"severity\": \"fault\""},
  };
  for (const Row& row : table) {
    ToolRun t;
    t.fs.files["deck.dat"] = slurp(source(row.deck));
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    args.push_back("deck.dat");
    EXPECT_EQ(t.run(args), row.status) << row.deck;
    EXPECT_EQ(t.console.out.rfind(row.first, 0), 0u) << t.console.out;
    EXPECT_EQ(t.fs.files.size(), 1u);  // the deck alone: no report, no other file
  }
}

// --strict fails a deck on warnings alone and changes nothing else: the
// listing is the same, a clean deck passes, a fault is status 1 anyway.
TEST(End, StrictCheckFailsOnWarningsAlone) {
  // An overland slope typed 2.0: the run designs it, the check warns.
  const std::string warned =
      "    1  10.  60.  0.2  10.\n"
      "    1\n"
      "    1    0   18  300    105.50    102.50     0.013\n"
      "      2.00      0.50     300.0       2.0\n";
  const std::string clean =
      "    1  10.  60.  0.2  10.\n"
      "    1\n"
      "    1    0   18  300    105.50    102.50     0.013\n"
      "      2.00      0.50     300.0     0.002\n";
  struct Row {
    const char* what;
    std::string deck;
    int plain, strict;
  };
  const Row table[] = {
      {"no warning", clean, 0, 0},
      {"warnings alone", warned, 0, 1},
      {"a fault", slurp(source("tests/decks/closed-loop.dat")), 1, 1},
  };
  for (const Row& row : table) {
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"--check", "deck.dat"};
      if (json) args.insert(args.begin() + 1, "--json");
      ToolRun plain, strict;
      plain.fs.files["deck.dat"] = strict.fs.files["deck.dat"] = row.deck;
      EXPECT_EQ(plain.run(args), row.plain) << row.what << json;
      args.insert(args.begin() + 1, "--strict");
      EXPECT_EQ(strict.run(args), row.strict) << row.what << json;
      EXPECT_EQ(strict.console.out, plain.console.out) << row.what << json;
      EXPECT_EQ(strict.console.err, "") << row.what << json;
    }
  }
}

TEST(End, AMissingDeckIsARunTimeErrorAndTouchesNoOutput) {
  ToolRun t;
  t.fs.files["out.csv"] = "kept";
  EXPECT_EQ(t.run({"--report", "out.rpt", "--json", "out.json", "--csv", "out.csv", "nodeck.dat"}),
            2);
  EXPECT_EQ(t.console.err, "nimbo-design: nodeck.dat: No such file or directory\n");
  EXPECT_EQ(t.fs.files.size(), 1u) << "no output created";
  EXPECT_EQ(t.file("out.csv"), "kept");
}

TEST(End, AReportThatCannotBeWrittenIsARunTimeError) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  t.fs.disk_space = 500;  // the report's first lines fit, the rest does not
  EXPECT_EQ(t.run({"--report", "out.rpt", "deck.dat"}), 2);
  EXPECT_EQ(t.console.err, "nimbo-design: out.rpt: No space left on device\n");
}

// A deck whose reading fails part way: the run stops at the card it could
// not read, as the legacy program does, and the line on standard error is
// the host's reason, with status 2 (a failure, not a stop of the deck).
TEST(End, ADeckWhoseReadingFailsIsNamedWithTheHostsReason) {
  // The deck's first two cards, and then the disk fails.
  class FailingDisk final : public FileSystem {
   public:
    int open_input(const std::string&, std::unique_ptr<InputFile>& file) override {
      file = std::make_unique<nimbo::testing::FailsAfter>("    1  10.  60.  0.2  10.\n    1\n");
      return 0;
    }
    int create_output(const std::string&, std::unique_ptr<OutputFile>&) override { return ENOSYS; }
    int open_device(const std::string&, std::unique_ptr<OutputFile>&) override { return ENOSYS; }
    bool same_file(const InputFile&, const std::string&) override { return false; }
  };
  FailingDisk fs;
  nimbo::testing::ScriptedConsole console;
  EXPECT_EQ(nimbo_design({"deck.dat"}, console, fs), 2);
  EXPECT_EQ(console.err, "nimbo-design: deck.dat: Input/output error\n");
  EXPECT_NE(console.out.find("READ ERROR IN NODES - CARD 1"), std::string::npos) << console.out;
}

// Outputs are opened before the run: one that cannot be is a run-time
// error of that file, and the run does not start.
TEST(End, AnOutputThatCannotBeOpenedStopsTheRunBeforeItWritesAnything) {
  const std::pair<int, const char*> table[] = {
      {EACCES, "Permission denied"},
      {ENOTDIR, "No such directory"},
      {EISDIR, "Is a directory"},
  };
  for (const auto& [err, text] : table) {
    IdentityFileSystem fs;
    nimbo::testing::ScriptedConsole console;
    fs.files["deck.dat"] = slurp(source("examples/example.dat"));
    fs.files["out.rpt"] = "old report";
    fs.open_errors["out.csv"] = err;
    EXPECT_EQ(
        nimbo_design({"--report", "out.rpt", "--csv", "out.csv", "--json", "out.json", "deck.dat"},
                     console, fs),
        2);
    EXPECT_EQ(console.err, std::string("nimbo-design: out.csv: ") + text + "\n");
    EXPECT_EQ(fs.files["out.rpt"], "old report");
    EXPECT_FALSE(fs.files.count("out.json")) << "opened after the one that failed";
    EXPECT_EQ(console.out, "");
  }
}

// A write that fails part way names the output and fails the run; the
// other outputs are still written whole.
TEST(End, AFailedWriteOfAnOutputIsStatusTwo) {
  const std::string deck = slurp(source("examples/example.dat"));
  for (const char* option : {"--csv", "--json", "--svg"}) {
    ToolRun t;
    t.fs.files["deck.dat"] = deck;
    t.run({option, "out", "deck.dat"});
    const std::size_t whole = t.file("out").size();

    ToolRun full;
    full.fs.files["deck.dat"] = deck;
    full.fs.disk_space = whole / 2;
    EXPECT_EQ(full.run({option, "out", "deck.dat"}), 2) << option;
    EXPECT_EQ(full.console.err, "nimbo-design: out: No space left on device\n") << option;
    EXPECT_EQ(full.console.out, t.console.out) << option << ": the report on the screen";
  }
}

TEST(End, NoOutputIsWrittenOverTheDeck) {
  const std::string deck = slurp(source("examples/example.dat"));
  struct Case {
    std::vector<std::string> args;
    const char* alias;  // a second name of the deck, or nullptr
    const char* err;
  };
  const Case table[] = {
      {{"--report", "deck.dat", "deck.dat"},
       nullptr,
       "nimbo-design: --report deck.dat is the deck deck.dat; nothing written\n"},
      {{"--svg", "deck.dat", "deck.dat"},
       nullptr,
       "nimbo-design: --svg deck.dat is the deck deck.dat; nothing written\n"},
      {{"--csv", "same", "--json", "same", "deck.dat"},
       nullptr,
       "nimbo-design: --json same is the same file as --csv same; nothing written\n"},
      {{"--report", "link.rpt", "deck.dat"},
       "link.rpt",
       "nimbo-design: --report link.rpt is the deck deck.dat; nothing written\n"},
      {{"--json", "link.json", "--report", "out.rpt", "deck.dat"},
       "link.json",
       "nimbo-design: --json link.json is the deck deck.dat; nothing written\n"},
  };
  for (const Case& c : table) {
    ToolRun t;
    t.fs.files["deck.dat"] = deck;
    if (c.alias) t.fs.aliases[c.alias] = "deck.dat";
    EXPECT_EQ(t.run(c.args), 2) << c.err;
    EXPECT_EQ(t.console.err.substr(0, t.console.err.find('\n') + 1), c.err);
    EXPECT_EQ(t.fs.files["deck.dat"], deck) << c.err;
    EXPECT_EQ(t.fs.files.size(), 1u) << c.err << ": something was created";
  }
}

TEST(End, BadCommandLinesGetTheUsageAndStatusTwo) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--bogus", "d"}, {"a", "b"}, {"--csv"}}) {
    ToolRun t;
    EXPECT_EQ(t.run(args), 2);
    EXPECT_NE(t.console.err.find(usage_text()), std::string::npos);
    EXPECT_EQ(t.console.out, "");
  }
  ToolRun help;
  EXPECT_EQ(help.run({"--help"}), 0);
  EXPECT_EQ(help.console.out, help_text());
  ToolRun version;
  EXPECT_EQ(version.run({"--version"}), 0);
  EXPECT_EQ(version.console.out, "nimbo-design 1.0.0\n");
}

// The built program, end to end: status, stderr, and the files it leaves.
TEST(End, TheProgramAsAProcess) {
  const fs::path d = fresh_dir("process");
  std::ofstream(d / "deck.dat", std::ios::binary) << slurp(source("tests/decks/zero-slope.dat"));
  const Process p = run_process(
      d, quoted(NIMBO_DESIGN_BINARY) + " --csv z.csv --json z.json --svg z.svg deck.dat");
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err,
            "nimbo-design: deck.dat: FROM NODE   5    TO NODE   6    ZERO SLOPE ON THIS PIPE\n");
  EXPECT_NE(p.out.find("ZERO SLOPE ON THIS PIPE"), std::string::npos)
      << "the report on standard output";
  for (const char* f : {"z.csv", "z.json", "z.svg"}) EXPECT_GT(fs::file_size(d / f), 100u) << f;

  const Process usage = run_process(d, quoted(NIMBO_DESIGN_BINARY));
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("usage: nimbo-design"), std::string::npos);
  fs::remove_all(d);
}

// What a user sees on the terminal when a file cannot be had: the program,
// the file and the host's reason, status 2, and no output touched.
TEST(End, AsAProcessAFileThatCannotBeHadIsNamedWithTheHostsReason) {
  const fs::path d = fresh_dir("reasons");
  std::ofstream(d / "deck.dat", std::ios::binary) << slurp(source("examples/example.dat"));
  fs::create_directories(d / "folder");
  const std::string bin = quoted(NIMBO_DESIGN_BINARY);
  const std::pair<const char*, const char*> table[] = {
      {"nosuch.dat", "nimbo-design: nosuch.dat: No such file or directory\n"},
      {"nofolder/deck.dat", "nimbo-design: nofolder/deck.dat: No such directory\n"},
      {"folder", "nimbo-design: folder: Is a directory\n"},
      {"--check nosuch.dat", "nimbo-design: nosuch.dat: No such file or directory\n"},
      {"--csv folder deck.dat", "nimbo-design: folder: Is a directory\n"},
      {"--report nofolder/r.rpt deck.dat", "nimbo-design: nofolder/r.rpt: No such directory\n"},
      {"--report /dev/full deck.dat", "nimbo-design: /dev/full: No space left on device\n"},
  };
  for (const auto& [args, err] : table) {
    const Process p = run_process(d, bin + " " + args);
    EXPECT_EQ(p.status, 2) << args;
    EXPECT_EQ(p.err, err) << args;
    EXPECT_EQ(p.out, "") << args;
  }
  EXPECT_EQ(fs::directory_iterator(d / "folder"), fs::directory_iterator()) << "nothing created";
  fs::remove_all(d);
}

// `nimbo-design deck | head`: once the reader has gone, nothing is said and
// the status is that of a program SIGPIPE ends; the files written meanwhile
// are whole. The report is far longer than a pipe holds, so the writes
// after head's exit fail, whatever the timing.
TEST(End, AsAProcessAClosedStandardOutputEndsQuietly) {
  const fs::path d = fresh_dir("closed-pipe");
  ASSERT_EQ(run_process(d, quoted(NIMBO_GENDECK_BINARY) +
                               " --seed 3 --subsystems 20 --pipes 500 --out big.dat")
                .status,
            0);
  const std::string bin = quoted(NIMBO_DESIGN_BINARY);
  const Process whole = run_process(d, bin + " --report whole.rpt --csv whole.csv big.dat");
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(fs::file_size(d / "whole.csv"), std::uintmax_t{1} << 20);
  struct Case {
    const char* args;
    const char* kept;  // a file written whole all the same, or nullptr
  };
  const Case table[] = {
      {"big.dat", nullptr},
      {"--listing big.dat", nullptr},
      {"--report r.rpt --csv - big.dat", "r.rpt"},
      {"--csv cut.csv --report - big.dat", nullptr},
      {"--check big.dat", nullptr},
      {"--check --json big.dat", nullptr},
  };
  for (const Case& c : table) {
    const Process p = run_process(
        d, "{ " + bin + " " + c.args + "; echo $? >status; } | head -n 1 >first; cat first");
    EXPECT_EQ(slurp(d / "status"), "141\n") << c.args;
    EXPECT_EQ(p.err, "") << c.args;
    EXPECT_FALSE(p.out.empty()) << c.args << ": head got its line";
    if (c.kept) {
      EXPECT_EQ(slurp(d / c.kept), slurp(d / "whole.rpt")) << c.args;
    }
  }
  fs::remove_all(d);
}

// Running out of memory anywhere is a run-time error with a message.
TEST(End, OutOfMemoryIsStatus2WithAMessage) {
  class Exhausted final : public FileSystem {
   public:
    int open_input(const std::string&, std::unique_ptr<InputFile>&) override {
      throw std::bad_alloc();
    }
    int create_output(const std::string&, std::unique_ptr<OutputFile>&) override {
      throw std::bad_alloc();
    }
    int open_device(const std::string&, std::unique_ptr<OutputFile>&) override {
      throw std::bad_alloc();
    }
    bool same_file(const InputFile&, const std::string&) override { throw std::bad_alloc(); }
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "deck.dat"}, {"--csv", "d.csv", "deck.dat"}}) {
    Exhausted fs;
    nimbo::testing::ScriptedConsole console;
    EXPECT_EQ(nimbo_design(args, console, fs), 2) << args[0];
    EXPECT_EQ(console.err, "nimbo-design: out of memory\n") << args[0];
  }
}

}  // namespace
}  // namespace nimbo::design::testing
