// The records the deck fills: the run card, the intensity-duration curve and
// the pipe table. Integers are 16-bit, reals single precision.
#pragma once

#include <cstdint>

#include "format/table.hpp"

namespace nimbo {

struct RunCard {
  std::int16_t NSUB = 0;  // number of subsystems
  float RETPER = 0.0f;    // return period, years (curve: number of points)
  float C1 = 0.0f;        // intensity formula multiplier; C1 <= 0 selects the curve
  float C2 = 0.0f;        // exponent applied to RETPER
  float C3 = 0.0f;        // minutes added to the time of concentration
};

inline constexpr int kMaxCurvePoints = 100;

struct Curve {
  std::int16_t NPTS = 0;
  Column<float, kMaxCurvePoints> DUR;   // durations, minutes, never decreasing
  Column<float, kMaxCurvePoints> RINT;  // intensities, in/h, never increasing
};

inline constexpr int kMaxPipes = 600;

// Rows 1..NNODES hold the current subsystem's pipes in input order.
struct PipeTable {
  std::int16_t NNODES = 0;
  Column<std::int16_t, kMaxPipes> NFROM;  // upstream manhole
  Column<std::int16_t, kMaxPipes> NTO;    // downstream manhole; 0: outfall pipe
  Column<float, kMaxPipes> DIAM;          // diameter, feet
  Column<float, kMaxPipes> SL;            // length, feet
  Column<float, kMaxPipes> ELUP;          // upstream invert, feet
  Column<float, kMaxPipes> ELDN;          // downstream invert, feet
  Column<float, kMaxPipes> ANN;           // Manning roughness n
  Column<float, kMaxPipes> AREA;          // catchment area, acres
  Column<float, kMaxPipes> COEF;          // runoff coefficient
  Column<float, kMaxPipes> GL;            // overland flow length, feet, as read
  Column<float, kMaxPipes> GS;            // overland slope, ft/ft, as read
  Column<float, kMaxPipes> TI;            // inlet time, minutes
  Column<float, kMaxPipes> CA;            // C x A, accumulated in place into SUMCA
  Column<float, kMaxPipes> TC;            // time of concentration, minutes
  Column<float, kMaxPipes> TF;            // flow time, minutes
  Column<float, kMaxPipes> QPEAK;         // peak flow, cfs
  // The deck line of each pipe's node card 1, for the faults that name the
  // pipe (0 where the deck's lines are not counted).
  Column<int, kMaxPipes> card_line;
};

}  // namespace nimbo
