// Inlet time: the overland flow time of a pipe's own catchment to its
// upstream manhole, by the Kirpich form.
#pragma once

#include <string_view>

#include "deck/records.hpp"
#include "format/unit.hpp"

namespace nimbo {

// Shows the length GL, not the slope that is zero.
inline constexpr std::string_view kZeroDivideByGLLayout =
    " (' PROGRAM STOP: ZERO DIVIDE BY GL:' , E9.3)";

// TI(I) = (GL ** 0.77 x 0.0078) / GS ** 0.385 minutes, GL the overland flow
// length in feet and GS the overland slope in ft/ft of pipe I's node card 2.
// A slope of magnitude below 1e-6 writes the GL line and ends the run; a
// negative GL or GS is the run-time error of a negative base.
void INLET_TIME(UnitRecord& units, PipeTable& pipes, int I, float GL, float GS);

}  // namespace nimbo
