#include "network/level_tracing.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

namespace nimbo {

namespace {

// The first pipe in input order leaving each manhole: the downstream pipe of
// a pipe P is the first pipe whose NFROM is NTO(P).
void index_first_pipes(const PipeTable& pipes, ManholeTable::Use& first) {
  for (int i = 1; i <= pipes.NNODES; ++i) {
    first.keep_first(pipes.NFROM(i), static_cast<std::int16_t>(i));
  }
}

}  // namespace

std::optional<NetworkFault> CHECK_UPSTREAM(const PipeTable& pipes, ManholeTable& manholes) {
  // The pair reported is that of the first pipe, in input order, that
  // shares its upstream manhole with any other, and the next pipe leaving
  // the same manhole. That first pipe is the first one at its manhole, and
  // the pipe met next at a manhole after its first is the next one there.
  ManholeTable::Use first(manholes);
  index_first_pipes(pipes, first);
  int lower = 0, higher = 0;
  for (int k = 1; k <= pipes.NNODES; ++k) {
    const int i = first[pipes.NFROM(k)];
    if (i != k && (lower == 0 || i < lower)) {
      lower = i;
      higher = k;
    }
  }
  if (lower != 0) return SameUpstream{pipes.NFROM(lower), lower, higher};
  return std::nullopt;
}

namespace {

constexpr std::int16_t kUnset = 0;
constexpr std::int16_t kOnWalk = -1;  // on the route being walked, depth not yet known
constexpr std::int16_t kFailed = -2;  // on a route that fails

using Depths = Column<std::int16_t, kMaxPipes>;
using Walk = Column<std::int16_t, kMaxPipes>;

// The depth of every pipe, counted from its outfall pipe (1) upwards. Each
// pipe without a depth walks its route down to the first pipe whose depth
// is known, keeping the pipes passed on a stack; the depths are then given
// back up the stack. A pipe is walked once in all, and the result is that
// of restarting the walk from the top after every depth found. A route
// that fails marks its pipes kFailed, and `failed(fault, pipe, walk, top)`
// is told of it (not of a route that runs into one already failed); it
// returns whether to go on.
template <class Failed>
void walk_routes(const PipeTable& pipes, ManholeTable& manholes, Depths& depth, Failed failed) {
  const int n = pipes.NNODES;
  for (int i = 1; i <= n; ++i) depth(i) = pipes.NTO(i) == 0 ? 1 : kUnset;

  ManholeTable::Use first(manholes);
  index_first_pipes(pipes, first);

  Walk walk;
  for (int J = 1; J <= n; ++J) {
    if (depth(J) != kUnset) continue;
    int top = 0;
    int K = J;
    depth(K) = kOnWalk;
    walk(++top) = static_cast<std::int16_t>(K);
    std::optional<NetworkFault> fault;
    int at = 0;
    bool done = false;
    for (;;) {
      const int M = first[pipes.NTO(K)];
      if (M == 0) {
        // A manhole from which no pipe leaves.
        fault = NoPipeLeaves{pipes.NTO(K)};
        at = K;
        break;
      }
      if (depth(M) == kOnWalk) {
        // Back at a pipe already on this route (itself, too, when it leaves
        // the manhole it drains into).
        fault = ClosedLoop{pipes.NFROM(M)};
        at = M;
        break;
      }
      if (depth(M) == kFailed) break;
      if (depth(M) != kUnset) {
        std::int16_t d = depth(M);
        while (top > 0) depth(walk(top--)) = ++d;
        done = true;
        break;
      }
      K = M;
      depth(K) = kOnWalk;
      walk(++top) = static_cast<std::int16_t>(K);
    }
    if (done) continue;
    for (int k = 1; k <= top; ++k) depth(walk(k)) = kFailed;
    if (fault && !failed(*fault, at, walk, top)) return;
  }
}

}  // namespace

RouteTrace trace_routes(const PipeTable& pipes, ManholeTable& manholes) {
  const int n = std::max<int>(0, pipes.NNODES);
  RouteTrace t;
  Depths depth;
  walk_routes(pipes, manholes, depth,
              [&](const NetworkFault& f, int at, const Walk& walk, int top) {
                RouteFault r{f, at, {}};
                if (std::holds_alternative<ClosedLoop>(f)) {
                  int from = top;
                  while (from > 1 && walk(from) != at) --from;
                  for (int k = from; k <= top; ++k) r.loop.push_back(walk(k));
                }
                t.faults.push_back(std::move(r));
                return true;
              });
  t.depth.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    t.depth[static_cast<std::size_t>(i)] = std::max<int>(0, depth(i));
    t.NLEV = std::max(t.NLEV, t.depth[static_cast<std::size_t>(i)]);
  }
  t.count.assign(static_cast<std::size_t>(t.NLEV) + 1, 0);
  t.over.assign(static_cast<std::size_t>(t.NLEV) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    const auto d = static_cast<std::size_t>(t.depth[static_cast<std::size_t>(i)]);
    if (d == 0) continue;
    if (++t.count[d] == kMaxPerLevel + 1) t.over[d] = i;
    if (d == kMaxLevels + 1 && t.first_too_far == 0) t.first_too_far = i;
  }
  return t;
}

std::optional<NetworkFault> TRACE_LEVELS(const PipeTable& pipes, LevelTable& levels,
                                         ManholeTable& manholes) {
  const int n = pipes.NNODES;
  // The first pipe in input order whose route fails names the fault.
  Depths depth;
  std::optional<NetworkFault> fault;
  walk_routes(pipes, manholes, depth, [&](const NetworkFault& f, int, const Walk&, int) {
    fault = f;
    return false;
  });
  if (fault) {
    levels.NETERR = 1.0f;
    return fault;
  }

  // The number of levels is the longest route, outfall pipe included.
  std::int16_t NLEV = 0;
  for (int i = 1; i <= n; ++i) {
    if (depth(i) > NLEV) NLEV = depth(i);
  }
  if (NLEV > kMaxLevels) return TooManyLevels{NLEV};

  // Levels are counted from the outfall: depth d is level NLEV + 1 - d. The
  // levels are filled from the outfall upwards and the first level over its
  // limit stops the run, so the one reported is the offending level nearest
  // the outfall, with the levels below it already filled.
  std::array<std::int16_t, kMaxLevels + 1> count{};  // pipes of each depth
  for (int i = 1; i <= n; ++i) ++count[static_cast<std::size_t>(depth(i))];
  int over = 0;  // the first depth holding too many pipes
  for (int d = 1; d <= NLEV && over == 0; ++d) {
    if (count[static_cast<std::size_t>(d)] > kMaxPerLevel) over = d;
  }
  const int filled = over != 0 ? over : NLEV;      // depths entered in the table
  std::array<std::int16_t, kMaxLevels + 1> seq{};  // positions given so far, per depth
  for (int i = 1; i <= n; ++i) {
    const int d = depth(i);
    if (d > filled) continue;
    levels.LEVNO(i) = static_cast<std::int16_t>(NLEV - d + 1);
    levels.LEVSEQ(i) = ++seq[static_cast<std::size_t>(d)];
  }
  for (int d = 1; d <= filled; ++d) {
    levels.LEVCNT(NLEV - d + 1) = count[static_cast<std::size_t>(d)];
  }
  if (over != 0) {
    // d - 1: the pipes between that level's upstream manholes and the
    // upstream manhole of the outfall pipe.
    return TooManyInLevel{count[static_cast<std::size_t>(over)], over - 1};
  }
  levels.NLEV = NLEV;
  return std::nullopt;
}

void BUILD_LEVMAP(const PipeTable& pipes, LevelTable& levels) {
  for (int i = 1; i <= pipes.NNODES; ++i)
    levels.LEVMAP(levels.LEVNO(i), levels.LEVSEQ(i)) = static_cast<std::int16_t>(i);
}

void SWEEP_ORDER(const PipeTable& pipes, const LevelTable& levels, SweepOrder& sweep,
                 ManholeTable& manholes) {
  // Level step L visits, for each pipe M of level L + 1 in position order,
  // the pipes P of level L draining into it (NTO(P) = NFROM(M)) in position
  // order. The pipes of level L are chained under the manhole they drain
  // into, so each step costs the size of its two levels.
  sweep.count = 0;
  if (pipes.NNODES <= 0) return;
  Column<std::int16_t, kMaxPipes>
      next;  // the next pipe of the level draining into the same manhole
  for (int L = 1; L <= levels.NLEV - 1; ++L) {
    ManholeTable::Use head(manholes);
    for (int K = levels.LEVCNT(L); K >= 1; --K) {
      const std::int16_t P = levels.LEVMAP(L, K);
      next(P) = head[pipes.NTO(P)];
      head.set(pipes.NTO(P), P);
    }
    for (int J = 1; J <= levels.LEVCNT(L + 1); ++J) {
      const std::int16_t M = levels.LEVMAP(L + 1, J);
      for (std::int16_t P = head[pipes.NFROM(M)]; P != 0; P = next(P)) {
        // After the upstream check every pipe outside the outfall level
        // drains into exactly one pipe: at most one visit each.
        assert(sweep.count < kMaxPipes);
        ++sweep.count;
        sweep.P(sweep.count) = P;
        sweep.M(sweep.count) = M;
      }
    }
  }
}

}  // namespace nimbo
