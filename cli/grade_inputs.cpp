/*
 * Turns the grade line options into one GradeLineRequest, or into faults that refuse the run.
 * grade_inputs reads the storm first, then the manholes table, and holds the table to the deck by
 * designing the deck once with a DeckManholes view. design_quietly does that run with a silent
 * console and a discarded report, and serves other callers that need a design without output. The
 * request is filled in last, so a request that is present means that no fault was found.
 * without_rim_warning works after a run, from its outcome.
 */
#include "cli/grade_inputs.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "cli/files.hpp"
#include "cli/messages.hpp"
#include "cli/named_file.hpp"
#include "format/errors.hpp"
#include "format/interrupt.hpp"
#include "results/design_run.hpp"
#include "tables/deck_writer.hpp"
#include "tables/manhole_table.hpp"
#include "tables/table_reader.hpp"

namespace nimbo::design {

namespace {

std::string located(const std::string& source, const TableProblem& p) {
  return CellFault{source, p.row, p.column, p.message}.text();
}

// The check storm of --storm: the formula's constants, or the curve's
// points read from its file.
std::optional<CheckStorm> check_storm(const Options& o, FileSystem& fs,
                                      std::vector<std::string>& faults) {
  // The options must hold a storm here, and a return period too when it is a formula. The fault
  // list must come in empty, because the curve branch takes any entry in it as a failure of the
  // curve.
  const std::string& text = *o.storm;
  CheckStorm storm;
  // Under SI the intensities in mm/h: the formula's C1 (i scales with it,
  // Y and T are years and minutes in both) and the curve's, each converted
  // once from its text (si::us_double).
  const bool si = o.output_units() == Units::si;
  if (text.starts_with("formula:")) {
    std::vector<std::string> constants;
    // Eight is the length of "formula:".
    std::size_t start = 8;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      // For the last constant comma is npos, and substr cuts the oversized count at the end of the
      // text. An ending comma adds an empty constant, so "formula:60,10,0.8," counts four and is
      // refused.
      constants.push_back(text.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (constants.size() != 3) {
      faults.push_back("--storm formula: needs three constants C1,C2,C3, not " +
                       std::to_string(constants.size()));
      return std::nullopt;
    }
    double* slots[] = {&storm.C1, &storm.C2, &storm.C3};
    const char* names[] = {"C1", "C2", "C3"};
    for (int k = 0; k < 3; ++k) {
      const std::optional<double> v = option_number(constants[std::size_t(k)]);
      if (!v) {
        faults.push_back("--storm formula: " + std::string(names[k]) +
                         " is not a number: " + constants[std::size_t(k)]);
        return std::nullopt;
      }
      *slots[k] = *v;
    }
    // Written as a negation so that a NaN would be refused too. Only C1 has a range; C2 and C3
    // need only be numbers.
    if (!(storm.C1 > 0)) {
      faults.push_back("--storm formula: C1 must be above 0, not " + constants[0]);
      return std::nullopt;
    }
    // The text is converted again rather than the parsed value, so the figure is rounded once.
    // This replaces the C1 stored by the loop and has to come after it.
    if (si) storm.C1 = si::us_double(constants[0], si::Quantity::intensity);
    const std::optional<double> years = option_number(*o.storm_return_period);
    if (!years || !(*years > 0)) {
      faults.push_back("--storm-return-period needs a number of years above 0, not " +
                       *o.storm_return_period);
      return std::nullopt;
    }
    storm.return_period = *years;
    return storm;
  }

  // The first six characters are dropped as a prefix without a test, so the text must be at least
  // that long, or substr throws.
  const std::string file = text.substr(6);
  const Units units = o.output_units();
  const auto read_file = [&](InputFile& in, int& err) { return read_curve_table(in, err, units); };
  const std::optional<CurveTable> curve = read_named_file(fs, file, read_file, faults);
  if (!curve) return std::nullopt;
  const std::string intensity_column(curve_intensity_column(units));
  // Every bad point is reported, not just the first, and a bad one is not added, so the next is
  // compared with the last good one. For durations 5, 10, 10, 15 the second 10 is a fault and 15
  // is then held against the first 10. A zero duration or intensity is accepted.
  for (const CurvePoint& point : curve->points) {
    const std::optional<double> d = option_number(point.duration.text);
    const std::optional<double> i = option_number(point.intensity.text);
    if (!d || *d < 0) {
      faults.push_back(located(file, {point.duration.row, "duration_min",
                                      "not a duration: \"" + point.duration.text + "\""}));
    } else if (!i || *i < 0) {
      faults.push_back(located(file, {point.intensity.row, intensity_column,
                                      "not an intensity: \"" + point.intensity.text + "\""}));
    } else if (!storm.curve.empty() && !(*d > storm.curve.back().first)) {
      faults.push_back(located(file, {point.duration.row, "duration_min",
                                      "the durations must rise, and " + point.duration.text +
                                          " follows a longer or equal one"}));
    } else {
      storm.curve.emplace_back(
          *d, si ? si::us_double(point.intensity.text, si::Quantity::intensity) : *i);
    }
  }
  // Only asked when no point was at fault; otherwise points dropped above would bring a second,
  // misleading message about their number.
  if (faults.empty() && storm.curve.size() < 2)
    faults.push_back(file + ": a curve needs two points at least");
  if (!faults.empty()) return std::nullopt;
  return storm;
}

// Each row of the table held to its subsystem of the deck as the run meets
// it: its manhole one of the subsystem's, and a tailwater only where that
// manhole's pipe discharges to an outfall. One subsystem's manholes are
// held at a time.
class DeckManholes final : public DesignView {
 public:
  DeckManholes(const ManholeTable& table, const std::string& name, Units units,
               std::vector<std::string>& faults)
      : table_(table), name_(name), units_(units), faults_(faults) {
    // Rows are filed by subsystem as positions in the table, which must therefore stay unchanged
    // while the view is in use.
    for (std::size_t k = 0; k < table.rows.size(); ++k)
      rows_of_[table.rows[k].subsystem].push_back(k);
  }

  void subsystem(const Subsystem& s) override {
    // Counted before the early return, so that subsystems without table rows also raise the number
    // quoted in end.
    last_ = std::max(last_, s.number);
    const auto rows = rows_of_.find(s.number);
    if (rows == rows_of_.end()) return;
    std::unordered_map<int, bool> outfall_upper;  // manhole -> a pipe from it is an outfall pipe
    for (const NetworkPipe& p : s.network) {
      // Once true the mark stays true, whatever other pipes leave the manhole. The lower manhole
      // is entered as false only if unknown, since try_emplace leaves an earlier mark alone. For
      // pipes 1 to 2 and 2 to 0, manhole 2 is first false and then true, while 1 stays false and
      // may have no tailwater.
      outfall_upper[p.NFROM] = outfall_upper[p.NFROM] || p.NTO == 0;
      if (p.NTO != 0) outfall_upper.try_emplace(p.NTO, false);
    }
    for (const std::size_t k : rows->second) {
      const ManholeRecord& r = table_.rows[k];
      const std::string which =
          "manhole " + std::to_string(r.manhole) + " of subsystem " + std::to_string(r.subsystem);
      const auto at = outfall_upper.find(r.manhole);
      if (at == outfall_upper.end()) {
        faults_.push_back(located(name_, {r.row, "manhole", "the deck has no " + which}));
      } else if (r.tailwater_ft && !at->second) {
        faults_.push_back(located(name_, {r.row, std::string(tailwater_column(units_)),
                                          "a tailwater belongs to the upstream manhole of an "
                                          "outfall pipe, and no pipe from " +
                                              which + " is one"}));
      }
    }
    // Erasing marks these rows as checked; what is left in the map when the run ends belongs to
    // subsystems that never came.
    rows_of_.erase(rows);
  }

  // The rows of subsystems the run did not reach: past the deck's last one
  // when the run designed it all; a run that stopped leaves them unknown.
  void end(const RunOutcome& outcome) override {
    if (outcome.status != kExitDesigned) return;
    std::vector<std::size_t> left;
    for (const auto& [number, rows] : rows_of_) left.insert(left.end(), rows.begin(), rows.end());
    // The map gives its subsystems in no set order, so the positions are sorted to report the
    // faults in table order.
    std::sort(left.begin(), left.end());
    for (const std::size_t k : left) {
      const ManholeRecord& r = table_.rows[k];
      faults_.push_back(located(name_, {r.row, "subsystem",
                                        "the deck has no subsystem " + std::to_string(r.subsystem) +
                                            " (it has " + std::to_string(last_) + ")"}));
    }
  }

 private:
  const ManholeTable& table_;
  const std::string& name_;
  Units units_;
  std::vector<std::string>& faults_;
  std::unordered_map<int, std::vector<std::size_t>> rows_of_;
  int last_ = 0;
};

// Each row's manhole found in its subsystem of the deck, and a tailwater
// only where the manhole's pipe discharges to an outfall.
void hold_to_deck(const Options& o, FileSystem& fs, const ManholeTable& table,
                  std::vector<std::string>& faults) {
  // This run is made without a grade line, as the network alone is needed. The view writes cell
  // faults into the same list that receives a deck that cannot be opened.
  DeckManholes held(table, *o.manholes, o.output_units(), faults);
  if (std::string why = design_quietly(o, fs, {&held}); !why.empty()) faults.push_back(why);
}

}  // namespace

GradeInputs grade_inputs(const Options& o, FileSystem& fs, bool rereadable) {
  GradeInputs in;
  // Neither request nor faults: callers must tell this case from a refusal by the empty fault
  // list.
  if (!o.grade()) return in;
  GradeLineRequest r;
  r.as_laid = o.as_laid;
  if (o.loss_k) r.loss_k = *option_number(*o.loss_k);  // held to a number by the options
  if (o.storm) {
    r.storm = check_storm(o, fs, in.faults);
    // A failed storm ends the work before the table is read, so faults of the table show only once
    // the storm is right.
    if (!r.storm) return in;
  }
  if (o.manholes) {
    const std::string& name = *o.manholes;
    // Holding the table to the deck uses up one reading of it and the real run needs another, so
    // this is refused before the table is opened.
    if (!rereadable) {
      in.faults.push_back(
          "--manholes: the deck is a pipe, which cannot be read twice; the "
          "table's manholes are found in the deck before the run");
      return in;
    }
    const auto read_file = [&](InputFile& f, int& err) {
      return read_manhole_table(f, err, o.output_units());
    };
    const std::optional<ManholeTable> held = read_named_file(fs, name, read_file, in.faults);
    if (!held) return in;
    const ManholeTable& table = *held;
    hold_to_deck(o, fs, table, in.faults);
    if (!in.faults.empty()) return in;
    // Set even for a table without rows, so that a table given but empty differs from none given.
    r.table = true;
    for (const ManholeRecord& row : table.rows)
      r.add(row.subsystem, row.manhole, {row.rim_ft, row.loss_k, row.tailwater_ft});
  }
  in.request = std::move(r);
  return in;
}

namespace {

// A console for a run that shows nothing.
class SilentConsole final : public Console {
 public:
  // Success is reported so that the run does not take the dropped text for a failed write.
  bool write_out(std::string_view) override { return true; }
  bool write_err(std::string_view) override { return true; }
  // A deck named "-" would be read through this console and so be empty at once, leaving the real
  // standard input untouched.
  Read read_line(std::string&) override { return Read::End; }
};

class Discard final : public OutputFile {
 public:
  // The full count is returned, so each write looks complete and the run has no short write to
  // handle.
  long write(const char*, std::size_t n) override { return static_cast<long>(n); }
  int close() override { return 0; }
};

}  // namespace

std::string design_quietly(const Options& o, FileSystem& fs, const std::vector<DesignView*>& views,
                           const GradeLineRequest* grade) {
  // Declared before the deck because standard input as a deck keeps a reference to its console,
  // which must be destroyed later.
  SilentConsole console;
  std::unique_ptr<InputFile> deck;
  if (const int err = open_deck(console, fs, o.deck, deck); err != 0)
    return o.deck + ": " + host_reason(err);
  DeckRun what;
  what.deck = o.deck;
  what.input = std::move(deck);
  what.report_name = "-";
  what.report = std::make_unique<Discard>();
  what.grade = grade;
  // An empty return says only that the deck was opened, not that its design succeeded; a view
  // learns how the run ended from the outcome given to its end method.
  run_deck(console, fs, std::move(what), views);
  return "";
}

std::string without_rim_warning(const Options& o, const RunOutcome& outcome) {
  if (!o.manholes || outcome.without_rim_count == 0) return "";
  std::string names;
  // Zero stands for no subsystem yet, which keeps a semicolon from leading the list. Pairs (1,4),
  // (1,7), (3,2) give " subsystem 1: 4, 7; subsystem 3: 2"; pairs of one subsystem must be
  // adjacent, or its heading is repeated.
  int subsystem = 0;
  for (const auto& [sub, manhole] : outcome.without_rim) {
    if (sub != subsystem) {
      if (subsystem != 0) names += ";";
      names += " subsystem " + std::to_string(sub) + ":";
      subsystem = sub;
    } else {
      names += ",";
    }
    names += " " + std::to_string(manhole);
  }
  // The list may hold fewer manholes than the count. With three listed and a count of 5 the text
  // ends in "; and 2 more", while the warning's opening gives the full 5.
  const long rest = outcome.without_rim_count - static_cast<long>(outcome.without_rim.size());
  if (rest > 0) names += "; and " + std::to_string(rest) + " more";
  const long n = outcome.without_rim_count;
  return message(*o.manholes, "warning: no row for " + std::to_string(n) +
                                  (n == 1 ? " manhole" : " manholes") +
                                  " of the deck, which then " + (n == 1 ? "has" : "have") +
                                  " no rim, freeboard or cover:" + names);
}

}  // namespace nimbo::design
