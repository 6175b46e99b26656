// The orderly ends of a run. They close the units and throw the RunEnd that
// main turns into the stop line and the exit status.
#pragma once

#include "format/errors.hpp"
#include "format/unit.hpp"

namespace nimbo {

// Page-eject record to the output unit, both units closed, stop. `status` is
// kExitDesigned after the last subsystem and kExitStopped after a fatal message.
[[noreturn]] void STOP_RUN(UnitRecord& units, int status);

// The own stops of level tracing and the curve lookup: both units closed and
// stop, without the page-eject record.
[[noreturn]] void STOP_WITHOUT_EJECT(UnitRecord& units, int status);

}  // namespace nimbo
