// The run driver: the dialogue, the two files, the loop over subsystems.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/open_unit.hpp"
#include "control/units.hpp"
#include "deck/records.hpp"
#include "format/errors.hpp"
#include "format/platform.hpp"
#include "hydro/power.hpp"
#include "hydro/runoff.hpp"
#include "network/level_tracing.hpp"
#include "network/levels.hpp"
#include "network/manholes.hpp"

namespace nimbo {

struct Run;
struct PipeDesign;

// A subsystem whose adopted sizes still changed after the last pass
// allowed: how many passes, and the pipes whose diameter the last one
// changed. Thrown by design_subsystem; the run ends with it, status 1.
struct SizesUnsettled {
  int subsystem = 0;
  int passes = 0;
  struct Change {
    int pipe;
    std::int16_t NFROM, NTO;
    float from_in, to_in;
  };
  std::vector<Change> changing;

  std::string message() const;
};

// What the operations keep from one call to the next: the manhole index of
// the network operations and the memo of the real powers. Owned by one run
// and handed down to each operation that uses it, so that two runs in one
// process share nothing. (The units keep their own compiled templates.)
struct Workspace {
  ManholeTable manholes;
  PowerMemo powers;
};

// Told of each step of the design, for callers that take the results as
// numbers besides the report.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void run_card_read(const Run&) {}      // run card and any curve read and checked
  virtual void subsystem_started(const Run&) {}  // header written, levels traced
  // With the sizes adopted: the passes the subsystem took, before its rows.
  virtual void sizes_adopted(const Run&, int /*passes*/) {}
  virtual void pipe_designed(const Run&, int /*I*/, const PipeDesign&) {}  // its row written
  virtual void subsystem_finished(const Run&) {}                           // closing rule written
};

// Everything one run holds, from the first question to the stop. The tables
// have fixed sizes; nothing grows with the deck.
struct Run {
  // `command_line`: the program's arguments joined by single blanks;
  // `no87`: the value of the environment variable NO87 when it is set.
  Run(Console& console, FileSystem& fs, std::string command_line,
      std::optional<std::string> no87 = std::nullopt)
      : fs(fs), units(console), names(std::move(command_line)), no87(std::move(no87)) {}

  FileSystem& fs;
  UnitRecord units;
  NameList names;
  std::optional<std::string> no87;

  std::int16_t IROUTE = -1;
  std::int16_t LISTING = 0;
  std::int16_t ISUB = 0;
  std::array<char, 20> INNAME{};  // code 0 until the first reply
  std::array<char, 20> OUTNAME{};

  RunCard card;
  Curve curve;
  PipeTable pipes;
  LevelTable levels;
  SweepOrder sweep;
  Workspace workspace;

  RunObserver* observer = nullptr;
  Method method;  // nimbo-design's method options; nimbo keeps the legacy one

  // Before RUN: the general ways only, which the quick ones must agree
  // with, for the tests that run a deck both ways: every transfer walks its
  // template with the scanner (no plans), F fields are laid out from their
  // leading digits, fields are read by building their text, and every power
  // is formed in extended precision.
  void use_general_paths() {
    units.quick_ways = false;
    units.console.set_quick_ways(false);
    workspace.powers = PowerMemo(false);
  }
};

// Runs the program; every end of the run is a thrown RunEnd.
[[noreturn]] void RUN(Run& run);

// The design itself, once both units are open: the run card, every
// subsystem, the stop.
[[noreturn]] void DESIGN_DECK(Run& run);

// One subsystem as a unit of work: its cards read (card 3, the node cards
// and each pipe's inlet time as soon as its cards are in), its network
// checked and traced, its header, the sweep, its rows and its closing rule.
// A fault writes its message and ends the run, with the fault and the deck
// line of the pipe it names as the RunEnd's value; the rows of the pipes
// before it stay written.
void design_subsystem(Run& run);

// Card 3 and the node cards of subsystem ISUB into the pipe table, with the
// inlet time of each pipe as soon as its node card 2 is in.
void READ_PIPE_TABLE(UnitRecord& units, PowerMemo& powers, std::int16_t LISTING, std::int16_t ISUB,
                     PipeTable& pipes);

// The end of the run as the operator sees it: the stop line or the run-time
// error report on the console (nothing after a signal), every unit closed.
// Returns the exit status.
int finish(Run& run, const RunEnd& end);

// The whole program: with `--help` or `--version` as the only argument the
// usage text or the version on standard output (status 0, 2 when it cannot
// be written) and no dialogue; otherwise a run with the arguments as its
// name list. Returns the exit status.
int run_program(Console& console, FileSystem& fs, std::string command_line,
                std::optional<std::string> no87 = std::nullopt);

}  // namespace nimbo
