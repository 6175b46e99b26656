// File names as Windows reads them: its device names are refused for every
// file nimbo-design reads or writes, and a folder ends at a backslash too.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

const std::string kExample = slurp(source("examples/example.dat"));
const std::string kPipes = slurp(source("examples/pipes.csv"));
const std::string kRain = slurp(source("examples/rain.csv"));

TEST(DeviceNames, EveryFileNamedAsADeviceIsRefusedBeforeAnythingIsOpened) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
  };
  const Case table[] = {
      {{"NUL"}, "NUL"},
      {{"--report", "con.rpt", "deck.dat"}, "con.rpt"},
      {{"--csv", "out\\Aux.csv", "deck.dat"}, "out\\Aux.csv"},
      {{"--json", "COM1", "deck.dat"}, "COM1"},
      {{"--svg", "lpt9.svg", "deck.dat"}, "lpt9.svg"},
      {{"--html", "prn.html", "deck.dat"}, "prn.html"},
      {{"--check", "nul.dat"}, "nul.dat"},
      {{"--write-deck", "NUL", "--rain", "curve:rain.csv", "pipes.csv"}, "NUL"},
      {{"--write-deck", "new.dat", "--rain", "curve:com2.csv", "pipes.csv"}, "com2.csv"},
  };
  for (const Case& c : table) {
    ToolRun t;
    t.fs.windows_names = true;
    t.fs.files = {{"deck.dat", kExample}, {"pipes.csv", kPipes}, {"rain.csv", kRain}};
    EXPECT_EQ(t.run(c.args), 2) << c.name;
    EXPECT_EQ(t.console.err, "nimbo-design: " + std::string(c.name) +
                                 ": a name this host keeps for a device (CON, NUL, AUX, PRN, "
                                 "COM1-9, LPT1-9, with any extension), never a file's; - is "
                                 "standard input or output\n");
    EXPECT_EQ(t.console.out, "") << c.name;
    EXPECT_EQ(t.fs.files.size(), 3u) << c.name;  // nothing made, nothing removed
  }
}

// Where names are POSIX ones the same names are files like any other.
TEST(DeviceNames, OnAPosixHostTheyAreFiles) {
  ToolRun t;
  t.fs.files["deck.dat"] = kExample;
  EXPECT_EQ(t.run({"--report", "con.rpt", "--csv", "NUL", "deck.dat"}), 0) << t.console.err;
  EXPECT_FALSE(t.file("con.rpt").empty());
  EXPECT_FALSE(t.file("NUL").empty());
}

// The temporary deck is made in the deck's folder, however the folder is
// spelled, so that the rename that puts it in place stays on one volume.
TEST(DeviceNames, ADeckInAFolderSpelledTheWindowsWayIsWrittenBesideItself) {
  for (const std::string deck : {"sub\\new.dat", "C:new.dat", "C:\\sub/new.dat"}) {
    ToolRun t;
    t.fs.windows_names = true;
    t.fs.files = {{"pipes.csv", kPipes}, {"rain.csv", kRain}};
    ASSERT_EQ(t.run({"--write-deck", deck, "--rain", "curve:rain.csv", "pipes.csv"}), 0)
        << t.console.err;
    const std::size_t cut = deck.find_last_of("/\\:") + 1;
    const std::string temporary = deck.substr(0, cut) + "." + deck.substr(cut) + ".part";
    EXPECT_NE(std::find(t.fs.synced.begin(), t.fs.synced.end(), temporary), t.fs.synced.end())
        << deck;
    EXPECT_FALSE(t.file(deck).empty()) << deck;
    EXPECT_EQ(t.fs.files.count(temporary), 0u) << deck;
  }
}

}  // namespace
}  // namespace nimbo::design::testing
