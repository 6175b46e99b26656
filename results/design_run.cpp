#include "results/design_run.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "control/run.hpp"
#include "control/stop_run.hpp"
#include "format/errors.hpp"
#include "format/real.hpp"
#include "format/runtime.hpp"
#include "hydro/critical_path.hpp"
#include "hydro/design.hpp"
#include "hydro/intensity.hpp"

namespace nimbo::design {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A unit that keeps the lines of a message as they would show: column 1
// (carriage control) dropped, outer blanks trimmed, blank lines left out.
class MessageLines final : public Unit {
 public:
  MessageLines() : Unit("MESSAGE") {}
  bool writable() const override { return true; }
  void write_record(std::string_view chars, bool hold) override {
    if (held_ && !records_.empty()) {
      records_.back().append(chars);
    } else {
      records_.emplace_back(chars);
    }
    held_ = hold;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    for (const std::string& r : records_) {
      if (r.empty()) continue;
      const std::string_view text = trimmed(std::string_view(r).substr(1));
      if (!text.empty()) lines.emplace_back(text);
    }
    return lines;
  }

 private:
  std::vector<std::string> records_;
  bool held_ = false;
};

// Takes each subsystem out of the run as its rows are written, and hands
// it to the views when it ends; only the subsystem at hand is held.
class Collector final : public RunObserver {
 public:
  Collector(const std::vector<DesignView*>& views, const GradeLineRequest* grade)
      : views_(views), grade_(grade) {
    derive_ = grade_ != nullptr;  // the grade line takes the designed pipes
    for (const DesignView* v : views_) derive_ = derive_ || v->shows_designed_pipe();
  }

  // With a manholes table, the manholes it has no row for.
  void without_rim(RunOutcome& outcome) const {
    outcome.without_rim = without_rim_;
    outcome.without_rim_count = without_rim_count_;
  }

  void run_card_read(const Run& run) override {
    Rainfall r;
    r.card = run.card;
    r.formula = run.card.C1 > 0.0f;
    r.curve_read = run.card.C1 == 0.0f || run.card.C2 == 0.0f;
    if (r.curve_read) {
      for (int k = 1; k <= run.curve.NPTS; ++k)
        r.points.emplace_back(run.curve.DUR(k), run.curve.RINT(k));
    }
    for (DesignView* v : views_) v->rainfall(r);
  }

  void sizes_adopted(const Run&, int passes) override { current_.passes = passes; }

  void subsystem_started(const Run& run) override {
    Subsystem& s = current_;
    s.passes = 0;
    s.number = run.ISUB;
    s.pipe_count = run.pipes.NNODES;
    s.levels = run.levels.NLEV;
    s.complete = false;
    s.network.clear();
    s.rows.clear();
    links_ = link_pipes(run.pipes, manholes_);
    for (int I = 1; I <= run.pipes.NNODES; ++I) {
      s.network.push_back({run.pipes.NFROM(I), run.pipes.NTO(I), run.levels.LEVNO(I),
                           ORIG_INCHES(run.pipes.DIAM(I)), links_[static_cast<std::size_t>(I)]});
    }
    started_ = true;
  }

  void pipe_designed(const Run& run, int I, const PipeDesign& d) override {
    const PipeTable& p = run.pipes;
    PipeRow row;
    row.pipe = I;
    row.NFROM = p.NFROM(I);
    row.NTO = p.NTO(I);
    row.ELUP = p.ELUP(I);
    row.ELDN = p.ELDN(I);
    row.SL = p.SL(I);
    row.SLOPE = d.SLOPE;
    row.AREA = p.AREA(I);
    row.COEF = p.COEF(I);
    row.ANN = p.ANN(I);
    row.GL = p.GL(I);
    row.GS = p.GS(I);
    row.SUMCA = p.CA(I);
    row.TI = p.TI(I);
    row.TF = p.TF(I);
    row.TC = p.TC(I);
    row.QPEAK = p.QPEAK(I);
    row.QCAP = d.QCAP;
    row.DIAM = p.DIAM(I);
    row.ORIG = d.ORIG;
    row.resized = d.resized;
    row.DREQ = d.DREQ;
    row.DNEW = d.DNEW;
    row.level = run.levels.LEVNO(I);
    row.line = p.card_line(I);
    if (derive_) {
      // The run formed it once already on the way to QPEAK, without a fault.
      const HydroOutcome<float> intensity = INTENSITY(run.card, run.curve, row.TC, powers_);
      if (intensity) row.intensity = *intensity;
      row.designed = designed_pipe(row);
    }
    current_.rows.push_back(row);
  }

  void subsystem_finished(const Run&) override {
    current_.complete = true;
    hand_on();
  }

  // The subsystem the run stopped in, as far as it got.
  void stopped() { hand_on(); }

 private:
  void hand_on() {
    if (!started_) return;
    started_ = false;
    // Over the pipes designed so far: a stopped run's path ends where they do.
    std::vector<std::optional<PipeTimes>> times(links_.size());
    for (const PipeRow& r : current_.rows) {
      if (r.pipe >= 1 && static_cast<std::size_t>(r.pipe) < times.size())
        times[static_cast<std::size_t>(r.pipe)] = PipeTimes{r.NTO == 0, r.TI, r.TC, r.TF, r.QPEAK};
    }
    current_.critical_path = critical_path(links_, times);
    if (grade_) {
      missing_.clear();
      work_grade_line(current_, links_, *grade_, missing_);
      without_rim_count_ += static_cast<long>(missing_.size());
      for (const std::int16_t m : missing_) {
        if (without_rim_.size() == kNamedWithoutRim) break;
        without_rim_.emplace_back(current_.number, m);
      }
    }
    for (DesignView* v : views_) {
      if (std::unique_ptr<SubsystemPart> part = v->part(current_)) {
        v->take(current_, std::move(part));
      } else {
        v->subsystem(current_);
      }
    }
  }

  const std::vector<DesignView*>& views_;
  const GradeLineRequest* grade_;
  std::vector<std::int16_t> missing_;
  std::vector<std::pair<int, int>> without_rim_;
  long without_rim_count_ = 0;
  Subsystem current_;
  bool started_ = false;
  bool derive_ = false;
  PowerMemo powers_;
  ManholeTable manholes_;
  std::vector<PipeLinks> links_;  // the subsystem's, by pipe number
};

// The lines of a run-time error report that say something: its message and
// its code line (the location line is all zeros on this platform). A file
// name may hold line feeds; each starts a line, as on the console.
std::vector<std::string> error_lines(const RunEnd& end) {
  const ErrorReportLines report = error_report_lines(end);
  std::vector<std::string> lines;
  for (const std::string* text : {&report.message, &report.code}) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t stop = std::min(text->find('\n', start), text->size());
      const std::string_view line = trimmed(std::string_view(*text).substr(start, stop - start));
      if (!line.empty()) lines.emplace_back(line);
      if (stop == text->size()) break;
      start = stop + 1;
    }
  }
  return lines;
}

// The message of the end, one entry per line: written from the stop's fault
// through the report's own message texts, or the error report's lines.
std::vector<std::string> message_of(const RunEnd& end) {
  if (end.kind == RunEnd::Kind::ErrorReport) return error_lines(end);
  if (!end.fault) return {};
  MessageLines unit;
  write_fault(unit, *end.fault);
  return unit.lines();
}

// Where a run by another method than the legacy one sends its report.
class Discarded final : public OutputFile {
 public:
  long write(const char*, std::size_t n) override { return static_cast<long>(n); }
  int close() override { return 0; }
};

}  // namespace

RunOutcome run_deck(Console& console, FileSystem& fs, DeckRun what,
                    const std::vector<DesignView*>& views) {
  RunOutcome outcome;
  Collector collector(views, what.grade);
  auto run = std::make_unique<Run>(console, fs, std::string());
  UnitRecord& units = run->units;
  run->observer = &collector;
  run->LISTING = what.listing ? 1 : 0;
  run->method = what.method;
  const bool by_method = !what.method.legacy();
  const bool to_console = !what.report && !by_method;
  try {
    units.input_unit = UnitRecord::kInput;
    units.input = std::make_unique<StreamInputUnit>(what.deck, std::move(what.input));
    if (by_method) {
      units.output_unit = UnitRecord::kReport;
      units.report = std::make_unique<DiskOutputUnit>("", std::make_unique<Discarded>());
    } else if (what.report) {
      units.output_unit = UnitRecord::kReport;
      units.report = std::make_unique<DiskOutputUnit>(what.report_name, std::move(what.report));
    } else {
      units.output_unit = UnitRecord::kConsole;
    }
    DESIGN_DECK(*run);
  } catch (const RunEnd& end) {
    units.close_quietly();
    if (end.kind == RunEnd::Kind::Interrupted) throw;  // ends the program, not the deck
    outcome.status = end.status;
    outcome.end = end;
    outcome.message = message_of(end);
    if (what.failure) {
      if (std::string failure = what.failure(); !failure.empty()) outcome.message = {failure};
    }
  } catch (const SizesUnsettled& unsettled) {
    units.close_quietly();
    outcome.status = kExitStopped;
    outcome.end.kind = RunEnd::Kind::Unsettled;
    outcome.end.status = kExitStopped;
    outcome.message = {unsettled.message()};
  }
  // The console leaves the last line's end pending until the next line; the
  // stop line would send it in nimbo, here it ends the report.
  if (to_console) units.console.end_line();
  collector.stopped();
  collector.without_rim(outcome);
  for (DesignView* v : views) v->end(outcome);
  return outcome;
}

}  // namespace nimbo::design
