// Pipe capacity by Manning's formula and the choice of a standard diameter
// for a pipe that cannot carry its peak flow.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "deck/records.hpp"
#include "format/unit.hpp"

namespace nimbo {

// The standard diameters, inches, ascending. There is no 108: 102 is
// followed by 114.
inline constexpr std::array<float, 24> PIPESIZES = {
    6.0f,  8.0f,  10.0f, 12.0f, 15.0f, 18.0f, 21.0f, 24.0f, 27.0f, 30.0f,  36.0f,  42.0f,
    48.0f, 54.0f, 60.0f, 66.0f, 72.0f, 78.0f, 84.0f, 90.0f, 96.0f, 102.0f, 114.0f, 120.0f};

inline constexpr std::string_view kZeroDivideSLLayout =
    "(' PROGRAM STOP:ZERO DIVIDE:SL,I ', E9.3,I6)";
inline constexpr std::string_view kZeroDivideANNLayout =
    "(' PROGRAM STOP:ZERO DIVIDE: ANN,I ',E9.3,I6)";
inline constexpr std::string_view kZeroDivideSlopeQpeakLayout =
    "(' PROGRAM STOP:ZERO DIVIDE:SLOPE,QPEAK,I ',2E9.3,I6)";

// Designs pipe I (1..NNODES, input order) and writes its report row:
//   SLOPE = (ELUP - ELDN) / SL                               ft/ft
//   QCAP  = D^2.667 x SLOPE^0.5 x 0.464 / n                  cfs, D = DIAM in feet
// and only when QCAP < QPEAK:
//   DREQ  = (n x 4.66 x n / SLOPE x QPEAK x QPEAK)^0.1875     feet
//   DNEW  = the first of PIPESIZES whose size / 12 is not below DREQ, inches.
// A required diameter above 120 inches still gets its full row, the NEW
// field showing seven asterisks, and the run goes on. The checks of length,
// slope (zero, then negative), roughness and, when resizing, the resizing
// divisor each write their line and end the run. Nothing is stored back: the
// new diameter is reported only.
void DESIGN_PIPE(UnitRecord& units, const PipeTable& pipes, int I, struct PipeDesign* design = nullptr);

// The values behind a pipe's row, for callers that want them as numbers.
struct PipeDesign {
  float SLOPE = 0.0f;  // ft/ft
  float QCAP = 0.0f;   // cfs
  float ORIG = 0.0f;   // deck diameter, inches
  bool resized = false;
  float DREQ = 0.0f;                 // required diameter, feet (resized only)
  std::optional<float> DNEW;         // new standard diameter, inches; none above 120
};

}  // namespace nimbo
