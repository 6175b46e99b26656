// How a whole run ends, as a value: the kind of end, the fault of a stop
// with its values and the deck line it belongs to, the error report's code,
// class and file. And the report holds the fault's message as written from
// that value, so that a reader of the value and a reader of the report see
// the same stop.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/run.hpp"
#include "control/stop_run.hpp"
#include "format/interrupt.hpp"
#include "support/cards.hpp"
#include "support/memory_platform.hpp"

namespace nimbo {
namespace {

using testing::curve_card;
using testing::deck_of;
using testing::node1;
using testing::node2;
using testing::run_card;

// Drives whole runs in memory and checks the RunEnd value each one throws, together with the
// report it leaves. The helper run plays the dialogue and returns both as an Ended. For a stop,
// expect_stop writes the fault again through message_of and requires the report to end with that
// text. The tables of decks then check the fault's own values and its deck line, while the last
// test covers ends that carry no fault.
struct Ended {
  RunEnd end;
  std::string report;
};

// One whole run through the dialogue, the report to a file; without a deck
// the input file is missing.
Ended run(const std::optional<std::string>& deck) {
  // The Run is built on references to fs and console, so both are declared before it and destroyed
  // after it.
  testing::MemoryFileSystem fs;
  if (deck) fs.files["deck.dat"] = *deck;
  testing::ScriptedConsole console({"Y", "deck.dat", "N", "out.rpt"});
  auto r = std::make_unique<Run>(console, fs, "");
  Ended e;
  try {
    // The end arrives only as a thrown RunEnd. Were RUN to return, e.end would keep its default
    // value and the callers' checks would judge that instead.
    RUN(*r);
  } catch (const RunEnd& end) {
    e.end = end;
    // finish has to run before the report is read below, since it completes the run for the end
    // that was caught.
    finish(*r, end);
  }
  // Indexing creates an empty entry when the run never opened the report, so a run without a deck
  // gives an empty string here.
  e.report = fs.files["out.rpt"];
  return e;
}

// The message of a stop's fault as a report file holds it.
std::string message_of(const StopFault& fault) {
  testing::MemoryFileSystem fs;
  std::unique_ptr<OutputFile> file;
  // A fatal ASSERT needs a function returning void, so this helper can only note a failure and go
  // on.
  EXPECT_EQ(fs.create_output("m", file), 0);
  // The message passes through the same kind of unit as a report on disk, so its line ends come
  // out as the report's do and the two can be compared byte for byte.
  DiskOutputUnit unit("m", std::move(file));
  write_fault(unit, fault);
  unit.close();
  return fs.files["m"];
}

// A stop: status 1, its fault, and the report ending in the message written
// from that fault, with the page eject unless the kind goes without it.
void expect_stop(const Ended& e, RunEnd::Kind kind, const std::string& first_line) {
  EXPECT_EQ(e.end.kind, kind);
  EXPECT_EQ(e.end.status, kExitStopped);
  EXPECT_TRUE(e.end.stopped());
  // The fault is dereferenced below. A failed ASSERT leaves only this helper, not the calling
  // test, so callers must still check for a missing fault themselves.
  ASSERT_TRUE(e.end.fault);
  // A level limit or curve stop ends the report with the message itself; the other stops checked
  // here add a page eject after it.
  const bool eject = kind != RunEnd::Kind::LevelLimit && kind != RunEnd::Kind::Curve;
  const std::string tail = message_of(*e.end.fault) + (eject ? "\f\r\n" : "");
  // Without this a report shorter than the tail would make the subtraction wrap round and substr
  // throw.
  ASSERT_GE(e.report.size(), tail.size());
  EXPECT_EQ(e.report.substr(e.report.size() - tail.size()), tail);
  // The comparison above would pass whatever wording write_fault produced, because both sides come
  // from it. This literal pins the wording, and the line end after it means the text must run to
  // the end of a record.
  EXPECT_NE(tail.find(first_line + "\r\n"), std::string::npos) << tail;
}

// Gives null both when there is no fault and when the fault belongs to the network or the
// hydrology. The pointer reaches into end, which must outlive it.
const DeckFault* deck_fault(const RunEnd& end) {
  return end.fault ? std::get_if<DeckFault>(&end.fault->what) : nullptr;
}

// ------------------------------------------------------------ the deck

TEST(RunEnd, DeckFaultsCarryTheirCardFieldAndLine) {
  // The tables vary one thing at a time from sound cards: this run card, and the two node cards
  // that make up one pipe.
  const std::string formula = run_card();
  const std::string sound1 = node1("1", "0"), sound2 = node2();
  // Ten curve points: eight pairs on the first card, two on the second.
  const std::string curve8 = curve_card({{"5", "9"},
                                         {"10", "8"},
                                         {"15", "7"},
                                         {"20", "6"},
                                         {"25", "5"},
                                         {"30", "4.5"},
                                         {"35", "4"},
                                         {"40", "3.5"}});
  const std::string curve10 = run_card("1", "10", "0", "0", "0");
  struct Case {
    const char* what;
    std::string deck;
    RunEnd::Kind kind;
    // The inner braces give the place as card, field and deck line. Field 0 stands for a card that
    // is missing altogether, as in the empty deck's {Run, 0, 1}.
    DeckFault fault;
    const char* first_line;  // of the message, as the report shows it
  };
  const Case cases[] = {
      {"a run card field that does not convert", deck_of({"    1   1X"}), RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Run, 2, 1}, kBadReal, ErrorClass::DataFormat},
       " READ ERROR IN CARD 1"},
      {"an empty deck: the run card itself is missing", "", RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Run, 0, 1}, kEndOfFile, ErrorClass::Operation},
       " READ ERROR IN CARD 1"},
      {"a field of the second curve card",
       deck_of({curve10, curve8, curve_card({{"45", "3"}, {" 5X", "2"}})}), RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Curve, 3, 3}, kBadReal, ErrorClass::DataFormat},
       " READ ERROR IN CARD 2"},
      {"the deck ends after the first curve card", deck_of({curve10, curve8}),
       RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Curve, 1, 3}, kEndOfFile, ErrorClass::Operation},
       " READ ERROR IN CARD 2"},
      {"card 3", deck_of({formula, "   1X"}), RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::PipeCount, 1, 2}, kBadInteger, ErrorClass::DataFormat},
       " READ ERROR IN CARD 3 - NNODES"},
      {"a length with a point on node card 1",
       deck_of({formula, "    1", node1("1", "0", "18", "30.5")}), RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Node1, 4, 3}, kBadInteger, ErrorClass::DataFormat},
       " READ ERROR IN NODES - CARD 1"},
      {"node card 2 missing", deck_of({formula, "    1", sound1}), RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Node2, 0, 4}, kEndOfFile, ErrorClass::Operation},
       " READ ERROR IN NODES - CARD 2"},
      {"lines counted on into the second subsystem",
       deck_of({run_card("2"), "    1", sound1, sound2, "    1", node1("1X", "0"), sound2}),
       RunEnd::Kind::DeckRead,
       UnreadableCard{{DeckCard::Node1, 1, 6}, kBadInteger, ErrorClass::DataFormat},
       " READ ERROR IN NODES - CARD 1"},
      {"one curve point", deck_of({run_card("1", "1", "0", "0", "0"), curve_card({{"5", "4"}})}),
       RunEnd::Kind::DeckCheck, PointCountOutOfRange{{DeckCard::Run, 2, 1}, 1},
       " NUMBER OF POINTS ON RAINFALL INTENSITY-DURATION CURVE MUST BE BETWEEN"},
      {"a duration that falls, on the second curve card",
       deck_of({curve10, curve8, curve_card({{"1", "3"}, {"50", "2"}})}), RunEnd::Kind::DeckCheck,
       CurveOutOfOrder{{DeckCard::Curve, 1, 3}, 9},
       " DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY VALUES NOT IN"},
      {"an intensity that rises",
       deck_of({run_card("1", "2", "0", "0", "0"), curve_card({{"5", "3"}, {"10", "4"}})}),
       RunEnd::Kind::DeckCheck, CurveOutOfOrder{{DeckCard::Curve, 4, 2}, 2},
       " DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY VALUES NOT IN"},
      {"C1 negative with C2 nonzero", deck_of({run_card("1", "10", "-1", "0.2", "10")}),
       RunEnd::Kind::DeckCheck, CurveNeverRead{{DeckCard::Run, 3, 1}},
       " C1 NEGATIVE SELECTS THE RAINFALL INTENSITY-DURATION CURVE,"},
      {"601 pipes", deck_of({formula, "  601"}), RunEnd::Kind::DeckCheck,
       TooManyPipes{{DeckCard::PipeCount, 1, 2}, 601, 1},
       " ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT   601 INDICATED FOR SUBSYSTEM  1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended e = run(c.deck);
    expect_stop(e, c.kind, c.first_line);
    const DeckFault* fault = deck_fault(e.end);
    // expect_stop may have returned early, so the pointer is checked again before it is used.
    ASSERT_NE(fault, nullptr);
    EXPECT_TRUE(*fault == c.fault);
    // The line is held twice, in the end itself and in the fault's place, and the two must agree.
    EXPECT_EQ(e.end.line, place_of(c.fault).line);
  }
}

// ---------------------------------------------- every other kind of end

template <class Fault, class Alternative>
const Alternative* fault_as(const RunEnd& end) {
  // The fault is a variant of groups, each a variant of alternatives, so it is unwrapped in two
  // steps. A wrong group or a wrong alternative gives null, which the table's checks turn into a
  // plain failure.
  if (!end.fault) return nullptr;
  const Fault* f = std::get_if<Fault>(&end.fault->what);
  return f ? std::get_if<Alternative>(f) : nullptr;
}

TEST(RunEnd, NetworkAndHydrologyStopsCarryTheirFaultAndThePipesLine) {
  const std::string formula = run_card();
  // 101 pipes in a row: one level more than the table holds.
  std::string chain = deck_of({formula, "  101"});
  // Pipe k runs from manhole k to k + 1 and the last one to 0, which needs no pipe leaving it. The
  // chain is therefore sound but for its depth.
  for (int k = 1; k <= 101; ++k)
    chain += deck_of({node1(std::to_string(k), k == 101 ? "0" : std::to_string(k + 1)), node2()});
  struct Case {
    const char* what;
    std::string deck;
    RunEnd::Kind kind;
    // The deck line the stop belongs to, or 0 when no single card is to blame, as with a missing
    // manhole or too many levels.
    int line;
    const char* first_line;
    // The alternatives differ in type and fields, so each row brings its own check in place of one
    // expected value.
    std::function<bool(const RunEnd&)> value;
  };
  const Case cases[] = {
      {"two pipes leave one manhole: at the second's card",
       deck_of({formula, "    2", node1("1", "0"), node2(), node1("1", "0"), node2()}),
       RunEnd::Kind::Network, 5,
       "     THE SAME UPSTREAM NODE NUMBER   1   ON LINES   1   AND LINES   2",
       [](const RunEnd& e) {
         const auto* f = fault_as<NetworkFault, SameUpstream>(e);
         return f && f->NFROM == 1 && f->lower == 1 && f->higher == 2;
       }},
      {"no pipe leaves manhole 9", deck_of({formula, "    1", node1("1", "9"), node2()}),
       RunEnd::Kind::Network, 0,
       "     IMPROPER CONNECTION OF NODES READ IN= NO UPSTREAM NODE FOR NODE    9",
       [](const RunEnd& e) {
         const auto* f = fault_as<NetworkFault, NoPipeLeaves>(e);
         return f && f->NTO == 9;
       }},
      {"101 levels", chain, RunEnd::Kind::LevelLimit, 0,
       " A TOTAL OF  101 PIPES SEPARATE THE MOST UPSTREAM MANHOLE",
       [](const RunEnd& e) {
         const auto* f = fault_as<NetworkFault, TooManyLevels>(e);
         return f && f->NLEV == 101;
       }},
      {"a time beyond the curve",
       deck_of({run_card("1", "2", "0", "0", "10"), curve_card({{"1", "4"}, {"2", "3"}}), "    1",
                node1("1", "0"), node2()}),
       RunEnd::Kind::Curve, 0,
       " DURATION VALUE OF      2.8 ENCOUNTERED DURING CALCULATIONS EXCEEDS",
       [](const RunEnd& e) {
         // The last duration, 2, is exact as a float and can be compared with ==. T is a
         // calculated time, shown as 2.8 in the message, so it is only required to lie beyond the
         // curve.
         const auto* f = fault_as<HydroFault, DurationBeyondCurve>(e);
         return f && f->last == 2.0f && f->T > f->last;
       }},
      {"a zero overland slope: at node card 2",
       deck_of({formula, "    1", node1("1", "0"), node2("2.0", "0.5", "300.", "0.")}),
       RunEnd::Kind::ZeroDivide, 4, " PROGRAM STOP: ZERO DIVIDE BY GL: .300E+03",
       [](const RunEnd& e) {
         const auto* f = fault_as<HydroFault, ZeroOverlandSlope>(e);
         return f && f->GL == 300.0f;
       }},
      {"no peak flow from an upstream pipe of no area: at its node card 1",
       deck_of({formula, "    2", node1("2", "0"), node2(), node1("1", "2"), node2("0.", "0.5")}),
       RunEnd::Kind::ZeroDivide, 5, " PROGRAM STOP: ZERO DIVIDE: QPEAK,IX: .000E+00     2",
       [](const RunEnd& e) {
         // P is the upstream pipe's position in the deck. Pipe 2, with an area of 0, drains into
         // manhole 2, where pipe 1 begins.
         const auto* f = fault_as<HydroFault, ZeroPeakFlow>(e);
         return f && f->QPEAK == 0.0f && f->P == 2;
       }},
      {"a zero slope on the second pipe: at its node card 1",
       deck_of({formula, "    2", node1("1", "2"), node2(),
                node1("2", "0", "18", "300", "100.", "100."), node2()}),
       RunEnd::Kind::Slope, 5, "     FROM NODE   2    TO NODE   0    ZERO SLOPE ON THIS PIPE",
       [](const RunEnd& e) {
         // Both elevations on this pipe's card are 100, so it has no fall along its length.
         const auto* f = fault_as<HydroFault, ZeroSlope>(e);
         return f && f->NFROM == 2 && f->NTO == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended e = run(c.deck);
    expect_stop(e, c.kind, c.first_line);
    EXPECT_EQ(e.end.line, c.line);
    EXPECT_TRUE(c.value(e.end));
  }
}

TEST(RunEnd, ErrorReportsNormalEndsAndSignalsCarryNoFault) {
  const std::string formula = run_card();
  {
    SCOPED_TRACE("a negative overland slope: a real power of a negative base");
    const Ended e =
        run(deck_of({formula, "    1", node1("1", "0"), node2("2.0", "0.5", "300.", "-0.02")}));
    // This end comes from the arithmetic and not from a check of the deck, so it has an error code
    // but neither an error class, a file nor a fault.
    EXPECT_EQ(e.end.kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(e.end.status, kExitError);
    EXPECT_EQ(e.end.code, kNegativeBasePower);
    EXPECT_EQ(e.end.cls, ErrorClass::None);
    EXPECT_EQ(e.end.file, "");
    EXPECT_FALSE(e.end.fault);
    EXPECT_FALSE(e.end.stopped());
  }
  {
    SCOPED_TRACE("the deck file is missing");
    const Ended e = run(std::nullopt);
    EXPECT_EQ(e.end.kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(e.end.code, kFileNotFound);
    EXPECT_EQ(e.end.cls, ErrorClass::FileNotFound);
    // The file is named just as it was typed in the dialogue.
    EXPECT_EQ(e.end.file, "deck.dat");
    EXPECT_FALSE(e.end.fault);
  }
  {
    SCOPED_TRACE("every subsystem designed");
    const Ended e = run(deck_of({formula, "    1", node1("1", "0"), node2()}));
    EXPECT_EQ(e.end.kind, RunEnd::Kind::Designed);
    EXPECT_EQ(e.end.status, kExitDesigned);
    EXPECT_FALSE(e.end.fault);
    EXPECT_FALSE(e.end.stopped());
    EXPECT_EQ(e.end.line, 0);
  }
  {
    SCOPED_TRACE("a signal noted before the first record");
    // The noted signal belongs to the process, not to a Run, so it can be set before the run
    // exists and the run still finds it.
    note_interrupt(SIGTERM);
    const Ended e = run(deck_of({formula, "    0"}));
    // Cleared before the checks, since a signal left standing would interrupt the next run in this
    // process.
    clear_interrupt();
    EXPECT_EQ(e.end.kind, RunEnd::Kind::Interrupted);
    // The status is 128 plus the signal's number, the shell's own convention; SIGTERM is 15, which
    // gives 143.
    EXPECT_EQ(e.end.status, 128 + SIGTERM);
    EXPECT_FALSE(e.end.fault);
    EXPECT_FALSE(e.end.stopped());
  }
}

}  // namespace
}  // namespace nimbo
