/*
 * Works out the hydraulic grade line of one designed subsystem and stores it in that subsystem's
 * rows and manhole list. A GradeLineRequest is filled through add before the run; the Collector's
 * jobs then only read it, so several threads can share one. work_grade_line turns each pipe row
 * into an input of grade_line, in the same order, so one index serves the rows, the inputs, the
 * results and the pipe a fault names. A refusal by the method becomes a sentence in grade_fault,
 * and graded stays false.
 */
#include "results/grade_run.hpp"

#include <algorithm>
#include <string>
#include <type_traits>

#include "text/text.hpp"

namespace nimbo::design {

namespace {

// Subsystem in the high 32 bits, manhole in the low: 2 and 5 give 2 x 2^32 + 5 = 8589934597. The
// casts to 32 bits unsigned keep a negative manhole number from spreading its sign into the
// subsystem's half.
std::uint64_t key(int subsystem, int manhole) {
  return (std::uint64_t(std::uint32_t(subsystem)) << 32) | std::uint32_t(manhole);
}

std::optional<float> single(std::optional<double> v) {
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

// Why the method cannot take the subsystem's values, naming the pipe by its
// number in the deck.
std::string fault_text(const GradeLineFault& fault, const Subsystem& s) {
  return std::visit(
      [&](const auto& f) -> std::string {
        using F = std::decay_t<decltype(f)>;
        // f.pipe is an index into the rows, not a deck number, so s must be the subsystem whose
        // rows the inputs were built from.
        const PipeRow& row = s.rows[static_cast<std::size_t>(f.pipe)];
        const std::string pipe = "pipe " + std::to_string(row.pipe) + " (" +
                                 std::to_string(row.NFROM) + " to " + std::to_string(row.NTO) +
                                 "): ";
        if constexpr (std::is_same_v<F, GradeLineNoDiameter>) {
          return pipe + "no diameter to work the grade line in";
        } else if constexpr (std::is_same_v<F, GradeLineNoLength>) {
          return pipe + "a length of " + shortest(float(f.length)) + " ft";
        } else if constexpr (std::is_same_v<F, GradeLineNoFall>) {
          return pipe + "no fall from invert " + shortest(float(f.up_invert)) + " to " +
                 shortest(float(f.down_invert));
        } else if constexpr (std::is_same_v<F, GradeLineNoCapacity>) {
          return pipe + "no full-flow capacity";
        } else if constexpr (std::is_same_v<F, GradeLineNegativeLoss>) {
          return pipe + "a negative loss coefficient " + shortest(float(f.loss_k));
        } else if constexpr (std::is_same_v<F, GradeLineBadFlow>) {
          return pipe + "a flow that is not a number";
        } else if constexpr (std::is_same_v<F, GradeLineBadTailwater>) {
          return pipe + "a tailwater where the pipe discharges into another";
        } else if constexpr (std::is_same_v<F, GradeLineBadDownLink>) {
          return pipe + "drains into a pipe that was not designed";
        } else {
          return pipe + "reached twice going downstream";
        }
      },
      fault);
}

}  // namespace

// In feet either way: DIAM is already in feet, the designed size is in inches, so 18 becomes 1.5.
double grade_diameter_ft(const PipeRow& row, bool as_laid) {
  return as_laid ? double(row.DIAM) : double(row.designed.diameter_in) / 12;
}

// A second entry for the same manhole replaces the first.
void GradeLineRequest::add(int subsystem, int manhole, const ManholeGiven& given) {
  manholes[key(subsystem, manhole)] = given;
}

const ManholeGiven* GradeLineRequest::find(int subsystem, int manhole) const {
  const auto at = manholes.find(key(subsystem, manhole));
  return at == manholes.end() ? nullptr : &at->second;
}

void work_grade_line(Subsystem& s, std::span<const PipeLinks> links, const GradeLineRequest& r,
                     std::vector<std::int16_t>& without_rim) {
  // The Collector reuses Subsystem objects without resetting these fields, so an early return must
  // not leave an earlier subsystem's results here.
  s.graded = false;
  s.manholes.clear();
  s.grade_fault.clear();
  if (!s.complete) {
    s.grade_fault = "the subsystem was not designed to its end";
    return;
  }
  // The row of each pipe number.
  std::vector<int> row_of(links.size(), -1);
  // An entry left at -1 marks a pipe without a row.
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const std::size_t pipe = static_cast<std::size_t>(s.rows[i].pipe);
    if (pipe < row_of.size()) row_of[pipe] = static_cast<int>(i);
  }

  std::vector<GradeLinePipe> pipes(s.rows.size());
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    PipeRow& row = s.rows[i];
    GradeLinePipe& p = pipes[i];
    p.up_invert = row.ELUP;
    p.down_invert = row.ELDN;
    p.length = row.SL;
    p.roughness = row.ANN;
    p.diameter = grade_diameter_ft(row, r.as_laid);
    if (r.as_laid) {
      p.full_capacity = row.QCAP;
    } else if (row.designed.full_capacity) {
      p.full_capacity = *row.designed.full_capacity;
    }
    double flow = row.QPEAK;
    if (r.storm) flow = storm_flow(*r.storm, row.TC, row.SUMCA).value_or(0.0);
    // Rounded to the row's float first and read back, so the method works with exactly the flow
    // the row holds.
    row.grade_flow = static_cast<float>(flow);
    p.flow = double(*row.grade_flow);
    p.normal = row.designed.normal;
    const std::size_t pipe = static_cast<std::size_t>(row.pipe);
    const int down = pipe < links.size() ? links[pipe].down : 0;
    p.down = kToOutfall;
    if (row.NTO != 0 && down > 0) p.down = row_of[static_cast<std::size_t>(down)];
    // An index one past the last row keeps a missing downstream pipe distinct from an outfall;
    // with 3 rows it is 3.
    if (row.NTO != 0 && p.down < 0) p.down = static_cast<int>(s.rows.size());  // not designed
    const ManholeGiven* given = r.find(s.number, row.NFROM);
    p.loss_k = given && given->loss_k ? *given->loss_k : r.loss_k;
    // A tailwater given where the pipe drains into another is not passed on.
    if (given && given->tailwater_ft && p.down == kToOutfall) p.tailwater = *given->tailwater_ft;
  }

  // On a fault the rows keep the grade_flow set above, but no manhole is listed.
  const auto worked = grade_line(pipes);
  if (!worked) {
    s.grade_fault = fault_text(worked.fault(), s);
    return;
  }
  const GradeLine& line = *worked;

  // The highest crown at each manhole: its outlet pipe's at the inlet, and
  // those of the pipes draining into it at their outlets.
  std::vector<double> crown(s.rows.size());
  // With an outlet invert of 100 and diameter 1.5 the crown starts at 101.5; an inflowing pipe
  // ending at 100.5 with diameter 2 raises it to 102.5.
  for (std::size_t i = 0; i < s.rows.size(); ++i) crown[i] = pipes[i].up_invert + pipes[i].diameter;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const int d = pipes[i].down;
    if (d >= 0 && static_cast<std::size_t>(d) < s.rows.size())
      crown[std::size_t(d)] =
          std::max(crown[std::size_t(d)], pipes[i].down_invert + pipes[i].diameter);
  }

  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    PipeRow& row = s.rows[i];
    row.grade = line.pipes[i];
    ManholeRow m;
    m.pipe = row.pipe;
    m.manhole = row.NFROM;
    m.grade = line.manholes[i];
    m.loss_k = static_cast<float>(pipes[i].loss_k);
    m.crown = static_cast<float>(crown[i]);
    const ManholeGiven* given = r.find(s.number, row.NFROM);
    if (given) m.rim = single(given->rim_ft);
    if (pipes[i].tailwater) m.tailwater = static_cast<float>(*pipes[i].tailwater);
    // Only a manhole with no entry at all is listed; an entry lacking a rim is not.
    if (r.table && !given) without_rim.push_back(row.NFROM);
    // A rim comes only from given, so given is not null in here. A rim of 105.25 over a crown of
    // 102.5 gives a cover of 2.75; a crown above the rim gives a negative one.
    if (m.rim) {
      m.cover = static_cast<float>(*given->rim_ft - crown[i]);
      if (m.grade) {
        // From the stored water surface, so that the freeboard shown is the
        // difference of the two figures shown beside it.
        m.freeboard = static_cast<float>(*given->rim_ft - double(m.grade->water_surface));
        // Water standing exactly at the rim does not count as flooded.
        m.flooded = double(m.grade->water_surface) > *given->rim_ft;
      }
    }
    s.manholes.push_back(m);
  }
  // Set last, so it is true only once every row has its manhole.
  s.graded = true;
}

}  // namespace nimbo::design
