// The program as a process: answers on standard input, the screen on
// standard output, the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using nimbo::testing::fresh_dir;
using nimbo::testing::slurp;

// Runs the built program through the shell in a directory of its own and checks what an operator
// or a script would see. A test lays out its files with fresh_dir, and run_nimbo feeds the answers
// and hands back a Result with the exit status and the screen text. The test then compares these
// with the files left on disk, and removes the directory last, after its reads.
struct Result {
  int status;
  std::string out;
};

// Runs the program in `dir` with `args`, `input` as its standard input.
Result run_nimbo(const fs::path& dir, const std::string& args, const std::string& input) {
  const fs::path in = dir / "stdin.txt", out = dir / "stdout.txt";
  // The temporary stream is flushed and closed at the end of this statement, so the answers are on
  // disk before the shell opens them.
  std::ofstream(in, std::ios::binary) << input;
  // The cd comes first, so names in the answers resolve in dir; a relative NIMBO_BINARY would be
  // looked up there too. args stays unquoted for the shell to split: "deck.dat /dev/full" arrives
  // as two names. 2>&1 follows the redirection of standard output, so both streams land in one
  // file.
  const std::string cmd = "cd '" + dir.string() + "' && '" + NIMBO_BINARY + "' " + args + " < '" +
                          in.string() + "' > '" + out.string() + "' 2>&1";
  const int raw = std::system(cmd.c_str());
  // A status of -1 means the shell did not exit normally, which no expected exit status can match.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
}

// The first field counts the subsystems; at 0 nothing is designed and the report holds only the
// page eject.
const char* kEmptyDeck = "    0  10. 100.  0.2  10.\r\n";

TEST(Process, ANormalEndShowsTheStopLineAndExitsWithZero) {
  const fs::path d = fresh_dir("normal");
  std::ofstream(d / "deck.dat", std::ios::binary) << kEmptyDeck;
  const Result r = run_nimbo(d, "", "Y\ndeck.dat\nN\nout.rpt\n");
  EXPECT_EQ(r.status, 0);
  // The stop line is 27 characters with its newline. On shorter output the subtraction below would
  // wrap round and substr would throw.
  ASSERT_GE(r.out.size(), 27u);
  EXPECT_EQ(r.out.substr(r.out.size() - 27), "Stop - Program terminated.\n");
  std::ifstream f(d / "out.rpt", std::ios::binary);
  std::string report((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(report, "\f\r\n");
  fs::remove_all(d);
}

TEST(Process, AMissingDeckIsARunTimeErrorReport) {
  const fs::path d = fresh_dir("missing");
  const Result r = run_nimbo(d, "", "Y\nnodeck.dat\nN\nout.rpt\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("\n? Error: File not found error in file nodeck.dat\n"
                       "  Error Code 1032, Status  000A\n"
                       "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("Stop - Program terminated."), std::string::npos);
  // The missing deck must end the run before the report is created, even though its name was
  // answered.
  EXPECT_FALSE(fs::exists(d / "out.rpt"));
  fs::remove_all(d);
}

TEST(Process, AReportThatCannotBeWrittenIsDeviceFull) {
  const fs::path d = fresh_dir("full");
  std::ofstream(d / "deck.dat", std::ios::binary) << kEmptyDeck;
  // The blank answers take the two names from the command line. Writes to /dev/full fail for lack
  // of space.
  const Result r = run_nimbo(d, "deck.dat /dev/full", "Y\n\nN\n\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.out.find("? Error: Device full error in file /dev/full\n  Error Code 1028, Status  0008\n"),
      std::string::npos);
  fs::remove_all(d);
}

TEST(Process, TheReportNamedAsTheDeckThroughALinkIsRefused) {
  const fs::path d = fresh_dir("link");
  std::ofstream(d / "deck.dat", std::ios::binary) << kEmptyDeck;
  // The link's target is relative, so it resolves beside the link, in d.
  fs::create_symlink("deck.dat", d / "link.dat");
  fs::create_hard_link(d / "deck.dat", d / "hard.dat");
  // The path sub/../deck.dat resolves only if sub exists.
  fs::create_directories(d / "sub");
  // Y is given once: a refusal asks again for the deck, the listing and the report, but not for
  // the routing.
  const Result r = run_nimbo(d, "",
                             "Y\ndeck.dat\nN\nlink.dat\ndeck.dat\nN\nhard.dat\n"
                             "deck.dat\nN\nsub/../deck.dat\ndeck.dat\nN\nout.rpt\n");
  EXPECT_EQ(r.status, 0);
  std::size_t refusals = 0;
  // Stepping p past each match's start keeps find from returning the same refusal forever.
  for (std::size_t p = 0; (p = r.out.find("CANNOT BE THE SAME", p)) != std::string::npos; ++p)
    ++refusals;
  EXPECT_EQ(refusals, 3u);
  std::ifstream f(d / "deck.dat", std::ios::binary);
  std::string deck((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(deck, kEmptyDeck);
  fs::remove_all(d);
}

TEST(Process, HelpAndVersion) {
  const fs::path d = fresh_dir("help");
  const Result help = run_nimbo(d, "--help", "Y\n");
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(help.out.rfind("usage: nimbo [NAME ...]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.out.find("DO YOU WISH"), std::string::npos);
  const Result version = run_nimbo(d, "--version", "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nimbo 1.0.0\n");
  // Standard output that cannot take the text.
  for (const char* option : {"--help", "--version"}) {
    const std::string cmd =
        std::string("'") + NIMBO_BINARY + "' " + option + " >/dev/full 2>/dev/null";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << option;
  }
  fs::remove_all(d);
}

TEST(Process, ALongReportNameIsRefusedNotCut) {
  const fs::path d = fresh_dir("long");
  std::ofstream(d / "deck.dat", std::ios::binary) << kEmptyDeck;
  fs::create_directories(d / "reports");
  // These are the first twenty characters of the long name below, 8 for the directory and 12 after
  // it. A program that cut the name would overwrite this file.
  std::ofstream(d / "reports/town-design-", std::ios::binary) << "kept";
  const Result r = run_nimbo(d, "",
                             "Y\ndeck.dat\nN\nreports/town-design-2024-final.rpt\n"
                             "deck.dat\nN\nreports/town.rpt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nYOUR FILENAME IS LONGER THAN TWENTY CHARACTERS.\n"
                       " PLEASE RE-ENTER YOUR FILENAMES.\n"),
            std::string::npos);
  std::ifstream f(d / "reports/town-design-", std::ios::binary);
  std::string cut((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(cut, "kept");
  EXPECT_TRUE(fs::exists(d / "reports/town.rpt"));
  EXPECT_FALSE(fs::exists(d / "reports/town-design-2024-final.rpt"));
  fs::remove_all(d);
}

TEST(Process, EndOfInputAtTheFirstQuestion) {
  const fs::path d = fresh_dir("eof");
  const Result r = run_nimbo(d, "", "");
  // With no answer at all the run still ends with an error status, and the report names USER as
  // the file.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("? Error: Operation error in file USER\n  Error Code 1298, Status  0003\n"),
            std::string::npos);
  fs::remove_all(d);
}

}  // namespace
