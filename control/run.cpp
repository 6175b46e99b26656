#include "control/run.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "control/dialogue_text.hpp"
#include "control/routing.hpp"
#include "control/stop_run.hpp"
#include "control/usage.hpp"
#include "deck/deck_reader.hpp"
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

}  // namespace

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
