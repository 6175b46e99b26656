#include "results/design_run.hpp"

#include <array>
#include <cmath>
#include <memory>

#include "control/run.hpp"
#include "format/errors.hpp"
#include "format/real.hpp"
#include "format/runtime.hpp"
#include "hydro/design.hpp"
#include "hydro/intensity.hpp"

namespace nimbo::design {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The records written to the output unit since the last report row (or
// header, or closing rule). When a run stops, the stop message is the last
// thing it wrote: what is left here once the input listing's echo lines
// and the page-eject record are set aside.
class ReportLog {
 public:
  void record(std::string_view chars, bool hold) {
    if (held_ && !since_mark_.empty()) {
      since_mark_.back().append(chars);
    } else {
      since_mark_.emplace_back(chars);
    }
    held_ = hold;
    ++records;
  }
  void mark() {
    since_mark_.clear();
    held_ = false;
  }

  std::vector<std::string> message() const {
    // The echo lines of the input listing, as the deck reader writes them.
    static constexpr std::array<std::string_view, 3> kEcho = {" CARD ", " DURATIONS:", " NODES:"};
    std::vector<std::string> lines;
    for (const std::string& r : since_mark_) {
      bool echo = false;
      for (std::string_view e : kEcho) echo = echo || std::string_view(r).starts_with(e);
      if (echo || r.empty()) continue;
      // Column 1 is carriage control; the page eject leaves nothing.
      const std::string_view text = trimmed(std::string_view(r).substr(1));
      if (!text.empty()) lines.emplace_back(text);
    }
    return lines;
  }

  std::size_t records = 0;

 private:
  std::vector<std::string> since_mark_;
  bool held_ = false;
};

// The output unit with every record also shown to the log. It takes the
// name of the unit it wraps, so a failed write is reported on that name.
class LoggedUnit final : public Unit {
 public:
  LoggedUnit(std::unique_ptr<Unit> owned, ReportLog& log)
      : Unit(owned->name()), owned_(std::move(owned)), inner_(*owned_), log_(log) {}
  LoggedUnit(Unit& inner, ReportLog& log) : Unit(inner.name()), inner_(inner), log_(log) {}

  bool writable() const override { return inner_.writable(); }
  void write_record(std::string_view chars, bool hold) override {
    inner_.write_record(chars, hold);
    log_.record(chars, hold);
  }
  void close() override { inner_.close(); }

 private:
  std::unique_ptr<Unit> owned_;
  Unit& inner_;
  ReportLog& log_;
};

// Takes each subsystem out of the run as its rows are written, and hands
// it to the views when it ends; only the subsystem at hand is held.
class Collector final : public RunObserver {
 public:
  Collector(const std::vector<DesignView*>& views, ReportLog& log) : views_(views), log_(log) {
    for (const DesignView* v : views_) derive_ = derive_ || v->shows_designed_pipe();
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

  void subsystem_started(const Run& run) override {
    Subsystem& s = current_;
    s.number = run.ISUB;
    s.pipe_count = run.pipes.NNODES;
    s.levels = run.levels.NLEV;
    s.complete = false;
    s.network.clear();
    s.rows.clear();
    for (int I = 1; I <= run.pipes.NNODES; ++I) {
      s.network.push_back({run.pipes.NFROM(I), run.pipes.NTO(I), run.levels.LEVNO(I),
                           ORIG_INCHES(run.pipes.DIAM(I))});
    }
    started_ = true;
    log_.mark();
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
    if (derive_) {
      // The run formed it once already on the way to QPEAK, without a fault.
      const HydroOutcome<float> intensity = INTENSITY(run.card, run.curve, row.TC, powers_);
      if (intensity) row.intensity = *intensity;
      row.designed = designed_pipe(row);
    }
    current_.rows.push_back(row);
    log_.mark();
  }

  void subsystem_finished(const Run&) override {
    current_.complete = true;
    log_.mark();
    hand_on();
  }

  // The subsystem the run stopped in, as far as it got.
  void stopped() { hand_on(); }

 private:
  void hand_on() {
    if (!started_) return;
    started_ = false;
    for (DesignView* v : views_) v->subsystem(current_);
  }

  const std::vector<DesignView*>& views_;
  ReportLog& log_;
  Subsystem current_;
  bool started_ = false;
  bool derive_ = false;
  PowerMemo powers_;
};

// The lines of a run-time error report that say something: the message and
// the code line (the location line is all zeros on this platform).
std::vector<std::string> error_lines(const RunEnd& end) {
  std::vector<std::string> lines;
  const std::string text = error_report_text(end);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string_view line = trimmed(std::string_view(text).substr(start, stop - start));
    if (!line.empty() && !line.starts_with("PC =")) lines.emplace_back(line);
    start = stop + 1;
  }
  return lines;
}

}  // namespace

RunOutcome run_deck(Console& console, FileSystem& fs, DeckRun what,
                    const std::vector<DesignView*>& views) {
  RunOutcome outcome;
  ReportLog log;
  Collector collector(views, log);
  auto run = std::make_unique<Run>(console, fs, std::string());
  UnitRecord& units = run->units;
  run->observer = &collector;
  run->LISTING = what.listing ? 1 : 0;
  const bool to_console = !what.report;
  try {
    units.input_unit = UnitRecord::kInput;
    units.input = std::make_unique<StreamInputUnit>(what.deck, std::move(what.input));
    // The report goes through unit 6 in both cases, wrapped so that its
    // records reach the log; on the console it is the console unit itself.
    units.output_unit = UnitRecord::kReport;
    if (what.report) {
      units.report = std::make_unique<LoggedUnit>(
          std::make_unique<DiskOutputUnit>(what.report_name, std::move(what.report)), log);
    } else {
      units.report = std::make_unique<LoggedUnit>(units.console, log);
    }
    DESIGN_DECK(*run);
  } catch (const RunEnd& end) {
    units.close_quietly();
    if (end.kind == RunEnd::Kind::Interrupted) throw;  // ends the program, not the deck
    outcome.status = end.status;
    if (end.kind == RunEnd::Kind::ErrorReport) {
      outcome.message = error_lines(end);
    } else if (end.status != kExitDesigned) {
      outcome.message = log.message();
    }
  }
  // The console leaves the last line's end pending until the next line; the
  // stop line would send it in nimbo, here it ends the report.
  if (to_console && log.records > 0) units.console.write_raw("\n");
  collector.stopped();
  for (DesignView* v : views) v->end(outcome);
  return outcome;
}

}  // namespace nimbo::design
