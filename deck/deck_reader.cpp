#include "deck/deck_reader.hpp"

#include <string_view>

#include "control/stop_run.hpp"
#include "format/errors.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"
#include "hydro/inlet_time.hpp"

namespace nimbo {

namespace {

// The cards.
constexpr std::string_view kRunCardLayout = " (I5,4F5.0)";
constexpr std::string_view kCurveLayout = " (16F5.0)";
constexpr std::string_view kCard3Layout = " (I5)";
constexpr std::string_view kNodeCard1Layout = " (4I5,3F10.0)";
constexpr std::string_view kNodeCard2Layout = " (4F10.0)";

// The input listing: the widths of the cards, no decimals, so fractional
// values show rounded to whole numbers.
constexpr std::string_view kRunCardEcho = "(' CARD 1:',I5,4F5.0)";
constexpr std::string_view kCurveEcho = "(' DURATIONS:',16F5.0)";
constexpr std::string_view kCard3Echo = "(' NODES:',I5)";
constexpr std::string_view kNodeCard1Echo = "(' CARD 1 - NODES',4I5,3F10.0)";
constexpr std::string_view kNodeCard2Echo = "(' CARD 2 - NODES',4F10.0)";

// What a card that cannot be read says. The run card's template has its
// leading blank, as it always had.
constexpr std::string_view kRunCardUnreadable = " (' READ ERROR IN CARD 1')";
constexpr std::string_view kCurveUnreadable = "(' READ ERROR IN CARD 2')";
constexpr std::string_view kCard3Unreadable = "(' READ ERROR IN CARD 3 - NNODES')";
constexpr std::string_view kNodeCard1Unreadable = "(' READ ERROR IN NODES - CARD 1')";
constexpr std::string_view kNodeCard2Unreadable = "(' READ ERROR IN NODES - CARD 2')";

// The checks on the deck's values.
constexpr std::string_view kPointCountOutOfRange =
    "(' NUMBER OF POINTS ON RAINFALL INTENSITY-DURATION CURVE',  ' MUST BE BETWEEN',/,"
    "'  2 AND 100, RATHER THAN ',I5,' ENTERED',   /,' NIMBO PROGRAM STOPS.')";
constexpr std::string_view kCurveOutOfOrder =
    "(' DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY',    ' VALUES NOT IN',/"
    "'  DESCENDING ORDER.  NIMBO PROGRAM STOPS.')";
constexpr std::string_view kTooManyPipes =
    "(/' ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT',I6,               ' INDICATED FOR SUBSYSTEM',I3,/,"
    "' PROGRAM OPERATION ',            'TERMINATED.')";
// C1 below zero makes the intensity come from the curve, but the curve cards
// are only in the deck when C1 or C2 is zero: with C2 nonzero the design
// would read a curve that was never given.
constexpr std::string_view kCurveNeverRead =
    "(' C1 NEGATIVE SELECTS THE RAINFALL INTENSITY-DURATION CURVE,',/,"
    "'  BUT NO CURVE IS READ WHEN C2 IS NOT ZERO.  NIMBO PROGRAM STOPS.')";

// A card that cannot be read (a field that does not convert, or the end of
// the deck) ends the run with that card's message.
[[noreturn]] void unreadable(UnitRecord& units, std::string_view message) {
  write(units.out(), message);
  STOP_RUN(units, kExitStopped);
}

}  // namespace

void READ_RUN_CARD(UnitRecord& units, std::int16_t LISTING, RunCard& card, Curve& curve) {
  card.C1 = 0.0f;
  card.C2 = 0.0f;
  card.C3 = 0.0f;
  try {
    read(units.in(), kRunCardLayout, ErrorExit::Armed, card.NSUB, card.RETPER, card.C1, card.C2,
         card.C3);
  } catch (const TransferError&) {
    unreadable(units, kRunCardUnreadable);
  }
  if (LISTING == 1)
    write(units.out(), kRunCardEcho, card.NSUB, card.RETPER, card.C1, card.C2, card.C3);

  // The curve cards follow when either constant is zero; -0.0 == 0.0 holds.
  if (card.C1 == 0.0f || card.C2 == 0.0f) {
    // RETPER counts the points here; a value outside 16 bits is the
    // run-time error 2136.
    curve.NPTS = to_int16_truncated(card.RETPER);
    if (curve.NPTS < 2 || curve.NPTS > kMaxCurvePoints) {
      write(units.out(), kPointCountOutOfRange, curve.NPTS);
      STOP_RUN(units, kExitStopped);
    }
    READ_CURVE(units, LISTING, curve);
  } else if (card.C1 < 0.0f) {
    write(units.out(), kCurveNeverRead);
    STOP_RUN(units, kExitStopped);
  }
}

void READ_CURVE(UnitRecord& units, std::int16_t LISTING, Curve& curve) {
  // One read for all pairs: after sixteen fields the next card is taken and
  // the template starts again.
  try {
    Transfer t(units.in(), Direction::Read, kCurveLayout, ErrorExit::Armed);
    for (int I = 1; I <= curve.NPTS; ++I) {
      t.get(curve.DUR(I));
      t.get(curve.RINT(I));
    }
    t.end();
  } catch (const TransferError&) {
    unreadable(units, kCurveUnreadable);
  }
  if (LISTING == 1) {
    // The template starts again for every line: eight pairs to a line, each
    // beginning with " DURATIONS:".
    Transfer t(units.out(), Direction::Write, kCurveEcho);
    for (int I = 1; I <= curve.NPTS; ++I) {
      t.put(curve.DUR(I));
      t.put(curve.RINT(I));
    }
    t.end();
  }
  // Checked only once the whole curve is in and shown; equal neighbours pass.
  for (int I = 2; I <= curve.NPTS; ++I) {
    if (curve.DUR(I - 1) > curve.DUR(I) || curve.RINT(I) > curve.RINT(I - 1)) {
      write(units.out(), kCurveOutOfOrder);
      STOP_RUN(units, kExitStopped);
    }
  }
}

void READ_PIPE_TABLE(UnitRecord& units, std::int16_t LISTING, std::int16_t ISUB, PipeTable& pipes) {
  try {
    read(units.in(), kCard3Layout, ErrorExit::Armed, pipes.NNODES);
  } catch (const TransferError&) {
    unreadable(units, kCard3Unreadable);
  }
  if (LISTING == 1) write(units.out(), kCard3Echo, pipes.NNODES);
  // No lower bound: with NNODES of 0 or less no node card is read.
  if (pipes.NNODES > kMaxPipes) {
    write(units.out(), kTooManyPipes, pipes.NNODES, ISUB);
    STOP_RUN(units, kExitStopped);
  }

  for (int I = 1; I <= pipes.NNODES; ++I) {
    // Scratch values of this pipe's cards, not kept in the table.
    std::int16_t inches = 0;  // diameter, whole inches
    std::int16_t feet = 0;    // length, whole feet
    float GL = 0.0f;          // overland flow length, feet
    float GS = 0.0f;          // overland slope, ft/ft
    try {
      read(units.in(), kNodeCard1Layout, ErrorExit::Armed, pipes.NFROM(I), pipes.NTO(I), inches,
           feet, pipes.ELUP(I), pipes.ELDN(I), pipes.ANN(I));
    } catch (const TransferError&) {
      unreadable(units, kNodeCard1Unreadable);
    }
    if (LISTING == 1) {
      write(units.out(), kNodeCard1Echo, pipes.NFROM(I), pipes.NTO(I), inches, feet, pipes.ELUP(I),
            pipes.ELDN(I), pipes.ANN(I));
    }
    try {
      read(units.in(), kNodeCard2Layout, ErrorExit::Armed, pipes.AREA(I), pipes.COEF(I), GL, GS);
    } catch (const TransferError&) {
      unreadable(units, kNodeCard2Unreadable);
    }
    if (LISTING == 1) write(units.out(), kNodeCard2Echo, pipes.AREA(I), pipes.COEF(I), GL, GS);

    // Inches to feet, rounded once to single precision; a 16-bit length is
    // exact as a real.
    pipes.DIAM(I) = to_single(static_cast<long double>(inches) / 12.0L);
    pipes.SL(I) = to_single(static_cast<long double>(feet));
    // Kept only for the views of a run; the design uses them in INLET_TIME.
    pipes.GL(I) = GL;
    pipes.GS(I) = GS;
    INLET_TIME(units, pipes, I, GL, GS);
  }
}

}  // namespace nimbo
