// The orderly ends of a run. They close the units and throw the RunEnd that
// `finish` turns into the stop line and the exit status.
#pragma once

#include "control/units.hpp"
#include "format/errors.hpp"
#include "hydro/faults.hpp"
#include "network/faults.hpp"

namespace nimbo {

// Page-eject record to the output unit, both units closed, stop. `status` is
// kExitDesigned after the last subsystem and kExitStopped after a fatal message.
[[noreturn]] void STOP_RUN(UnitRecord& units, int status);

// The own stops of level tracing and the curve lookup: both units closed and
// stop, without the page-eject record.
[[noreturn]] void STOP_WITHOUT_EJECT(UnitRecord& units, int status);

// A fatal stop thrown by the deck reader, as the run ends on it.
[[noreturn]] void stop_after(UnitRecord& units, const FatalStop& stop);

// A fault's message to the output unit, then the stop that goes with it:
// without the page eject for the curve lookup's faults and for the limits of
// the level table, through STOP_RUN for every other.
[[noreturn]] void stop_with(UnitRecord& units, const HydroFault& fault);
[[noreturn]] void stop_with(UnitRecord& units, const NetworkFault& fault);

}  // namespace nimbo
