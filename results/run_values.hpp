// What a design run gives besides its report: the rainfall basis, each
// subsystem started with its network and its designed pipes, and the end of
// the run. The values are the run's own single-precision numbers, taken as
// each report row is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deck/records.hpp"
#include "format/errors.hpp"
#include "hydro/check_storm.hpp"
#include "hydro/designed_pipe.hpp"
#include "hydro/grade_line.hpp"
#include "hydro/runoff.hpp"
#include "network/links.hpp"

namespace nimbo::design {

// One designed pipe: the values behind its report row.
struct PipeRow {
  int pipe = 0;  // row in input order, 1..NNODES
  std::int16_t NFROM = 0, NTO = 0;
  float ELUP = 0, ELDN = 0, SL = 0, SLOPE = 0, AREA = 0, COEF = 0, SUMCA = 0;
  float ANN = 0, GL = 0, GS = 0;  // roughness, overland length and slope, as read
  float TI = 0, TF = 0, TC = 0, QPEAK = 0, QCAP = 0;
  float DIAM = 0;  // feet, as stored
  float ORIG = 0;  // inches, as the report shows it
  bool resized = false;
  float DREQ = 0;             // required diameter, feet (resized only)
  std::optional<float> DNEW;  // new standard diameter, inches; none above 120
  std::int16_t level = 0;     // 1 the farthest from the outfall, NLEV the outfall pipes
  // Formed only for an output that shows them (DesignView::shows_designed_pipe).
  std::optional<float> intensity;  // in/h at TC, the one QPEAK was made with
  DesignedPipe designed;
  int line = 0;  // the deck line of its node card 1
  // With the grade line asked for, in a subsystem designed to its end: the
  // flow it is worked at (the peak flow, or the check storm's) and where
  // the water stands in the pipe; no grade for a pipe without flow.
  std::optional<float> grade_flow;
  std::optional<PipeGrade> grade;

  bool above_standard_sizes() const { return resized && !DNEW; }
};

// Values the report does not show, worked out in double precision from the
// row's values and rounded once to single precision.
std::optional<float> required_diameter_in(const PipeRow& row);  // DREQ x 12, resized only
std::optional<float> capacity_ratio(const PipeRow& row);        // QPEAK / QCAP
PipeDecision decision(const PipeRow& row);
// The diameter the pipe is designed at, inches: hydro's one rule.
float design_diameter_in(const PipeRow& row);
DesignedPipe designed_pipe(const PipeRow& row);
bool surcharged(const PipeRow& row);  // designed_pipe(row)'s regime Surcharged

// How a design's method departs from the legacy one; empty for the legacy
// method. In words, for a drawing's or a page's heading ("Method: Tc at
// least 5 min; ..."), and as a tag of CSV cell ("min_tc=5;...").
std::string method_line(const Method& m);
std::string method_tag(const Method& m);

// A pipe of the network as traced, designed or not.
struct NetworkPipe {
  std::int16_t NFROM = 0, NTO = 0, level = 0;
  float ORIG = 0;   // deck diameter, inches
  PipeLinks links;  // the pipe below and the pipes above, by pipe number
};

// The manhole at the upstream end of a designed pipe, with the grade line:
// its water surface and energy (none where its outlet pipe carries no
// flow) against its rim (none where the manholes table gives none).
struct ManholeRow {
  int pipe = 0;  // its outlet pipe, by pipe number
  std::int16_t manhole = 0;
  std::optional<float> rim;
  std::optional<float> tailwater;  // as given, at an outfall pipe's upstream manhole
  std::optional<ManholeGrade> grade;
  float loss_k = 0;                // as given, or the run's default
  float crown = 0;                 // the highest crown of the pipes at it, ft
  std::optional<float> freeboard;  // rim - water surface
  std::optional<float> cover;      // rim - crown
  bool flooded = false;            // the water surface above the rim
};

struct Subsystem {
  int number = 0;                    // ISUB
  int pipe_count = 0;                // NNODES
  int levels = 0;                    // NLEV
  int passes = 0;                    // with the sizes adopted: the passes it took
  bool complete = false;             // every row and the closing rule written
  std::vector<NetworkPipe> network;  // every pipe, input order
  std::vector<PipeRow> rows;         // the designed pipes, input order
  // The critical path over the designed pipes, upstream first, by pipe number.
  std::vector<int> critical_path;
  // With the grade line asked for: whether it was worked out (a subsystem
  // designed to its end, with values the method takes), its manholes in
  // the order of their outlet pipes, and otherwise why not.
  bool graded = false;
  std::vector<ManholeRow> manholes;
  std::string grade_fault;
};

struct Rainfall {
  RunCard card;
  bool formula = false;                         // C1 > 0: the intensity comes from the formula
  bool curve_read = false;                      // C1 or C2 zero: the deck carries a curve
  std::vector<std::pair<float, float>> points;  // duration (min), intensity (in/h)
};

// How the run ended: its exit status; the end as a value (its kind, the
// fault of a stop with its values, a StopFault of control/stop_run.hpp, or
// the error report's code, class and file; the deck line where known); and,
// for a stopped run or a run-time error, the system's own message written
// from that value, one entry per line, without carriage control and outer
// blanks.
struct RunOutcome {
  int status = 0;
  std::vector<std::string> message;
  RunEnd end = {};
  // With a manholes table: the manholes of the subsystems designed that it
  // has no row for, the first kNamedWithoutRim of them by subsystem and
  // number, and how many in all.
  std::vector<std::pair<int, int>> without_rim;
  long without_rim_count = 0;
};
inline constexpr std::size_t kNamedWithoutRim = 50;

// An output as the run goes: told of the rainfall basis once it is read, of
// each subsystem whose header was written once it ends (complete, or cut
// short by the stop), and of the end. Nothing but the subsystem at hand is
// held by the run, so an output keeps what it needs of it.
// What a view makes of one subsystem from the subsystem alone (its bytes,
// and whatever it keeps of it), made apart from the view's other work.
class SubsystemPart {
 public:
  virtual ~SubsystemPart() = default;
};

class DesignView {
 public:
  virtual ~DesignView() = default;
  virtual void rainfall(const Rainfall&) {}
  virtual void subsystem(const Subsystem&) {}
  // A view that can make its part of a subsystem apart from the rest of
  // its work returns it here: formed from the subsystem and from what the
  // view fixed before the run, touching nothing it changes, so that parts
  // of several subsystems may be made at once. It is then handed back to
  // take(), in the run's order of subsystems, in place of subsystem().
  // None: subsystem() is told instead.
  virtual std::unique_ptr<SubsystemPart> part(const Subsystem&) const { return nullptr; }
  virtual void take(const Subsystem&, std::unique_ptr<SubsystemPart>) {}
  virtual void end(const RunOutcome&) {}
  // Whether it shows a row's intensity and designed pipe. They cost a
  // normal-depth solve per pipe, so they are formed only for a run with
  // an output that shows them; otherwise they stay empty.
  virtual bool shows_designed_pipe() const { return false; }
};

}  // namespace nimbo::design
