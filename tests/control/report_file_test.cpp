// The report file: opened without being emptied, compared with the deck by
// the open file, locked against other runs, and cut short by a signal only
// between records.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "format/interrupt.hpp"
#include "support/files.hpp"
#include "support/session.hpp"

namespace nimbo {
namespace {

using namespace nimbo::testing;

const std::string kEmptyDeck = "    0  10. 100.  0.2  10.\r\n";
const std::string kEject = "\f\r\n";

std::string example_deck() { return slurp(source("examples/example.dat")); }

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A whole run on these platforms, told of its steps; its exit status.
int run_with(Console& console, FileSystem& fs, RunObserver* observer = nullptr) {
  nimbo::Run run(console, fs, "");
  run.observer = observer;
  try {
    RUN(run);
  } catch (const RunEnd& end) {
    return finish(run, end);
  }
}

// A noted signal is process state; no test leaves one behind.
struct ClearInterrupt {
  ClearInterrupt() { clear_interrupt(); }
  ~ClearInterrupt() { clear_interrupt(); }
};

TEST(ReportFile, AnExistingReportIsEmptiedBeforeTheRunWritesIt) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  s.fs.files["out.rpt"] = std::string(5000, 'x');
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "out.rpt"}), 0);
  EXPECT_EQ(s.fs.files["out.rpt"], kEject);
  EXPECT_EQ(s.fs.truncated, std::vector<std::string>{"out.rpt"});
}

// A deck typed in is read through standard input; a report named as the
// file standard input reads would be written over the answers and the deck.
TEST(ReportFile, AReportOverTheFileAKeyboardDeckIsTypedFromIsRefused) {
  const std::string answers_file = "Y\nUSER\nN\ns.txt\n";
  struct Case {
    const char* deck;
    const char* report;
  };
  for (const Case c : {Case{"USER", "s.txt"}, Case{"CON", "s.txt"}, Case{"con:", "./s.txt"}}) {
    Session s;
    s.fs.files["s.txt"] = answers_file;
    s.fs.aliases["./s.txt"] = "s.txt";
    s.input_id = s.fs.id_of("s.txt");
    EXPECT_EQ(
        s.run({"Y", c.deck, "N", c.report, c.deck, "N", "out.rpt", "    0  10. 100.  0.2  10."}), 0)
        << c.deck << " " << c.report;
    EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                                 kSameNames + kInputPrompt + kListingPrompt + kOutputPrompt +
                                 kStop);
    EXPECT_EQ(s.fs.files["s.txt"], answers_file);
    EXPECT_EQ(s.fs.files["out.rpt"], kEject);
    EXPECT_EQ(s.fs.truncated, std::vector<std::string>{"out.rpt"});
  }
}

TEST(ReportFile, AKeyboardDeckFromAPipeLetsAnyReportBeWritten) {
  Session s;  // standard input's identity unknown, as for a pipe or a terminal
  s.fs.files["s.txt"] = "old";
  EXPECT_EQ(s.run({"Y", "USER", "N", "s.txt", "    0  10. 100.  0.2  10."}), 0);
  EXPECT_EQ(s.fs.files["s.txt"], kEject);
}

// Every lookup of a name after the deck is open turns the report's name
// into a link to the other file: a second lookup of the name, after a check
// by name, would reach the deck.
class SwappingFileSystem final : public FileSystem {
 public:
  explicit SwappingFileSystem(MemoryFileSystem& fs) : fs_(fs) {}
  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override {
    return fs_.open_input(name, file);
  }
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    const int err = fs_.create_output(name, file);
    swap();
    return err;
  }
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    const int err = fs_.open_output(name, file);
    swap();
    return err;
  }
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override {
    return fs_.open_device(path, file);
  }
  bool same_file(const InputFile& opened, const std::string& name) override {
    const bool same = fs_.same_file(opened, name);
    swap();
    return same;
  }

 private:
  void swap() {
    std::string& target = fs_.aliases["out.rpt"];
    target = target == "deck.dat" ? "real.rpt" : "deck.dat";
  }
  MemoryFileSystem& fs_;
};

TEST(ReportFile, ALinkSwappedAfterTheOpeningCannotLeadTheReportToTheDeck) {
  const std::string deck = example_deck();
  MemoryFileSystem memory;
  memory.files["deck.dat"] = deck;
  memory.files["real.rpt"] = "";
  memory.aliases["out.rpt"] = "real.rpt";
  SwappingFileSystem fs(memory);
  ScriptedConsole console({"Y", "deck.dat", "N", "out.rpt"});
  EXPECT_EQ(run_with(console, fs), 0);
  EXPECT_EQ(memory.files["deck.dat"], deck);
  EXPECT_NE(count(memory.files["real.rpt"], "SUBSYSTEM NO"), 0u);
}

// Another run writing the report: refused before anything is emptied, with
// the run-time error report of a file in use.
TEST(ReportFile, AReportAnotherRunHoldsIsRefused) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  s.fs.files["out.rpt"] = "the other run's records\r\n";
  s.fs.aliases["again.rpt"] = "out.rpt";
  s.fs.locked_elsewhere.insert("out.rpt");
  for (const char* name : {"out.rpt", "again.rpt"}) {
    EXPECT_EQ(s.run({"Y", "deck.dat", "N", name}), 2);
    EXPECT_EQ(s.console.out,
              kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                  error_report(std::string("File in use error in file ") + name, 1062, 0x000C));
    EXPECT_EQ(s.fs.files["out.rpt"], "the other run's records\r\n");
    EXPECT_TRUE(s.fs.truncated.empty());
    EXPECT_EQ(s.fs.files["deck.dat"], kEmptyDeck);
  }
}

// That the name reaches the deck is what the operator can act on, so it is
// told even when the deck is some run's locked report.
TEST(ReportFile, ADeckInUseNamedAsTheReportGetsTheSameNameMessage) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  s.fs.aliases["link.dat"] = "deck.dat";
  s.fs.locked_elsewhere.insert("deck.dat");
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "link.dat", "deck.dat", "N", "out.rpt"}), 0);
  EXPECT_EQ(count(s.console.out, kSameNames), 1u);
  EXPECT_EQ(s.fs.files["deck.dat"], kEmptyDeck);
}

// A report name that cannot be written: the deck itself is still told
// apart, anything else is a protected file, left as it was.
TEST(ReportFile, AReadOnlyFileNamedAsTheReport) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  s.fs.files["kept.rpt"] = "kept";
  s.fs.read_only = {"deck.dat", "kept.rpt"};
  s.fs.aliases["./deck.dat"] = "deck.dat";
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "./deck.dat", "deck.dat", "N", "kept.rpt"}), 2);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                               kSameNames + kInputPrompt + kListingPrompt + kOutputPrompt +
                               error_report("Protected file error in file kept.rpt", 1035, 0x000B));
  EXPECT_EQ(s.fs.files["kept.rpt"], "kept");
  EXPECT_EQ(s.fs.files["deck.dat"], kEmptyDeck);
  EXPECT_TRUE(s.fs.truncated.empty());
}

// The lock is this run's while the report is open, and gone with its close,
// whatever the end.
TEST(ReportFile, TheLockIsHeldWhileTheReportIsOpen) {
  struct Watch final : RunObserver {
    explicit Watch(MemoryFileSystem& fs) : fs(fs) {}
    void run_card_read(const nimbo::Run&) override { held = fs.locked("out.rpt"); }
    MemoryFileSystem& fs;
    bool held = false;
  };
  struct Case {
    std::string deck;
    int status;
  };
  for (const Case& c : {Case{kEmptyDeck, 0}, Case{"    1  10. 100.  0.2  10.\r\n", 1}}) {
    ScriptedConsole console({"Y", "deck.dat", "N", "out.rpt"});
    MemoryFileSystem fs;
    fs.files["deck.dat"] = c.deck;
    Watch watch(fs);
    EXPECT_EQ(run_with(console, fs, &watch), c.status);
    EXPECT_TRUE(watch.held);
    EXPECT_FALSE(fs.locked("out.rpt"));
  }
}

// The signal arrives while the row of a pipe is being designed: what the
// report holds then is the report up to a record's end, and the run ends
// with 128 + the signal and no stop line.
TEST(ReportFile, ASignalKeepsTheFinishedRecordsAndEndsTheRun) {
  const ClearInterrupt guard;
  struct Interrupt final : RunObserver {
    explicit Interrupt(int signal) : signal(signal) {}
    void pipe_designed(const nimbo::Run&, int I, const PipeDesign&) override {
      if (I == 2) note_interrupt(signal);
    }
    int signal;
  };
  const std::string deck = example_deck();
  for (const bool to_file : {true, false}) {
    Session whole;
    whole.fs.files["deck.dat"] = deck;
    ASSERT_EQ(whole.run({to_file ? "Y" : "N", "deck.dat", "N", "out.rpt"}), 0);
    const std::string full = to_file ? whole.fs.files["out.rpt"] : whole.console.out;

    for (const int signal : {SIGINT, SIGTERM}) {
      ScriptedConsole console({to_file ? "Y" : "N", "deck.dat", "N", "out.rpt"});
      MemoryFileSystem fs;
      fs.files["deck.dat"] = deck;
      Interrupt interrupt(signal);
      const int status = run_with(console, fs, &interrupt);
      clear_interrupt();
      EXPECT_EQ(status, 128 + signal);
      const std::string got = to_file ? fs.files["out.rpt"] : console.out;
      SCOPED_TRACE(got);
      ASSERT_LT(got.size(), full.size());
      EXPECT_EQ(full.substr(0, got.size()), got);
      // A file's records end with their line end; on the screen a record's
      // line end is sent before the next one, so the next byte is that.
      if (to_file)
        EXPECT_TRUE(got.ends_with("\r\n"));
      else
        EXPECT_EQ(full[got.size()], '\n');
      // Ended within the first subsystem, soon after the signal.
      EXPECT_EQ(count(got, "SUBSYSTEM NO"), 1u);
      EXPECT_EQ(count(got, kStop), 0u);
      EXPECT_EQ(fs.files["deck.dat"], deck);
    }
  }
}

// A signal while the program waits for an answer ends the run the same way:
// no error report, nothing opened.
TEST(ReportFile, ASignalDuringAQuestionEndsTheRun) {
  const ClearInterrupt guard;
  class Interrupted final : public Console {
   public:
    explicit Interrupted(std::size_t answers) : answers_(answers) {}
    bool write_out(std::string_view text) override {
      out.append(text);
      return true;
    }
    bool write_err(std::string_view) override { return true; }
    Read read_line(std::string& line) override {
      static const char* const kAnswers[] = {"Y", "deck.dat", "N", "out.rpt"};
      if (read_ == answers_) {
        note_interrupt(SIGINT);
        return Read::End;
      }
      line = kAnswers[read_++];
      return Read::Line;
    }
    std::string out;

   private:
    std::size_t answers_, read_ = 0;
  };
  for (std::size_t answers = 0; answers < 4; ++answers) {
    Interrupted console(answers);
    MemoryFileSystem fs;
    fs.files["deck.dat"] = kEmptyDeck;
    const int status = run_with(console, fs);
    clear_interrupt();
    EXPECT_EQ(status, 130) << answers;
    EXPECT_EQ(console.out.find("? Error"), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find(kStop), std::string::npos) << console.out;
    EXPECT_EQ(fs.files.count("out.rpt"), 0u);
  }
}

}  // namespace
}  // namespace nimbo
