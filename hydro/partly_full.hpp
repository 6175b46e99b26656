// A circular pipe flowing partly full, by Manning, for the values a
// reviewer checks beside the design: the depth of the design flow, its
// velocity and whether it is sub- or supercritical. Worked in double
// precision; none of this feeds the design itself.
//
// The flow at a depth is the pipe's full-flow capacity times the Manning
// ratio of the section at that depth, (A/Afull) x (R/Rfull)^(2/3). Scaling
// the full pipe's own value keeps the capacity the run reports (0.464/n x
// D^2.667 x S^0.5) at a depth ratio of 1 exactly; Manning's 1.486/n
// written out for the section would give 0.4632 for the full pipe, 0.2%
// below the run's 0.464, which amounts to a coefficient of 1.4887.
#pragma once

#include <optional>

namespace nimbo {

// Standard gravity, ft/s^2.
inline constexpr double kGravityFtPerS2 = 32.174;

// The section at depth ratio r = y/D (0 <= r <= 1), as fractions of the
// pipe flowing full (area, flow, velocity) or of its diameter (hydraulic
// depth A / top width, infinite at r = 1).
double part_full_area_ratio(double r);
double part_full_flow_ratio(double r);
double part_full_velocity_ratio(double r);
double part_full_hydraulic_depth_ratio(double r);

// The same section by the angle theta the water surface subtends at the
// pipe's centre (0 empty, 2 pi full; r = sin^2(theta / 4)), for work that
// steps in the angle: theta - sin theta (by its series where the difference
// would lose its digits), and the flow ratio at an angle.
double part_full_angle(double r);
double part_full_angle_minus_sine(double theta);
double part_full_flow_ratio_at_angle(double theta);
// The same from a = part_full_angle_minus_sine(theta), for work that has it
// already: the same value without another sine.
double part_full_flow_ratio_at_angle(double theta, double a);

// The largest flow a circular pipe carries at any depth, as a fraction of
// the full flow (about 1.0757), and the depth ratio where it does (about
// 0.938).
double max_flow_ratio();
double max_flow_depth_ratio();

// The normal depth ratio at which the pipe carries `flow_ratio` of its
// full flow: the lower of the two depths where there are two (between 1
// and the maximum), none above the maximum. 0 for a flow of 0 or less, or
// not a number.
std::optional<double> normal_depth_ratio(double flow_ratio);

// The full-flow capacity of the run's formula, 0.464/n x D^2.667 x S^0.5
// cfs with D in feet, with the run's constants, in double precision: for a
// diameter the run did not design with.
double full_flow_capacity(double n, double D, double S);

// Surcharged: a design flow above the designed pipe's full capacity, which
// no depth of open-channel flow carries as designed (see designed_pipe).
enum class FlowRegime { Subcritical, Supercritical, Full, Surcharged };

// Qfull over the area of a pipe of diameter D (feet), ft/s.
double full_velocity(double Qfull, double D);

// A normal depth worked out, for another use of the same flow ratio: the
// angle part_full_angle(*normal_depth_ratio(flow_ratio)), bit for bit.
struct NormalAngle {
  double flow_ratio = 0;
  double angle = 0;
};

// A pipe of diameter D (feet, > 0) with full-flow capacity Qfull (cfs, > 0)
// carrying Q (cfs, > 0). No flow (Q of 0 or less, or not a number) has a
// depth and a velocity of 0.
struct PipeHydraulics {
  double full_velocity = 0;  // Qfull over the pipe's area, ft/s
  double depth_ratio = 0;    // normal depth / D; 1 when flowing full
  double velocity = 0;       // Q over the flow area at that depth, ft/s
  double froude = 0;         // by the hydraulic depth; 0 when flowing full
  FlowRegime regime = FlowRegime::Subcritical;
  std::optional<NormalAngle> normal;  // Q / Qfull and its angle; none without a depth solved
};

// Full when Q is more than the pipe carries at any depth: then it flows
// full under pressure, at Q over the pipe's area.
PipeHydraulics pipe_hydraulics(double Q, double Qfull, double D);

}  // namespace nimbo
