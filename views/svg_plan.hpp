// The plan of each subsystem as one SVG drawing: manholes as labelled
// nodes, pipes laid out by level from the farthest (left) to the outfall
// (right), line width by diameter, colour by how the pipe fares.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "results/run_values.hpp"
#include "text/units.hpp"
#include "views/markup.hpp"
#include "views/scratch.hpp"
#include "views/text_out.hpp"

namespace nimbo::design {

// The drawing's size and its header (which shows how the run ended) come
// before the subsystems, and are known only at the end: each subsystem is
// laid out as it comes (its part) and kept in `drawings` with its layout
// (the heights in `heights`), then drawn at the end, not laid out again:
// a few at a time on `threads` threads, each into a text of its own, put
// out in order. Memory holds a few subsystems.
class SvgWriter final : public DesignView {
 public:
  // `method`: the heading's line that says how the method departs from
  // the legacy one (method_line), none when empty; `units`: of the labels,
  // tooltips, legend and rainfall line; `threads`: that draw the panels
  // (one: the run's thread alone).
  SvgWriter(TextOut& out, std::string deck, std::unique_ptr<Scratch> drawings,
            std::unique_ptr<Scratch> heights, std::string method = {}, Units units = Units::us,
            unsigned threads = 1);
  void rainfall(const Rainfall& rain) override;
  void subsystem(const Subsystem& s) override;
  // The subsystem laid out.
  std::unique_ptr<SubsystemPart> part(const Subsystem& s) const override;
  void take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) override;
  void end(const RunOutcome& outcome) override;
  // False when the kept subsystems could not be written or read back: the
  // drawing is then incomplete.
  bool kept() const { return kept_; }

 private:
  // The room a header takes: how far down the panels start, and how wide.
  struct Room {
    double y = 0, width = 0;
  };
  // The header, written to `head`, for the run ended as `outcome` says.
  Room header(std::string& head, const RunOutcome& outcome) const;

  TextOut& out_;
  std::string deck_;
  std::string method_;
  std::unique_ptr<Scratch> drawings_, heights_;
  std::optional<Rainfall> rainfall_;
  std::size_t subsystems_ = 0;
  bool any_undesigned_ = false;
  bool any_graded_ = false;
  double widest_ = 0;
  Units units_;
  unsigned threads_;
  bool kept_ = true;
};

// One subsystem's plan as an SVG element of its own, without a title, for
// a page that holds it; its classes are those of plan_css. A subsystem with
// the grade line has its surcharged pipes outlined and its flooded manholes
// ringed.
void plan_drawing(Markup& m, const Subsystem& s, Units units = Units::us);

struct Panel;

// plan_drawing in steps, for a page that puts markup of its own around the
// drawing's body: laid out once, its size known before it is drawn.
//   PlanDrawing d(s, units);
//   d.open(m);  m.nl();  d.body(m);  m.close().nl();  // plan_drawing(m, s, units)
class PlanDrawing {
 public:
  PlanDrawing(const Subsystem& s, Units units);
  ~PlanDrawing();
  PlanDrawing(const PlanDrawing&) = delete;
  PlanDrawing& operator=(const PlanDrawing&) = delete;
  // The <svg> element's width and height, whole px.
  double width() const;
  double height() const;
  // The <svg> start tag, still open for attributes: nothing after it.
  void open(Markup& m) const;
  // Pipes, manholes and labels.
  void body(Markup& m) const;

 private:
  std::unique_ptr<const Panel> panel_;
};
// The plan's style rules, each selector under `scope`; the grade line's
// marks' too where `grade`.
std::string plan_css(std::string_view scope, bool grade = false);

// How a pipe fares: capacity ratio (peak flow over capacity) at most 1,
// above 1 and resized to a standard size, above 1 with no standard size
// large enough; or not reached by the design before the run stopped.
enum class Fare { Fits, Resized, AboveStandardSizes, NotDesigned };
Fare fare_of(const PipeRow* row);        // a null row: not designed
std::string_view fare_class(Fare fare);  // the class name of its drawing

// The advance width, in px, of a line of text in the drawing's sans-serif
// at `font_px`, measured on DejaVu Sans and rounded up: labels are placed,
// and left out where they would overlap, by these widths.
double text_width(std::string_view text, double font_px);

}  // namespace nimbo::design
