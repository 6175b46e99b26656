#include "deck/deck_reader.hpp"

#include <string_view>

#include "format/errors.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"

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

// A fault of the deck: its message, then the run stops.
[[noreturn]] void stop_with(Unit& out, std::string_view message) {
  write(out, message);
  throw FatalStop{};
}

}  // namespace

void READ_RUN_CARD(Unit& in, Unit& out, std::int16_t LISTING, RunCard& card, Curve& curve) {
  card.C1 = 0.0f;
  card.C2 = 0.0f;
  card.C3 = 0.0f;
  try {
    read(in, kRunCardLayout, ErrorExit::Armed, card.NSUB, card.RETPER, card.C1, card.C2, card.C3);
  } catch (const TransferError&) {
    stop_with(out, kRunCardUnreadable);
  }
  if (LISTING == 1) write(out, kRunCardEcho, card.NSUB, card.RETPER, card.C1, card.C2, card.C3);

  // The curve cards follow when either constant is zero; -0.0 == 0.0 holds.
  if (card.C1 == 0.0f || card.C2 == 0.0f) {
    // RETPER counts the points here; a value outside 16 bits is the
    // run-time error 2136.
    curve.NPTS = to_int16_truncated(card.RETPER);
    if (curve.NPTS < 2 || curve.NPTS > kMaxCurvePoints) {
      write(out, kPointCountOutOfRange, curve.NPTS);
      throw FatalStop{};
    }
    READ_CURVE(in, out, LISTING, curve);
  } else if (card.C1 < 0.0f) {
    stop_with(out, kCurveNeverRead);
  }
}

void READ_CURVE(Unit& in, Unit& out, std::int16_t LISTING, Curve& curve) {
  // One read for all pairs: after sixteen fields the next card is taken and
  // the template starts again.
  try {
    Transfer t(in, Direction::Read, kCurveLayout, ErrorExit::Armed);
    for (int I = 1; I <= curve.NPTS; ++I) {
      t.get(curve.DUR(I));
      t.get(curve.RINT(I));
    }
    t.end();
  } catch (const TransferError&) {
    stop_with(out, kCurveUnreadable);
  }
  if (LISTING == 1) {
    // The template starts again for every line: eight pairs to a line, each
    // beginning with " DURATIONS:".
    Transfer t(out, Direction::Write, kCurveEcho);
    for (int I = 1; I <= curve.NPTS; ++I) {
      t.put(curve.DUR(I));
      t.put(curve.RINT(I));
    }
    t.end();
  }
  // Checked only once the whole curve is in and shown; equal neighbours pass.
  for (int I = 2; I <= curve.NPTS; ++I) {
    if (curve.DUR(I - 1) > curve.DUR(I) || curve.RINT(I) > curve.RINT(I - 1)) {
      stop_with(out, kCurveOutOfOrder);
    }
  }
}

void read_pipe_count(Unit& in, Unit& out, std::int16_t LISTING, std::int16_t ISUB,
                     PipeTable& pipes) {
  try {
    read(in, kCard3Layout, ErrorExit::Armed, pipes.NNODES);
  } catch (const TransferError&) {
    stop_with(out, kCard3Unreadable);
  }
  if (LISTING == 1) write(out, kCard3Echo, pipes.NNODES);
  // No lower bound: with NNODES of 0 or less no node card is read.
  if (pipes.NNODES > kMaxPipes) {
    write(out, kTooManyPipes, pipes.NNODES, ISUB);
    throw FatalStop{};
  }
}

OverlandFlow read_pipe_cards(Unit& in, Unit& out, std::int16_t LISTING, PipeTable& pipes, int I) {
  // Scratch values of this pipe's cards, not kept in the table.
  std::int16_t inches = 0;  // diameter, whole inches
  std::int16_t feet = 0;    // length, whole feet
  OverlandFlow overland;
  try {
    read(in, kNodeCard1Layout, ErrorExit::Armed, pipes.NFROM(I), pipes.NTO(I), inches, feet,
         pipes.ELUP(I), pipes.ELDN(I), pipes.ANN(I));
  } catch (const TransferError&) {
    stop_with(out, kNodeCard1Unreadable);
  }
  if (LISTING == 1) {
    write(out, kNodeCard1Echo, pipes.NFROM(I), pipes.NTO(I), inches, feet, pipes.ELUP(I),
          pipes.ELDN(I), pipes.ANN(I));
  }
  try {
    read(in, kNodeCard2Layout, ErrorExit::Armed, pipes.AREA(I), pipes.COEF(I), overland.GL,
         overland.GS);
  } catch (const TransferError&) {
    stop_with(out, kNodeCard2Unreadable);
  }
  if (LISTING == 1)
    write(out, kNodeCard2Echo, pipes.AREA(I), pipes.COEF(I), overland.GL, overland.GS);

  pipes.DIAM(I) = diameter_feet(inches);
  pipes.SL(I) = length_feet(feet);
  // Kept only for the views of a run; the design takes them from the return.
  pipes.GL(I) = overland.GL;
  pipes.GS(I) = overland.GS;
  return overland;
}

float diameter_feet(std::int16_t inches) {
  return to_single(static_cast<long double>(inches) / 12.0L);
}

// A 16-bit length is exact as a real.
float length_feet(std::int16_t feet) { return to_single(static_cast<long double>(feet)); }

}  // namespace nimbo
