// The input deck: the run card, the intensity-duration curve and, for each
// subsystem, card 3 and the two node cards of every pipe. Each card is read
// with its own armed error exit, echoed when the listing is on, and checked;
// a fault writes its message to the output unit and ends the run.
#pragma once

#include <cstdint>

#include "deck/records.hpp"
#include "format/unit.hpp"

namespace nimbo {

// The run card; then the curve cards when C1 or C2 is zero (a negative zero
// too), with RETPER truncated toward zero as the number of points.
void READ_RUN_CARD(UnitRecord& units, std::int16_t LISTING, RunCard& card, Curve& curve);

// The 2 x NPTS values DUR(1), RINT(1), ..., eight pairs to a card. NPTS is
// set and within 2..100.
void READ_CURVE(UnitRecord& units, std::int16_t LISTING, Curve& curve);

// Card 3 and the node cards of subsystem ISUB into NNODES and rows
// 1..NNODES of the pipe table; the inlet time of each pipe as soon as its
// node card 2 is in.
void READ_PIPE_TABLE(UnitRecord& units, std::int16_t LISTING, std::int16_t ISUB, PipeTable& pipes);

}  // namespace nimbo
