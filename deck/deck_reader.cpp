#include "deck/deck_reader.hpp"

#include <optional>
#include <string_view>

#include "format/errors.hpp"
#include "format/fixed_transfer.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"

namespace nimbo {

namespace {

// The cards.
constexpr std::string_view kRunCardLayout = " (I5,4F5.0)";
constexpr std::string_view kCurveLayout = " (16F5.0)";
constexpr std::string_view kCard3Layout = " (I5)";

// The input listing: the widths of the cards, no decimals, so fractional
// values show rounded to whole numbers.
constexpr std::string_view kRunCardEcho = "(' CARD 1:',I5,4F5.0)";
constexpr std::string_view kCurveEcho = "(' DURATIONS:',16F5.0)";
constexpr std::string_view kCard3Echo = "(' NODES:',I5)";
constexpr std::string_view kNodeCard1Echo = "(' CARD 1 - NODES',4I5,3F10.0)";
constexpr std::string_view kNodeCard2Echo = "(' CARD 2 - NODES',4F10.0)";

// Reads one card's values, counting them: on a failure the field it met
// (1 the first; 0 when the card itself could not be entered, at the end of
// the deck), the deck line and the error.
template <class... V>
std::optional<DeckFault> read_card(Unit& in, std::string_view layout, DeckCard card, V&... values) {
  int field = 0;
  try {
    Transfer t(in, Direction::Read, layout, ErrorExit::Armed);
    ((++field, t.get(values)), ...);
    field = 0;
    t.end();
  } catch (const TransferError& e) {
    return UnreadableCard{{card, field, in.line_number()}, e.code, e.cls};
  }
  return std::nullopt;
}

// The same for a card of a constant template whose fields are all I and F,
// read the fixed way (format/fixed_transfer.hpp): the node cards.
template <const std::string_view& Layout, class... V>
std::optional<DeckFault> read_fixed_card(Unit& in, DeckCard card, V&... values) {
  int field = 0;
  try {
    read_fixed<Layout>(in, ErrorExit::Armed, field, values...);
  } catch (const TransferError& e) {
    return UnreadableCard{{card, field, in.line_number()}, e.code, e.cls};
  }
  return std::nullopt;
}

// The curve cards hold sixteen values each: DUR(I) is value 2I - 1 of the
// curve, RINT(I) value 2I.
constexpr int kCurveFields = 16;
DeckPlace curve_place(int value, int first_line) {
  const int k = value - 1;
  return {DeckCard::Curve, k % kCurveFields + 1, first_line ? first_line + k / kCurveFields : 0};
}

}  // namespace

std::optional<DeckFault> READ_RUN_CARD(Unit& in, Unit& out, std::int16_t LISTING, RunCard& card,
                                       Curve& curve) {
  card.C1 = 0.0f;
  card.C2 = 0.0f;
  card.C3 = 0.0f;
  if (auto fault = read_card(in, kRunCardLayout, DeckCard::Run, card.NSUB, card.RETPER, card.C1,
                             card.C2, card.C3)) {
    return fault;
  }
  if (LISTING == 1) write(out, kRunCardEcho, card.NSUB, card.RETPER, card.C1, card.C2, card.C3);

  // The curve cards follow when either constant is zero; -0.0 == 0.0 holds.
  const int line = in.line_number();
  if (card.C1 == 0.0f || card.C2 == 0.0f) {
    // RETPER counts the points here; a value outside 16 bits is the
    // run-time error 2136.
    curve.NPTS = to_int16_truncated(card.RETPER);
    if (curve.NPTS < 2 || curve.NPTS > kMaxCurvePoints) {
      return PointCountOutOfRange{{DeckCard::Run, 2, line}, curve.NPTS};
    }
    return READ_CURVE(in, out, LISTING, curve);
  }
  if (card.C1 < 0.0f) return CurveNeverRead{{DeckCard::Run, 3, line}};
  return std::nullopt;
}

std::optional<DeckFault> READ_CURVE(Unit& in, Unit& out, std::int16_t LISTING, Curve& curve) {
  // The line before the curve's first card: the run card's, as each card
  // takes one line.
  const int before = in.line_number();
  // One read for all pairs: after sixteen fields the next card is taken and
  // the template starts again.
  int value = 0;
  try {
    Transfer t(in, Direction::Read, kCurveLayout, ErrorExit::Armed);
    for (int I = 1; I <= curve.NPTS; ++I) {
      ++value;
      t.get(curve.DUR(I));
      ++value;
      t.get(curve.RINT(I));
    }
    value = 0;
    t.end();
  } catch (const TransferError& e) {
    const int field = value == 0 ? 0 : (value - 1) % kCurveFields + 1;
    return UnreadableCard{{DeckCard::Curve, field, in.line_number()}, e.code, e.cls};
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
  const int first = before ? before + 1 : 0;
  for (int I = 2; I <= curve.NPTS; ++I) {
    if (curve.DUR(I - 1) > curve.DUR(I)) return CurveOutOfOrder{curve_place(2 * I - 1, first), I};
    if (curve.RINT(I) > curve.RINT(I - 1)) return CurveOutOfOrder{curve_place(2 * I, first), I};
  }
  return std::nullopt;
}

std::optional<DeckFault> read_pipe_count(Unit& in, Unit& out, std::int16_t LISTING,
                                         std::int16_t ISUB, PipeTable& pipes) {
  if (auto fault = read_card(in, kCard3Layout, DeckCard::PipeCount, pipes.NNODES)) return fault;
  if (LISTING == 1) write(out, kCard3Echo, pipes.NNODES);
  // No lower bound: with NNODES of 0 or less no node card is read.
  if (pipes.NNODES > kMaxPipes) {
    return TooManyPipes{{DeckCard::PipeCount, 1, in.line_number()}, pipes.NNODES, ISUB};
  }
  return std::nullopt;
}

Outcome<OverlandFlow, DeckFault> read_pipe_cards(Unit& in, Unit& out, std::int16_t LISTING,
                                                 PipeTable& pipes, int I) {
  // Scratch values of this pipe's cards, not kept in the table.
  std::int16_t inches = 0;  // diameter, whole inches
  std::int16_t feet = 0;    // length, whole feet
  OverlandFlow overland;
  if (auto fault = read_fixed_card<kNodeCard1Layout>(in, DeckCard::Node1, pipes.NFROM(I),
                                                     pipes.NTO(I), inches, feet, pipes.ELUP(I),
                                                     pipes.ELDN(I), pipes.ANN(I))) {
    return *fault;
  }
  pipes.card_line(I) = in.line_number();
  if (LISTING == 1) {
    write(out, kNodeCard1Echo, pipes.NFROM(I), pipes.NTO(I), inches, feet, pipes.ELUP(I),
          pipes.ELDN(I), pipes.ANN(I));
  }
  if (auto fault = read_fixed_card<kNodeCard2Layout>(in, DeckCard::Node2, pipes.AREA(I),
                                                     pipes.COEF(I), overland.GL, overland.GS)) {
    return *fault;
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
