/*
 * Works out how a pipe carries its peak flow at the diameter finally chosen. Diameter and capacity
 * are settled first, and the flow is then either treated as surcharged or handed to
 * pipe_hydraulics. Fields are filled in stages, so an early return leaves the later ones empty.
 */
#include "hydro/designed_pipe.hpp"

#include <cmath>
#include <numbers>

namespace nimbo {

float design_diameter_in(const PipeDecision& d) { return d.resized && d.DNEW ? *d.DNEW : d.ORIG; }

namespace {

// The full-flow capacity of the pipe as designed, cfs: the run's own where
// it was not resized.
double designed_capacity(const PipeDecision& p, double D) {
  // The same test as in design_diameter_in: a resized pipe without a DNEW keeps both the deck's
  // diameter and its QCAP, so the two always belong together.
  return p.resized && p.DNEW ? full_flow_capacity(double(p.ANN), D, double(p.SLOPE))
                             : double(p.QCAP);
}

}  // namespace

bool surcharged(const PipeDecision& p) {
  const double D = double(design_diameter_in(p)) / 12.0;
  const double capacity = designed_capacity(p, D);
  // These conditions must stay in step with the guards in designed_pipe, or the two would disagree
  // on a pipe.
  return D > 0 && capacity > 0 && std::isfinite(capacity) && p.QPEAK > 0.0f &&
         std::isfinite(p.QPEAK) && double(p.QPEAK) > capacity;
}

DesignedPipe designed_pipe(const PipeDecision& p) {
  DesignedPipe d;
  d.diameter_in = design_diameter_in(p);
  const double D = double(d.diameter_in) / 12.0;  // feet
  const double capacity = designed_capacity(p, D);
  if (!(D > 0) || !(capacity > 0) || !std::isfinite(capacity)) return d;
  d.full_capacity = static_cast<float>(capacity);
  d.full_velocity = static_cast<float>(full_velocity(capacity, D));
  if (!(p.QPEAK > 0.0f) || !std::isfinite(p.QPEAK)) return d;
  if (double(p.QPEAK) > capacity) {
    d.depth_ratio = 1.0f;
    // Flow over the full area: 15 cfs in a 24 in pipe is 15 / 3.14, about 4.8 ft/s.
    d.velocity = static_cast<float>(double(p.QPEAK) / (std::numbers::pi * D * D / 4));
    d.regime = FlowRegime::Surcharged;
    return d;
  }
  const PipeHydraulics h = pipe_hydraulics(double(p.QPEAK), capacity, D);
  d.depth_ratio = static_cast<float>(h.depth_ratio);
  d.velocity = static_cast<float>(h.velocity);
  d.regime = h.regime;
  if (h.regime != FlowRegime::Full) d.froude = h.froude;
  d.normal = h.normal;
  return d;
}

std::string_view regime_name(FlowRegime regime) {
  switch (regime) {
    case FlowRegime::Subcritical:
      return "subcritical";
    case FlowRegime::Supercritical:
      return "supercritical";
    case FlowRegime::Full:
      return "full";
    case FlowRegime::Surcharged:
      return "surcharged";
  }
  return "";
}

}  // namespace nimbo
