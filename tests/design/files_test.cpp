// The files of a run: every output opened and checked against the deck and
// the others before anything is written, names read as plain file names,
// "-" for the standard streams, and each subsystem handed on as it ends.
#include "cli/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "results/design_run.hpp"
#include "tests/design/identity_fs.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

// Standard input that is a known file.
class KnownInputConsole final : public Console {
 public:
  nimbo::testing::ScriptedConsole inner;
  std::optional<FileId> input;
  bool write_out(std::string_view t) override { return inner.write_out(t); }
  bool write_err(std::string_view t) override { return inner.write_err(t); }
  Read read_line(std::string& line) override { return inner.read_line(line); }
  std::optional<FileId> input_identity() const override { return input; }
};

const std::string kExample = slurp(source("examples/example.dat"));

// The report of the example deck, as a file, to compare with.
std::string example_report() {
  ToolRun t;
  t.fs.files["deck.dat"] = kExample;
  t.run({"--report", "r.rpt", "deck.dat"});
  return t.file("r.rpt");
}

TEST(Files, NoOutputIsTheDeckOrAnotherOutputHoweverTheNamesReachThem) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> aliases;
    const char* err;
  };
  const Case table[] = {
      {{"--report", "a.rpt", "--csv", "./a.rpt", "deck.dat"},
       {{"./a.rpt", "a.rpt"}},
       "nimbo-design: --csv ./a.rpt is the same file as --report a.rpt; nothing written\n"},
      {{"--json", "j", "--svg", "sub/../j", "deck.dat"},
       {{"sub/../j", "j"}},
       "nimbo-design: --svg sub/../j is the same file as --json j; nothing written\n"},
      {{"--csv", "link.csv", "deck.dat"},
       {{"link.csv", "deck.dat"}},
       "nimbo-design: --csv link.csv is the deck deck.dat; nothing written\n"},
      {{"--report", "r.rpt", "--svg", "./deck.dat", "deck.dat"},
       {{"./deck.dat", "deck.dat"}},
       "nimbo-design: --svg ./deck.dat is the deck deck.dat; nothing written\n"},
  };
  for (const Case& c : table) {
    IdentityFileSystem fs;
    fs.files = {{"deck.dat", kExample}, {"a.rpt", "old a"}, {"j", "old j"}, {"r.rpt", "old r"}};
    fs.aliases = c.aliases;
    const auto before = fs.files;
    nimbo::testing::ScriptedConsole console;
    EXPECT_EQ(nimbo_design(c.args, console, fs), 2) << c.err;
    EXPECT_EQ(console.err, c.err);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(fs.files["deck.dat"], kExample) << c.err;
    for (const auto& [name, bytes] : before) EXPECT_EQ(fs.files[name], bytes) << name;
  }
}

// A deck that cannot be written, reached by another name, is still told as
// the deck rather than as a protected file.
TEST(Files, AReadOnlyDeckNamedAsAnOutputIsToldAsTheDeck) {
  IdentityFileSystem fs;
  fs.files = {{"deck.dat", kExample}};
  fs.aliases = {{"link.csv", "deck.dat"}};
  fs.read_only["deck.dat"] = true;
  nimbo::testing::ScriptedConsole console;
  EXPECT_EQ(nimbo_design({"--report", "r.rpt", "--csv", "link.csv", "deck.dat"}, console, fs), 2);
  EXPECT_EQ(console.err, "nimbo-design: --csv link.csv is the deck deck.dat; nothing written\n");
  EXPECT_EQ(fs.files["deck.dat"], kExample);
  EXPECT_EQ(fs.files["r.rpt"], "") << "opened, never written";
}

// An output that another run holds is a file in use, and nothing is written.
TEST(Files, AnOutputAnotherRunWritesIsRefusedAsAFileInUse) {
  IdentityFileSystem fs;
  fs.files = {{"deck.dat", kExample}, {"busy.json", "the other run's"}};
  std::unique_ptr<OutputFile> other;
  ASSERT_EQ(fs.open_output("busy.json", other), 0);
  nimbo::testing::ScriptedConsole console;
  EXPECT_EQ(nimbo_design({"--report", "r.rpt", "--json", "busy.json", "deck.dat"}, console, fs), 2);
  EXPECT_EQ(console.err, "nimbo-design: busy.json: In use by another run\n");
  EXPECT_EQ(fs.files["busy.json"], "the other run's");
  EXPECT_EQ(fs.files["r.rpt"], "");
}

TEST(Files, OutputsThatAreOtherFilesAreEmptiedAndWritten) {
  IdentityFileSystem fs;
  fs.files = {{"deck.dat", kExample},
              {"r.rpt", std::string(100000, 'x')}};  // longer than the report
  nimbo::testing::ScriptedConsole console;
  EXPECT_EQ(nimbo_design({"--report", "r.rpt", "deck.dat"}, console, fs), 0) << console.err;
  EXPECT_EQ(fs.files["r.rpt"], example_report());
}

// A run refused at its third output removes the outputs its opens made,
// and leaves those that were there before as they were.
TEST(Files, ARefusedRunRemovesTheOutputsItMade) {
  ToolRun t;
  t.fs.files = {{"deck.dat", kExample}, {"old.csv", "old"}};
  t.fs.open_errors["nodir/x.svg"] = ENOTDIR;
  t.run({"--report", "new.rpt", "--csv", "old.csv", "--svg", "nodir/x.svg", "deck.dat"});
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.fs.files,
            (std::map<std::string, std::string>{{"deck.dat", kExample}, {"old.csv", "old"}}));
}

TEST(Files, AKeyboardDeckIsComparedWithTheOutputs) {
  IdentityFileSystem fs;
  fs.files = {{"d.dat", kExample}};
  KnownInputConsole console;
  console.inner = nimbo::testing::ScriptedConsole(lines_of(kExample));
  console.input = fs.id_of("d.dat");
  EXPECT_EQ(nimbo_design({"--report", "d.dat", "-"}, console, fs), 2);
  EXPECT_EQ(console.inner.err, "nimbo-design: --report d.dat is the deck -; nothing written\n");
  EXPECT_EQ(fs.files["d.dat"], kExample);
}

TEST(Files, StandardInputIsTheDeckNamedDash) {
  ToolRun t;
  t.console = nimbo::testing::ScriptedConsole(lines_of(kExample));
  EXPECT_EQ(t.run({"--report", "r.rpt", "-"}), 0) << t.console.err;
  EXPECT_EQ(t.file("r.rpt"), example_report());

  ToolRun check;
  check.console = nimbo::testing::ScriptedConsole(lines_of(kExample));
  EXPECT_EQ(check.run({"--check", "-"}), 0);
  // The example's review warnings, as a check of the file lists them.
  ToolRun file_check;
  file_check.fs.files["deck.dat"] = kExample;
  file_check.run({"--check", "deck.dat"});
  std::string as_file = file_check.console.out;
  for (std::size_t at = 0; (at = as_file.find("deck.dat:", at)) != std::string::npos;)
    as_file.replace(at, 9, "-:");
  EXPECT_EQ(check.console.out, as_file);
  EXPECT_TRUE(check.console.out.ends_with("\n0 faults, 17 warnings\n")) << check.console.out;

  ToolRun too_long;
  too_long.console = nimbo::testing::ScriptedConsole({std::string(200, '1')});
  // A failed read of the deck, not a card that cannot be read.
  EXPECT_EQ(too_long.run({"--report", "r.rpt", "-"}), 2);
  EXPECT_EQ(too_long.console.err,
            "nimbo-design: standard input: a line longer than 132 characters\n");
}

TEST(Files, StandardOutputTakesTheOutputNamedDash) {
  ToolRun file;
  file.fs.files["deck.dat"] = kExample;
  file.run({"--csv", "c.csv", "deck.dat"});
  ToolRun dash;
  dash.fs.files["deck.dat"] = kExample;
  EXPECT_EQ(dash.run({"--report", "r.rpt", "--csv", "-", "deck.dat"}), 0);
  EXPECT_EQ(dash.console.out, file.file("c.csv"));
  EXPECT_EQ(dash.file("r.rpt"), example_report());
  EXPECT_FALSE(dash.fs.files.count("-"));
}

// Names that were devices in the dialogue are files here, for the deck and
// every output alike.
TEST(Files, DeviceNamesArePlainFiles) {
  for (const char* deck : {"CON", "line.dat", "ERR", "USER", "lpt1.dat", "prn"}) {
    ToolRun t;
    t.fs.files[deck] = kExample;
    EXPECT_EQ(t.run({"--report", "r.rpt", deck}), 0) << deck << ": " << t.console.err;
    EXPECT_EQ(t.file("r.rpt"), example_report()) << deck;

    ToolRun check;
    check.fs.files[deck] = kExample;
    EXPECT_EQ(check.run({"--check", deck}), 0) << deck;
    // The example's review warnings, named by the deck's name.
    EXPECT_TRUE(check.console.out.starts_with(std::string(deck) + ":3:1-5: warning: ")) << deck;
    EXPECT_TRUE(check.console.out.ends_with("\n0 faults, 17 warnings\n")) << deck;
  }
  ToolRun t;
  t.fs.files["deck.dat"] = kExample;
  EXPECT_EQ(
      t.run({"--report", "ERR", "--csv", "CON", "--svg", "LINE", "--json", "PRN.json", "deck.dat"}),
      0);
  EXPECT_EQ(t.console.err, "");
  EXPECT_EQ(t.console.out, "");
  EXPECT_EQ(t.file("ERR"), example_report());
  for (const char* out : {"CON", "LINE", "PRN.json"}) EXPECT_GT(t.file(out).size(), 100u) << out;
}

// Text to a standard output that fails says why, in the host's words; one
// whose reader has gone (a closed pipe) ends quietly with 128 + SIGPIPE.
TEST(Files, HelpAndVersionToAFailedStandardOutput) {
  struct Case {
    int error;
    int status;
    const char* err;
  };
  const Case table[] = {
      {EIO, 2, "nimbo-design: standard output: Input/output error\n"},
      {0, 2, "nimbo-design: standard output: Input/output error\n"},  // a host that cannot tell
      {ENOSPC, 2, "nimbo-design: standard output: No space left on device\n"},
      {EPIPE, 141, ""},
  };
  for (const Case& c : table) {
    for (const char* option : {"--help", "--version"}) {
      nimbo::testing::FullConsole console(c.error);
      nimbo::testing::MemoryFileSystem fs;
      EXPECT_EQ(nimbo_design({option}, console, fs), c.status) << option << c.error;
      EXPECT_EQ(console.err, c.err) << option << c.error;
    }
  }
}

// Each subsystem reaches the outputs when its closing rule is written, before
// the next one is read; the one a stop cuts short comes after the stop.
TEST(Files, EachSubsystemIsHandedOnAsItEnds) {
  struct Seen final : DesignView {
    const std::string* screen = nullptr;
    std::vector<std::pair<int, std::size_t>> seen;  // number, headers on the screen by then
    std::vector<bool> complete;
    int ends = 0;
    void subsystem(const Subsystem& s) override {
      std::size_t headers = 0;
      for (std::size_t at = screen->find("SUBSYSTEM NO."); at != std::string::npos;
           at = screen->find("SUBSYSTEM NO.", at + 1))
        ++headers;
      seen.emplace_back(s.number, headers);
      complete.push_back(s.complete);
    }
    void end(const RunOutcome&) override { ++ends; }
  };
  struct Row {
    const char* deck;
    std::vector<std::pair<int, std::size_t>> seen;
    std::vector<bool> complete;
  };
  const Row table[] = {
      {"examples/example.dat", {{1, 1}, {2, 2}}, {true, true}},
      {"tests/decks/zero-slope.dat", {{1, 1}, {2, 2}}, {true, false}},
      {"tests/decks/closed-loop.dat", {}, {}},
  };
  for (const Row& row : table) {
    nimbo::testing::ScriptedConsole console;
    nimbo::testing::MemoryFileSystem fs;
    fs.files["deck.dat"] = slurp(source(row.deck));
    DeckRun what;
    what.deck = "deck.dat";
    ASSERT_EQ(fs.open_input("deck.dat", what.input), 0);
    Seen view;
    view.screen = &console.out;
    run_deck(console, fs, std::move(what), {&view});
    EXPECT_EQ(view.seen, row.seen) << row.deck;
    EXPECT_EQ(view.complete, row.complete) << row.deck;
    EXPECT_EQ(view.ends, 1) << row.deck;
  }
}

// The process tests need the host's file identities.
TEST(Files, AsAProcessLinksAndSpellingsAreCaught) {
  const fs::path d = fresh_dir("files");
  const std::string bin = quoted(NIMBO_DESIGN_BINARY);
  auto reset = [&] {
    for (const auto& e : fs::directory_iterator(d)) fs::remove(e.path());
    std::ofstream(d / "deck.dat", std::ios::binary) << kExample;
    std::ofstream(d / "a.rpt", std::ios::binary) << "old a";
  };
  struct Case {
    const char* setup;  // shell commands run first in the folder
    const char* args;
    const char* err;
  };
  const Case table[] = {
      {"ln deck.dat hard.rpt", "--report hard.rpt deck.dat",
       "nimbo-design: --report hard.rpt is the deck deck.dat; nothing written\n"},
      {"ln -s deck.dat soft.csv", "--csv soft.csv deck.dat",
       "nimbo-design: --csv soft.csv is the deck deck.dat; nothing written\n"},
      {"true", "--report a.rpt --csv ./a.rpt deck.dat",
       "nimbo-design: --csv ./a.rpt is the same file as --report a.rpt; nothing written\n"},
      {"ln -s a.rpt j", "--report a.rpt --json j deck.dat",
       "nimbo-design: --json j is the same file as --report a.rpt; nothing written\n"},
      {"mkdir -p sub", "--json a.rpt --svg sub/../a.rpt deck.dat",
       "nimbo-design: --svg sub/../a.rpt is the same file as --json a.rpt; nothing written\n"},
  };
  for (const Case& c : table) {
    reset();
    ASSERT_EQ(run_process(d, c.setup).status, 0) << c.setup;
    const Process p = run_process(d, bin + " " + c.args);
    EXPECT_EQ(p.status, 2) << c.args;
    EXPECT_EQ(p.err, c.err) << c.args;
    EXPECT_EQ(slurp(d / "deck.dat"), kExample) << c.args;
    EXPECT_EQ(slurp(d / "a.rpt"), "old a") << c.args;
  }

  // A deck on standard input is the file it redirects.
  reset();
  // (In braces: the test's own redirections come after the command.)
  Process p = run_process(d, "{ " + bin + " --report deck.dat - < deck.dat; }");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "nimbo-design: --report deck.dat is the deck -; nothing written\n");
  EXPECT_EQ(slurp(d / "deck.dat"), kExample);
  p = run_process(d, "{ " + bin + " --report r.rpt - < deck.dat; }");
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(slurp(d / "r.rpt"), example_report());

  // A missing deck leaves an existing output as it was.
  reset();
  p = run_process(d, bin + " --report a.rpt --csv k.csv nodeck.dat");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(slurp(d / "a.rpt"), "old a");
  EXPECT_FALSE(fs::exists(d / "k.csv"));

  // Text to a full standard output.
  for (const char* option : {"--help", "--version"}) {
    p = run_process(d, "{ " + bin + " " + option + " > /dev/full; }");
    EXPECT_EQ(p.status, 2) << option;
  }
  p = run_process(d, "{ " + bin + " --report r.rpt --csv - deck.dat > /dev/full; }");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "nimbo-design: standard output: No space left on device\n");
  fs::remove_all(d);
}

// Closed standard streams, decks that cannot be read twice, signals while
// an open waits, and refused runs, as processes on real files.
TEST(Files, AsAProcessOnRealFiles) {
  // Until the program `$p` is in the open of a FIFO (openat, 257), or gone.
  const std::string in_open =
      "until [ \"$(awk '{print $1}' /proc/$p/syscall 2>/dev/null)\" = 257 ] || "
      "! kill -0 $p 2>/dev/null; do sleep 0.01; done; ";
  const std::string expected = "\"$T\" --report expected.rpt deck.dat && ";
  const std::vector<ProcessCase> cases = {
      // No file of the run is handed a closed descriptor: the report for a
      // closed standard output fails as that, and the outputs hold their own.
      {"closed input and output", "true", "\"$T\" --json j.json deck.dat <&- >&-", 2,
       "nimbo-design: standard output: Bad file descriptor", "head -c 1 j.json | grep -q '{'"},
      {"closed input and output, two outputs", "true",
       "\"$T\" --svg s.svg --csv c.csv deck.dat <&- >&-", 2,
       "nimbo-design: standard output: Bad file descriptor",
       "head -c 5 s.svg | grep -q '<' && head -c 9 c.csv | grep -q subsystem"},
      {"closed output, the report on it", "true", "\"$T\" --report - deck.dat >&-", 2,
       "nimbo-design: standard output: Bad file descriptor", "true"},
      {"closed input, the deck on it", "true", "\"$T\" --report r.rpt - <&-", 1,
       "READ ERROR IN CARD 1", "[ -e r.rpt ]"},
      // The stop's line for standard error never lands in the report.
      {"closed error, a deck that stops", "\"$T\" --report expected.rpt bad.dat 2> /dev/null; true",
       "\"$T\" --report r.rpt - < bad.dat 2>&-", 1, "", "cmp r.rpt expected.rpt"},
      // A deck that cannot be read twice is read once, by the run; the page
      // says why it has no check.
      {"a FIFO deck with the page", expected + "mkfifo df",
       // (A second open of the FIFO would wait for a writer for ever.)
       "cat deck.dat > df & timeout 60 \"$T\" --html h.html --report r.rpt df", 0, "",
       "cmp r.rpt expected.rpt && grep -q 'Not checked: the deck is a pipe' h.html"},
      {"/dev/stdin on a pipe with the page", expected + "true",
       "cat deck.dat | \"$T\" --html h.html --report r.rpt /dev/stdin", 0, "",
       "cmp r.rpt expected.rpt && grep -q 'Not checked: the deck is a pipe' h.html"},
      {"/dev/stdin on a file with the page", expected + "true",
       "\"$T\" --html h.html --report r.rpt /dev/stdin < deck.dat", 0, "",
       "cmp r.rpt expected.rpt && ! grep -q 'Not checked' h.html"},
      // A signal while an open waits for the other end of a FIFO.
      {"SIGTERM while an output's FIFO opens", "mkfifo f",
       "\"$T\" --csv f deck.dat & p=$!; " + in_open + "kill -TERM $p; wait $p", 143, "",
       "[ -p f ]"},
      {"SIGINT while an output's FIFO opens", "mkfifo f",
       // (A job started with & ignores SIGINT unless told otherwise.)
       "env --default-signal=INT \"$T\" --report f deck.dat & p=$!; " + in_open +
           "kill -INT $p; wait $p",
       130, "", "[ -p f ]"},
      {"SIGTERM while the deck's FIFO opens", "mkfifo df",
       "\"$T\" --report r.rpt df & p=$!; " + in_open + "kill -TERM $p; wait $p", 143, "",
       "[ ! -e r.rpt ]"},
      // A refused run leaves the folder as it was.
      {"a refused run makes no file", "printf old > a.rpt",
       "\"$T\" --report new.rpt --json a.rpt --svg new.svg --csv nodir/x.csv deck.dat", 2,
       "nodir/x.csv", "[ ! -e new.rpt ] && [ ! -e new.svg ] && [ \"$(cat a.rpt)\" = old ]"},
  };
  run_cases("files-process", {{"deck.dat", kExample}, {"bad.dat", "x\n"}}, cases);
}

// The name of an output swapped between a link to the deck and a link to
// another file while runs go on: whichever the open reaches, the deck keeps
// its bytes. A bounded number of runs, each racing the swaps.
TEST(Files, AsAProcessALinkSwappedDuringTheRunNeverReachesTheDeck) {
  const fs::path d = fresh_dir("swap");
  std::ofstream(d / "deck.dat", std::ios::binary) << kExample;
  fs::create_symlink("deck.dat", d / "out.rpt");
  fs::create_symlink("other.rpt", d / "spare");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = (d / "out.rpt").string(), b = (d / "spare").string();
    while (!stop) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int refused = 0, written = 0;
  for (int k = 0; k < 200; ++k) {
    const Process p = run_process(d, quoted(NIMBO_DESIGN_BINARY) + " --report out.rpt deck.dat");
    refused += p.status == 2;
    written += p.status == 0;
    if (slurp(d / "deck.dat") != kExample) {
      ADD_FAILURE() << "the deck was changed on run " << k << ": " << p.err;
      break;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(refused + written, 200) << "every run either refused or designed";
  fs::remove_all(d);
}

}  // namespace
}  // namespace nimbo::design::testing
