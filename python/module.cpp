// nimbo._nimbo: the library's runs as Python values. Each call takes plain
// Python values, runs with the interpreter's lock let go (no Python object is
// touched meanwhile), and hands back dicts and lists that nimbo/__init__.py
// makes into the module's classes. Nothing here computes a value of its
// own: every pipe's entries are the CSV's columns, cell by cell.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "check/deck_check.hpp"
#include "cli/design_values.hpp"
#include "cli/files.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/write_deck.hpp"
#include "format/errors.hpp"
#include "format/host.hpp"
#include "views/csv_json.hpp"

namespace py = pybind11;
using namespace nimbo;
using namespace nimbo::design;

namespace {

py::object cell_value(const Cell& c) {
  if (const auto* f = std::get_if<Flag>(&c)) return py::bool_(f->value);
  if (const auto* n = std::get_if<long>(&c)) return py::int_(*n);
  // A float widens to a double exactly: Python's float is the run's single.
  if (const auto* v = std::get_if<float>(&c)) return py::float_(static_cast<double>(*v));
  if (const auto* t = std::get_if<std::string_view>(&c)) return py::str(t->data(), t->size());
  return py::none();
}

const char* kind_name(RunEnd::Kind kind) {
  switch (kind) {
    case RunEnd::Kind::Designed:
      return "designed";
    case RunEnd::Kind::DeckRead:
      return "deck_read";
    case RunEnd::Kind::DeckCheck:
      return "deck_check";
    case RunEnd::Kind::Network:
      return "network";
    case RunEnd::Kind::LevelLimit:
      return "level_limit";
    case RunEnd::Kind::Curve:
      return "curve";
    case RunEnd::Kind::ZeroDivide:
      return "zero_divide";
    case RunEnd::Kind::Slope:
      return "slope";
    case RunEnd::Kind::Unsettled:
      return "unsettled";
    case RunEnd::Kind::ErrorReport:
      return "error_report";
    case RunEnd::Kind::Interrupted:
      return "interrupted";
  }
  return "";
}

py::dict finding_dict(const CheckFinding& f) {
  py::dict d;
  d["line"] = f.line;
  d["columns"] = f.columns();
  d["severity"] = f.severity == CheckFinding::Severity::Warning ? "warning" : "fault";
  d["message"] = f.message;
  d["stops_design"] = f.stops_design;
  return d;
}

py::dict cell_fault_dict(const CellFault& f) {
  py::dict d;
  d["source"] = f.source;
  d["row"] = f.row;
  d["column"] = f.column;
  d["message"] = f.message;
  d["text"] = f.text();
  return d;
}

// An OSError with the host's reason, as Python's own file functions raise
// it: OSError(errno, reason, name) becomes FileNotFoundError and its kin.
[[noreturn]] void raise_os_error(int err, const std::string& name) {
  py::object error = py::module_::import("builtins").attr("OSError")(err, host_reason(err), name);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The column names as Python strings, made once for a run's rows.
struct Keys {
  py::str subsystem{"subsystem"};
  std::vector<py::str> pipe, manhole;
  explicit Keys(bool grade) {
    for (const OutputColumn& col : output_columns(grade))
      pipe.emplace_back(col.name.data(), col.name.size());
    for (const ManholeColumn& col : manhole_columns())
      manhole.emplace_back(col.name.data(), col.name.size());
  }
};

py::dict subsystem_dict(const Subsystem& s, bool grade, const Keys& keys) {
  py::dict d;
  d["number"] = s.number;
  d["pipe_count"] = s.pipe_count;
  d["levels"] = s.levels;
  d["complete"] = s.complete;
  d["passes"] = s.passes;
  d["critical_path"] = s.critical_path;
  d["graded"] = s.graded;
  d["grade_fault"] = s.grade_fault;
  const py::int_ number(s.number);
  py::list pipes;
  for (const PipeRow& row : s.rows) {
    py::dict p;
    p[keys.subsystem] = number;
    std::size_t k = 0;
    for (const OutputColumn& col : output_columns(grade))
      p[keys.pipe[k++]] = cell_value(col.cell(row));
    pipes.append(std::move(p));
  }
  d["pipes"] = pipes;
  py::list manholes;
  for (const ManholeRow& m : s.manholes) {
    py::dict r;
    r[keys.subsystem] = number;
    std::size_t k = 0;
    for (const ManholeColumn& col : manhole_columns())
      r[keys.manhole[k++]] = cell_value(col.cell(m));
    manholes.append(std::move(r));
  }
  d["manholes"] = manholes;
  py::list network;
  for (const NetworkPipe& p : s.network) {
    py::dict n;
    n["from"] = p.NFROM;
    n["to"] = p.NTO;
    n["level"] = p.level;
    n["diameter_in"] = static_cast<double>(p.ORIG);
    network.append(n);
  }
  d["network"] = network;
  return d;
}

py::object rainfall_dict(const std::optional<Rainfall>& rain) {
  if (!rain) return py::none();
  py::dict d;
  d["method"] = rain->formula ? "formula" : "curve";
  d["return_period_years"] = static_cast<double>(rain->card.RETPER);
  d["c1"] = static_cast<double>(rain->card.C1);
  d["c2"] = static_cast<double>(rain->card.C2);
  d["c3"] = static_cast<double>(rain->card.C3);
  py::list curve;
  if (rain->curve_read) {
    for (const auto& [duration, intensity] : rain->points) {
      py::dict p;
      p["duration_min"] = static_cast<double>(duration);
      p["intensity_in_per_h"] = static_cast<double>(intensity);
      curve.append(p);
    }
  }
  d["curve"] = curve;
  return d;
}

// A design run: `args` as nimbo-design's command line takes them (the
// options, then "--" and the deck's name); `text` the deck's bytes, or none
// for the file of that name.
py::dict run_design(const std::vector<std::string>& args, const std::optional<py::bytes>& text) {
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.error.empty()) throw py::value_error(parsed.error);
  const Options& o = parsed.options;
  if (o.check || o.write_deck || o.help || o.version || o.csv || o.json || o.svg || o.html ||
      o.report || o.manhole_csv)
    throw py::value_error("a design run takes design options alone");
  std::optional<std::string> deck_text;
  if (text) deck_text = std::string(*text);

  DesignValues v;
  {
    py::gil_scoped_release unlocked;
    HostFileSystem fs;
    v = design_values(o, deck_text, fs);
  }
  // A deck that cannot be opened, or whose reading fails part way.
  if (v.deck_error != 0) raise_os_error(v.deck_error, o.deck);

  py::dict d;
  d["status"] = v.status;
  d["refused"] = v.refused;
  d["report"] = py::bytes(v.report);
  d["rainfall"] = rainfall_dict(v.rainfall);
  py::list subsystems;
  const Keys keys(o.grade());
  for (const Subsystem& s : v.subsystems) subsystems.append(subsystem_dict(s, o.grade(), keys));
  d["subsystems"] = subsystems;
  d["kind"] = kind_name(v.outcome.end.kind);
  d["message"] = v.outcome.message;
  d["line"] = v.outcome.end.line;
  d["end_line"] = v.end_line;
  d["warning"] = v.warning;
  d["deck_error"] = v.deck_error;
  d["stop_finding"] = v.stop_finding ? py::object(finding_dict(*v.stop_finding)) : py::none();
  d["grade"] = o.grade();
  const Method method = design_method(o);
  if (method.legacy()) {
    d["method"] = py::none();
  } else {
    py::dict m;
    if (method.runoff.min_tc) m["min_tc_min"] = static_cast<double>(*method.runoff.min_tc);
    if (method.runoff.flow_time == FlowTimeBasis::NormalDepth) m["flow_time"] = "normal-depth";
    if (method.adopt_sizes) m["adopt_sizes"] = py::dict(py::arg("max_passes") = method.max_passes);
    d["method"] = m;
  }
  return d;
}

// The deck check: `args` as nimbo-design --check takes them, `text` as for
// a design.
py::dict run_check(const std::vector<std::string>& args, const std::optional<py::bytes>& text) {
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.error.empty()) throw py::value_error(parsed.error);
  const Options& o = parsed.options;
  if (!o.check || o.check_json || o.strict || o.write_deck || o.help || o.version)
    throw py::value_error("a check takes the check's options alone");
  std::optional<std::string> deck_text;
  if (text) deck_text = std::string(*text);
  CheckValues v;
  {
    py::gil_scoped_release unlocked;
    HostFileSystem fs;
    v = check_values(o, deck_text, fs);
  }
  if (v.deck_error != 0) raise_os_error(v.deck_error, o.deck);
  if (v.counts.read_error != 0) raise_os_error(v.counts.read_error, o.deck);
  py::dict d;
  py::list findings;
  for (const CheckFinding& f : v.findings) findings.append(finding_dict(f));
  d["findings"] = findings;
  d["refused"] = v.refused;
  d["faults"] = v.counts.faults;
  d["warnings"] = v.counts.warnings;
  d["unlisted"] = v.counts.unlisted();
  return d;
}

// The deck of a table: `table` a file's name, or the name `held` holds the
// bytes of (the CSV a data frame or a list of rows was written as, a curve).
py::dict run_table_deck(const std::string& table, const std::optional<std::string>& rain,
                        const std::optional<std::string>& return_period,
                        const std::map<std::string, py::bytes>& held) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : held) files[name] = std::string(bytes);
  TableDeck t;
  {
    py::gil_scoped_release unlocked;
    HostFileSystem host;
    BytesOverlay fs(host);
    for (const auto& [name, bytes] : files) fs.add(name, bytes);
    t = table_deck({std::string(kStandardStream), table, rain, return_period}, fs);
  }
  py::dict d;
  d["status"] = t.status;
  d["refusal"] = t.refusal;
  py::list faults, warnings, findings;
  for (const CellFault& f : t.faults) faults.append(cell_fault_dict(f));
  for (const CellFault& f : t.warnings) warnings.append(cell_fault_dict(f));
  for (const TableDeck::Finding& f : t.findings) {
    py::dict at = cell_fault_dict(f.at);
    at["severity"] = f.finding.severity == CheckFinding::Severity::Warning ? "warning" : "fault";
    at["stops_design"] = f.finding.stops_design;
    at["line"] = f.finding.line;
    findings.append(at);
  }
  d["faults"] = faults;
  d["warnings"] = warnings;
  d["findings"] = findings;
  d["deck"] = py::bytes(t.bytes);
  d["subsystems"] = t.subsystems;
  d["pipes"] = t.pipes;
  return d;
}

std::vector<std::string> column_names(bool grade) {
  std::vector<std::string> names{"subsystem"};
  for (const OutputColumn& col : output_columns(grade)) names.emplace_back(col.name);
  return names;
}

std::vector<std::string> manhole_column_names() {
  std::vector<std::string> names{"subsystem"};
  for (const ManholeColumn& col : manhole_columns()) names.emplace_back(col.name);
  return names;
}

}  // namespace

PYBIND11_MODULE(_nimbo, m) {
  m.doc() = "The NIMBO library's runs; use the package nimbo, which wraps these.";
  m.def("design", &run_design, py::arg("args"), py::arg("text") = py::none());
  m.def("check", &run_check, py::arg("args"), py::arg("text") = py::none());
  m.def("table_deck", &run_table_deck, py::arg("table"), py::arg("rain") = py::none(),
        py::arg("return_period") = py::none(),
        py::arg("held") = std::map<std::string, py::bytes>{});
  m.def("column_names", &column_names, py::arg("grade") = false);
  m.def("manhole_column_names", &manhole_column_names);
  // A run ends by a signal only where the programs' own handlers noted
  // one, which the module never installs; should one be noted all the
  // same, the end is an exception, never the end of the interpreter.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RunEnd& end) {
      PyErr_SetString(PyExc_RuntimeError,
                      ("the run ended with status " + std::to_string(end.status)).c_str());
    }
  });
  m.attr("version") = std::string(kVersion);
  m.attr("program") = std::string(kProgram);
}
