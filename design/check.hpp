// nimbo-design --check: the deck read once, every fault it holds listed at
// the line and columns where it lies, in the form compilers use:
//
//   deck.dat:14:21-30: ELUP: "1O2.5" is not a number
//   deck.dat:31:1-5: pipe 9 (subsystem 2) has the same upstream manhole 7 as pipe 4 (line 19)
//   deck.dat:9:11-15: warning: pipe 4 (subsystem 1): diameter 12 in is smaller than ...
//   2 faults, 1 warning
//
// A fault is what ends the design run: a card that cannot be read, a value
// the deck checks reject, a bad network, a level limit, a time of
// concentration off the curve, a zero divide, a zero or negative slope, a
// run-time error of the arithmetic. The design run stops at the first of
// them it meets; that one is marked "the design run stops here". As the run
// meets its faults phase by phase (the cards, then the network, the sweep
// and the pipe designs of each subsystem), it is not always the first one
// in the file. Warnings are values the run accepts but that are most likely
// typing slips; they never change the exit status.
//
// Columns are those the reader really takes: a comma ends a field early and
// the next one starts just after it, exactly as the deck reader does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/platform.hpp"

namespace nimbo::design {

struct CheckFinding {
  enum class Severity { Fault, Warning };

  // 1-based. A deck that ends too soon is reported at the line after its last.
  int line = 0;
  // 1-based and inclusive; 0 when the finding concerns no column (the file).
  int first_column = 0;
  int last_column = 0;
  Severity severity = Severity::Fault;
  std::string message;
  // The fault at which the design run of the same deck stops (one at most).
  bool stops_design = false;

  std::string columns() const;  // "21-30", "7", or "" for none
};

// The findings of a deck's bytes, in deck order (line, then column).
std::vector<CheckFinding> check_findings(std::string_view deck);

// "deck.dat:LINE:COLUMNS: [warning: ]message" lines, then "N faults, M warnings".
std::string render_text(std::string_view deck_name, const std::vector<CheckFinding>& findings);
// The same findings as a JSON array of {line, columns, severity, message}.
std::string render_json(const std::vector<CheckFinding>& findings);

// Reads `deck_name` through `fs`, checks it and writes the listing (text, or
// JSON with `json`) to `output`. Returns the exit status: 0 when the deck has
// no fault, 1 when it has one, 2 when the deck cannot be read at all (the
// listing then holds the one fault that says why).
int check_deck(FileSystem& fs, const std::string& deck_name, bool json, std::string& output);

}  // namespace nimbo::design
