#include "cli/nimbo_design.hpp"

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "check/deck_check.hpp"
#include "cli/files.hpp"
#include "cli/grade_check.hpp"
#include "cli/grade_inputs.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/outputs.hpp"
#include "cli/profiles.hpp"
#include "cli/project_title.hpp"
#include "cli/review_criteria.hpp"
#include "cli/watched.hpp"
#include "cli/write_deck.hpp"
#include "format/errors.hpp"
#include "format/interrupt.hpp"
#include "results/design_run.hpp"

namespace nimbo::design {

namespace {

// A deck that cannot be read, in the host's words: "FILE: reason".
// Standard input refuses a line longer than the console takes as a read
// error of its own.
std::string deck_failure(const std::string& deck, int err) {
  if (deck != kStandardStream) return deck + ": " + host_reason(err);
  if (err == EOVERFLOW)
    return "standard input: a line longer than " + std::to_string(kKeyboardLine) + " characters";
  return "standard input: " + host_reason(err);
}

std::string deck_message(const std::string& deck, int err) {
  return message(deck_failure(deck, err));
}

// The deck, open; or none, with its message said.
std::unique_ptr<InputFile> opened_deck(Console& console, FileSystem& fs, const std::string& deck) {
  std::unique_ptr<InputFile> file;
  if (const int err = open_deck(console, fs, deck, file); err != 0) {
    end_if_interrupted();  // the opening of a pipe given up for a signal
    console.write_err(deck_message(deck, err));
    return nullptr;
  }
  return file;
}

// Text that is the whole of what a run writes to standard output.
int say(Console& console, const std::string& text) {
  if (console.write_out(text)) return kExitDesigned;
  const OutputEnd end = standard_output_failed(console.out_error());
  console.write_err(end.message);
  return end.status;
}

int refuse_command_line(Console& console, const std::string& why) {
  console.write_err(message(why) + usage_text() + "Try 'nimbo-design --help' for more.\n");
  return kExitError;
}

// The faults of the run's own inputs besides the deck, said with their
// count: the run refused, nothing written.
int refuse_inputs(Console& console, const std::vector<std::string>& faults) {
  std::string said;
  for (const std::string& f : faults) said += message(f);
  const std::size_t n = faults.size();
  console.write_err(
      said + message(std::to_string(n) + (n == 1 ? " fault" : " faults") + "; nothing written"));
  return kExitError;
}

int check(const Options& o, Console& console, FileSystem& fs) {
  const std::unique_ptr<InputFile> deck = opened_deck(console, fs, o.deck);
  if (!deck) return kExitError;
  // The criteria the deck is checked against, made here and handed on.
  const CriteriaRead criteria = review_criteria(o, fs);
  if (!criteria.faults.empty()) return refuse_inputs(console, criteria.faults);
  // The grade line is checked on a design of the deck after its check: the
  // deck read twice.
  if (o.grade() && (o.deck == kStandardStream || !deck->reopens())) {
    console.write_err(message(std::string(o.manholes ? "--manholes" : "--grade-line") +
                              " with --check: the deck is a pipe, which cannot be read twice; "
                              "the deck is designed once more after its check"));
    return kExitError;
  }
  std::vector<std::string> grade_faults;
  const Figures figures(o.output_units());
  const LaterFindings later =
      o.grade() ? grade_check(o, criteria.in_force.values, figures, fs, grade_faults)
                : LaterFindings();
  const CheckEnd end =
      check_deck(*deck, o.deck, o.check_json, console, later, criteria.in_force.values, figures);
  if (end.listing_failed) {
    const OutputEnd closed = standard_output_failed(console.out_error());
    console.write_err(closed.message);
    return closed.status;
  }
  if (!grade_faults.empty()) {
    // The deck was checked; the grade line's own inputs refused its design.
    std::string said;
    for (const std::string& f : grade_faults) said += message(f);
    const std::size_t n = grade_faults.size();
    console.write_err(said + message(std::to_string(n) + (n == 1 ? " fault" : " faults") +
                                     "; the grade line is not checked"));
    return kExitError;
  }
  if (o.strict && end.status == kExitDesigned && end.warnings > 0) return kExitStopped;
  return end.status;
}

// The failed read or write of the run's own files that ended it: the exit
// status and "FILE: reason". A deck that failed is told whatever the end;
// the report and standard output only for a run that did not finish.
struct Failure {
  int status;
  std::string what;
};
std::optional<Failure> failure(const Options& o, bool designed, int deck_error, int report_error,
                               int console_error) {
  if (deck_error != 0) return Failure{kExitError, deck_failure(o.deck, deck_error)};
  if (designed) return std::nullopt;
  if (report_error != 0) return Failure{kExitError, *o.report + ": " + host_reason(report_error)};
  if (!o.report && console_error != 0) {
    return Failure{console_error == EPIPE ? kExitClosedPipe : kExitError,
                   std::string(kStandardOutput) + ": " + host_reason(console_error)};
  }
  return std::nullopt;
}

// The one line that says how a run that did not finish its design ended:
// the failed read or write that ended it in the host's words (nothing for a
// standard output whose reader has gone: the status tells it), else the
// program's own message.
struct RunEndLine {
  int status;
  std::string text;
};
RunEndLine run_end_line(const Options& o, const RunOutcome& outcome, int deck_error,
                        int report_error, const Console& console) {
  const bool designed = outcome.status == kExitDesigned;
  if (const auto f = failure(o, designed, deck_error, report_error, console.out_error()))
    return {f->status, f->status == kExitClosedPipe ? "" : message(f->what)};
  if (designed) return {kExitDesigned, ""};
  std::string line;
  for (const std::string& m : outcome.message) line += " " + m;
  if (outcome.message.empty())
    line = outcome.status == kExitStopped ? " stopped" : " run-time error";
  return {outcome.status, message(o.deck + ":" + line)};
}

// The files besides the deck that a design run reads, which no output may be.
std::vector<WantedOutput> other_inputs(const Options& o) {
  std::vector<WantedOutput> inputs;
  if (o.manholes) inputs.push_back({"--manholes", *o.manholes});
  if (o.storm && o.storm->starts_with("curve:")) inputs.push_back({"--storm", o.storm->substr(6)});
  if (o.criteria) inputs.push_back({"--criteria", *o.criteria});
  if (o.project_file) inputs.push_back({"--project-file", *o.project_file});
  return inputs;
}

int design(const Options& o, Console& console, FileSystem& fs) {
  // The deck first, so that a deck that cannot be opened touches no output.
  std::unique_ptr<InputFile> deck = opened_deck(console, fs, o.deck);
  if (!deck) return kExitError;
  // A deck that cannot be read twice (a pipe, /dev/stdin on one) is read
  // once, by the run: held as standard input is.
  const bool rereadable = o.deck != kStandardStream && deck->reopens();

  // The criteria the outputs state, made here and handed on; the grade
  // line's inputs read, and the manholes table held to the deck: all
  // before any output is touched.
  const CriteriaRead criteria = review_criteria(o, fs);
  if (!criteria.faults.empty()) return refuse_inputs(console, criteria.faults);
  const ProjectRead project = project_title(o, fs);
  if (!project.faults.empty()) return refuse_inputs(console, project.faults);
  const GradeInputs grade = grade_inputs(o, fs, rereadable);
  if (!grade.faults.empty()) return refuse_inputs(console, grade.faults);
  const ProfilesFound profiles = find_profiles(o, fs, rereadable);
  if (!profiles.faults.empty()) return refuse_inputs(console, profiles.faults);

  // Every output open, checked and emptied before the run writes any.
  OpenedOutputs opened = open_outputs(fs, o.deck, *deck, wanted_outputs(o), other_inputs(o));
  if (!opened.refusal.empty()) {
    end_if_interrupted();  // an open that waited (a pipe) given up for a signal
    console.write_err(opened.error != 0 ? message(opened.failed, host_reason(opened.error))
                                        : message(opened.refusal));
    return kExitError;
  }

  int deck_error = 0, report_error = 0;
  DeckRun what;
  what.deck = o.deck;
  what.input = std::make_unique<WatchedInput>(std::move(deck), deck_error);
  what.listing = o.listing;
  what.method = design_method(o);
  what.threads = design_threads(o).value_or(1);
  what.grade = grade.request ? &*grade.request : nullptr;
  what.failure = [&] {
    const auto f = failure(o, false, deck_error, report_error, console.out_error());
    return f ? f->what : std::string();
  };
  if (o.report) {
    what.report = std::make_unique<WatchedOutput>(std::move(opened.files.front()), report_error);
    what.report_name = *o.report;
    opened.files.erase(opened.files.begin());
  }
  DesignOutputs outputs(o, criteria.in_force, std::move(opened.files), console);
  if (HtmlWriter* html = outputs.html()) {
    html->project(project.title);
    html->profiles(profiles.profiles);
  }
  if (HtmlWriter* html = outputs.html(); html && o.deck != kStandardStream) {
    // The page lists the deck check's findings: the deck opened once more
    // and read on its own, beside the run; a pipe's page says why it has
    // none.
    std::unique_ptr<InputFile> again;
    if (!rereadable) {
      html->not_checked("the deck is a pipe, which cannot be read twice");
    } else if (open_deck(console, fs, o.deck, again) == 0) {
      html->check(std::move(again));
    }
  }

  // Every output is written whatever the end: a stopped run's files hold
  // the pipes designed before the stop and say how the run ended.
  RunOutcome outcome;
  try {
    outcome = run_deck(console, fs, std::move(what), outputs.views());
  } catch (const RunEnd& end) {
    if (end.kind == RunEnd::Kind::Interrupted) outputs.interrupted(end.status);
    throw;
  }
  std::string said;
  const int written = outputs.finish(console, said);
  const RunEndLine end = run_end_line(o, outcome, deck_error, report_error, console);
  console.write_err(said + without_rim_warning(o, outcome) + end.text);
  // A failure outweighs a closed pipe, which outweighs the run's own end.
  if (written == kExitError || end.status == kExitError) return kExitError;
  if (written == kExitClosedPipe || end.status == kExitClosedPipe) return kExitClosedPipe;
  return end.status;
}

// A file named as the host names a device (Windows: NUL, CON, COM1...),
// which would be read or written as that device, never as a file. Empty
// when every name is a file's.
std::string device_named(const Options& o, const FileSystem& fs) {
  std::vector<std::string> names{o.deck};
  for (const auto& name : {o.report, o.csv, o.json, o.svg, o.html, o.write_deck, o.manholes,
                           o.manhole_csv, o.criteria}) {
    if (name) names.push_back(*name);
  }
  if (o.rain && o.rain->starts_with("curve:")) names.push_back(o.rain->substr(6));
  if (o.storm && o.storm->starts_with("curve:")) names.push_back(o.storm->substr(6));
  for (const std::string& name : names) {
    if (name != kStandardStream && fs.reserved_device(name))
      return name +
             ": a name this host keeps for a device (CON, NUL, AUX, PRN, COM1-9, LPT1-9, with "
             "any extension), never a file's; - is standard input or output";
  }
  return "";
}

int dispatch(const std::vector<std::string>& args, Console& console, FileSystem& fs) {
  const ParsedOptions parsed = parse_options(args);
  const Options& o = parsed.options;
  if (!parsed.error.empty()) return refuse_command_line(console, parsed.error);
  if (const std::string why = refused_without_output(o); !why.empty())
    return refuse_command_line(console, why);
  if (const std::string why = device_named(o, fs); !why.empty()) {
    console.write_err(message(why));
    return kExitError;
  }
  if (o.help) return say(console, help_text());
  if (o.version) return say(console, std::string(kProgram) + " " + std::string(kVersion) + "\n");
  if (o.write_deck)
    return write_deck({*o.write_deck, o.deck, o.rain, o.return_period, o.output_units(),
                       design_threads(o).value_or(1)},
                      console, fs);
  if (o.check) return check(o, console, fs);
  return design(o, console, fs);
}

}  // namespace

int nimbo_design(const std::vector<std::string>& args, Console& host, FileSystem& fs) {
  WatchedConsole console(host);
  try {
    return dispatch(args, console, fs);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated here: the message is a constant.
    console.write_err("nimbo-design: out of memory\n");
    return kExitError;
  }
}

}  // namespace nimbo::design
