// The console dialogue of whole runs: exact screen text and the files left.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/session.hpp"

namespace nimbo {
namespace {

using namespace nimbo::testing;

// A deck of no subsystem: the run card alone, with the intensity formula.
const std::string kEmptyDeck = "    0  10. 100.  0.2  10.\r\n";
const std::string kEject = "\f\r\n";  // the page-eject record in a report file

// A deck with no subsystem makes a report of one page-eject record, so the whole file can be
// compared exactly. The other tests use kEject the same way, as the sign that a report was
// written.
TEST(Dialogue, ReportToADiskFile) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "out.rpt"}), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt + kStop);
  EXPECT_EQ(s.fs.files["out.rpt"], kEject);
  EXPECT_EQ(s.fs.files["deck.dat"], kEmptyDeck);
}

// Answering N leaves out the report-name question, so three answers are enough and the report
// follows the listing prompt on the screen.
TEST(Dialogue, ReportOnTheScreen) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"n", "deck.dat", "N"}), 0);
  // The page eject shows as a line break; the stop line starts a new line.
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + "\n\n" + kStop);
}

// The first character of the reply decides, in either letter case. An empty reply or one with a
// leading blank is rejected and the question is put again.
TEST(Dialogue, RoutingAcceptsOnlyALeadingYOrN) {
  struct Case {
    std::vector<std::string> replies;
    int invalid;  // how many are rejected before the valid one
    bool to_file;
  };
  // In the fifth case "", " Y" and "X" are rejected and "yes" is taken, so the prompt stands on
  // the screen four times with three kInvalid texts between.
  const std::vector<Case> cases = {
      {{"YES"}, 0, true},
      {{"y"}, 0, true},
      {{"NO"}, 0, false},
      {{"no"}, 0, false},
      {{"", " Y", "X", "yes"}, 3, true},
      {{"?", "N"}, 1, false},
  };
  for (const auto& c : cases) {
    Session s;
    s.fs.files["deck.dat"] = kEmptyDeck;
    std::vector<std::string> answers = c.replies;
    // The report name is queued for every case. Where the reply chose the screen it is not asked
    // for, and the count of out.rpt below must then be 0.
    for (const char* a : {"deck.dat", "N", "out.rpt"}) answers.push_back(a);
    s.run(answers);
    std::string expected = kRoutingPrompt;
    for (int i = 0; i < c.invalid; ++i) expected += kInvalid + kRoutingPrompt;
    expected += kInputPrompt + kListingPrompt + (c.to_file ? kOutputPrompt : "\n\n");
    // Only the start of the screen is compared, up to the point where the two routes part; the
    // rest of a run is pinned by the tests above.
    EXPECT_EQ(s.console.out.substr(0, expected.size()), expected) << c.replies.front();
    EXPECT_EQ(s.fs.files.count("out.rpt"), c.to_file ? 1u : 0u);
  }
}

// The refusal goes back to the deck name, not to the routing question: after the second "deck.dat"
// the run takes a deck name, a listing answer and a report name again.
TEST(Dialogue, EqualNamesAskBothNamesAgain) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "deck.dat", "deck.dat", "N", "out.rpt"}), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                               kSameNames + kInputPrompt + kListingPrompt + kOutputPrompt + kStop);
  // The refused report name was the deck's own, so a report opened before the names were compared
  // would show here as changed contents.
  EXPECT_EQ(s.fs.files["deck.dat"], kEmptyDeck);
  EXPECT_EQ(s.fs.files["out.rpt"], kEject);
}

inline const std::string kLongName =
    "\nYOUR FILENAME IS LONGER THAN TWENTY CHARACTERS.\n PLEASE RE-ENTER YOUR FILENAMES.\n";

// A typed name may hold 20 characters. A longer one is refused instead of being cut, and the
// dialogue resumes at the deck name with the routing answer kept.
TEST(Dialogue, ALongNameIsRefusedAndBothNamesAreAskedAgain) {
  const std::string twenty = "reports/town-design-";  // 20 characters
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    std::string screen;  // after the routing prompt
  };
  // Adding anything but blanks to `twenty` passes the limit. In the third case character 21 is a
  // blank and character 22 an x: the name is still too long, because something other than a blank
  // stands past the 20th place.
  const std::vector<Case> cases = {
      {"report name",
       {"Y", "deck.dat", "N", twenty + "2024.rpt", "deck.dat", "N", "out.rpt"},
       kInputPrompt + kListingPrompt + kOutputPrompt + kLongName + kInputPrompt + kListingPrompt +
           kOutputPrompt + kStop},
      // Refused at once: neither the listing nor the report name is asked.
      {"deck name",
       {"Y", twenty + "x", "deck.dat", "N", "out.rpt"},
       kInputPrompt + kLongName + kInputPrompt + kListingPrompt + kOutputPrompt + kStop},
      {"a blank, then more",
       {"N", twenty + " x", "deck.dat", "N"},
       kInputPrompt + kLongName + kInputPrompt + kListingPrompt + "\n\n" + kStop},
      {"twice",
       {"Y", twenty + "1", "deck.dat", "N", twenty + "2", "deck.dat", "N", "out.rpt"},
       kInputPrompt + kLongName + kInputPrompt + kListingPrompt + kOutputPrompt + kLongName +
           kInputPrompt + kListingPrompt + kOutputPrompt + kStop},
  };
  for (const auto& c : cases) {
    Session s;
    s.fs.files["deck.dat"] = kEmptyDeck;
    s.fs.files[twenty] = "kept";  // the file the cut name would reach
    EXPECT_EQ(s.run(c.answers), 0) << c.what;
    EXPECT_EQ(s.console.out, kRoutingPrompt + c.screen) << c.what;
    // No answer may be left over: this fixes how many questions were asked, so a refusal that
    // skipped or repeated a prompt would be noticed.
    EXPECT_EQ(s.console.answers_left(), 0u) << c.what;
    EXPECT_EQ(s.fs.files[twenty], "kept") << c.what;
    if (c.answers.front() == "Y") {
      EXPECT_EQ(s.fs.files["out.rpt"], kEject) << c.what;
    }
  }
}

TEST(Dialogue, NamesOfTwentyCharactersAreReadAsTyped) {
  const std::string deck = "decks/storm-deck.dat", report = "reports/storm-out.rp";
  // The test means something only at exactly 20 characters, the longest typed name accepted, so
  // the lengths are checked before the run.
  ASSERT_EQ(deck.size(), 20u);
  ASSERT_EQ(report.size(), 20u);
  Session s;
  s.fs.files[deck] = kEmptyDeck;
  // Blanks past the 20th character are no part of the name.
  EXPECT_EQ(s.run({"Y", deck + "     ", "N", report + std::string(100, ' ')}), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt + kStop);
  EXPECT_EQ(s.fs.files[report], kEject);
}

// A listing once asked for stays asked for: the N given when the names are asked again does not
// take back the earlier Y.
TEST(Dialogue, TheListingAnswerOutlivesALongNameRefusal) {
  Session listed;
  listed.fs.files["deck.dat"] = kEmptyDeck;
  ASSERT_EQ(listed.run({"Y", "deck.dat", "Y", "out.rpt"}), 0);
  // Without this check the comparison at the end could hold merely because the listing answer
  // changed nothing in the report.
  ASSERT_NE(listed.fs.files["out.rpt"], kEject);  // the card is echoed

  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  // The first report name has 22 characters, which forces the second round of questions; its
  // listing answer is N, yet the report must match the listed one.
  EXPECT_EQ(s.run({"Y", "deck.dat", "Y", "a-report-name-too-long", "deck.dat", "N", "out.rpt"}), 0);
  EXPECT_EQ(s.fs.files["out.rpt"], listed.fs.files["out.rpt"]);
}

TEST(Dialogue, LongNamesFromTheCommandLineAreUsedWhole) {
  const std::string deck = "decks/a-deck-of-many-letters.dat",
                    report = "reports/town-design-2024-final.rpt";
  Session s;
  s.fs.files[deck] = kEmptyDeck;
  EXPECT_EQ(s.run({"Y", "", "N", ""}, deck + " " + report), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt + kStop);
  EXPECT_EQ(s.fs.files[report], kEject);
}

TEST(Dialogue, HelpAndVersionAnswerWithoutTheDialogue) {
  Session help;
  EXPECT_EQ(help.run({"Y", "deck.dat"}, "--help"), 0);
  const std::string& text = help.console.out;
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the usage line.
  EXPECT_EQ(text.rfind("usage: nimbo [NAME ...]\n", 0), 0u) << text;
  EXPECT_EQ(help.console.answers_left(), 2u);  // nothing was asked
  EXPECT_TRUE(help.fs.files.empty());
  // What a user needs from it, on a screen of 80 columns.
  for (const char* word :
       {"USER, CON", "ERR", "PRN, LPT1", "/dev/lp0", "LINE", "/dev/ttyS0", "UNIT n? ",
        "20 characters", "  0  ", "  1  ", "  2  ", "nimbo-design", "--check"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  std::size_t start = 0;
  // Each turn measures one line without its line end and moves `start` past it. After the last
  // turn `start` equals the text's size only if no unfinished line follows, which the check after
  // the loop relies on.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
  }
  EXPECT_EQ(start, text.size());  // ends with a line end

  Session version;
  EXPECT_EQ(version.run({}, "--version"), 0);
  EXPECT_EQ(version.console.out, "nimbo 1.0.0\n");

  // Both options must also report failure: on this console the run ends with 2 instead of 0, and a
  // message carrying the program's name is left in `err`.
  for (const char* option : {"--help", "--version"}) {
    MemoryFileSystem fs;
    nimbo::testing::FullConsole full;
    EXPECT_EQ(run_program(full, fs, option), 2) << option;
    EXPECT_NE(full.err.find("nimbo: "), std::string::npos) << option;
  }
}

// An option counts only when it is the entire command line, letter for letter. A leading blank,
// capitals, a comma or a second word turns it into a list of names.
TEST(Dialogue, OtherCommandLinesAreNameLists) {
  // Not the one argument: each is a list of names, the dialogue as ever.
  for (const char* line :
       {"--help deck.dat", " --help", "--HELP", "-h", "--version out.rpt", "--help,"}) {
    Session s;
    s.fs.files["deck.dat"] = kEmptyDeck;
    // The deck name is typed at its prompt, so the words on the command line are not drawn on and
    // the run succeeds.
    EXPECT_EQ(s.run({"N", "deck.dat", "N"}, line), 0) << line;
    EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + "\n\n" + kStop)
        << line;
  }
}

// The check for equal names does not fold letter case, so the report is written under the second
// spelling instead of being refused.
TEST(Dialogue, NamesDifferingInLetterCaseAreDifferent) {
  Session s;
  s.fs.files["a:deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"Y", "a:deck.dat", "N", "A:DECK.DAT"}), 0);
  EXPECT_EQ(s.fs.files["A:DECK.DAT"], kEject);
}

// Comparing spellings is not enough: two different names may reach one file, and the report would
// then replace the deck. The alias makes "./deck.dat" such a name.
TEST(Dialogue, AReportNameReachingTheDeckIsRefused) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  s.fs.aliases["./deck.dat"] = "deck.dat";  // another spelling, a link
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "./deck.dat", "deck.dat", "N", "out.rpt"}), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                               kSameNames + kInputPrompt + kListingPrompt + kOutputPrompt + kStop);
  EXPECT_EQ(s.fs.files["deck.dat"], kEmptyDeck);
}

TEST(Dialogue, BlankNamesWithAnEmptyCommandLineAreAskedFor) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  // The blank names are accepted at their prompts and asked for again only after all four answers,
  // the deck as UNIT 17 and the report as UNIT 6. Although both are blank, they are not refused as
  // equal names.
  EXPECT_EQ(s.run({"Y", "", "N", "", "deck.dat", "out.rpt"}), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                               "File name missing or blank - Please enter name\nUNIT 17? "
                               "UNIT 6? " +
                               kStop);
  EXPECT_EQ(s.fs.files["out.rpt"], kEject);
}

// Blank answers take names from the command line in the order the files need them: the deck first,
// then the report. Nothing extra appears on the screen.
TEST(Dialogue, BlankNamesComeFromTheCommandLine) {
  Session s;
  s.fs.files["IN.DAT"] = kEmptyDeck;
  EXPECT_EQ(s.run({"Y", "", "N", ""}, "IN.DAT OUT.DAT"), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt + kStop);
  EXPECT_EQ(s.fs.files["OUT.DAT"], kEject);
}

TEST(Dialogue, CommandLineNamesSeparatedByCommas) {
  Session s;
  s.fs.files["IN.DAT"] = kEmptyDeck;
  // A comma ends a name; an empty name between two commas asks again.
  EXPECT_EQ(s.run({"Y", "", "N", "", "OUT2.DAT"}, "IN.DAT,,OUT.DAT"), 0);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                               "File name missing or blank - Please enter name\nUNIT 6? " + kStop);
  // The empty name uses up the report's place in the list; the third name does not move forward to
  // fill it.
  EXPECT_EQ(s.fs.files.count("OUT.DAT"), 0u);
  EXPECT_EQ(s.fs.files["OUT2.DAT"], kEject);
}

// At 81 characters the line is dropped whole, not cut to 80, which would have given a deck name of
// x's. The name is then asked for without the "missing or blank" message.
TEST(Dialogue, ACommandLineOver80CharactersIsNotUsed) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"N", "", "N", "deck.dat"}, std::string(81, 'x')), 0);
  EXPECT_EQ(s.console.out,
            kRoutingPrompt + kInputPrompt + kListingPrompt + "UNIT 17? \n\n" + kStop);
}

TEST(Dialogue, ReportToTheConsoleDevice) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "con:"}), 0);
  // The device sends the page eject as a line break and ends the line when closed.
  EXPECT_EQ(s.console.out,
            kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt + "\n\n" + kStop);
}

TEST(Dialogue, DeviceNames) {
  struct Case {
    const char* name;
    Device device;
  };
  // Letter case, an extension and a trailing colon are ignored, so "LPT1.DAT:" is LPT1. What
  // remains must match in full: "CONS" is no device, nor is a name with a drive before it or with
  // nothing before its dot.
  const std::vector<Case> cases = {
      {"USER", Device::User},   {"con", Device::Con},        {"CON:", Device::Con},
      {"prn.txt", Device::Prn}, {"LPT1.DAT:", Device::Lpt1}, {"Line", Device::Line},
      {"ERR", Device::Err},     {"CONS", Device::None},      {"LPT2", Device::None},
      {"a:con", Device::None},  {".con", Device::None},      {"", Device::None},
  };
  for (const auto& c : cases) EXPECT_EQ(device_named(c.name), c.device) << c.name;
}

TEST(Dialogue, NO87IsShownFirst) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  EXPECT_EQ(s.run({"N", "deck.dat", "N"}, "", std::string("   no coprocessor")), 0);
  // The text loses its leading blanks and gains a line end: 14 characters and one more make the 15
  // counted here.
  EXPECT_EQ(s.console.out.substr(0, 15 + kRoutingPrompt.size()),
            "no coprocessor\n" + kRoutingPrompt);
}

// Builds the error report as the screen shows it. Code 1298 with status "0003" gives "  Error Code
// 1298, Status  0003"; an empty status leaves out the status part with its comma.
std::string report(const char* message, int code, const char* status) {
  char line[64];
  std::snprintf(line, sizeof line, "  Error Code%5d%s%s\n", code, status[0] ? ", Status  " : "",
                status);
  return std::string("\n? Error: ") + message + "\n" + line + kLocation;
}

TEST(Dialogue, EndOfTheConsoleInputAtEachPrompt) {
  const std::vector<std::string> all = {"Y", "deck.dat", "N", "out.rpt"};
  // Gives the run 0, 1, 2 and 3 answers in turn, so that the input ends once at each of the four
  // prompts. The error must be the same each time, and no report file may be made.
  for (std::size_t given = 0; given < all.size(); ++given) {
    Session s;
    s.fs.files["deck.dat"] = kEmptyDeck;
    EXPECT_EQ(s.run({all.begin(), all.begin() + static_cast<long>(given)}), 2);
    const std::string tail = report("Operation error in file USER", 1298, "0003");
    // The subtraction below is unsigned: with a screen shorter than the tail it would wrap round,
    // so the test stops here first.
    ASSERT_GE(s.console.out.size(), tail.size());
    EXPECT_EQ(s.console.out.substr(s.console.out.size() - tail.size()), tail) << given;
    EXPECT_EQ(s.fs.files.count("out.rpt"), 0u);
  }
}

TEST(Dialogue, AConsoleLineOver132CharactersEndsTheRun) {
  Session s;
  // The line is one character over the limit and starts with a valid Y, so it is its length that
  // ends the run, with no second prompt.
  EXPECT_EQ(s.run({std::string(133, 'Y')}), 2);
  EXPECT_EQ(s.console.out, kRoutingPrompt + report("Data format error in file USER", 1273, "000E"));
}

TEST(Dialogue, FilesThatCannotBeOpened) {
  struct Case {
    const char* deck;
    int error;  // errno the file system gives for the deck, 0: none
    std::string message;
    int code;
    const char* status;
  };
  // An error of 0 leaves the deck merely absent from the file system. A path through something
  // that is no directory gives the same message as a missing file but code 1033 instead of 1032; a
  // directory and a locked file share code 1035.
  const std::vector<Case> cases = {
      {"nodeck.dat", 0, "File not found error in file nodeck.dat", 1032, "000A"},
      {"nodir/deck.dat", ENOTDIR, "File not found error in file nodir/deck.dat", 1033, "000A"},
      {"folder", EISDIR, "Protected file error in file folder", 1035, "000B"},
      {"locked.dat", EACCES, "Protected file error in file locked.dat", 1035, "000B"},
      {"bad\x01name", EILSEQ, "File name error in file bad\x01name", 1027, "0007"},
  };
  for (const auto& c : cases) {
    Session s;
    if (c.error) s.fs.open_errors[c.deck] = c.error;
    EXPECT_EQ(s.run({"Y", c.deck, "N", "out.rpt"}), 2);
    EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                                 report(c.message.c_str(), c.code, c.status));
    // The deck is opened first: a missing deck creates or empties nothing.
    EXPECT_EQ(s.fs.files.count("out.rpt"), 0u) << c.deck;
  }
}

TEST(Dialogue, AMissingPrinterIsReportedByItsName) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  // The deck can be read here, so the failure comes from opening the report's device; the message
  // uses the name PRN like that of a file.
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "PRN"}), 2);
  EXPECT_NE(s.console.out.find("? Error: File not found error in file PRN\n"), std::string::npos);
}

TEST(Dialogue, TheErrorMessageStaysWithin78Characters) {
  Session s;
  const std::string name(80, 'n');
  // The name comes from the command line, where 79 characters are allowed; typed at the prompt it
  // would be refused as too long.
  EXPECT_EQ(s.run({"N", "", "N"}, name.substr(0, 79)), 2);
  const std::string prefix = "File not found error in file ";
  // The limit counts the text after "? Error: ". The prefix has 29 characters, so 49 of the name's
  // 79 are left, and the line end in the searched text proves that the cut falls there.
  EXPECT_NE(s.console.out.find("? Error: " + prefix + name.substr(0, 78 - prefix.size()) + "\n"),
            std::string::npos);
}

// A console whose first write to standard output fails with `error`; the
// writes after it go through, so that the error report can be read.
class FirstWriteFails final : public Console {
 public:
  explicit FirstWriteFails(int error) : error_(error) {}
  // The text of the failed write is dropped, so `out` holds only what was written after it.
  bool write_out(std::string_view text) override {
    if (failed_) {
      out.append(text);
      return true;
    }
    failed_ = true;
    return false;
  }
  bool write_err(std::string_view text) override {
    err.append(text);
    return true;
  }
  // Offers no input: a run that went on to read after the failed prompt would meet the end of the
  // input.
  Read read_line(std::string&) override { return Read::End; }
  // Gives 0 until the write has failed. An `error_` of 0 therefore stands for a failure whose
  // cause is not known.
  int out_error() const override { return failed_ ? error_ : 0; }
  std::string out, err;

 private:
  int error_;
  bool failed_ = false;
};

// A closed standard output is no full device: the error report says which.
TEST(Dialogue, AFailedPromptIsReportedForWhatFailedIt) {
  struct Case {
    int error;
    const char* message;
    int code;
    const char* status;
  };
  // An unknown cause (0) is reported like a full device; only EBADF among these gives the "not
  // open" message.
  for (const Case& c : {Case{EBADF, "File not open error in file USER", 1036, "000D"},
                        Case{ENOSPC, "Device full error in file USER", 1028, "0008"},
                        Case{0, "Device full error in file USER", 1028, "0008"}}) {
    FirstWriteFails console(c.error);
    MemoryFileSystem fs;
    EXPECT_EQ(run_program(console, fs, ""), 2) << c.message;
    // The whole screen is the report alone, since the prompt was lost with the failed write.
    EXPECT_EQ(console.out, report(c.message, c.code, c.status)) << c.error;
  }
}

TEST(Dialogue, AFullDiskKeepsTheReportWrittenSoFar) {
  Session s;
  s.fs.files["deck.dat"] = kEmptyDeck;
  // The page-eject record has three bytes, so two fit and the line feed does not. The run ends
  // with 2, and the part already written stays in the file.
  s.fs.disk_space = 2;
  EXPECT_EQ(s.run({"Y", "deck.dat", "N", "out.rpt"}), 2);
  EXPECT_EQ(s.console.out, kRoutingPrompt + kInputPrompt + kListingPrompt + kOutputPrompt +
                               report("Device full error in file out.rpt", 1028, "0008"));
  EXPECT_EQ(s.fs.files["out.rpt"], "\f\r");
}

}  // namespace
}  // namespace nimbo
