// Running a deck without the dialogue, and taking the values and the stop
// message out of the run as it goes.
#pragma once

#include <optional>
#include <string>

#include "design/record.hpp"
#include "format/platform.hpp"

namespace nimbo::design {

struct DeckRun {
  std::string deck;
  std::optional<std::string> report;  // absent: the console
  bool listing = false;
  // Other files the caller will write; none may be the deck itself.
  std::vector<std::string> outputs;
};

// Why a run was refused before anything was written: an output file that is
// the deck. Empty when the run went ahead.
struct DeckResult {
  DesignRecord record;
  std::string refusal;
};

// Opens the deck and the report as nimbo does once its dialogue is over,
// designs every subsystem, and ends the run: units closed, and on the
// console the line end the last report line is owed. Nothing else is shown;
// the stop line and the error report become `record.status` and
// `record.message`.
DeckResult run_deck(Console& console, FileSystem& fs, const DeckRun& what);

}  // namespace nimbo::design
