// The listing `nimbo-design --check` writes to standard output for a deck
// held in memory: the check run as the program runs it, on a file system
// that holds the deck under `name`.
#pragma once

#include <string>
#include <string_view>

#include "check/deck_check.hpp"
#include "support/memory_platform.hpp"

namespace nimbo::testing {

// The "NAME:LINE:COLUMNS: message" lines and the counts, or with `json` the
// JSON array of the same findings.
inline std::string check_listing(const std::string& name, std::string_view deck,
                                 bool json = false) {
  MemoryFileSystem fs;
  fs.files[name] = std::string(deck);
  ScriptedConsole console;
  design::check_deck(fs, name, json, console);
  return console.out;
}

}  // namespace nimbo::testing
