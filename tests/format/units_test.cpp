// Records on the console, on devices and in files, and lines read from a deck.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/transfer.hpp"
#include "support/memory_platform.hpp"

namespace nimbo {
namespace {

std::string read_answer(ConsoleUnit& console) {
  char answer[4];
  std::span<char> reply(answer);
  read(console, "(A)", ErrorExit::None, reply);
  return std::string(answer, 4);
}

TEST(ConsoleRecords, PromptAnswerAndTheNextPrompt) {
  testing::ScriptedConsole screen({"Y"});
  ConsoleUnit console(screen);
  write(console, "(/' SET YOUR KEYBOARD'/' TYPE :  '\\)");
  EXPECT_EQ(read_answer(console), "Y   ");
  // After the answer nothing is pending: the empty record sends nothing and
  // the prompt starts a new line, so one empty line follows the answer.
  write(console, "(/' DO YOU WANT TO SEE INPUT LISTING?(Y/N):'\\)");
  console.stop_line();
  EXPECT_EQ(screen.out,
            "\nSET YOUR KEYBOARD\nTYPE :  "
            "\nDO YOU WANT TO SEE INPUT LISTING?(Y/N):"
            "\nStop - Program terminated.\n");
}

TEST(ConsoleRecords, CarriageControlOnTheScreen) {
  testing::ScriptedConsole screen;
  ConsoleUnit console(screen);
  write(console, "(' FIRST')");   // the first line of the run: no line break before it
  write(console, " (A1)", "\f");  // the page eject shows as a line break
  write(console, " (1X,130(1H*))");
  write(console, "('+OVER')");
  write(console, "('0AFTER GAP')");
  console.stop_line();
  EXPECT_EQ(screen.out, "FIRST\n\n" + std::string(130, '*') +
                            "\rOVER\n\nAFTER GAP\nStop - Program terminated.\n");
}

TEST(ConsoleRecords, AnAnswerAfterAFinishedLineStartsOnAFreshLine) {
  testing::ScriptedConsole screen({"ABC"});
  ConsoleUnit console(screen);
  write(console, "(' NAME')");
  EXPECT_EQ(read_answer(console), "ABC ");
  console.message_line("File name missing or blank - Please enter name");
  console.prompt("UNIT 17? ");
  EXPECT_EQ(screen.out, "NAME\nFile name missing or blank - Please enter name\nUNIT 17? ");
}

TEST(ConsoleRecords, KeyboardFaultsEndTheRunWithAReportOnUser) {
  struct Case {
    std::vector<std::string> answers;
    int code;
    ErrorClass cls;
  };
  const std::vector<Case> cases = {
      {{}, 1298, ErrorClass::Operation},
      {{std::string(133, 'x')}, 1273, ErrorClass::DataFormat},
  };
  for (const auto& c : cases) {
    testing::ScriptedConsole screen(c.answers);
    ConsoleUnit console(screen);
    try {
      read_answer(console);
      FAIL() << "no end of run";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.code, c.code);
      EXPECT_EQ(end.cls, c.cls);
      EXPECT_EQ(end.file, "USER");
    }
  }
  testing::ScriptedConsole screen({std::string(132, 'x')});  // 132 characters are a line
  ConsoleUnit console(screen);
  EXPECT_EQ(read_answer(console), "xxxx");
}

struct CaptureSink final : DeviceSink {
  explicit CaptureSink(std::string& bytes) : bytes(bytes) {}
  bool write(std::string_view b) override {
    bytes.append(b);
    return true;
  }
  std::string& bytes;
};

TEST(DeviceRecords, LineEndIsLeftPendingUntilTheNextRecordOrTheClose) {
  std::string printer;
  DeviceUnit unit("PRN", std::make_unique<CaptureSink>(printer), "\r\n");
  write(unit, "(' A')");
  write(unit, "(' B'\\)");
  write(unit, "('C')");  // continues the held line: its first character is data
  write(unit, "('+D')");
  unit.close();
  EXPECT_EQ(printer, "\r\nA\r\nBC\rD\r\n");
}

TEST(DiskRecords, AFullDiskKeepsEveryByteWrittenBeforeIt) {
  testing::MemoryFileSystem fs;
  fs.disk_space = 10;
  std::unique_ptr<OutputFile> f;
  fs.create_output("out.rpt", f);
  DiskOutputUnit unit("out.rpt", std::move(f));
  write(unit, "(' LINE 1')");
  write(unit, "(' LINE 2')");
  try {
    unit.close();
    FAIL() << "the full disk went unnoticed";
  } catch (const TransferError& e) {
    EXPECT_EQ(e.code, 1028);
    EXPECT_EQ(e.cls, ErrorClass::DeviceFull);
  }
  EXPECT_EQ(fs.files["out.rpt"], " LINE 1\r\n ");
}

// Reads `count` integers with `layout` from a deck of `bytes`, one transfer
// per card; returns them, with -999 standing for a read that failed.
std::vector<int> read_cards(const std::string& bytes, std::string_view layout, int per_card,
                            int cards) {
  testing::MemoryFileSystem fs;
  fs.files["deck"] = bytes;
  std::unique_ptr<InputFile> f;
  fs.open_input("deck", f);
  StreamInputUnit unit("deck", std::move(f));
  std::vector<int> got;
  for (int c = 0; c < cards; ++c) {
    try {
      Transfer t(unit, Direction::Read, layout, ErrorExit::Armed);
      for (int i = 0; i < per_card; ++i) {
        std::int16_t v = 0;
        t.get(v);
        got.push_back(v);
      }
      t.end();
    } catch (const TransferError& e) {
      EXPECT_EQ(e.code, 1298);
      got.push_back(-999);
    }
  }
  return got;
}

TEST(DeckLines, LineEndsFillBlanksAndTheEndOfTheFile) {
  struct Case {
    std::string bytes;
    const char* layout;
    int per_card, cards;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"   12\r\n   34\r\n", " (I5)", 1, 2, {12, 34}},
      {"   12\n   34\n", " (I5)", 1, 2, {12, 34}},       // a line feed alone ends a line
      {"12   \n12\n", " (I5)", 1, 2, {12000, 12}},       // blanks count, the line's end does not
      {"\n", " (I5)", 1, 1, {0}},                        // an empty line reads as zero
      {"    7", " (I5)", 1, 2, {7, -999}},               // a last line without a line end
      {"    5\n\x1a    6\n", " (I5)", 1, 2, {5, -999}},  // code 26 ends the file
      {"    1\r    2\n    3\n", " (I5)", 1, 2, {1, 3}},  // a CR alone is part of the line
      {"    1" + std::string(200000, 'x') + "\n    2\n", " (I5)", 1, 2, {1, 2}},
      {" 1 2 9 9\n 3\n", " (2I2)", 3, 1, {1, 2, 3}},  // values left over take the next line
      {" 1\n", " (2I2)", 3, 1, {1, 0, -999}},         // ... and the file ends first
      {"", " (I5)", 1, 1, {-999}},
      {"1,234\n", " (2I5)", 2, 1, {1, 234}},  // a comma ends a field early
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_cards(c.bytes, c.layout, c.per_card, c.cards), c.expected)
        << c.bytes.substr(0, 20);
  }
}

TEST(DeckLines, CharacterFieldsTakeFillBlanksPastTheEnd) {
  testing::MemoryFileSystem fs;
  fs.files["deck"] = "AB\r\nCD\r";
  std::unique_ptr<InputFile> f;
  fs.open_input("deck", f);
  StreamInputUnit unit("deck", std::move(f));
  char a[4], b[4];
  std::span<char> sa(a), sb(b);
  read(unit, "(A)", ErrorExit::None, sa);
  read(unit, "(A)", ErrorExit::None, sb);
  EXPECT_EQ(std::string(a, 4), "AB  ");
  EXPECT_EQ(std::string(b, 4), "CD\r ");
}

}  // namespace
}  // namespace nimbo
