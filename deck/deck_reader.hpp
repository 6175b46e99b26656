// The input deck: the run card, the intensity-duration curve and, for each
// subsystem, card 3 and the two node cards of every pipe. Each card is read
// from `in` with its own armed error exit, echoed to `out` when the listing
// is on, and checked; a card that cannot be read or a value the deck may not
// hold is returned as its fault, at once, for the caller to write its
// message and end the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "deck/faults.hpp"
#include "deck/records.hpp"
#include "format/outcome.hpp"
#include "format/unit.hpp"

namespace nimbo {

// The two cards of a pipe, read through fixed transfers
// (format/fixed_transfer.hpp): FROM, TO, diameter, length, the inverts and
// n; then the area, the coefficient and the overland length and slope.
inline constexpr std::string_view kNodeCard1Layout = " (4I5,3F10.0)";
inline constexpr std::string_view kNodeCard2Layout = " (4F10.0)";

// The run card; then the curve cards when C1 or C2 is zero (a negative zero
// too), with RETPER truncated toward zero as the number of points.
[[nodiscard]] std::optional<DeckFault> READ_RUN_CARD(Unit& in, Unit& out, std::int16_t LISTING,
                                                     RunCard& card, Curve& curve);

// The 2 x NPTS values DUR(1), RINT(1), ..., eight pairs to a card. NPTS is
// set and within 2..100.
[[nodiscard]] std::optional<DeckFault> READ_CURVE(Unit& in, Unit& out, std::int16_t LISTING,
                                                  Curve& curve);

// Card 3 of subsystem ISUB into NNODES, at most 600.
[[nodiscard]] std::optional<DeckFault> read_pipe_count(Unit& in, Unit& out, std::int16_t LISTING,
                                                       std::int16_t ISUB, PipeTable& pipes);

// The overland flow of a pipe's own catchment, from its node card 2: the
// inlet time's values, not kept in the table.
struct OverlandFlow {
  float GL = 0.0f;  // overland flow length, feet
  float GS = 0.0f;  // overland slope, ft/ft
};

// A node card's diameter (inches) and length (feet) as the pipe table holds
// them: in feet, rounded once to single precision.
float diameter_feet(std::int16_t inches);
float length_feet(std::int16_t feet);

// The two node cards of pipe I into row I of the pipe table, and the deck
// line of the first into its card_line.
[[nodiscard]] Outcome<OverlandFlow, DeckFault> read_pipe_cards(Unit& in, Unit& out,
                                                               std::int16_t LISTING,
                                                               PipeTable& pipes, int I);

}  // namespace nimbo
