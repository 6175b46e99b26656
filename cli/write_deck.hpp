// nimbo-design --write-deck DECK TABLE: the deck a table describes, written
// whole under a temporary name in DECK's folder, checked, then put in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/deck_check.hpp"
#include "format/errors.hpp"
#include "format/platform.hpp"
#include "tables/deck_writer.hpp"

namespace nimbo::design {

struct WriteDeckRequest {
  std::string deck;
  std::string table;
  std::optional<std::string> rain;           // "formula:C1,C2,C3" or "curve:FILE"
  std::optional<std::string> return_period;  // the card's return-period field
  Units units = Units::us;                   // of the table's pipe columns
  // Threads for a deck written to a file: with two or more its check runs
  // beside the writing; 0 takes default_threads(). The bytes and messages
  // are the same for any number.
  unsigned threads = 0;
};

// Exit status: 0 a deck written without faults (warnings allowed), 1 a deck
// written that the check finds faults in, 2 nothing written (a cell that
// cannot be held, a table of no pipes, a file that cannot be read or
// written, a deck name that reaches the table or names a folder, a pipe or
// a device). Standard error gets every refused cell, or the
// check's findings in the table's rows and columns and a summary line.
int write_deck(const WriteDeckRequest& request, Console& console, FileSystem& fs);

// A finding of the check on a written deck, told at the table's row and
// column instead of the deck's line and columns:
//   pipes.csv:7:up_invert_ft,down_invert_ft: pipe 3 (subsystem 1): zero slope ...
std::string located_finding(const CheckFinding& finding, const WrittenDeck& deck);

// The deck of a table built whole in memory and checked, as --write-deck -
// makes it, for a caller in the same process: the values, nothing said.
struct TableDeck {
  int status = kExitError;          // as write_deck's, for the deck written to standard output
  std::string refusal;              // nothing written, for a reason that is no cell's
  std::vector<CellFault> faults;    // the refused cells: nothing written
  std::string bytes;                // the deck (status 0 or 1)
  std::vector<CellFault> warnings;  // the table's own
  // The check's findings, each at its place in the table; the message
  // without the "warning: " the text form puts before it.
  struct Finding {
    CheckFinding finding;
    CellFault at;
  };
  std::vector<Finding> findings;
  CheckCounts counts;
  std::size_t subsystems = 0;
  int pipes = 0;
};
// `request.deck` is not looked at: the deck is the result.
TableDeck table_deck(const WriteDeckRequest& request, FileSystem& fs);

}  // namespace nimbo::design
