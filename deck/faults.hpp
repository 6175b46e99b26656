// The faults of the deck: a card that cannot be read, and the values the
// deck may not hold. Each carries where it lies on the deck and the values
// its message shows (the messages are written by report/messages.hpp).
// Every one ends the run.
#pragma once

#include <cstdint>
#include <variant>

#include "format/errors.hpp"

namespace nimbo {

enum class DeckCard {
  Run,        // card 1: NSUB, RETPER, C1, C2, C3
  Curve,      // the curve cards: DUR(1), RINT(1), ... eight pairs to a card
  PipeCount,  // card 3 of a subsystem: NNODES
  Node1,      // node card 1: NFROM, NTO, diameter, length, ELUP, ELDN, ANN
  Node2,      // node card 2: AREA, COEF, GL, GS
};

// Where on the deck: the card, its field (1 the first; 0 before the first,
// where the card itself is missing), and the deck line (1 the first; 0 where
// the deck's lines are not counted).
struct DeckPlace {
  DeckCard card = DeckCard::Run;
  int field = 0;
  int line = 0;

  friend bool operator==(const DeckPlace&, const DeckPlace&) = default;
};

// The read of a card failed: its field does not convert, or the deck ended
// before it (kEndOfFile). The message names the card alone.
struct UnreadableCard {
  DeckPlace at;
  int code;
  ErrorClass cls;

  friend bool operator==(const UnreadableCard&, const UnreadableCard&) = default;
};
// The curve's number of points (RETPER truncated) outside 2..100: at the run
// card's RETPER.
struct PointCountOutOfRange {
  DeckPlace at;
  std::int16_t NPTS;

  friend bool operator==(const PointCountOutOfRange&, const PointCountOutOfRange&) = default;
};
// Pair I of the curve against pair I - 1: a duration that falls or an
// intensity that rises, at that field of pair I.
struct CurveOutOfOrder {
  DeckPlace at;
  int I;

  friend bool operator==(const CurveOutOfOrder&, const CurveOutOfOrder&) = default;
};
// More than 600 pipes in subsystem ISUB: at its card 3.
struct TooManyPipes {
  DeckPlace at;
  std::int16_t NNODES;
  std::int16_t ISUB;

  friend bool operator==(const TooManyPipes&, const TooManyPipes&) = default;
};
// C1 below zero selects a curve that the deck does not carry (C2 nonzero):
// at the run card's C1.
struct CurveNeverRead {
  DeckPlace at;

  friend bool operator==(const CurveNeverRead&, const CurveNeverRead&) = default;
};

using DeckFault = std::variant<UnreadableCard, PointCountOutOfRange, CurveOutOfOrder, TooManyPipes,
                               CurveNeverRead>;

inline DeckPlace place_of(const DeckFault& fault) {
  return std::visit([](const auto& f) { return f.at; }, fault);
}

}  // namespace nimbo
