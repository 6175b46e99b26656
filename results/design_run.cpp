#include "results/design_run.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "control/run.hpp"
#include "control/stop_run.hpp"
#include "format/errors.hpp"
#include "format/real.hpp"
#include "format/runtime.hpp"
#include "hydro/critical_path.hpp"
#include "hydro/design.hpp"
#include "hydro/intensity.hpp"
#include "work/workers.hpp"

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

// The power memos of the jobs, one taken by each job while it runs: a
// memo is a pure cache, so which one a job gets never shows in its values,
// and no two jobs share one at once.
class MemoPool {
 public:
  std::unique_ptr<PowerMemo> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<PowerMemo>();
    std::unique_ptr<PowerMemo> memo = std::move(free_.back());
    free_.pop_back();
    return memo;
  }
  void give_back(std::unique_ptr<PowerMemo> memo) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(memo));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<PowerMemo>> free_;
};

// A subsystem on its way from the run to the views: its values as the run
// gave them, then what the job made of them.
struct Handed {
  std::unique_ptr<Subsystem> s;
  std::vector<PipeLinks> links;                       // by pipe number
  std::vector<std::unique_ptr<SubsystemPart>> parts;  // by view; none: told subsystem()
  std::vector<std::int16_t> missing;                  // its manholes without a rim
};

// Takes each subsystem out of the run as its rows are written, and hands
// it on when it ends: a job completes it (the intensities and designed
// pipes, the critical path, the grade line, the views' parts), on a worker
// when there are several, and the views take it in the run's order on the
// run's thread. Only a few subsystems are held at once: the one at hand and
// those in the workers' hands.
class Collector final : public RunObserver {
 public:
  Collector(const std::vector<DesignView*>& views, const GradeLineRequest* grade, unsigned threads)
      : views_(views),
        grade_(grade),
        workers_(threads),
        // Each worker a subsystem and the run two ahead: more in flight
        // gains no time and costs the memory of their parts.
        in_order_(workers_, std::size_t(workers_.count()) + 2,
                  [this](std::unique_ptr<Handed> h) { take(std::move(h)); }) {
    derive_ = grade_ != nullptr;  // the grade line takes the designed pipes
    for (const DesignView* v : views_) derive_ = derive_ || v->shows_designed_pipe();
  }

  // With a manholes table, the manholes it has no row for.
  void without_rim(RunOutcome& outcome) const {
    outcome.without_rim = without_rim_;
    outcome.without_rim_count = without_rim_count_;
  }

  void run_card_read(const Run& run) override {
    card_ = run.card;
    curve_ = run.curve;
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

  void sizes_adopted(const Run&, int passes) override { current().passes = passes; }

  void subsystem_started(const Run& run) override {
    Subsystem& s = current();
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
    PipeRow& row = current().rows.emplace_back();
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
  }

  void subsystem_finished(const Run&) override {
    current().complete = true;
    hand_on();
  }

  // The subsystem the run stopped in, as far as it got.
  void stopped() { hand_on(); }

  // Every subsystem handed on taken by the views; what a job threw comes
  // out here (or out of the hand_on that takes it).
  void finish() { in_order_.finish(); }

 private:
  Subsystem& current() {
    if (!current_) {
      if (spares_.empty()) {
        current_ = std::make_unique<Subsystem>();
      } else {
        current_ = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    return *current_;
  }

  void hand_on() {
    if (!started_) return;
    started_ = false;
    auto h = std::make_unique<Handed>();
    h->s = std::move(current_);
    h->links = std::move(links_);
    in_order_.give([this, h = std::move(h)]() mutable {
      complete(*h);
      return std::move(h);
    });
    // One thread: each subsystem is taken before the run goes on, as it
    // always was.
    if (workers_.count() == 1) in_order_.finish();
  }

  // A job: what depends on the subsystem alone. It reads only what is
  // fixed before the run's first subsystem (the views' settings, the
  // grade line's request, the run card and curve).
  void complete(Handed& h) const {
    Subsystem& s = *h.s;
    if (derive_) {
      std::unique_ptr<PowerMemo> memo = memos_.take();
      for (PipeRow& row : s.rows) {
        // The run formed it once already on the way to QPEAK, without a fault.
        const HydroOutcome<float> intensity = INTENSITY(card_, curve_, row.TC, *memo);
        if (intensity) row.intensity = *intensity;
        row.designed = designed_pipe(row);
      }
      memos_.give_back(std::move(memo));
    }
    // Over the pipes designed so far: a stopped run's path ends where they do.
    std::vector<std::optional<PipeTimes>> times(h.links.size());
    for (const PipeRow& r : s.rows) {
      if (r.pipe >= 1 && static_cast<std::size_t>(r.pipe) < times.size())
        times[static_cast<std::size_t>(r.pipe)] = PipeTimes{r.NTO == 0, r.TI, r.TC, r.TF, r.QPEAK};
    }
    s.critical_path = critical_path(h.links, times);
    if (grade_) work_grade_line(s, h.links, *grade_, h.missing);
    h.parts.resize(views_.size());
    for (std::size_t k = 0; k < views_.size(); ++k) h.parts[k] = views_[k]->part(s);
  }

  // On the run's thread, in the run's order: what depends on the
  // subsystems before.
  void take(std::unique_ptr<Handed> h) {
    const Subsystem& s = *h->s;
    without_rim_count_ += static_cast<long>(h->missing.size());
    for (const std::int16_t m : h->missing) {
      if (without_rim_.size() == kNamedWithoutRim) break;
      without_rim_.emplace_back(s.number, m);
    }
    for (std::size_t k = 0; k < views_.size(); ++k) {
      if (h->parts[k]) {
        views_[k]->take(s, std::move(h->parts[k]));
      } else {
        views_[k]->subsystem(s);
      }
    }
    spares_.push_back(std::move(h->s));  // its room kept for a later subsystem
  }

  const std::vector<DesignView*>& views_;
  const GradeLineRequest* grade_;
  std::vector<std::pair<int, int>> without_rim_;
  long without_rim_count_ = 0;
  std::unique_ptr<Subsystem> current_;
  std::vector<std::unique_ptr<Subsystem>> spares_;
  bool started_ = false;
  bool derive_ = false;
  RunCard card_;
  Curve curve_;
  mutable MemoPool memos_;
  ManholeTable manholes_;
  std::vector<PipeLinks> links_;  // the subsystem's, by pipe number
  // Last: the jobs still out end before anything they read.
  Workers workers_;
  InOrder<std::unique_ptr<Handed>> in_order_;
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
  Collector collector(views, what.grade, what.threads);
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
    if (end.kind == RunEnd::Kind::Interrupted) {
      // The subsystems the run finished reach the views, as with one
      // thread; a job's fault gives way to the signal, which ends the
      // program, not the deck.
      try {
        collector.finish();
      } catch (...) {
      }
      throw;
    }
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
  collector.finish();
  collector.without_rim(outcome);
  for (DesignView* v : views) v->end(outcome);
  return outcome;
}

}  // namespace nimbo::design
