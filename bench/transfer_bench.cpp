// Whole transfers: a report row through its template, the two node cards of
// a pipe through theirs, and the pipe table of a subsystem.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.hpp"
#include "control/run.hpp"
#include "deck/deck_reader.hpp"
#include "format/transfer.hpp"
#include "hydro/design.hpp"
#include "hydro/runoff.hpp"
#include "network/level_tracing.hpp"
#include "report/report.hpp"

namespace nimbo {
namespace {

using bench::discarding_report;
using bench::node_cards;

// A designed 500-pipe subsystem: the table and every row's design values.
struct Designed {
  bench::QuietConsole console;
  UnitRecord units{console};
  RunCard card;
  Curve curve;
  PipeTable pipes;
  LevelTable levels;
  SweepOrder sweep;
  Workspace workspace;
  std::vector<PipeDesign> design;

  Designed() {
    card.NSUB = 1;
    card.RETPER = 10;
    card.C1 = 120;
    card.C2 = 0.2f;
    card.C3 = 15;
    units.input = std::make_unique<StreamInputUnit>("BENCH.DAT",
                                                    std::make_unique<bench::MemoryInput>(cards_));
    units.report = discarding_report();
    units.output_unit = UnitRecord::kReport;
    READ_PIPE_TABLE(units, workspace.powers, 0, 1, pipes);
    CHECK_UPSTREAM(pipes, workspace.manholes);
    TRACE_LEVELS(pipes, levels, workspace.manholes);
    BUILD_LEVMAP(pipes, levels);
    SWEEP_ORDER(pipes, levels, sweep, workspace.manholes);
    ACCUMULATE_RUNOFF(card, curve, pipes, levels, sweep, workspace.powers);
    design.resize(static_cast<std::size_t>(pipes.NNODES) + 1);
    for (int I = 1; I <= pipes.NNODES; ++I)
      design[static_cast<std::size_t>(I)] = *DESIGN_PIPE(pipe_input(pipes, I), I, workspace.powers);
  }

 private:
  std::string cards_ = node_cards(500);
};

// Resized and kept pipes as they come: 15 or 16 fields.
void BM_WriteRow(benchmark::State& state) {
  static Designed d;
  auto out = discarding_report();
  int I = 0;
  for (auto _ : state) {
    I = I % d.pipes.NNODES + 1;
    WRITE_ROW(*out, d.pipes, I, d.design[static_cast<std::size_t>(I)]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRow);

// The node cards of one pipe, read with the deck reader's two templates.
void BM_ReadNodeCards(benchmark::State& state) {
  std::string cards = node_cards(500);
  cards.erase(0, cards.find('\n') + 1);  // card 3
  StreamInputUnit in("BENCH.DAT", std::make_unique<bench::LoopingInput>(cards));
  std::int16_t NFROM, NTO, inches, feet;
  float ELUP, ELDN, ANN, AREA, COEF, GL, GS;
  for (auto _ : state) {
    read(in, " (4I5,3F10.0)", ErrorExit::Armed, NFROM, NTO, inches, feet, ELUP, ELDN, ANN);
    read(in, " (4F10.0)", ErrorExit::Armed, AREA, COEF, GL, GS);
    benchmark::DoNotOptimize(GS);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNodeCards);

// READ_PIPE_TABLE of a 500-pipe subsystem, inlet times included.
void BM_ReadPipeTable(benchmark::State& state) {
  bench::QuietConsole console;
  UnitRecord units(console);
  units.input = std::make_unique<StreamInputUnit>(
      "BENCH.DAT", std::make_unique<bench::LoopingInput>(node_cards(500)));
  units.report = discarding_report();
  units.output_unit = UnitRecord::kReport;
  static PipeTable pipes;
  PowerMemo powers;
  for (auto _ : state) {
    READ_PIPE_TABLE(units, powers, 0, 1, pipes);
    benchmark::DoNotOptimize(pipes.TI(500));
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ReadPipeTable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbo
