// Table bytes (CSV or JSON) through nimbo-design --write-deck's reader and
// card writer.
//
// Properties:
// - reading and writing end on every input;
// - a deck written without a fault has exactly the cards of the table: the
//   run card, one card 3 per subsystem and two node cards per pipe;
// - every field of every node card, read back by the deck's own field
//   readers, is exactly the table's value: the whole number of an integer
//   cell, the single-precision number nearest a real cell's text;
// - every fault names a source and says something;
// - the table streamed into the sort of interleaved subsystems, with a
//   budget small enough to spill runs and merge them, comes back as the
//   table held in memory has it: subsystem by subsystem, each pipe's cells
//   as they were.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/fields.hpp"
#include "fuzz_support.hpp"
#include "tables/deck_writer.hpp"
#include "tables/pipe_sort.hpp"
#include "tables/table_reader.hpp"

namespace {

using namespace nimbo;
using namespace nimbo::design;
using namespace nimbo::fuzz;

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> deck_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    check(end != std::string::npos, "a deck line without its CR LF", bytes);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void same_real(const std::string& field, const TableCell& cell, const std::string& deck) {
  float got = 0.0f;
  check(read_real(field, 0, BlankMode::Zero, got) == 0, "a real field that does not read", deck);
  const float want = std::strtof(trimmed(cell.text).c_str(), nullptr);
  check(std::memcmp(&got, &want, sizeof got) == 0, "a real field that reads another value",
        field + " <- " + cell.text);
}

void same_integer(const std::string& field, const TableCell& cell, const std::string& deck) {
  std::int16_t got = 0;
  check(read_integer(field, BlankMode::Zero, got) == 0, "an integer field that does not read",
        deck);
  const double want = std::strtod(trimmed(cell.text).c_str(), nullptr);
  check(got == want, "an integer field that reads another value", field + " <- " + cell.text);
}

// The streamed reading sorted in runs of a few pipes, against the table held.
void sorted_as_held(const std::string& bytes, const Table& table) {
  struct Into : TableVisitor {
    PipeSort sort{256};
    void subsystem(std::size_t, int) override {}
    bool pipe(std::size_t index, const TablePipe& pipe) override {
      check(sort.add(index, pipe), "a pipe the sort could not take");
      return true;
    }
  } into;
  BytesInput input(bytes);
  TableReader reader;
  reader.scan(input, into);
  std::size_t s = 0, k = 0;
  check(into.sort.replay([&](std::size_t index, const TablePipe& pipe) {
    while (s < table.subsystems.size() && k == table.subsystems[s].pipes.size()) ++s, k = 0;
    check(s < table.subsystems.size() && index == s, "a pipe sorted into another subsystem", bytes);
    check(pipe == table.subsystems[s].pipes[k++], "a pipe sorted out of its place", bytes);
    return true;
  }),
        "a sort that cannot be read back");
  while (s < table.subsystems.size() && k == table.subsystems[s].pipes.size()) ++s, k = 0;
  check(s == table.subsystems.size(), "pipes lost in the sort", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Table table = read_table(bytes);
  for (const TableProblem& p : table.problems)
    check(!p.message.empty() && p.row >= 0, "a table problem that says nothing");
  if (!table.problems.empty()) return 0;
  sorted_as_held(bytes, table);

  RainCells rain;
  rain.return_period = SourcedCell{"--return-period", "", {TableCell::Kind::Text, "10", 0}};
  rain.c1 = {"--rain", "C1", {TableCell::Kind::Text, "60", 0}};
  rain.c2 = {"--rain", "C2", {TableCell::Kind::Text, "0.2", 0}};
  rain.c3 = {"--rain", "C3", {TableCell::Kind::Text, "10", 0}};
  const WrittenDeck deck = build_deck(table, "t", rain);
  for (const CellFault& f : deck.faults)
    check(!f.source.empty() && !f.message.empty(), "a fault that names nothing");
  if (!deck.faults.empty()) return 0;

  const std::vector<std::string> lines = deck_lines(deck.bytes);
  std::size_t pipes = 0;
  for (const TableSubsystem& s : table.subsystems) pipes += s.pipes.size();
  check(lines.size() == 1 + table.subsystems.size() + 2 * pipes, "cards missing or extra",
        deck.bytes);
  check(lines.size() == deck.lines.size(), "a line without its origin");

  std::size_t at = 1;
  for (const TableSubsystem& s : table.subsystems) {
    std::int16_t nnodes = 0;
    check(read_integer(lines[at++].substr(0, 5), BlankMode::Zero, nnodes) == 0 &&
              nnodes == static_cast<std::int16_t>(s.pipes.size()),
          "card 3 does not count the pipes", deck.bytes);
    for (const TablePipe& p : s.pipes) {
      const std::string& one = lines[at++];
      const std::string& two = lines[at++];
      check(one.size() == 50 && two.size() == 40, "a node card of the wrong length", deck.bytes);
      for (int k = 0; k < 4; ++k)
        same_integer(one.substr(static_cast<std::size_t>(5 * k), 5), p.cells[kFrom + k],
                     deck.bytes);
      for (int k = 0; k < 3; ++k)
        same_real(one.substr(static_cast<std::size_t>(20 + 10 * k), 10), p.cells[kUpInvert + k],
                  deck.bytes);
      for (int k = 0; k < 4; ++k)
        same_real(two.substr(static_cast<std::size_t>(10 * k), 10), p.cells[kArea + k], deck.bytes);
    }
  }
  return 0;
}
