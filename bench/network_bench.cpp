// Level tracing on 600-pipe subsystems in the card orders that cost a
// search-based tracing most: upstream pipes first, and shuffled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_support.hpp"
#include "network/level_tracing.hpp"

namespace nimbo {
namespace {

using Links = std::vector<std::pair<int, int>>;  // (NFROM, NTO) of pipes 1, 2, ...

// Six routes of 100 pipes, the level limit: 100 levels of 6 pipes.
Links routes() {
  Links links;
  for (int r = 0; r < 6; ++r) {
    for (int k = 0; k < 100; ++k) {
      // Each route has its own block of numbers, 1000 to 1099 for the first and 6000 to 6099 for
      // the last, so no two pipes leave the same manhole.
      const int manhole = 1000 * (r + 1) + k;
      // The first pipe of a route drains to 0, the outfall, and each later one into the manhole of
      // the pipe before it: 1001 drains into 1000.
      links.emplace_back(manhole, k == 0 ? 0 : manhole - 1);
    }
  }
  return links;
}

// A generated tree of 600 pipes: long mains with laterals.
Links tree() {
  gendeck::Options o;
  o.pipes = 600;
  std::mt19937_64 rng(3);
  Links links;
  for (const auto& p : gendeck::detail::links(o, rng)) {
    // The size before the append makes pipe i leave manhole i. A parent is a zero-based index, so
    // parent 4 becomes manhole 5, and a negative one becomes the outfall, 0.
    links.emplace_back(static_cast<int>(links.size()) + 1, p.parent < 0 ? 0 : p.parent + 1);
  }
  return links;
}

// Order 0 keeps the cards as built. The shuffle's fixed seed gives every benchmark the same
// shuffled deck.
Links ordered(Links links, int order) {
  if (order == 1) std::reverse(links.begin(), links.end());  // upstream first
  if (order == 2) std::shuffle(links.begin(), links.end(), std::mt19937(7));
  return links;
}

struct Network {
  PipeTable pipes;
  LevelTable levels;
  SweepOrder sweep;
  ManholeTable manholes;

  // Links count from 0, the table's pipes from 1. The casts to 16 bits lose nothing here: 600
  // pipes, manholes up to 6099.
  explicit Network(const Links& links) {
    pipes.NNODES = static_cast<std::int16_t>(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      pipes.NFROM(static_cast<int>(i) + 1) = static_cast<std::int16_t>(links[i].first);
      pipes.NTO(static_cast<int>(i) + 1) = static_cast<std::int16_t>(links[i].second);
    }
  }
};

Links network_of(const benchmark::State& state) {
  return ordered(state.range(0) == 0 ? routes() : tree(), static_cast<int>(state.range(1)));
}

void label(benchmark::State& state) {
  static const char* const kShape[] = {"routes", "tree"};
  static const char* const kOrder[] = {"natural", "upstream-first", "shuffled"};
  state.SetLabel(std::string(kShape[state.range(0)]) + "/" + kOrder[state.range(1)]);
  // Both shapes hold 600 pipes, so the rate reads as pipes per second; a change of size in either
  // must be made here too.
  state.SetItemsProcessed(state.iterations() * 600);
}

void BM_CheckUpstream(benchmark::State& state) {
  Network n(network_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(CHECK_UPSTREAM(n.pipes, n.manholes));
  label(state);
}

void BM_TraceLevels(benchmark::State& state) {
  Network n(network_of(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(TRACE_LEVELS(n.pipes, n.levels, n.manholes));
    benchmark::DoNotOptimize(n.levels.NLEV);
  }
  label(state);
}

void BM_LevmapAndSweep(benchmark::State& state) {
  Network n(network_of(state));
  // Traced once, outside the timing, because the level map and the sweep order are built from the
  // levels.
  TRACE_LEVELS(n.pipes, n.levels, n.manholes);
  for (auto _ : state) {
    BUILD_LEVMAP(n.pipes, n.levels);
    SWEEP_ORDER(n.pipes, n.levels, n.sweep, n.manholes);
    benchmark::DoNotOptimize(n.sweep.count);
  }
  label(state);
}

// The argument pairs index the label's name tables, so a new shape or order needs a name there as
// well.
void orders(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 2; ++shape) {
    for (int order = 0; order < 3; ++order) b->Args({shape, order});
  }
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CheckUpstream)->Apply(orders);
BENCHMARK(BM_TraceLevels)->Apply(orders);
BENCHMARK(BM_LevmapAndSweep)->Apply(orders);

}  // namespace
}  // namespace nimbo
