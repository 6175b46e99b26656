// Pipe capacity by Manning's formula and the choice of a standard diameter
// for a pipe that cannot carry its peak flow.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "deck/records.hpp"
#include "hydro/faults.hpp"
#include "hydro/power.hpp"

namespace nimbo {

// The standard diameters, inches, ascending. There is no 108: 102 is
// followed by 114.
inline constexpr std::array<float, 24> PIPESIZES = {
    6.0f,  8.0f,  10.0f, 12.0f, 15.0f, 18.0f, 21.0f, 24.0f, 27.0f, 30.0f,  36.0f,  42.0f,
    48.0f, 54.0f, 60.0f, 66.0f, 72.0f, 78.0f, 84.0f, 90.0f, 96.0f, 102.0f, 114.0f, 120.0f};

// The smallest standard diameter (inches) whose size in feet is not below
// DREQ feet, or nothing when even 120 inches is too small.
std::optional<float> standard_size(float DREQ);

// What a pipe's design is made from: its deck values and its peak flow.
struct PipeInput {
  std::int16_t NFROM = 0;
  std::int16_t NTO = 0;
  float DIAM = 0.0f;  // feet
  float SL = 0.0f;    // feet
  float ELUP = 0.0f;  // feet
  float ELDN = 0.0f;  // feet
  float ANN = 0.0f;
  float QPEAK = 0.0f;  // cfs
};

// Row I of the pipe table as a pipe's design input.
PipeInput pipe_input(const PipeTable& pipes, int I);

// The values behind a pipe's row.
struct PipeDesign {
  float SLOPE = 0.0f;  // ft/ft
  float QCAP = 0.0f;   // cfs
  float ORIG = 0.0f;   // deck diameter, inches
  bool resized = false;
  float DREQ = 0.0f;          // required diameter, feet (resized only)
  std::optional<float> DNEW;  // new standard diameter, inches; none above 120
};

// The steps of a pipe's design, on plain values, each as DESIGN_PIPE takes
// it (the deck check calls them one by one to find every fault of a pipe).
// A stored result comes with the run-time error of storing it (MathError).
//
// A diameter in feet back in inches, as the report shows the deck's one
// (a deck diameter is a 16-bit number of inches: it always has a value).
float ORIG_INCHES(float DIAM);
// A length of magnitude at most 1e-6: the slope would divide by it.
bool zero_length(float SL);
// (ELUP - ELDN) / SL, ft/ft.
HydroOutcome<float> PIPE_SLOPE(float ELUP, float ELDN, float SL);
// A roughness of magnitude at most 1e-7: the capacity would divide by it.
bool zero_roughness(float ANN);
// The power of the diameter and the coefficient of the full-pipe capacity.
inline constexpr float kCapacityDiameterPower = 2.667f;
inline constexpr float kCapacityCoefficient = 0.464f;

// D^2.667 x SLOPE^0.5 x 0.464 / n, cfs, D = DIAM in feet; a negative
// diameter is the run-time error of a negative base.
HydroOutcome<float> PIPE_CAPACITY(float DIAM, float SLOPE, float ANN, PowerMemo& powers);
// A pipe is resized when its capacity is strictly below its peak flow.
bool needs_resizing(float QCAP, float QPEAK);
// QPEAK x SLOPE x QPEAK, the divisor of the resizing, as stored.
HydroOutcome<float> RESIZE_DIVISOR(float SLOPE, float QPEAK);
// A divisor of magnitude at most 1e-6 ends the resizing.
bool zero_resize_divisor(float divisor);
// (n x 4.66 x n / SLOPE x QPEAK x QPEAK)^0.1875, feet.
HydroOutcome<float> REQUIRED_DIAMETER(float ANN, float SLOPE, float QPEAK, PowerMemo& powers);

// The design of pipe I (its number in the messages):
//   SLOPE = (ELUP - ELDN) / SL                               ft/ft
//   QCAP  = D^2.667 x SLOPE^0.5 x 0.464 / n                  cfs, D = DIAM in feet
// and only when QCAP < QPEAK (resized):
//   DREQ  = (n x 4.66 x n / SLOPE x QPEAK x QPEAK)^0.1875     feet
//   DNEW  = the first of PIPESIZES whose size / 12 is not below DREQ, inches;
//           none when the required diameter is above 120 inches.
// The checks, in order: ZeroLength, ZeroSlope, NegativeSlope, ZeroRoughness
// and, when resizing, ZeroResizeDivisor. A negative diameter is the run-time
// error of a negative base; each run-time error is a MathError. The new diameter is reported only,
// never stored back.
HydroOutcome<PipeDesign> DESIGN_PIPE(const PipeInput& pipe, int I, PowerMemo& powers);

}  // namespace nimbo
