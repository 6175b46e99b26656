// The review criteria: the limits a reviewing agency holds a design to,
// against which the check warns and which the HTML report and the JSON
// state. Each default is a common figure of the practice, its source
// beside it; a reviewer sets their own with --criteria FILE or the options
// for the common ones. US units: ft, in, ft/s, minutes.
#pragma once

#include <vector>

namespace nimbo::design {

// A limit that depends on the pipe's size: the value of the first step
// whose diameter is at least the pipe's, else the last step's. Steps in
// ascending order of diameter.
struct SizeStep {
  double diameter_in = 0;
  double value = 0;
};
using BySize = std::vector<SizeStep>;

// The value of `steps` for a pipe of `diameter_in`; none when there are no
// steps.
inline const SizeStep* step_for(const BySize& steps, double diameter_in) {
  if (steps.empty()) return nullptr;
  for (const SizeStep& s : steps)
    if (diameter_in <= s.diameter_in) return &s;
  return &steps.back();
}

struct ReviewCriteria {
  // The velocity of the design flow in the designed pipe, ft/s: below the
  // least a sewer does not clean itself, above the most the flow scours it.
  // 2 and 15 ft/s are the limits the program has always warned at; agencies
  // commonly ask 2.5 to 3 and 10 to 12.
  double min_velocity_fps = 2.0;
  double max_velocity_fps = 15.0;
  // Self-cleansing: the full-flow velocity the slope must give at least,
  // ft/s (Manning, with the pipe's own n). 2 ft/s flowing full is the basis
  // of the minimum slopes of the Ten States Standards and of ASCE Manual of
  // Practice 37.
  double min_full_velocity_fps = 2.0;
  // Or least slopes by size (ft/ft), which then replace the full-flow
  // velocity; none by default.
  BySize min_slope;
  // The least diameter of a storm sewer, in: 12 in is the common minimum
  // of agencies' standards (some ask 15 or 18).
  double min_diameter_in = 12.0;
  // The longest reach between structures by size, ft: 300 ft up to 24 in,
  // 400 ft to 36 in, 500 ft to 54 in and 1000 ft above, the spacing of
  // access structures HEC-22 gives.
  BySize max_reach_ft = {{24, 300}, {36, 400}, {54, 500}, {1e9, 1000}};
  // The greatest drop from an incoming invert to the outgoing one across a
  // structure, ft, above which a drop structure is asked for (2 ft: the Ten
  // States Standards' 24 in).
  double max_drop_ft = 2.0;
  // Crowns matched at every junction: the outgoing pipe's crown not above
  // the crown of any incoming pipe (HEC-22: match crowns, or at least the
  // 0.8-depth points).
  bool match_crowns = true;
  // The least time of concentration, min: the 5 minutes of HEC-22 and most
  // intensity-duration curves' shortest duration.
  double min_tc_min = 5.0;
  // The Froude number band of near-critical flow, unstable in a sewer
  // (0.9 to 1.1; HEC-22 and most manuals ask to keep clear of it).
  double near_critical_low = 0.9;
  double near_critical_high = 1.1;
  // With the grade line, ft: the water surface at least this far below the
  // rim, a common agency figure; the pipes at least this far below the rim,
  // a common minimum cover of pipes under roads.
  double min_freeboard_ft = 1.0;
  double min_cover_ft = 2.0;
};

}  // namespace nimbo::design
