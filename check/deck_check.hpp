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
// in the file. A runoff coefficient outside 0..1 and a roughness outside
// 0.008..0.05 are faults of the review only: no design holds them, but the
// run designs them all the same, so they are never the stop. Warnings are
// values the run accepts but that are most likely typing slips, or a design
// that falls short of the review criteria; they never change the exit
// status.
//
// Columns are those of the card: a field the line does not reach keeps its
// place on the card, and a comma ends a field early, the next one starting
// just after it, exactly as the deck reader does.
//
// The deck is read as a stream, a line kept only as far as the reader takes
// it (80 columns) and a subsystem at a time; the findings go out as each
// subsystem is done, in deck order. At most kMaxListed findings are listed;
// the rest are still counted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/criteria.hpp"
#include "format/platform.hpp"
#include "text/units.hpp"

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
  // A fault of the review alone: a value the criteria reject (a runoff
  // coefficient outside 0..1, a roughness outside 0.008..0.05) that the
  // design run designs all the same. Never the stop.
  bool review_only = false;

  std::string columns() const;  // "21-30", "7", or "" for none
};

// Past this many findings a listing helps nobody; the fault at which the
// design run stops is listed all the same.
inline constexpr std::size_t kMaxListed = 10000;

// Every fault and warning of a deck, listed or not.
struct CheckCounts {
  long faults = 0, warnings = 0;
  long review_faults = 0;  // of the faults, those of the review alone (never the stop)
  long listed = 0;         // findings passed on, in deck order
  int read_error = 0;      // errno of a read of the deck that failed (the check ends there)
  long unlisted() const { return faults + warnings - listed; }
};

// Where the listed findings go as the check finds them.
class CheckSink {
 public:
  virtual ~CheckSink() = default;
  virtual void finding(const CheckFinding& f) = 0;
  // The findings of a part of the deck (the run card and curve, a
  // subsystem) are all in: a moment to pass the output on.
  virtual void part_done() {}
};

// Where the diameter and upstream invert (ELUP) fields of a pipe's node
// card 1 lie, as the check read them: for a finding about the pipe that
// is made outside the check. The card's own columns unless a comma ended
// a field early.
struct NodeCardFields {
  int line = 0;
  int diameter_first = 11, diameter_last = 15;
  int elup_first = 21, elup_last = 30;
};

// Checks the deck read from `deck`; what the sink throws ends the check.
// With `cards`, the node cards 1 whose fields lie elsewhere than the card's
// own columns are kept there in deck order: few, so the check keeps its
// memory within a subsystem's.
// The warnings that judge the design hold it to `criteria`; the messages
// write their figures by `figures` (US units by default).
CheckCounts check_stream(InputFile& deck, CheckSink& sink,
                         std::vector<NodeCardFields>* cards = nullptr,
                         const ReviewCriteria& criteria = {}, const Figures& figures = {});

// A deck's bytes checked, the findings kept.
struct CheckListing {
  std::vector<CheckFinding> findings;  // those listed, in deck order
  CheckCounts counts;
};
CheckListing check_findings(std::string_view deck, const ReviewCriteria& criteria = {},
                            const Figures& figures = {});

// How a check on standard output ended: the exit status (0 when the deck has
// no fault, 1 when it has one, 2 when the deck cannot be read to its end or
// the listing cannot be written).
struct CheckEnd {
  int status = 0;
  bool listing_failed = false;  // standard output refused the listing
  long warnings = 0;            // every warning, listed or not
};

// Findings that only a design of the deck can make (its grade line),
// asked for once the check's own are listed and before the count: told the
// counts so far and the node cards whose fields lie elsewhere than their
// own columns (check_stream's `cards`), it passes its
// findings to `add` in deck order as it makes them, and they are listed and
// counted as the check's own are.
using AddFinding = std::function<void(const CheckFinding&)>;
using LaterFindings = std::function<void(
    const CheckCounts& counts, const std::vector<NodeCardFields>& cards, const AddFinding& add)>;

// Checks the opened deck and writes the listing to the console's standard
// output as it goes: "deck.dat:LINE:COLUMNS: [warning: ]message" lines, then
// "N faults, M warnings" (with "(K not listed)" when the listing was cut);
// with `json`, the same findings as a JSON array of {line, columns,
// severity, message}, a cut listing ending with an entry of severity "note"
// that gives the counts. The `later` findings follow the check's own.
CheckEnd check_deck(InputFile& deck, std::string_view deck_name, bool json, Console& console,
                    const LaterFindings& later = {}, const ReviewCriteria& criteria = {},
                    const Figures& figures = {});
// Opens `deck_name` through `fs` and checks it; a deck that cannot be
// opened is listed with that one fault.
CheckEnd check_deck(FileSystem& fs, const std::string& deck_name, bool json, Console& console,
                    const ReviewCriteria& criteria = {}, const Figures& figures = {});

}  // namespace nimbo::design
