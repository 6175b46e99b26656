#include "cli/grade_inputs.hpp"

#include <map>
#include <memory>
#include <set>

#include "cli/files.hpp"
#include "cli/messages.hpp"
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
  const std::string& text = *o.storm;
  CheckStorm storm;
  if (text.starts_with("formula:")) {
    std::vector<std::string> constants;
    std::size_t start = 8;
    for (;;) {
      const std::size_t comma = text.find(',', start);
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
        faults.push_back("--storm formula: " + std::string(names[k]) + " is not a number: " +
                         constants[std::size_t(k)]);
        return std::nullopt;
      }
      *slots[k] = *v;
    }
    if (!(storm.C1 > 0)) {
      faults.push_back("--storm formula: C1 must be above 0, not " + constants[0]);
      return std::nullopt;
    }
    const std::optional<double> years = option_number(*o.storm_return_period);
    if (!years || !(*years > 0)) {
      faults.push_back("--storm-return-period needs a number of years above 0, not " +
                       *o.storm_return_period);
      return std::nullopt;
    }
    storm.return_period = *years;
    return storm;
  }

  const std::string file = text.substr(6);
  std::unique_ptr<InputFile> in;
  CurveTable curve;
  int err = fs.open_input(file, in);
  if (err == 0) curve = read_curve_table(*in, err);
  end_if_interrupted();
  if (err != 0) {
    faults.push_back(file + ": " + host_reason(err));
    return std::nullopt;
  }
  for (const TableProblem& p : curve.problems) faults.push_back(located(file, p));
  if (!faults.empty()) return std::nullopt;
  for (const CurvePoint& point : curve.points) {
    const std::optional<double> d = option_number(point.duration.text);
    const std::optional<double> i = option_number(point.intensity.text);
    if (!d || *d < 0) {
      faults.push_back(located(file, {point.duration.row, "duration_min",
                                      "not a duration: \"" + point.duration.text + "\""}));
    } else if (!i || *i < 0) {
      faults.push_back(located(file, {point.intensity.row, "intensity_in_per_h",
                                      "not an intensity: \"" + point.intensity.text + "\""}));
    } else if (!storm.curve.empty() && !(*d > storm.curve.back().first)) {
      faults.push_back(located(file, {point.duration.row, "duration_min",
                                      "the durations must rise, and " + point.duration.text +
                                          " follows a longer or equal one"}));
    } else {
      storm.curve.emplace_back(*d, *i);
    }
  }
  if (faults.empty() && storm.curve.size() < 2)
    faults.push_back(file + ": a curve needs two points at least");
  if (!faults.empty()) return std::nullopt;
  return storm;
}

// The deck's manholes, subsystem by subsystem, as the run meets them.
class DeckManholes final : public DesignView {
 public:
  struct Seen {
    std::set<int> manholes;        // as a pipe's upstream or downstream manhole
    std::set<int> outfall_uppers;  // upstream manholes of outfall pipes
  };
  void subsystem(const Subsystem& s) override {
    Seen& seen = subsystems[s.number];
    for (const NetworkPipe& p : s.network) {
      seen.manholes.insert(p.NFROM);
      if (p.NTO != 0) seen.manholes.insert(p.NTO);
      if (p.NTO == 0) seen.outfall_uppers.insert(p.NFROM);
    }
  }
  void end(const RunOutcome& outcome) override { finished = outcome.status == kExitDesigned; }

  std::map<int, Seen> subsystems;
  bool finished = false;
};

// A console for a run that shows nothing.
class SilentConsole final : public Console {
 public:
  bool write_out(std::string_view) override { return true; }
  bool write_err(std::string_view) override { return true; }
  Read read_line(std::string&) override { return Read::End; }
};

class Discard final : public OutputFile {
 public:
  long write(const char*, std::size_t n) override { return static_cast<long>(n); }
  int close() override { return 0; }
};

// Each row's manhole found in its subsystem of the deck, and a tailwater
// only where the manhole's pipe discharges to an outfall.
void hold_to_deck(const Options& o, FileSystem& fs, const ManholeTable& table,
                  std::vector<std::string>& faults) {
  SilentConsole console;
  std::unique_ptr<InputFile> deck;
  if (const int err = open_deck(console, fs, o.deck, deck); err != 0) {
    faults.push_back(o.deck + ": " + host_reason(err));
    return;
  }
  DeckManholes seen;
  DeckRun what;
  what.deck = o.deck;
  what.input = std::move(deck);
  what.report_name = "-";
  what.report = std::make_unique<Discard>();
  run_deck(console, fs, std::move(what), {&seen});
  const int last = seen.subsystems.empty() ? 0 : seen.subsystems.rbegin()->first;
  const std::string& name = *o.manholes;
  for (const ManholeRecord& r : table.rows) {
    const auto at = seen.subsystems.find(r.subsystem);
    if (at == seen.subsystems.end()) {
      // A subsystem the run never reached, past a stop, is not known.
      if (seen.finished || r.subsystem < last)
        faults.push_back(located(name, {r.row, "subsystem",
                                        "the deck has no subsystem " +
                                            std::to_string(r.subsystem) + " (it has " +
                                            std::to_string(last) + ")"}));
      continue;
    }
    const std::string which = "manhole " + std::to_string(r.manhole) + " of subsystem " +
                              std::to_string(r.subsystem);
    if (!at->second.manholes.contains(r.manhole)) {
      faults.push_back(located(name, {r.row, "manhole", "the deck has no " + which}));
    } else if (r.tailwater_ft && !at->second.outfall_uppers.contains(r.manhole)) {
      faults.push_back(located(name, {r.row, "tailwater_ft",
                                      "a tailwater belongs to the upstream manhole of an "
                                      "outfall pipe, and no pipe from " +
                                          which + " is one"}));
    }
  }
}

}  // namespace

GradeInputs grade_inputs(const Options& o, FileSystem& fs, bool rereadable) {
  GradeInputs in;
  if (!o.grade()) return in;
  GradeLineRequest r;
  r.as_laid = o.as_laid;
  if (o.loss_k) r.loss_k = *option_number(*o.loss_k);  // held to a number by the options
  if (o.storm) {
    r.storm = check_storm(o, fs, in.faults);
    if (!r.storm) return in;
  }
  if (o.manholes) {
    const std::string& name = *o.manholes;
    if (!rereadable) {
      in.faults.push_back("--manholes: the deck is a pipe, which cannot be read twice; the "
                          "table's manholes are found in the deck before the run");
      return in;
    }
    std::unique_ptr<InputFile> file;
    ManholeTable table;
    int err = fs.open_input(name, file);
    if (err == 0) table = read_manhole_table(*file, err);
    end_if_interrupted();
    if (err != 0) {
      in.faults.push_back(name + ": " + host_reason(err));
      return in;
    }
    for (const TableProblem& p : table.problems) in.faults.push_back(located(name, p));
    if (!in.faults.empty()) return in;
    hold_to_deck(o, fs, table, in.faults);
    if (!in.faults.empty()) return in;
    r.table = true;
    for (const ManholeRecord& row : table.rows)
      r.add(row.subsystem, row.manhole, {row.rim_ft, row.loss_k, row.tailwater_ft});
  }
  in.request = std::move(r);
  return in;
}

std::string without_rim_warning(const Options& o, const RunOutcome& outcome) {
  if (!o.manholes || outcome.without_rim_count == 0) return "";
  std::string names;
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
  const long rest = outcome.without_rim_count - static_cast<long>(outcome.without_rim.size());
  if (rest > 0) names += "; and " + std::to_string(rest) + " more";
  const long n = outcome.without_rim_count;
  return message(*o.manholes, "warning: no row for " + std::to_string(n) +
                                  (n == 1 ? " manhole" : " manholes") +
                                  " of the deck, which then " + (n == 1 ? "has" : "have") +
                                  " no rim, freeboard or cover:" + names);
}

}  // namespace nimbo::design
