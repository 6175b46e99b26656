#include "design/collect.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "control/open_unit.hpp"
#include "control/run.hpp"
#include "format/errors.hpp"
#include "format/real.hpp"
#include "format/runtime.hpp"
#include "hydro/design.hpp"

namespace nimbo::design {

namespace {

using ld = long double;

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

class Collector final : public RunObserver {
 public:
  Collector(DesignRecord& record, ReportLog& log) : record_(record), log_(log) {}

  void run_card_read(const Run& run) override {
    Rainfall r;
    r.card = run.card;
    r.formula = run.card.C1 > 0.0f;
    r.curve_read = run.card.C1 == 0.0f || run.card.C2 == 0.0f;
    if (r.curve_read) {
      for (int k = 1; k <= run.curve.NPTS; ++k)
        r.points.emplace_back(run.curve.DUR(k), run.curve.RINT(k));
    }
    record_.rainfall = std::move(r);
  }

  void subsystem_started(const Run& run) override {
    Subsystem s;
    s.number = run.ISUB;
    s.pipe_count = run.pipes.NNODES;
    s.levels = run.levels.NLEV;
    for (int I = 1; I <= run.pipes.NNODES; ++I) {
      s.network.push_back({run.pipes.NFROM(I), run.pipes.NTO(I), run.levels.LEVNO(I),
                           to_single(ld(run.pipes.DIAM(I)) * ld(12.0f))});
    }
    record_.subsystems.push_back(std::move(s));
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
    record_.subsystems.back().rows.push_back(row);
    log_.mark();
  }

  void subsystem_finished(const Run&) override {
    record_.subsystems.back().complete = true;
    log_.mark();
  }

 private:
  DesignRecord& record_;
  ReportLog& log_;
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

std::optional<float> required_diameter_in(const PipeRow& row) {
  if (!row.resized) return std::nullopt;
  return static_cast<float>(double(row.DREQ) * 12.0);
}

std::optional<float> full_flow_velocity(const PipeRow& row) {
  if (row.DIAM == 0.0f) return std::nullopt;
  const double area = std::numbers::pi * double(row.DIAM) * double(row.DIAM) / 4.0;  // ft^2
  return static_cast<float>(double(row.QPEAK) / area);
}

std::optional<float> capacity_ratio(const PipeRow& row) {
  if (row.QCAP == 0.0f) return std::nullopt;
  return static_cast<float>(double(row.QPEAK) / double(row.QCAP));
}

DeckResult run_deck(Console& console, FileSystem& fs, const DeckRun& what) {
  DeckResult result;
  DesignRecord& record = result.record;
  record.deck = what.deck;
  record.listing = what.listing;

  ReportLog log;
  Collector collector(record, log);
  auto run = std::make_unique<Run>(console, fs, std::string());
  UnitRecord& units = run->units;
  run->observer = &collector;
  run->LISTING = what.listing ? 1 : 0;
  bool to_console = false;
  try {
    // As nimbo after its dialogue: the deck first, so a deck that cannot be
    // opened creates nothing, then the report.
    units.input_unit = UnitRecord::kInput;
    open_input_unit(units, fs, what.deck);
    const auto* deck = dynamic_cast<const StreamInputUnit*>(units.input.get());
    for (const std::string& name : what.outputs) {
      if (deck && fs.same_file(deck->file(), name)) {
        result.refusal = name + " is the deck itself";
        units.close_quietly();
        return result;
      }
    }
    // The report goes through unit 6 in both cases, wrapped so that its
    // records reach the log; on the console it is the console unit itself.
    units.output_unit = UnitRecord::kReport;
    if (what.report) {
      if (!open_report_unit(units, fs, *what.report)) {
        result.refusal = *what.report + " is the deck itself";
        units.close_quietly();
        return result;
      }
      units.report = std::make_unique<LoggedUnit>(std::move(units.report), log);
    } else {
      units.report = std::make_unique<LoggedUnit>(units.console, log);
      to_console = true;
    }
    DESIGN_DECK(*run);
  } catch (const RunEnd& end) {
    units.close_quietly();
    if (end.kind == RunEnd::Kind::Interrupted) throw;  // ends the program, not the deck
    record.status = end.status;
    if (end.kind == RunEnd::Kind::ErrorReport) {
      record.message = error_lines(end);
    } else if (end.status != kExitDesigned) {
      record.message = log.message();
    }
  }
  // The console leaves the last line's end pending until the next line; the
  // stop line would send it in nimbo, here it ends the report.
  if (to_console && log.records > 0) units.console.write_raw("\n");
  return result;
}

}  // namespace nimbo::design
