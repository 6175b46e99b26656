// The orderly ends of a run. They close the units and throw the RunEnd that
// `finish` turns into the stop line and the exit status; a stop on a fault
// carries the fault as its value.
#pragma once

#include <variant>

#include "control/units.hpp"
#include "deck/faults.hpp"
#include "format/errors.hpp"
#include "format/unit.hpp"
#include "hydro/faults.hpp"
#include "network/faults.hpp"

namespace nimbo {

// The fault behind one of the system's own stops (RunEnd::fault).
struct StopFault {
  std::variant<DeckFault, NetworkFault, HydroFault> what;
};

// The kind of end each fault makes.
RunEnd::Kind end_kind(const DeckFault& fault);
RunEnd::Kind end_kind(const NetworkFault& fault);
RunEnd::Kind end_kind(const HydroFault& fault);

// The normal end after the last subsystem: the page-eject record to the
// output unit, both units closed, stop with status 0.
[[noreturn]] void STOP_RUN(UnitRecord& units);

// A fault's message to the output unit, then the stop that goes with it,
// status 1: without the page eject for the curve lookup's faults and for the
// limits of the level table, with it (as STOP_RUN) for every other. `line`
// is the deck line the fault belongs to, where the caller knows it; a deck
// fault carries its own. A run-time error of the arithmetic (MathError) is
// raised instead: the run ends with the error report, status 2.
[[noreturn]] void stop_with(UnitRecord& units, const DeckFault& fault);
[[noreturn]] void stop_with(UnitRecord& units, const NetworkFault& fault, int line = 0);
[[noreturn]] void stop_with(UnitRecord& units, const HydroFault& fault, int line = 0);

// The message of a stop's fault, as stop_with writes it.
void write_fault(Unit& out, const StopFault& fault);

}  // namespace nimbo
