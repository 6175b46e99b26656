// The check agrees with the design run, deck by deck: a deck the check
// passes is designed to the end (status 0), and a deck whose design stops
// has that very fault among the check's, marked as the stop, at the line
// and columns where it lies.
//
// The design runs in-process twice: as nimbo without the listing, for the
// status the operator gets, and as nimbo-design's run with it, whose end is
// a value: the kind of stop, its fault with the values its message shows,
// or the error report's code. Where the run stood comes from the input
// listing: the n-th echo line of the listing is the n-th line of the deck,
// and each card is echoed just after it has been read and before it is
// checked, so a card that cannot be read lies at the line after the last
// echo, and a value rejected by its own card's check lies on the last
// echoed line. The report rows and headers tell which pipe of which
// subsystem the sweep or the design had reached.
//
// The decks: every golden deck, and decks of the deck generator with faults
// put in them (a letter in a number, a shifted column, a missing card, a
// dangling NTO, a loop, ...), one to three at a time, and with bytes changed
// at random.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "check/deck_check.hpp"
#include "control/stop_run.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"
#include "format/unit.hpp"
#include "results/design_run.hpp"
#include "support/cards.hpp"
#include "support/check_listing.hpp"
#include "support/files.hpp"
#include "support/memory_platform.hpp"
#include "support/session.hpp"
#include "support/stored_decks.hpp"

namespace nimbo::design {
namespace {

namespace fs = std::filesystem;
using nimbo::testing::deck_of;
using nimbo::testing::slurp;

// ---------------------------------------------------------------- the design run

struct DesignRun {
  // The value -1 is replaced by what the two runs return, so design() has to fill both before they
  // are compared.
  int status = -1;          // without the listing
  int listing_status = -1;  // with it
  RunEnd end;               // with it
  std::string report;       // with it
};

// Runs the deck twice on separate in-memory file systems, so the second out.rpt cannot mix with
// the first. Both statuses are kept because disagreement() demands that they match before it
// trusts what the listing run says about the stop.
DesignRun design(const std::string& deck) {
  DesignRun r;
  {
    nimbo::testing::Session s;
    s.fs.files["deck.dat"] = deck;
    // Scripted answers to the program's prompts, in the order they are asked; this run goes
    // without the listing.
    r.status = s.run({"Y", "deck.dat", "N", "out.rpt"});
  }
  nimbo::testing::MemoryFileSystem files;
  nimbo::testing::ScriptedConsole console;
  files.files["deck.dat"] = deck;
  DeckRun what;
  what.deck = "deck.dat";
  what.report_name = "out.rpt";
  // Without the listing the report would hold no echo lines, and progress() could not tell how
  // many cards were read.
  what.listing = true;
  files.open_input(what.deck, what.input);
  files.create_output(what.report_name, what.report);
  // The run takes over the opened input and report by move, so `what` is spent after this call;
  // the report text is picked up from the file system's map once the run has returned.
  const RunOutcome outcome = run_deck(console, files, std::move(what), {});
  r.listing_status = outcome.status;
  r.end = outcome.end;
  r.report = files.files["out.rpt"];
  return r;
}

// Splits at CR LF and drops whatever follows the last pair, so "a\r\nb" gives the one line "a". A
// report row cut off in mid-line is therefore not counted by progress().
std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  return lines;
}

// With a start position of 0, rfind tries index 0 alone, so this tests the prefix without
// searching the rest of the line.
bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Where the run stood when it stopped, read off its report.
struct Progress {
  // The next card to be read lies on line echoes + 1; expected_stop() leans on this for cards that
  // cannot be read.
  long echoes = 0;                           // deck lines read and echoed
  int subsystems_read = 0;                   // card 3 echoes
  int headers = 0;                           // subsystem headers written
  // Starts again from 0 at each header, so it counts within one subsystem. With 3 rows written,
  // the pipe being designed is the fourth.
  int rows_after_header = 0;                 // report rows of the last subsystem with a header
  // Subsystems and pipes are both numbered from 1, as in the check's messages, and the lines are
  // deck lines numbered from 1.
  std::map<int, std::map<int, long>> card1;  // subsystem -> pipe -> line of its node card 1
};

// Goes through the report once, in order. An echo line advances the deck line; any other line is
// looked at as a possible header or design row. The order matters, since a pipe's number follows
// from how many node card 1 echoes came since the last " NODES:" line.
Progress progress(const std::string& report) {
  Progress p;
  int pipe = 0;
  for (const std::string& line : report_lines(report)) {
    // These five prefixes stand for the kinds of card the listing echoes. A kind left out here
    // would make every later line number too small by one for each such card.
    const bool echo = starts(line, " CARD 1:") || starts(line, " DURATIONS:") ||
                      starts(line, " NODES:") || starts(line, " CARD 1 - NODES") ||
                      starts(line, " CARD 2 - NODES");
    if (echo) {
      ++p.echoes;
      // A card 3 echo opens the next subsystem, so the pipe count begins again at 0 and the next
      // node card 1 becomes pipe 1.
      if (starts(line, " NODES:")) {
        ++p.subsystems_read;
        pipe = 0;
      }
      if (starts(line, " CARD 1 - NODES")) p.card1[p.subsystems_read][++pipe] = p.echoes;
      continue;
    }
    if (line.find("SUBSYSTEM NO.") != std::string::npos) {
      // The row count is cleared with the header, so rows of an earlier subsystem do not push the
      // pipe number up.
      ++p.headers;
      p.rows_after_header = 0;
    } else if (line.size() >= 120 && !starts(line, " *") && !starts(line, " MANHOLES") &&
               !starts(line, " FROM  TO") && line.find("(FT)") == std::string::npos) {
      // A design row is told by its width of 120 characters or more, after the starred lines, the
      // column headings and the lines with units have been ruled out. A change in the report's
      // layout has to be followed here.
      ++p.rows_after_header;
    }
  }
  return p;
}

// The deck read by the library's own transfer: `skip` lines passed over,
// then one read with `layout` of values of the kinds given ('I' or 'F').
// Returns how many values it took before one failed (all of them when none
// did), or -1 when the deck ends before the read has all its values.
int values_read(const std::string& deck, long skip, std::string_view layout,
                const std::string& kinds, std::vector<float>* values = nullptr) {
  nimbo::testing::MemoryFileSystem files;
  files.files["deck"] = deck;
  std::unique_ptr<InputFile> in;
  files.open_input("deck", in);
  StreamInputUnit unit("deck", std::move(in));
  // Skipped lines are passed over whole and not parsed, so a bad field in an earlier card cannot
  // disturb the read of this one.
  for (long i = 0; i < skip; ++i) unit.next_line();
  try {
    // The outer try also covers this construction, so a deck that has already ended gives -1 even
    // before a value is asked for.
    Transfer t(unit, Direction::Read, layout, ErrorExit::Armed);
    // The index of the failing value equals the number taken before it. If the third field of a
    // card is bad, two values were read and the result is 2, which is also that field's index in a
    // list of names counted from 0.
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      try {
        // Any kind other than 'I' is read as a real. Integers go through a 16-bit variable;
        // pushing one into the float list loses nothing, since every 16-bit integer has an exact
        // float.
        if (kinds[k] == 'I') {
          std::int16_t v = 0;
          t.get(v);
          if (values) values->push_back(v);
        } else {
          float v = 0;
          t.get(v);
          if (values) values->push_back(v);
        }
      } catch (const TransferError& e) {
        // The end of the deck is kept apart from a bad field, because the check words the two
        // differently: one names a field, the other says which card is lacking.
        return e.code == kEndOfFile ? -1 : static_cast<int>(k);
      }
    }
  } catch (const TransferError&) {
    return -1;
  }
  return static_cast<int>(kinds.size());
}

// The name of the field at which the read of the card after line `skip` fails.
std::string failing_field(const std::string& deck, long skip, std::string_view layout,
                          const std::vector<std::string>& names, const std::string& kinds,
                          const std::string& at_end) {
  // Turns the index into the text the check's message must hold: index 2 of AREA, COEF, GL, GS
  // gives "GL:". The colon is part of the match, so a message that merely mentions the name
  // elsewhere does not count. When no field fails, the text returned is no field name, and the
  // comparison fails unless the message happens to hold it.
  const int k = values_read(deck, skip, layout, kinds);
  if (k < 0) return at_end;
  if (k >= static_cast<int>(names.size())) return "(no field fails)";
  return names[static_cast<std::size_t>(k)] + ":";
}

// ---------------------------------------------------------------- agreement

// What the stop fault of the check must be, from the run's end.
struct Expected {
  // One match is enough. Most faults give a single phrase; a curve out of order gives two, since
  // either the durations or the intensities may be at fault.
  std::vector<std::string> words;   // the check's message holds one of these
  // Lines count from 1, which leaves 0 free to mean that there is nothing to compare; the same
  // goes for the range below and for isub and pipe.
  long line = 0;                    // 0: not told by the run
  long line_min = 0, line_max = 0;  // a range, when only that is told
  int isub = 0, pipe = 0;           // the pipe the message must name (0: not told)
  bool subsystem_only = false;      // only "(subsystem isub)" is told
};

// Joins several lambdas into one object whose call operators form a single overload set, so
// std::visit picks the lambda by the type of fault it finds.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: it lets the lambdas' unnamed types be worked out from the braces in
// Overloaded{...}.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The fault the check must mark as the stop, from the run's end.
std::string expected_stop(const std::string& deck, const DesignRun& run, Expected& e) {
  // Fills `e` and returns an empty string, or returns the reason why the run's end cannot be
  // turned into an expectation. `s` is the number of the subsystem whose card 3 was echoed last,
  // and is 0 while no card 3 has been read.
  const Progress p = progress(run.report);
  const int s = p.subsystems_read;
  if (run.end.kind == RunEnd::Kind::ErrorReport) {
    // An error report is matched by its code alone, so a code of 0 would leave nothing to look
    // for.
    if (run.end.code == 0) return "an error report without its code";
    e.words = {"run-time error " + std::to_string(run.end.code)};
    // As many headers as card 3 echoes means that the last subsystem read has got its header, so
    // its cards are in and the stop lies in the calculation. With s = 2, two headers and three
    // rows, the fault belongs to subsystem 2, pipe 4.
    if (s > 0 && p.headers == s) {
      if (p.rows_after_header > 0) {
        e.isub = s;
        e.pipe = p.rows_after_header + 1;
      } else {
        // Without a row the report cannot tell the sweep from the first pipe's design, so no pipe
        // number is demanded.
        e.isub = s;
        e.subsystem_only =
            true;  // the sweep, the first pipe's design, or the formula's power at line 1
      }
    } else {
      e.line = p.echoes;  // the card just read and echoed: the run card or a node card 2
    }
    return "";
  }
  // The fault is optional in the run's end, and everything below reads it, so its absence has to
  // be caught first.
  if (!run.end.fault) return "a stop without its fault";

  // Reads the failing card again with the layout the run used, to learn which field gives way; the
  // run's own fault is used only for the kind of card.
  auto unreadable = [&](const UnreadableCard& f) {
    switch (f.at.card) {
      case DeckCard::Run:
        e.line = 1;
        e.words = {failing_field(deck, 0, " (I5,4F5.0)", {"NSUB", "RETPER", "C1", "C2", "C3"},
                                 "IFFFF", "the deck is empty")};
        break;
      case DeckCard::Curve: {
        // Any line from 2 on is accepted for an unreadable curve value; the name of the value,
        // with its index, is what pins the fault down. The upper bound leaves room for the + 1
        // that disagreement() adds.
        e.line_min = 2;
        e.line_max = 1 << 30;
        std::vector<float> card;
        // The curve's length comes from the run card's second value, cut to a whole number: 10.
        // gives 10 points and so 20 values. The run card must be readable here, or card.at(1)
        // throws; the run reaches the curve only after reading it.
        values_read(deck, 0, " (I5,4F5.0)", "IFFFF", &card);
        const int points = to_int16_truncated(card.at(1));
        std::vector<std::string> names;
        // The names stand in reading order, duration before intensity for each point, so index 2
        // is DUR(2) and index 3 is RINT(2).
        for (int i = 1; i <= points; ++i) {
          names.push_back("DUR(" + std::to_string(i) + ")");
          names.push_back("RINT(" + std::to_string(i) + ")");
        }
        // A single read covers the whole curve, however many cards it spans, so `k` indexes
        // straight into the names.
        const int k = values_read(deck, 1, " (16F5.0)", std::string(names.size(), 'F'));
        // The template takes its next card at every seventeenth value: the
        // deck may end at any of them.
        e.words = {k >= 0 && k < static_cast<int>(names.size())
                       ? names[static_cast<std::size_t>(k)] + ":"
                       : "the deck ends within the curve"};
        break;
      }
      case DeckCard::PipeCount:
        e.line = p.echoes + 1;
        e.words = {failing_field(deck, p.echoes, " (I5)", {"NNODES"}, "I", "before card 3")};
        break;
      case DeckCard::Node1:
        e.line = p.echoes + 1;
        e.words = {failing_field(deck, p.echoes, " (4I5,3F10.0)",
                                 {"NFROM", "NTO", "diameter", "length", "ELUP", "ELDN", "ANN"},
                                 "IIIIFFF", "before node card 1")};
        break;
      case DeckCard::Node2:
        // Node card 1 of the same pipe has been echoed by now, which makes this line one later
        // than that card's.
        e.line = p.echoes + 1;
        e.words = {failing_field(deck, p.echoes, " (4F10.0)", {"AREA", "COEF", "GL", "GS"}, "FFFF",
                                 "before node card 2")};
        break;
    }
  };
  // The subsystem is taken from the echoes, not from the fault itself. A pipe of 0 leaves the pipe
  // number open, though the message must still name some pipe of that subsystem.
  auto in_subsystem = [&](std::vector<std::string> words, int pipe = 0, bool only = false) {
    e.words = std::move(words);
    e.isub = s;
    e.pipe = pipe;
    e.subsystem_only = only;
  };
  // There is no catch-all among the lambdas, so a kind of fault added to the variant will
  // generally fail to compile until it is given its expectation here.
  const auto deck_fault = Overloaded{
      unreadable,
      [&](const PointCountOutOfRange&) {
        // The point count comes from the run card, which is the first line of every deck.
        e.line = 1;
        e.words = {"curve point"};
      },
      [&](const CurveOutOfOrder&) {
        e.line_min = 2;
        e.line_max = p.echoes;
        e.words = {"must not decrease", "must not increase"};
      },
      [&](const TooManyPipes&) {
        // Card 3 could be read and was echoed before its count was refused, hence the echo count
        // without the + 1 of an unreadable card.
        e.line = p.echoes;
        e.words = {"at most 600"};
      },
      [&](const CurveNeverRead&) {
        e.line = 1;
        e.words = {"C1:"};
      },
  };
  // These faults concern the network as a whole, so the messages are matched with the manhole or
  // pipe numbers the run reported.
  const auto network_fault = Overloaded{
      [&](const SameUpstream& f) {
        // The space at the end keeps "pipe 4 " from matching pipe 41. The stop belongs to the
        // later pipe of the pair: pipe 9 sharing manhole 7 with pipe 4 is expected at pipe 9.
        in_subsystem({"has the same upstream manhole " + std::to_string(f.NFROM) + " as pipe " +
                      std::to_string(f.lower) + " "},
                     f.higher);
      },
      [&](const NoPipeLeaves& f) {
        // The comma closes the number, so manhole 8 is not found in a message about manhole 80;
        // the colon below does the same for the loop.
        in_subsystem({"drains into manhole " + std::to_string(f.NTO) + ", "});
      },
      [&](const ClosedLoop& f) {
        in_subsystem({"closed loop through manhole " + std::to_string(f.NFROM) + ":"});
      },
      [&](const TooManyLevels& f) {
        in_subsystem({"the longest here holds " + std::to_string(f.NLEV)});
      },
      [&](const TooManyInLevel& f) { in_subsystem({"this one holds " + std::to_string(f.count)}); },
  };
  // A slope's fault comes before its row: the pipe after the last row.
  const int next_row = p.rows_after_header + 1;
  const auto hydro_fault = Overloaded{
      [&](const ZeroOverlandSlope&) {
        // GS is tested as soon as its card has been echoed, so this fault has a line of its own
        // and needs neither subsystem nor pipe.
        e.line = p.echoes;
        e.words = {"overland slope GS"};
      },
      [&](const DurationBeyondCurve&) {
        // The report does not tell which pipe led to the lookup, so only the subsystem is
        // compared, for this fault and for equal durations.
        in_subsystem({"beyond the curve's last duration"}, 0, true);
      },
      [&](const EqualDurations&) { in_subsystem({"the curve lookup divides by zero"}, 0, true); },
      [&](const ZeroTimeUpstream& f) { in_subsystem({"is zero:"}, f.P); },
      [&](const ZeroPeakFlow& f) { in_subsystem({"the flow time divides by it"}, f.P); },
      [&](const ZeroTimeOutfall& f) { in_subsystem({"is zero at the outfall"}, f.P); },
      [&](const ZeroLength& f) { in_subsystem({": length "}, f.I); },
      [&](const ZeroSlope&) { in_subsystem({"zero slope"}, next_row); },
      [&](const NegativeSlope&) { in_subsystem({"negative slope"}, next_row); },
      [&](const ZeroRoughness& f) { in_subsystem({"roughness ANN"}, f.I); },
      [&](const ZeroResizeDivisor& f) { in_subsystem({"the resizing divides by it"}, f.I); },
      [&](const MathError&) {},
  };
  std::string unknown;
  // The outer visit chooses the family of fault, the inner one the fault itself. A MathError is
  // expected to come as an error report; met here it is returned as a mismatch, and its empty
  // lambda above is there to complete the overload set.
  std::visit(Overloaded{
                 [&](const DeckFault& f) { std::visit(deck_fault, f); },
                 [&](const NetworkFault& f) { std::visit(network_fault, f); },
                 [&](const HydroFault& f) {
                   if (std::holds_alternative<MathError>(f))
                     unknown = "an arithmetic error as a stop, not an error report";
                   std::visit(hydro_fault, f);
                 },
             },
             run.end.fault->what);
  return unknown;
}

long count_lines(const std::string& deck) {
  // Text from the first 0x1A byte on is not counted, as that byte ends the deck; without one, find
  // gives npos and the whole text stays.
  std::string d = deck.substr(0, deck.find('\x1a'));
  long n = static_cast<long>(std::count(d.begin(), d.end(), '\n'));
  // A last line without its line feed still counts: "a\r\nb" has two lines, and an empty deck has
  // none.
  if (!d.empty() && d.back() != '\n') ++n;
  return n;
}

// Empty when the check and the run agree on `deck`; otherwise what differs.
std::string disagreement(const std::string& deck, int* status = nullptr) {
  const DesignRun run = design(deck);
  // Handed out before the first possible return, so a caller can tell designed decks from stopped
  // ones even when a difference is reported.
  if (status) *status = run.status;
  const CheckListing checked = check_findings(deck);
  const std::vector<CheckFinding>& findings = checked.findings;
  // Each reason carries the check's listing and the run's report, so a failing random deck can be
  // understood from the test's output.
  auto fail = [&](const std::string& why) {
    return why + "\n--- check:\n" + nimbo::testing::check_listing("deck.dat", deck) +
           "--- report:\n" + run.report;
  };

  if (run.status != run.listing_status) return fail("the listing changes the run's status");
  const long lines = count_lines(deck);
  int faults = 0;
  const CheckFinding* stop = nullptr;
  for (const CheckFinding& f : findings) {
    // One line past the end is allowed, because a missing card is reported at the place where it
    // should have stood.
    if (f.line < 0 || f.line > lines + 1) return fail("a finding off the deck");
    // The review's own faults (C, n) are designed all the same: never the stop.
    if (f.review_only) {
      if (f.severity != CheckFinding::Severity::Fault || f.stops_design)
        return fail("a review fault that is no fault or is the stop");
      if (f.message.find("the run designs the pipe with it all the same") == std::string::npos)
        return fail("a review fault that does not say the run designs it all the same");
      continue;
    }
    if (f.severity == CheckFinding::Severity::Fault) ++faults;
    if (f.stops_design) {
      // A run ends at one fault only, so the check may find several but mark no more than one.
      if (stop) return fail("two faults marked as the stop");
      if (f.severity != CheckFinding::Severity::Fault) return fail("a warning marked as the stop");
      // The pointer refers into `checked`, which lives to the end of this function and is not
      // altered.
      stop = &f;
    }
  }
  // Warnings do not matter for a designed deck. A marked stop cannot slip through here, since it
  // has to be a fault and was counted above.
  if (run.status == kExitDesigned)
    return faults == 0 ? "" : fail("faults in a deck the run designs to the end");
  // This comes before the test for the mark, so that a check which found nothing gets its own
  // message instead of the one about a missing mark.
  if (faults == 0)
    return fail("no fault, yet the run ends with status " + std::to_string(run.status));
  if (!stop) return fail("no fault marked as the stop");

  Expected e;
  const std::string unknown = expected_stop(deck, run, e);
  if (!unknown.empty()) return fail(unknown);
  const std::string& m = stop->message;
  if (std::none_of(e.words.begin(), e.words.end(),
                   [&](const std::string& w) { return m.find(w) != std::string::npos; }))
    return fail("the stop fault is not of the run's kind");
  // Compared only when the run told an exact line; 0 means that it did not.
  if (e.line != 0 && stop->line != e.line)
    return fail("the stop fault is not on line " + std::to_string(e.line));
  // One line beyond the range still passes, since the range ends at the last echoed line and a
  // fault may be put on the line after it.
  if (e.line_max != 0 && (stop->line < e.line_min || stop->line > e.line_max + 1))
    return fail("the stop fault lies outside the lines the run read");
  if (e.isub != 0) {
    const Progress p = progress(run.report);
    std::smatch pm;
    const bool power = e.subsystem_only && stop->line == 1 && m.find("RETPER:") == 0;
    if (!power) {
      // Accepts both "pipe 4 (subsystem 2)" and "pipe 4 (12 → 13, subsystem 2)". The search takes
      // the first match, so in a message about two pipes the one named first with its subsystem is
      // the one compared.
      if (!std::regex_search(
              m, pm,
              std::regex("pipe ([0-9]+) \\((?:-?[0-9]+ → -?[0-9]+, )?subsystem ([0-9]+)\\)")))
        return fail("the stop fault names no pipe");
      const int pipe = std::stoi(pm[1].str()), isub = std::stoi(pm[2].str());
      if (isub != e.isub)
        return fail("the stop fault is not in subsystem " + std::to_string(e.isub));
      // A pipe of 0 means the run did not tell it, and then any pipe of the right subsystem passes
      // this step.
      if (e.pipe != 0 && pipe != e.pipe)
        return fail("the stop fault is not at pipe " + std::to_string(e.pipe));
      // Even when the run did not tell the pipe, the one the check names must have been read, and
      // the finding must lie on that pipe's cards.
      const auto sub = p.card1.find(isub);
      if (sub != p.card1.end()) {
        const auto at = sub->second.find(pipe);
        if (at == sub->second.end()) return fail("the stop fault names a pipe the run never read");
        if (stop->line != at->second && stop->line != at->second + 1)
          return fail("the stop fault is not on the cards of pipe " + std::to_string(pipe));
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------- golden decks

TEST(CheckAgreement, EveryGoldenDeck) {
  const std::vector<std::string> decks = nimbo::testing::all_decks();
  // A wrong path or an empty list would otherwise let the loop run over nothing and the test pass.
  ASSERT_GE(decks.size(), 20u);
  for (const std::string& name : decks) {
    const std::string deck = slurp(fs::path(NIMBO_SOURCE_DIR) / name);
    // An empty text is itself a deck on which check and run can agree, so a file that yielded
    // nothing has to be caught here.
    ASSERT_FALSE(deck.empty()) << name;
    EXPECT_EQ(disagreement(deck), "") << name;
  }
}

// ---------------------------------------------------------------- one deck for each way of
// stopping

using testing::cols;
using testing::node1;
using testing::node2;
using testing::run_card;
// C1 above 0 uses the formula and C2 other than 0 means that no curve cards follow, so card 3 is
// the second line of decks built on this card.
const std::string kFormula = run_card("1", "10.", "60.", "0.2", "10.");
// Ten points, 5 to 60 minutes, on two cards; C3 = 0.
const std::string kCurve = run_card("1", "10.", "0.", "0.", "0.");
// Sixteen fields of five columns, the eight pairs of duration and intensity that fill one card.
// Some decks below cut it at column 20, which is after the second pair.
const std::string kCurve1 =
    "   5.  8.0  10.  6.5  15.  5.5  20.  5.0  25.  4.6  30.  4.2  40.  3.6  45.  3.3";
// The ninth and tenth points. Without this card the curve has 16 of its 20 values.
const std::string kCurve2 = "  50.  3.1  60.  2.7";

// Each deck pins the exact status and a piece of the message, which the comparison with the run
// alone would not do.
struct Handmade {
  const char* name;
  std::vector<std::string> cards;
  int status;        // of the design run
  // Left empty for decks of status 0, where no stop may be found and the text is not looked at.
  const char* stop;  // a part of the check's stop fault
};

// Worked cases: "12   " counts as 12000 pipes, since blanks after the digits read as zeros. 4E4
// points are 40000, past the 16-bit limit of 32767. The curve from -3E38 to 3E38 has a segment of
// 6E38, more than single precision holds. In the deck with two shared manholes, pipes 6 and 8
// leave manhole 3 and pipes 4 and 9 leave manhole 7; the expected stop is the second pair, at pipe
// 9.
const std::vector<Handmade>& handmade() {
  // In the comma case the comma in column 6 ends NTO after one column, so the later fields begin
  // four columns early. ANN then takes columns 37 to 46 instead of 41 to 50, which hold ".5
  // 0.0", the text its message quotes. The list is static because the test walks it by reference.
  static const std::vector<Handmade> decks = {
      {"no run card", {}, 1, "the deck is empty"},
      {"NSUB with a letter",
       {run_card("1O", "10.", "60.", "0.2", "10.")},
       1,
       "NSUB: \"1O\" is not a whole number"},
      {"one curve point",
       {run_card("1", "1.5", "0.", "0.", "0.")},
       1,
       "RETPER: 1.5 makes 1 curve point"},
      {"a point count past 16 bits",
       {run_card("1", "4E4", "0.", "0.", "0.")},
       2,
       "run-time error 2136"},
      {"a curve value with a letter",
       {kCurve, "   5.  8.0  1O.", kCurve2},
       1,
       "DUR(2): \"1O.\" is not a number"},
      {"the deck ends in the curve",
       {kCurve, kCurve1},
       1,
       "the deck ends within the curve: 16 of its 20 values"},
      {"intensities rising",
       {kCurve, "   5.  8.0  10.  8.5" + kCurve1.substr(20), kCurve2, "0"},
       1,
       "RINT(2): 8.5 is above RINT(1) = 8"},
      {"C1 negative and C2 not zero",
       {run_card("1", "10.", "-1.", "0.2", "10.")},
       1,
       "C1: -1 selects"},
      {"card 3 unreadable",
       {kFormula, "  1.5", node1("1", "0"), node2()},
       1,
       "NNODES: \"1.5\" is not a whole number"},
      {"no card 3", {kFormula}, 1, "the deck ends before card 3 of subsystem 1"},
      {"601 pipes", {kFormula, "  601"}, 1, "subsystem 1 has 601 pipes"},
      {"twelve thousand pipes",
       {kFormula, "12   ", node1("1", "0"), node2()},
       1,
       "has 12000 pipes"},
      {"node card 1 unreadable",
       {kFormula, "    1", node1("1", "0", "18", "300", "1O2.5")},
       1,
       "ELUP: \"1O2.5\" is not a number"},
      {"no node card 1",
       {kFormula, "    2", node1("1", "0"), node2()},
       1,
       "before node card 1 of pipe 2"},
      {"node card 2 unreadable",
       {kFormula, "    1", node1("1", "0"), node2("2.0", "0.5", "300.", "0.0x")},
       1,
       "GS: \"0.0x\" is not a number"},
      {"no node card 2", {kFormula, "    1", node1("1", "0")}, 1, "before node card 2 of pipe 1"},
      {"a comma shifts the fields",
       {kFormula, "    1", "    1,   0   18  300    105.5    102.5     0.013", node2()},
       1,
       "ANN: \".5     0.0\" is not a number"},
      {"zero overland slope",
       {kFormula, "    1", node1("1", "0"), node2("2.0", "0.5", "300.", "0.")},
       1,
       "overland slope GS 0 is below 1e-06"},
      {"negative overland length",
       {kFormula, "    1", node1("1", "0"), node2("2.0", "0.5", "-300.", "0.02")},
       2,
       "GL -300 is negative"},
      {"negative overland slope",
       {kFormula, "    1", node1("1", "0"), node2("2.0", "0.5", "300.", "-0.02")},
       2,
       "GS -0.02 is negative"},
      {"two pairs of shared manholes",
       {kFormula,        "    9",         node1("1", "2"), node2(),         node1("2", "0"),
        node2(),         node1("4", "2"), node2(),         node1("7", "2"), node2(),
        node1("5", "2"), node2(),         node1("3", "2"), node2(),         node1("6", "2"),
        node2(),         node1("3", "2"), node2(),         node1("7", "2"), node2()},
       1,
       "pipe 9 (subsystem 1) has the same upstream manhole 7 as pipe 4 (line 9)"},
      {"a dangling NTO",
       {kFormula, "    3", node1("1", "2"), node2(), node1("2", "0"), node2(), node1("3", "8"),
        node2()},
       1,
       "pipe 3 (subsystem 1) drains into manhole 8"},
      {"a loop",
       {kFormula, "    3", node1("1", "2"), node2(), node1("2", "3"), node2(), node1("3", "2"),
        node2()},
       1,
       "pipe 2 (subsystem 1) lies on a closed loop through manhole 2"},
      {"a pipe into itself",
       {kFormula, "    2", node1("1", "1"), node2(), node1("2", "0"), node2()},
       1,
       "pipe 1 (subsystem 1) lies on a closed loop through manhole 1: pipe 1 drains into the "
       "manhole it leaves"},
      {"no inlet time upstream",
       {kCurve, kCurve1, kCurve2, "    2", node1("1", "2"), node2("2.0", "0.5", "0."),
        node1("2", "0"), node2()},
       1,
       "pipe 1 (subsystem 1): time of concentration 0 min plus C3 = 0 is zero"},
      {"no inlet time at the outfall",
       {kCurve, kCurve1, kCurve2, "    1", node1("1", "0"), node2("2.0", "0.5", "0.")},
       1,
       "is zero at the outfall"},
      {"no catchment upstream",
       {kFormula, "    2", node1("1", "2"), node2("0."), node1("2", "0"), node2()},
       1,
       "pipe 1 (subsystem 1): peak flow 0 cfs"},
      {"no rain",
       {run_card("1", "0.", "60.", "0.2", "10."), "    2", node1("1", "2"), node2(),
        node1("2", "0"), node2()},
       1,
       "pipe 1 (subsystem 1): peak flow 0 cfs"},
      {"beyond the curve",
       {kCurve, kCurve1, kCurve2, "    1", node1("1", "0"), node2("2.0", "0.5", "9000.", "0.001")},
       1,
       "beyond the curve's last duration 60 min"},
      {"a flat start of the curve",
       {kCurve, "  30.  8.0  30.  6.5  35.  5.5  40.  5.0  45.  4.6  50.  4.2  55.  3.6  56.  3.3",
        "  58.  3.1  60.  2.7", "    1", node1("1", "0"), node2()},
       1,
       "the curve lookup divides by zero"},
      {"a curve segment too long",
       {run_card("1", "2.", "0.", "0.", "0."), "-3E38  8.0 3E38  6.5", "    1", node1("1", "0"),
        node2()},
       2,
       "the curve lookup gives run-time error 2101"},
      {"zero length",
       {kFormula, "    1", node1("1", "0", "18", "0"), node2()},
       1,
       "length 0: the slope divides by it"},
      {"zero slope",
       {kFormula, "    1", node1("1", "0", "18", "300", "102.5", "102.5"), node2()},
       1,
       "zero slope: ELUP 102.5 equals ELDN"},
      {"negative slope",
       {kFormula, "    1", node1("1", "0", "18", "300", "101.5", "102.5"), node2()},
       1,
       "negative slope: ELUP 101.5 lies below ELDN 102.5"},
      {"zero roughness",
       {kFormula, "    1", node1("1", "0", "18", "300", "105.5", "102.5", "0."), node2()},
       1,
       "roughness ANN 0: the capacity divides by it"},
      {"no diameter and a trickle",
       {kFormula, "    1", node1("1", "0", "0"), node2("0.0001", "0.5", "300.", "0.02")},
       1,
       "the resizing divides by it"},
      {"negative diameter",
       {kFormula, "    1", node1("1", "0", "-18"), node2()},
       2,
       "diameter -18 in is negative"},
      {"a huge catchment",
       {kFormula, "    1", node1("1", "0"), node2("1E30", "1E30")},
       2,
       "AREA x COEF gives run-time error 2101"},
      {"a slope past single precision",
       {kFormula, "    1", node1("1", "0", "18", "1", "3E38", "-3E38"), node2()},
       2,
       "the slope (ELUP - ELDN) / length gives run-time error 2101"},
      {"negative return period",
       {run_card("1", "-10.", "60.", "0.2", "10."), "    1", node1("1", "0"), node2()},
       2,
       "RETPER: -10 raised to C2 = 0.2 in the intensity formula is run-time error 2133"},
      {"zero to a negative power",
       {run_card("1", "0.", "60.", "-0.2", "10."), "    1", node1("1", "0"), node2()},
       2,
       "run-time error 2134"},
      // C2 = 0 makes the deck carry a curve, which must be read and in
      // order, though C1 > 0 has the formula used.
      {"a formula with a curve",
       {run_card("1", "10.", "60.", "0.", "10."), kCurve1, kCurve2, "    1", node1("1", "0"),
        node2()},
       0,
       ""},
      {"a formula with a curve out of order",
       {run_card("1", "10.", "60.", "0.", "10."), kCurve1, "  50.  3.1  40.  2.7", "    1",
        node1("1", "0"), node2()},
       1,
       "DUR(10): 40 is below DUR(9) = 50"},
      {"a negative catchment and roughness",
       {kFormula, "    2", node1("1", "2", "18", "300", "105.5", "102.5", "-0.013"), node2("-2.0"),
        node1("2", "0"), node2()},
       0,
       ""},
      {"a power that never bites", {run_card("1", "-10.", "60.", "0.2", "10."), "    0"}, 0, ""},
      {"cards after the last subsystem",
       {run_card("0", "10.", "60.", "0.2", "10."), "    1", node1("1", "0")},
       0,
       ""},
  };
  return decks;
}

TEST(CheckAgreement, OneDeckForEachWayOfStopping) {
  for (const Handmade& h : handmade()) {
    const std::string deck = deck_of(h.cards);
    int status = -1;
    EXPECT_EQ(disagreement(deck, &status), "") << h.name;
    EXPECT_EQ(status, h.status) << h.name;
    // The check is run once more because disagreement() returns only text, and the wording of the
    // stop is to be compared with the table.
    const std::vector<CheckFinding> findings = check_findings(deck).findings;
    const auto stop = std::find_if(findings.begin(), findings.end(),
                                   [](const CheckFinding& f) { return f.stops_design; });
    if (h.status == 0) {
      EXPECT_EQ(stop, findings.end()) << h.name;
    } else if (stop == findings.end()) {
      // Reported without leaving the loop, so the remaining decks are still tried, and the missing
      // finding is not dereferenced.
      ADD_FAILURE() << h.name << ": no stop";
    } else {
      EXPECT_NE(stop->message.find(h.stop), std::string::npos) << h.name << ": " << stop->message;
    }
  }
}

// ---------------------------------------------------------------- generated decks

// A deck of the deck generator as lines, with where its cards are.
struct Deck {
  // Held without their line ends; text() puts CR LF back after each one.
  std::vector<std::string> lines;
  bool curve = false;
  // Indexes count from 0 and are fixed when the deck is made. An injection that removes or adds
  // lines does not move them, so a later one in the same round may hit another card or a line that
  // is gone.
  std::vector<std::size_t> card3;  // line index of each subsystem's card 3
  // The same number for every subsystem of the deck.
  int pipes = 0;

  std::size_t card1(std::size_t s, int k) const {
    return card3[s] + 1 + 2 * static_cast<std::size_t>(k - 1);
  }
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    return t;
  }
};

// Calls the deck generator as a separate program and reads its file back. The process id and seed
// in the file name keep test processes running side by side from overwriting each other's decks.
Deck generated(unsigned seed, int subsystems, int pipes, const std::string& rain,
               const std::string& shape, const std::string& order) {
  const fs::path out = fs::temp_directory_path() / ("nimbo-check-" + std::to_string(::getpid()) +
                                                    "-" + std::to_string(seed) + ".dat");
  const std::string cmd = std::string("'") + NIMBO_GENDECK_BINARY + "' --seed " +
                          std::to_string(seed) + " --subsystems " + std::to_string(subsystems) +
                          " --pipes " + std::to_string(pipes) + " --rain " + rain + " --shape " +
                          shape + " --order " + order + " --out '" + out.string() + "'";
  Deck d;
  // A failed call gives a deck without lines, which the tests assert against before they use any
  // card position.
  if (std::system(cmd.c_str()) != 0) return d;
  const std::string text = slurp(out);
  fs::remove(out);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    d.lines.push_back(text.substr(from, at - from));
  }
  d.curve = rain == "curve";
  d.pipes = pipes;
  // Index 0 is the run card; with a curve, indexes 1 and 2 are its cards, so card 3 comes at index
  // 3, otherwise at 1. Should the generator write another number of points, this has to change
  // with it.
  std::size_t at = d.curve ? 3 : 1;  // twelve curve points: two curve cards
  for (int s = 0; s < subsystems; ++s) {
    d.card3.push_back(at);
    // Steps over card 3 and two cards for each pipe: with 5 pipes and no curve the cards 3 lie at
    // indexes 1, 12 and 23.
    at += 1 + 2 * static_cast<std::size_t>(pipes);
  }
  return d;
}

// Columns (1-based) and width of each field of the cards.
struct FieldAt {
  int first, width;
};
// These follow the layouts (I5,4F5.0), (I5), (4I5,3F10.0) and (4F10.0) that the cards are read
// with; an edit at other columns would damage a neighbouring field instead.
constexpr FieldAt kNFROM{1, 5}, kNTO{6, 5}, kDIAM{11, 5}, kLENGTH{16, 5}, kELUP{21, 10},
    kELDN{31, 10}, kANN{41, 10}, kAREA{1, 10}, kCOEF{11, 10}, kGL{21, 10}, kGS{31, 10},
    kRETPER{6, 5}, kC1{11, 5}, kC2{16, 5}, kNNODES{1, 5}, kNSUB{1, 5};

// A line that ends before the field gives an empty string, and one that ends within it gives the
// part that is there.
std::string get(const std::string& line, FieldAt f) {
  const std::size_t from = static_cast<std::size_t>(f.first - 1);
  return from < line.size() ? line.substr(from, static_cast<std::size_t>(f.width)) : "";
}

// Sets the value against the right edge of its field and cuts what is too long. A value already
// padded to the full width stays as it is, which is how "1    " keeps its blanks after the digit
// and reads as 10000.
void put(std::string& line, FieldAt f, const std::string& value) {
  std::string v = value.size() >= static_cast<std::size_t>(f.width)
                      ? value.substr(0, static_cast<std::size_t>(f.width))
                      : std::string(static_cast<std::size_t>(f.width) - value.size(), ' ') + value;
  const std::size_t from = static_cast<std::size_t>(f.first - 1);
  // A card shortened by an earlier fault is first padded with blanks, so that replace() does not
  // start beyond its end.
  if (line.size() < from + v.size()) line.resize(from + v.size(), ' ');
  line.replace(from, v.size(), v);
}

// A line of the deck by index; an earlier fault may have taken it away, and
// then the edit goes to a line of no consequence.
std::string& line_at(Deck& d, std::size_t i) {
  // Cleared at each request, so an edit to a missing line cannot be read back through a later
  // call.
  static std::string nowhere;
  if (i < d.lines.size()) return d.lines[i];
  nowhere.clear();
  return nowhere;
}

// Leading blanks are skipped and reading stops at the first other character, so "  1O" gives 1. A
// field without a number, or one out of range, gives -1, which no test for 0 mistakes for an
// outfall.
int number_in(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return -1;
  }
}

using Rng = std::mt19937;
// A number from 0 to n - 1. For n of 1 or less it is 0 without drawing, because a distribution
// from 0 to -1 is not allowed; callers that pass the size of an empty line or deck rely on it.
int pick(Rng& rng, int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }

// One fault put into a deck, by name.
struct Injection {
  const char* name;
  std::function<void(Deck&, Rng&)> apply;
};

// Picks from the positions recorded when the deck was made, which stay non-empty even if its lines
// have been cut away.
std::size_t any_subsystem(const Deck& d, Rng& rng) {
  return static_cast<std::size_t>(pick(rng, static_cast<int>(d.card3.size())));
}
std::size_t any_card1(const Deck& d, Rng& rng) {
  return d.card1(any_subsystem(d, rng), 1 + pick(rng, d.pipes));
}

const std::vector<Injection>& injections() {
  // The test picks by index from a seeded generator, so adding, removing or moving an entry
  // changes which faults the later rounds get.
  static const std::vector<Injection> list = {
      {"letter in a number",
       [](Deck& d, Rng& rng) {
         std::string& l =
             line_at(d, static_cast<std::size_t>(pick(rng, static_cast<int>(d.lines.size()))));
         // Only digits are replaced, so the letter lands inside a number and not in the blanks
         // between fields. A line without digits is left as it was.
         std::vector<std::size_t> digits;
         for (std::size_t i = 0; i < l.size(); ++i) {
           if (l[i] >= '0' && l[i] <= '9') digits.push_back(i);
         }
         if (!digits.empty())
           l[digits[static_cast<std::size_t>(pick(rng, static_cast<int>(digits.size())))]] =
               "OlxS"[pick(rng, 4)];
       }},
      {"shifted column",
       [](Deck& d, Rng& rng) {
         // Takes node card 1 or node card 2 of the pipe, the next index.
         std::string& l = line_at(d, any_card1(d, rng) + static_cast<std::size_t>(pick(rng, 2)));
         // One position more than the line has characters, so a blank may also be added at its
         // end; an erase there does nothing.
         const std::size_t at = static_cast<std::size_t>(pick(rng, static_cast<int>(l.size()) + 1));
         // One character more or less moves all later columns by one, so digits cross from one
         // field into its neighbour.
         if (pick(rng, 2) == 0)
           l.insert(at, " ");
         else if (at < l.size())
           l.erase(at, 1);
       }},
      {"missing card",
       [](Deck& d, Rng& rng) {
         // The run card is spared: the index starts at 1 and goes up to the last line.
         if (d.lines.size() > 1)
           d.lines.erase(d.lines.begin() + 1 + pick(rng, static_cast<int>(d.lines.size()) - 1));
       }},
      {"dangling NTO",
       [](Deck& d, Rng& rng) {
         // Gives a manhole from 9000 to 9998, which dangles as long as no pipe of the subsystem
         // leaves from that number.
         put(line_at(d, any_card1(d, rng)), kNTO, std::to_string(9000 + pick(rng, 999)));
       }},
      {"loop at the outfall",
       [](Deck& d, Rng& rng) {
         const std::size_t s = any_subsystem(d, rng);
         // Each pipe that drains to 0 is sent to the upstream manhole of a random pipe of the same
         // subsystem, possibly its own. With the outfall gone, following the pipes downstream no
         // longer comes to an end.
         for (int k = 1; k <= d.pipes; ++k) {
           std::string& l = line_at(d, d.card1(s, k));
           if (number_in(get(l, kNTO)) == 0)
             put(l, kNTO, get(line_at(d, d.card1(s, 1 + pick(rng, d.pipes))), kNFROM));
         }
       }},
      {"pipe into itself",
       [](Deck& d, Rng& rng) {
         std::string& l = line_at(d, any_card1(d, rng));
         put(l, kNTO, get(l, kNFROM));
       }},
      {"shared upstream manhole",
       [](Deck& d, Rng& rng) {
         const std::size_t s = any_subsystem(d, rng);
         // Both picks may fall on the same pipe, and then the card keeps its number and this
         // injection changes nothing.
         put(line_at(d, d.card1(s, 1 + pick(rng, d.pipes))), kNFROM,
             get(line_at(d, d.card1(s, 1 + pick(rng, d.pipes))), kNFROM));
       }},
      {"zero slope",
       [](Deck& d, Rng& rng) {
         std::string& l = line_at(d, any_card1(d, rng));
         put(l, kELDN, get(l, kELUP));
       }},
      {"negative slope",
       [](Deck& d, Rng& rng) {
         std::string& l = line_at(d, any_card1(d, rng));
         // ELUP is saved first, because the next line overwrites it; the two levels are exchanged,
         // so a pipe that fell now rises.
         const std::string up = get(l, kELUP);
         put(l, kELUP, get(l, kELDN));
         put(l, kELDN, up);
       }},
      {"zero length", [](Deck& d, Rng& rng) { put(line_at(d, any_card1(d, rng)), kLENGTH, "0"); }},
      {"zero roughness",
       [](Deck& d, Rng& rng) {
         // The empty value becomes ten blanks, so a blank field is tried as well as a written
         // zero.
         put(line_at(d, any_card1(d, rng)), kANN, pick(rng, 2) ? "0." : "");
       }},
      {"negative diameter",
       [](Deck& d, Rng& rng) { put(line_at(d, any_card1(d, rng)), kDIAM, "-12"); }},
      {"zero overland slope",
       [](Deck& d, Rng& rng) {
         // The + 1 leads to node card 2. 1E-7 is not zero but lies below the limit of 1e-06, so
         // both values should stop the run.
         put(line_at(d, any_card1(d, rng) + 1), kGS, pick(rng, 2) ? "0.0" : "1E-7");
       }},
      {"negative overland slope",
       [](Deck& d, Rng& rng) { put(line_at(d, any_card1(d, rng) + 1), kGS, "-0.02"); }},
      {"negative overland length",
       [](Deck& d, Rng& rng) { put(line_at(d, any_card1(d, rng) + 1), kGL, "-100."); }},
      {"no inlet time",
       [](Deck& d, Rng& rng) { put(line_at(d, any_card1(d, rng) + 1), kGL, "0."); }},
      {"no catchment",
       [](Deck& d, Rng& rng) {
         std::string& l = line_at(d, any_card1(d, rng) + 1);
         put(l, kAREA, "0.");
       }},
      {"huge catchment",
       [](Deck& d, Rng& rng) {
         std::string& l = line_at(d, any_card1(d, rng) + 1);
         // With 1E30 in both fields the product is 1E60, past single precision, which ends near
         // 3.4E38. With 1E8 it is 1E38 and still fits, so that any trouble comes later in the
         // design.
         put(l, kAREA, "1E30");
         put(l, kCOEF, pick(rng, 2) ? "1E30" : "1E8");
       }},
      {"too many pipes",
       [](Deck& d, Rng& rng) {
         // 601 is one more than allowed; "1    " reads as 10000 because of its trailing blanks.
         put(line_at(d, d.card3[any_subsystem(d, rng)]), kNNODES, pick(rng, 2) ? "601" : "1    ");
       }},
      {"a count in blanks",
       [](Deck& d, Rng& rng) {
         std::string& l = line_at(d, d.card3[any_subsystem(d, rng)]);
         // The count is moved to the left edge, so "    3" becomes "3    " and reads as 30000. It
         // comes from at most five characters, so the padding length below cannot drop under zero.
         const std::string n = std::to_string(std::max(0, number_in(l.substr(0, 5))));
         l = n + std::string(5 - n.size(), ' ');
       }},
      {"an unreadable count",
       [](Deck& d, Rng& rng) { put(line_at(d, d.card3[any_subsystem(d, rng)]), kNNODES, "1O"); }},
      {"one subsystem more",
       [](Deck& d, Rng&) { put(line_at(d, 0), kNSUB, std::to_string(d.card3.size() + 1)); }},
      {"deck cut short",
       [](Deck& d, Rng& rng) {
         // Keeps from none to all but one of the lines, so an empty deck can come out; the edits
         // that follow then go through line_at() to no line.
         d.lines.resize(static_cast<std::size_t>(pick(rng, static_cast<int>(d.lines.size()))));
       }},
      {"comma in a field",
       [](Deck& d, Rng& rng) {
         // A comma ends a field before its full width, which pulls all later fields of the card to
         // the left.
         std::string& l = line_at(d, any_card1(d, rng) + static_cast<std::size_t>(pick(rng, 2)));
         const std::size_t at = static_cast<std::size_t>(pick(rng, static_cast<int>(l.size())));
         if (at < l.size()) l[at] = ',';
       }},
      {"decimal point in an integer",
       [](Deck& d, Rng& rng) { put(line_at(d, any_card1(d, rng)), kLENGTH, "24.5"); }},
      {"C1 negative",
       [](Deck& d, Rng&) {
         // Only for decks without a curve: a curve deck has the data that a negative C1 asks for,
         // so the fault would not arise there.
         if (!d.curve) put(line_at(d, 0), kC1, "-1.");
       }},
      {"return period zero",
       [](Deck& d, Rng&) {
         if (!d.curve) put(line_at(d, 0), kRETPER, "0.");
       }},
      {"return period negative",
       [](Deck& d, Rng&) {
         if (!d.curve) put(line_at(d, 0), kRETPER, "-10.");
       }},
      {"exponent negative",
       [](Deck& d, Rng&) {
         if (!d.curve) {
           // Both are needed: zero raised to a negative power is the error, while a positive
           // return period with this exponent would be computed.
           put(line_at(d, 0), kRETPER, "0.");
           put(line_at(d, 0), kC2, "-0.2");
         }
       }},
      {"curve points out of range",
       [](Deck& d, Rng& rng) {
         // In a curve deck the RETPER field holds the number of points: 1.5 is cut to 1, too few
         // for a curve, and 101. is too many.
         if (d.curve) put(line_at(d, 0), kRETPER, pick(rng, 2) ? "1.5" : "101.");
       }},
      {"curve out of order",
       [](Deck& d, Rng& rng) {
         if (!d.curve) return;
         std::string& l = line_at(d, 1);
         const int a = pick(rng, 8), b = pick(rng, 8);
         // Each point takes ten columns, the duration in the first five and the intensity in the
         // rest: the intensity of point index 2 starts at column 1 + 20 + 5 = 26. Exchanging a
         // duration with an intensity, or a field with itself, is possible too.
         const FieldAt fa{1 + 10 * a + 5 * pick(rng, 2), 5}, fb{1 + 10 * b + 5 * pick(rng, 2), 5};
         const std::string va = get(l, fa);
         put(l, fa, get(l, fb));
         put(l, fb, va);
       }},
      {"short curve",
       [](Deck& d, Rng&) {
         if (!d.curve) return;
         // Durations of 1 to 12 minutes: most times of concentration lie beyond.
         for (int i = 0; i < 12; ++i)
           put(line_at(d, 1 + static_cast<std::size_t>(i / 8)), {1 + 10 * (i % 8), 5},
               std::to_string(i + 1) + ".");
       }},
      {"curve with a flat start",
       [](Deck& d, Rng&) {
         if (!d.curve) return;
         // Two equal first durations above most inlet times: the lookup below them divides by zero.
         put(line_at(d, 1), {1, 5}, "30.");
         put(line_at(d, 1), {11, 5}, "30.");
         put(line_at(d, 1), {21, 5}, "40.");
         put(line_at(d, 1), {31, 5}, "50.");
       }},
      {"garbage bytes",
       [](Deck& d, Rng& rng) {
         std::string& l =
             line_at(d, static_cast<std::size_t>(pick(rng, static_cast<int>(d.lines.size()))));
         // Holds a tab, a carriage return and the 0x1A byte that ends the deck's text, so a card
         // may be broken or the deck cut off at this place.
         const char junk[] = {'\t', ',', '.', 'E',    'D',  '-',    '+',
                              ' ',  '9', '#', '\x1a', '\r', '\x7f', 'e'};
         // Changes one to three bytes in place, so the line keeps its length. The array is a list
         // of single characters without a closing zero, which makes its size the number of
         // choices.
         for (int k = 1 + pick(rng, 3); k > 0 && !l.empty(); --k) {
           l[static_cast<std::size_t>(pick(rng, static_cast<int>(l.size())))] =
               junk[pick(rng, sizeof junk)];
         }
       }},
  };
  return list;
}

TEST(CheckAgreement, GeneratedDecksWithFaultsPutIn) {
  // The fixed seed lets the same build repeat its decks; a failure prints the round, the
  // injections and the whole deck, so it can be looked into without a rerun.
  Rng rng(20240611);
  const char* rains[] = {"formula", "curve"};
  const char* orders[] = {"natural", "reverse", "shuffled"};
  const auto& list = injections();
  std::map<std::string, int> stops;  // how often each injection was there when the run stopped
  int stopped = 0, designed = 0;
  for (int round = 0; round < 700; ++round) {
    const int subsystems = 1 + pick(rng, 3);
    const int pipes = 1 + pick(rng, 30);
    Deck d = generated(static_cast<unsigned>(round + 1), subsystems, pipes, rains[pick(rng, 2)],
                       "tree", orders[pick(rng, 3)]);
    // Stops the test if the generator could not be run, as the injections need recorded card
    // positions.
    ASSERT_FALSE(d.lines.empty());
    std::string what;
    // One to three faults, each applied to the deck as the one before left it; the same one may
    // come twice.
    for (int k = 1 + pick(rng, 3); k > 0; --k) {
      const Injection& inj =
          list[static_cast<std::size_t>(pick(rng, static_cast<int>(list.size())))];
      inj.apply(d, rng);
      what += std::string(what.empty() ? "" : ", ") + inj.name;
    }
    const std::string deck = d.text();
    int status = -1;
    const std::string why = disagreement(deck, &status);
    EXPECT_EQ(why, "") << "round " << round << ": " << what << "\n--- deck:\n" << deck;
    if (status == kExitDesigned)
      ++designed;
    else
      ++stopped;
  }
  // The faults put in do stop runs, and not every deck is broken beyond use.
  EXPECT_GT(stopped, 400);
  // The 700 rounds should give both outcomes in number. Without these two bounds, injections that
  // do nothing, or that break each deck at once, would still let the agreement pass.
  EXPECT_GT(designed, 10);
}

// The sizes lie on both sides of where the level limits may bite. The test does not say which of
// them must stop, only that check and run agree on it, including the level count that
// expected_stop() looks for in the message.
TEST(CheckAgreement, LevelLimitsOfChainsAndFans) {
  for (const auto& [shape, pipes] : std::vector<std::pair<std::string, int>>{{"chain", 100},
                                                                             {"chain", 101},
                                                                             {"chain", 130},
                                                                             {"fan", 101},
                                                                             {"fan", 102},
                                                                             {"fan", 250}}) {
    const Deck d = generated(3, 1, pipes, "formula", shape, "shuffled");
    ASSERT_FALSE(d.lines.empty());
    EXPECT_EQ(disagreement(d.text()), "") << shape << " of " << pipes;
  }
}

TEST(CheckAgreement, BytesChangedAtRandom) {
  Rng rng(77);
  // The 0x1A escape is followed by a capital O, which is no hex digit; a hex digit put there would
  // be taken into the escape. New line characters are included, so a change can split a card and
  // move all later ones down a line.
  const char alphabet[] = "0123456789 .,-+EeDd\t\r\n\x1aOx";
  for (int round = 0; round < 400; ++round) {
    const Deck d =
        generated(static_cast<unsigned>(1000 + round), 1 + pick(rng, 2), 1 + pick(rng, 12),
                  pick(rng, 2) ? "curve" : "formula", "tree", "natural");
    std::string deck = d.text();
    for (int k = 1 + pick(rng, 4); k > 0; --k) {
      // Taken from the current length each time, since an earlier change may have made the deck
      // shorter or longer.
      const std::size_t at = static_cast<std::size_t>(pick(rng, static_cast<int>(deck.size())));
      switch (pick(rng, 3)) {
        case 0:
          // The - 1 leaves out the zero byte that closes the string literal.
          deck[at] = alphabet[pick(rng, sizeof alphabet - 1)];
          break;
        case 1:
          // Removing a byte of a line end can join two cards, while elsewhere it shifts the
          // columns of one card.
          deck.erase(at, 1);
          break;
        default:
          deck.insert(at, 1, alphabet[pick(rng, sizeof alphabet - 1)]);
          break;
      }
    }
    EXPECT_EQ(disagreement(deck), "") << "round " << round << "\n--- deck:\n" << deck;
  }
}

}  // namespace
}  // namespace nimbo::design
