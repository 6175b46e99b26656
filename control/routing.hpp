// The first question of every run: report to a disk file or to the screen.
#pragma once

#include <cstdint>

#include "control/units.hpp"
#include "format/unit.hpp"

namespace nimbo {

// Asks on the console until Y, y, N or n begins the reply: 1 for a disk
// file, 0 for the screen.
std::int16_t ASK_ROUTING(UnitRecord& units);

}  // namespace nimbo
