// One whole subsystem through the run driver: the run card, card 3 and the
// node cards read, the network traced, the runoff carried down, every pipe
// designed and its row written, and the stop.
#include <benchmark/benchmark.h>

#include "bench/bench_support.hpp"
#include "control/run.hpp"

namespace nimbo {
namespace {

void BM_WholeSubsystem(benchmark::State& state) {
  gendeck::Options o;
  o.seed = 21;
  o.subsystems = 1;
  o.pipes = 500;
  o.rain = state.range(0) == 0 ? "formula" : "curve";
  o.order = state.range(1) == 0 ? "natural" : "shuffled";
  const bool listing = state.range(2) != 0;
  const std::string deck = gendeck::generate(o);

  bench::QuietConsole console;
  bench::NoFileSystem fs;
  Run run(console, fs, "");
  std::size_t report_bytes = 0;
  for (auto _ : state) {
    run.LISTING = listing ? 1 : 0;
    run.units.input =
        std::make_unique<StreamInputUnit>("BENCH.DAT", std::make_unique<bench::MemoryInput>(deck));
    report_bytes = 0;
    run.units.report = std::make_unique<DiskOutputUnit>(
        "BENCH.RPT", std::make_unique<bench::DiscardOutput>(&report_bytes));
    run.units.output_unit = UnitRecord::kReport;
    try {
      DESIGN_DECK(run);
    } catch (const RunEnd& end) {
      if (end.status != kExitDesigned) state.SkipWithError("the deck did not run to the end");
    }
  }
  state.SetLabel(o.rain + "/" + o.order + (listing ? "/listing" : ""));
  state.SetItemsProcessed(state.iterations() * o.pipes);
  state.counters["report_bytes"] = static_cast<double>(report_bytes);
}
BENCHMARK(BM_WholeSubsystem)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbo
