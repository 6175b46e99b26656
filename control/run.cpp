#include "control/run.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "control/dialogue_text.hpp"
#include "control/routing.hpp"
#include "control/stop_run.hpp"
#include "control/usage.hpp"
#include "deck/deck_reader.hpp"
#include "format/real.hpp"
#include "format/runtime.hpp"
#include "format/transfer.hpp"
#include "hydro/design.hpp"
#include "hydro/inlet_time.hpp"
#include "hydro/runoff.hpp"
#include "network/level_tracing.hpp"
#include "report/report.hpp"

namespace nimbo {

namespace {

// Asks for a file name. The whole reply is read, so that a name longer than
// the 20 characters kept is refused rather than cut to a name nobody typed
// (which could empty an existing file of the cut name). False after the
// refusal; blanks past the 20th character do not count.
bool read_name(ConsoleUnit& console, std::string_view prompt, std::array<char, 20>& name) {
  write(console, prompt);
  std::array<char, kKeyboardLine> line;
  std::span<char> reply(line);
  read(console, "(A)", ErrorExit::None, reply);
  std::copy_n(line.begin(), name.size(), name.begin());
  if (std::all_of(line.begin() + name.size(), line.end(), [](char c) { return c == ' '; })) {
    return true;
  }
  write(console, dialogue::kLongName);
  return false;
}

bool both_blank(const std::array<char, 20>& a, const std::array<char, 20>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != ' ' || b[i] != ' ') return false;
  }
  return true;
}

std::string_view typed(const std::array<char, 20>& name) { return {name.data(), name.size()}; }

// The dialogue that names the two files, repeated while they are the same,
// and the opening of both units.
void open_files(Run& run) {
  UnitRecord& units = run.units;
  ConsoleUnit& console = units.console;
  const bool to_file = units.output_unit == UnitRecord::kReport;
  for (;;) {
    if (!read_name(console, dialogue::kInputNamePrompt, run.INNAME)) continue;
    write(console, dialogue::kListingPrompt);
    char answer[1];
    std::span<char> reply(answer);
    read(console, "(A)", ErrorExit::None, reply);
    // Only an upper-case Y switches the listing on, and nothing switches it
    // off again within the run.
    if (answer[0] == 'Y') run.LISTING = 1;
    if (to_file && !read_name(console, dialogue::kOutputNamePrompt, run.OUTNAME)) continue;

    // Names are compared as typed; two blank names are not the same, as
    // each is taken from the command line.
    if (to_file && run.INNAME == run.OUTNAME && !both_blank(run.INNAME, run.OUTNAME)) {
      write(console, dialogue::kSameNames);
      continue;
    }
    open_input_unit(units, run.fs,
                    resolve_name(typed(run.INNAME), run.names, console, units.input_unit));
    if (!to_file) return;
    if (open_report_unit(units, run.fs,
                         resolve_name(typed(run.OUTNAME), run.names, console, units.output_unit))) {
      return;
    }
    // The report name reaches the deck itself: refused as equal names are.
    units.close_input();
    write(console, dialogue::kSameNames);
  }
}

// The deck line of pipe I's node card 1; 0 for no pipe.
int card_line_of(const PipeTable& pipes, int I) {
  return I >= 1 && I <= pipes.NNODES ? pipes.card_line(I) : 0;
}

// The pipe a fault of the runoff sweep names (its P), 0 for none.
int named_pipe(const HydroFault& fault) {
  return std::visit(
      [](const auto& f) {
        if constexpr (requires { f.P; }) {
          return f.P;
        } else {
          return 0;
        }
      },
      fault);
}

// Pipe I designed at `laid` feet, with its peak flow of the sweep.
HydroOutcome<PipeDesign> design_laid(Run& run, int I, float laid) {
  PipeInput input = pipe_input(run.pipes, I);
  input.DIAM = laid;
  return DESIGN_PIPE(input, I, run.workspace.powers);
}

// The diameter a design leaves a pipe laid at `laid` feet: its new size
// where it was resized to one, else the size laid.
float designed_feet(const PipeDesign& d, float laid) {
  if (!d.resized || !d.DNEW) return laid;
  return to_single(static_cast<long double>(*d.DNEW) / 12.0L);
}

// A row of the adopted design against the deck: the legacy design of the
// deck's diameter with the final peak flow, and the adopted size as the
// new one wherever it differs from the deck's (a size kept from an earlier
// pass included, with the required diameter of the final flow).
PipeDesign adopted_row(Run& run, int I, PipeDesign deck, float adopted_feet) {
  const float adopted_in = ORIG_INCHES(adopted_feet);
  if (adopted_in == deck.ORIG || (deck.resized && !deck.DNEW)) return deck;
  if (!deck.resized) {
    const PipeInput p = pipe_input(run.pipes, I);
    const HydroOutcome<float> DREQ =
        REQUIRED_DIAMETER(p.ANN, deck.SLOPE, p.QPEAK, run.workspace.powers);
    deck.DREQ = DREQ ? *DREQ : 0.0f;
  }
  deck.resized = true;
  deck.DNEW = adopted_in;
  return deck;
}

// design_subsystem's sweep and rows by a method other than the legacy one.
void design_by_method(Run& run) {
  UnitRecord& units = run.units;
  Workspace& ws = run.workspace;
  const int NNODES = run.pipes.NNODES;
  std::vector<float> laid(static_cast<std::size_t>(NNODES) + 1, 0.0f);
  for (int I = 1; I <= NNODES; ++I) laid[static_cast<std::size_t>(I)] = run.pipes.DIAM(I);
  std::vector<float> next = laid;
  int pass = 0;
  for (;;) {
    ++pass;
    if (auto fault = accumulate_runoff(run.card, run.curve, run.pipes, run.levels, run.sweep,
                                       ws.powers, run.method.runoff, laid)) {
      stop_with(units, *fault, card_line_of(run.pipes, named_pipe(*fault)));
    }
    if (!run.method.adopt_sizes) break;
    SizesUnsettled unsettled{run.ISUB, pass, {}};
    for (int I = 1; I <= NNODES; ++I) {
      const std::size_t i = static_cast<std::size_t>(I);
      const HydroOutcome<PipeDesign> design = design_laid(run, I, laid[i]);
      // The rows' own design below meets the stop where the legacy run does.
      next[i] = design ? designed_feet(*design, laid[i]) : laid[i];
      if (next[i] != laid[i]) {
        unsettled.changing.push_back(
            {I, run.pipes.NFROM(I), run.pipes.NTO(I), ORIG_INCHES(laid[i]), ORIG_INCHES(next[i])});
      }
    }
    if (unsettled.changing.empty()) break;
    if (pass >= run.method.max_passes) {
      units.close_quietly();
      throw unsettled;
    }
    laid.swap(next);
  }
  if (run.observer && run.method.adopt_sizes) run.observer->sizes_adopted(run, pass);
  for (int I = 1; I <= NNODES; ++I) {
    const HydroOutcome<PipeDesign> design = DESIGN_PIPE(pipe_input(run.pipes, I), I, ws.powers);
    if (!design) stop_with(units, design.fault(), card_line_of(run.pipes, I));
    const PipeDesign row = run.method.adopt_sizes
                               ? adopted_row(run, I, *design, laid[static_cast<std::size_t>(I)])
                               : *design;
    WRITE_ROW(units.out(), run.pipes, I, row);
    if (run.observer) run.observer->pipe_designed(run, I, row);
  }
}

}  // namespace

std::string SizesUnsettled::message() const {
  std::string text = "subsystem " + std::to_string(subsystem) +
                     ": the adopted sizes did not settle in " + std::to_string(passes) +
                     (passes == 1 ? " pass" : " passes") + "; still changing:";
  for (std::size_t k = 0; k < changing.size(); ++k) {
    const Change& c = changing[k];
    text += (k ? ", pipe " : " pipe ") + std::to_string(c.pipe) + " (" + std::to_string(c.NFROM) +
            " to " + std::to_string(c.NTO) + ") from " + std::to_string(long(c.from_in)) + " to " +
            std::to_string(long(c.to_in)) + " in";
  }
  return text;
}

void RUN(Run& run) {
  UnitRecord& units = run.units;
  if (run.no87) {
    // The coprocessor switch of old: shown, and arithmetic is unchanged.
    const std::string& v = *run.no87;
    units.console.write_raw(v.substr(std::min(v.find_first_not_of(' '), v.size())) + "\n");
  }
  units.input_unit = UnitRecord::kInput;
  units.output_unit = UnitRecord::kConsole;
  run.IROUTE = ASK_ROUTING(units);
  run.LISTING = 0;
  if (run.IROUTE > 0) units.output_unit = UnitRecord::kReport;
  open_files(run);
  DESIGN_DECK(run);
}

void DESIGN_DECK(Run& run) {
  UnitRecord& units = run.units;
  if (auto fault = READ_RUN_CARD(units.in(), units.out(), run.LISTING, run.card, run.curve)) {
    stop_with(units, *fault);
  }
  if (run.observer) run.observer->run_card_read(run);
  // Counted in a wider integer: after ISUB = NSUB = 32767 a 16-bit count
  // would wrap to -32768 and the loop would go on reading subsystems.
  for (int isub = 1; isub <= run.card.NSUB; ++isub) {
    run.ISUB = static_cast<std::int16_t>(isub);
    design_subsystem(run);
  }
  STOP_RUN(units);
}

void READ_PIPE_TABLE(UnitRecord& units, PowerMemo& powers, std::int16_t LISTING, std::int16_t ISUB,
                     PipeTable& pipes) {
  if (auto fault = read_pipe_count(units.in(), units.out(), LISTING, ISUB, pipes)) {
    stop_with(units, *fault);
  }
  for (int I = 1; I <= pipes.NNODES; ++I) {
    const auto overland = read_pipe_cards(units.in(), units.out(), LISTING, pipes, I);
    if (!overland) stop_with(units, overland.fault());
    const HydroOutcome<float> TI = INLET_TIME(overland->GL, overland->GS, powers);
    // At node card 2, which holds GL and GS.
    if (!TI) stop_with(units, TI.fault(), units.in().line_number());
    pipes.TI(I) = *TI;
  }
}

void design_subsystem(Run& run) {
  UnitRecord& units = run.units;
  Workspace& ws = run.workspace;
  const PipeTable& pipes = run.pipes;
  READ_PIPE_TABLE(units, ws.powers, run.LISTING, run.ISUB, run.pipes);
  if (auto fault = CHECK_UPSTREAM(run.pipes, ws.manholes)) {
    // At the second card of the two that leave one manhole.
    const auto* same = std::get_if<SameUpstream>(&*fault);
    stop_with(units, *fault, same ? card_line_of(pipes, same->higher) : 0);
  }
  if (auto fault = TRACE_LEVELS(run.pipes, run.levels, ws.manholes)) stop_with(units, *fault);
  WRITE_HEADER(units.out(), run.card, run.curve, run.ISUB, run.pipes.NNODES);
  BUILD_LEVMAP(run.pipes, run.levels);
  SWEEP_ORDER(run.pipes, run.levels, run.sweep, ws.manholes);
  if (run.observer) run.observer->subsystem_started(run);
  if (!run.method.legacy()) {
    design_by_method(run);
    WRITE_RULE(units.out());
    if (run.observer) run.observer->subsystem_finished(run);
    return;
  }
  if (auto fault =
          ACCUMULATE_RUNOFF(run.card, run.curve, run.pipes, run.levels, run.sweep, ws.powers)) {
    stop_with(units, *fault, card_line_of(pipes, named_pipe(*fault)));
  }
  for (int I = 1; I <= run.pipes.NNODES; ++I) {
    const HydroOutcome<PipeDesign> design = DESIGN_PIPE(pipe_input(run.pipes, I), I, ws.powers);
    if (!design) stop_with(units, design.fault(), card_line_of(pipes, I));
    WRITE_ROW(units.out(), run.pipes, I, *design);
    if (run.observer) run.observer->pipe_designed(run, I, *design);
  }
  WRITE_RULE(units.out());
  if (run.observer) run.observer->subsystem_finished(run);
}

int finish(Run& run, const RunEnd& end) {
  if (end.kind == RunEnd::Kind::ErrorReport) {
    run.units.console.write_raw(error_report_text(end));
    run.units.close_quietly();
  } else if (end.kind == RunEnd::Kind::Interrupted) {
    // The finished records are kept; the status alone tells of the signal.
    run.units.close_quietly();
  } else {
    run.units.close_quietly();
    run.units.console.stop_line();
  }
  return end.status;
}

int run_program(Console& console, FileSystem& fs, std::string command_line,
                std::optional<std::string> no87) {
  // The joined arguments equal one of these only when it is the one argument.
  if (command_line == "--help" || command_line == "--version") {
    if (console.write_out(command_line == "--help" ? kNimboUsage : kNimboVersion)) return 0;
    console.write_err("nimbo: standard output cannot be written\n");
    return 2;
  }
  // The tables are large: on the heap, not the stack.
  auto run = std::make_unique<Run>(console, fs, std::move(command_line), std::move(no87));
  try {
    RUN(*run);
  } catch (const RunEnd& end) {
    return finish(*run, end);
  } catch (const std::bad_alloc&) {
    // The records finished so far are kept, as at any other failure; the
    // caller tells of it.
    run->units.close_quietly();
    throw;
  }
}

}  // namespace nimbo
