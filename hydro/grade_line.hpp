// The hydraulic grade line of one subsystem at its design peak flows:
// where the water stands in each pipe and manhole, worked upstream from the
// outfall by the energy equation, in steady flow.
//
// Conveyance is the run's own: a pipe's full-flow capacity (0.464/n x
// D^2.667 x S^0.5, cfs, D in feet) times the Manning ratio of A R^(2/3) at a
// depth to its full value, so a full pipe's friction slope is the one at
// which that capacity carries the flow, S x (Q / Qfull)^2. Each pipe is
//   - full (Q >= Qfull): under pressure its whole length, from the higher
//     of the outlet water surface and the outlet crown, rising at the full
//     friction slope;
//   - mild (normal depth above critical): the subcritical profile from the
//     outlet, under pressure while the surface is above the crown;
//   - steep (normal depth at or below critical): critical depth at the
//     inlet unless the subcritical profile from the outlet reaches it, and
//     a hydraulic jump where the specific forces of the two profiles meet.
// A pipe's outlet water surface is the higher of what it discharges into
// and its outlet invert plus (critical depth + D) / 2; in a steep pipe the
// second stands for the brink of a subcritical flow and is not imposed (a
// supercritical flow leaves at its own depth). A structure's water surface
// is the energy grade at the upstream end of its outlet pipe plus the
// structure loss K x V^2/2g of that end. docs/methods.md states the method
// and each choice it leaves open.
//
// Worked in double precision, g = 32.2 ft/s^2 throughout (the Froude
// number of the design values beside the report keeps 32.174), and
// rounded once to single precision where stored.
#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "format/outcome.hpp"
#include "hydro/partly_full.hpp"

namespace nimbo {

inline constexpr double kGradeLineGravity = 32.2;  // ft/s^2

// The structure loss coefficient where none is given: an inlet on a
// straight run, in the approximate method of the Federal Highway
// Administration's Urban Drainage Design Manual (HEC-22). Every upstream
// node of a deck takes in its catchment's runoff, and the deck gives no
// bend angles.
inline constexpr double kDefaultLossK = 0.5;

// The down link of a pipe that discharges to an outfall.
inline constexpr int kToOutfall = -1;

// One designed pipe in the run's terms. Indexes are positions in the
// subsystem's span of pipes.
struct GradeLinePipe {
  double up_invert = 0;    // ELUP, ft
  double down_invert = 0;  // ELDN, ft
  double length = 0;       // SL, ft
  double roughness = 0;    // n; used only for a capacity not given
  double diameter = 0;     // ft: as designed or as laid, as the caller picks
  double flow = 0;         // peak flow, cfs
  // Full-flow capacity at that diameter, cfs; when not given, the run's
  // formula from the roughness, the diameter and (ELUP - ELDN) / SL.
  std::optional<double> full_capacity;
  int down = kToOutfall;            // the pipe it discharges into
  double loss_k = kDefaultLossK;    // structure loss coefficient of its upstream manhole
  std::optional<double> tailwater;  // ft, the known water surface at an outfall
  // A normal depth solved already (the design's, by designed_pipe): taken
  // when its flow ratio is the pipe's flow over its capacity to the bit,
  // else the depth is solved anew.
  std::optional<NormalAngle> normal;
};

enum class GradeRegime {
  Pressurized,    // under pressure its whole length
  Subcritical,    // a subcritical surface somewhere, no jump inside
  Supercritical,  // supercritical from inlet to outlet
  Mixed,          // supercritical from the inlet, a jump inside, subcritical on
};

// Elevations in ft; depths above the invert, a pressure head where the
// pipe is under pressure.
struct PipeGrade {
  float hgl_up = 0, hgl_down = 0;
  float egl_up = 0, egl_down = 0;
  float depth_up = 0, depth_down = 0;
  float critical_depth = 0;
  std::optional<float> normal_depth;  // none for a pipe that flows full
  std::optional<float> froude;        // at the normal depth
  GradeRegime regime = GradeRegime::Subcritical;
  bool surcharged = false;            // the water surface above the crown anywhere
  std::optional<float> jump_station;  // ft below the inlet, for a jump inside
};

// The manhole at a pipe's upstream end. The energy is the energy grade
// leaving it (its outlet pipe's EGL at the inlet); the water surface stands
// a structure loss above it.
struct ManholeGrade {
  float water_surface = 0;
  float energy = 0;
  float loss_k = 0;
  float structure_loss = 0;  // ft
};

// Per pipe, in the order given; none for a pipe without flow (a peak flow
// of 0 or less, or not a number), which has no grade line, and whose
// manhole then has no water surface: the pipes into it see a free outlet.
struct GradeLine {
  std::vector<std::optional<PipeGrade>> pipes;
  std::vector<std::optional<ManholeGrade>> manholes;
};

// Pipe values the method cannot work with, by the index of the pipe: the
// first such pipe in order. Non-finite values count as out of range.
struct GradeLineNoDiameter {
  int pipe;
  double diameter;
};
struct GradeLineNoLength {
  int pipe;
  double length;
};
struct GradeLineNoFall {  // an upstream invert at or below the downstream one
  int pipe;
  double up_invert, down_invert;
};
struct GradeLineNoCapacity {  // a capacity (given or worked out) of 0 or less
  int pipe;
  double capacity;
};
struct GradeLineNegativeLoss {
  int pipe;
  double loss_k;
};
struct GradeLineBadFlow {  // an infinite peak flow
  int pipe;
  double flow;
};
struct GradeLineBadTailwater {  // not a number, or given where the pipe has a down link
  int pipe;
};
struct GradeLineBadDownLink {
  int pipe;
  int down;
};
struct GradeLineClosedLoop {  // the first pipe reached twice by following down links
  int pipe;
};

using GradeLineFault =
    std::variant<GradeLineNoDiameter, GradeLineNoLength, GradeLineNoFall, GradeLineNoCapacity,
                 GradeLineNegativeLoss, GradeLineBadFlow, GradeLineBadTailwater,
                 GradeLineBadDownLink, GradeLineClosedLoop>;

// The grade line of one subsystem. Pipes are worked from the outfalls
// upstream, in an order found from the down links in time and memory
// linear in the pipes; no allocation within a pipe.
Outcome<GradeLine, GradeLineFault> grade_line(std::span<const GradeLinePipe> pipes);

// The critical depth of Q (cfs, > 0) in a circular pipe of diameter D
// (ft, > 0), where Q^2 T = g A^3 with g = 32.2: always below the crown,
// closer to it the larger the flow.
double critical_depth(double Q, double D);

// The specific force Q^2/(g A) + A ybar of a flow at depth y (ft) in a
// circular pipe of diameter D, ybar the depth of the area's centroid below
// the surface; for a pressure head y above the crown, the full area with
// its centroid y - D/2 below the grade line.
double specific_force(double Q, double D, double y);

}  // namespace nimbo
