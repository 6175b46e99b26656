// Level tracing against the plain algorithms it replaces: the double loop
// over pipes for shared manholes, the depth walk that searches all pipes
// for the downstream one and restarts from the top after every depth found,
// one pass over all pipes per level, and the sweep that compares every pipe
// of a level with every pipe of the next. Run side by side on many random
// networks, they must write the same bytes, end the same way and leave the
// same tables. And the traced version must stay linear in the pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "control/stop_run.hpp"
#include "format/transfer.hpp"
#include "network/level_tracing.hpp"
#include "network/network_bench.hpp"
#include "report/report.hpp"

namespace nimbo {
namespace {

using testing::Links;
using testing::NetworkBench;

// ------------------------------------------------ the plain algorithms

namespace plain {

// The stop after a message: status 1, with or without the page eject.
[[noreturn]] void stop(UnitRecord& units, bool eject) {
  if (eject) write(units.out(), kPageEjectLayout, std::string_view("\f", 1));
  units.close_input();
  units.close_output();
  stop_program(RunEnd::Kind::Network, nullptr, 0);
}

void check_upstream(UnitRecord& units, const PipeTable& p) {
  for (int i = 1; i <= p.NNODES; ++i) {
    for (int j = 1; j <= p.NNODES; ++j) {
      if (j != i && p.NFROM(j) == p.NFROM(i)) {
        write(units.out(),
              "(//5X, 29HTHE SAME UPSTREAM NODE NUMBER,I4,3X,  8HON LINES,I4,3X,  9HAND LINES,I4)",
              p.NFROM(i), i, j);
        stop(units, true);
      }
    }
  }
}

void trace_levels(UnitRecord& units, const PipeTable& p, LevelTable& lv) {
  const int n = p.NNODES;
  std::vector<int> depth(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) depth[i] = p.NTO(i) == 0 ? 1 : 0;
  for (int J = 1; J <= n; ++J) {
    while (depth[J] == 0) {
      int K = J;
      std::vector<int> walk = {J};
      for (;;) {
        int M = 0;
        for (int m = 1; m <= n; ++m) {
          if (p.NFROM(m) == p.NTO(K)) {
            M = m;
            break;
          }
        }
        if (M == 0) {
          write(units.out(),
                "(//,5X, 63HIMPROPER CONNECTION OF NODES READ IN= NO UPSTREAM NODE FOR NODE,I5,/)",
                p.NTO(K));
          lv.NETERR = 1.0f;
          stop(units, true);
        }
        if (depth[M] == 0) {
          if (std::find(walk.begin(), walk.end(), M) != walk.end()) {
            write(units.out(),
                  "(//,5X,'IMPROPER CONNECTION OF NODES READ IN= CLOSED LOOP THROUGH NODE',I5,/)",
                  p.NFROM(M));
            lv.NETERR = 1.0f;
            stop(units, true);
          }
          walk.push_back(M);
          K = M;
          continue;
        }
        depth[K] = depth[M] + 1;
        break;
      }
    }
  }
  int NLEV = 0;
  for (int i = 1; i <= n; ++i) NLEV = std::max(NLEV, depth[i]);
  if (NLEV > 100) {
    write(
        units.out(),
        "(/' A TOTAL OF',I5,' PIPES SEPARATE THE MOST UPSTREAM ',     'MANHOLE',/'  FROM THE MOST "
        "DOWNSTREAM MANHOLE. ',                ' A MAXIMUM OF 99 ALLOWED. '/' PROGRAM TERMINATED "
        "SO "
        "THAT ',      'THIS SUBSYSTEM CAN BE FURTHER DIVIDED.')",
        NLEV);
    stop(units, false);
  }
  for (int d = 1; d <= NLEV; ++d) {
    const int N = NLEV - d + 1;
    int count = 0;
    for (int i = 1; i <= n; ++i) {
      if (depth[i] == d) {
        ++count;
        lv.LEVNO(i) = static_cast<std::int16_t>(N);
        lv.LEVSEQ(i) = static_cast<std::int16_t>(count);
      }
    }
    lv.LEVCNT(N) = static_cast<std::int16_t>(count);
    if (count > 100) {
      write(units.out(),
            "(1X,I4,' MANHOLES, RATHER THAN THE PERMITTED MAXIMUM OF',    ' 100 MANHOLES, '/'  ARE "
            "SEPARATED FROM THE MOST DOWNSTREAM ',    'MANHOLE BY', I4,' PIPES.',/,' PROGRAM "
            "TERMINATED "
            "SO THIS ',      'SUBSYSTEM CAN BE FURTHER DIVIDED.')",
            count, d - 1);
      stop(units, false);
    }
  }
  lv.NLEV = static_cast<std::int16_t>(NLEV);
}

void build_levmap(const PipeTable& p, LevelTable& lv) {
  for (int i = 1; i <= p.NNODES; ++i)
    lv.LEVMAP(lv.LEVNO(i), lv.LEVSEQ(i)) = static_cast<std::int16_t>(i);
}

void sweep_order(const PipeTable& p, const LevelTable& lv, SweepOrder& s) {
  s.count = 0;
  for (int L = 1; L <= lv.NLEV - 1; ++L) {
    for (int J = 1; J <= lv.LEVCNT(L + 1); ++J) {
      const std::int16_t M = lv.LEVMAP(L + 1, J);
      for (int K = 1; K <= lv.LEVCNT(L); ++K) {
        const std::int16_t P = lv.LEVMAP(L, K);
        if (p.NTO(P) == p.NFROM(M)) {
          ++s.count;
          s.P(s.count) = P;
          s.M(s.count) = M;
        }
      }
    }
  }
}

}  // namespace plain

// ------------------------------------------------------ random networks

// Distinct manhole numbers other than 0, the 16-bit extremes among them.
// Numbers from 30000 to 32000 in magnitude are left for the tests' own use.
std::vector<int> manhole_numbers(std::mt19937& rng, int n) {
  std::vector<int> pool = {-32768, 32767, -1, 1, 255, 256, -256};
  std::uniform_int_distribution<int> any(-29999, 29999);
  while (static_cast<int>(pool.size()) < n + 8) {
    const int m = any(rng);
    if (m != 0 && std::find(pool.begin(), pool.end(), m) == pool.end()) pool.push_back(m);
  }
  std::shuffle(pool.begin(), pool.end(), rng);
  return pool;
}

// Card orders: random, upstream first (the plain walk's worst), outfall first.
void reorder(std::mt19937& rng, Links& links, int order) {
  if (order == 0) std::shuffle(links.begin(), links.end(), rng);
  if (order == 1) std::reverse(links.begin(), links.end());
}

// A forest of `n` pipes draining to `outfalls` outfall pipes: pipe t leaves
// manhole name[t] and drains into the manhole of an earlier pipe, chosen
// among the last few with probability `chain` (deep routes) or anywhere
// (wide levels). The cards come in random order, upstream first or
// outfall first.
Links forest(std::mt19937& rng, int n, int outfalls, double chain) {
  const std::vector<int> name = manhole_numbers(rng, n);
  std::vector<std::pair<int, int>> links;
  std::bernoulli_distribution deep(chain);
  for (int t = 0; t < n; ++t) {
    if (t < outfalls) {
      links.emplace_back(name[t], 0);
      continue;
    }
    int parent;
    if (deep(rng)) {
      parent = std::uniform_int_distribution<int>(std::max(0, t - 2), t - 1)(rng);
    } else {
      parent = std::uniform_int_distribution<int>(0, t - 1)(rng);
    }
    links.emplace_back(name[t], name[parent]);
  }
  reorder(rng, links, std::uniform_int_distribution<int>(0, 2)(rng));
  return links;
}

// Routes of the given lengths side by side, each built from its outfall up.
Links routes(std::mt19937& rng, const std::vector<int>& lengths) {
  int total = 0;
  for (int l : lengths) total += l;
  const std::vector<int> name = manhole_numbers(rng, total);
  Links links;
  int t = 0;
  for (int l : lengths) {
    for (int k = 0; k < l; ++k, ++t) links.emplace_back(name[t], k == 0 ? 0 : name[t - 1]);
  }
  return links;
}

// One outfall pipe, `width1` pipes into it and `width2` pipes into the
// first of those: levels of about the permitted size.
Links fans(std::mt19937& rng, int width1, int width2) {
  const std::vector<int> name = manhole_numbers(rng, 1 + width1 + width2);
  Links links = {{name[0], 0}};
  for (int k = 1; k <= width1; ++k) links.emplace_back(name[k], name[0]);
  for (int k = 1; k <= width2; ++k) links.emplace_back(name[width1 + k], name[1]);
  return links;
}

// Faults laid into a sound network.
void spoil(std::mt19937& rng, Links& links, const std::vector<int>& spare) {
  if (links.empty()) return;
  auto pick = [&] { return std::uniform_int_distribution<std::size_t>(0, links.size() - 1)(rng); };
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:
      links[pick()].first = links[pick()].first;
      break;  // shared upstream manhole
    case 1:
      links[pick()].second = spare[0];
      break;  // a manhole no pipe leaves
    case 2:
      links[pick()].second = links[pick()].first;
      break;  // may close a loop, or a self-loop
    case 3: {
      const std::size_t a = pick();
      links[a].second = links[a].first;  // a pipe into itself
      break;
    }
    case 4:
      links[pick()].second = 0;
      break;  // one more outfall
    default: {
      // Several faults at once: the first failing pipe decides.
      links[pick()].second = spare[1];
      links[pick()].second = links[pick()].first;
      links[pick()].first = links[pick()].first;
      break;
    }
  }
}

struct Outcome {
  std::string report;
  bool ended = false;
  int status = -1;
};

template <class F>
Outcome run_on(NetworkBench& b, F step) {
  Outcome o;
  if (auto end = b.run(step)) {
    o.ended = true;
    o.status = end->status;
  }
  o.report = b.report();
  return o;
}

// Fills the level tables of both sides with the same marks, so that an
// entry one side writes and the other does not shows up.
void mark(LevelTable& lv) {
  lv.NLEV = -5;
  lv.NETERR = 0.0f;
  for (int i = 1; i <= kMaxPipes; ++i) {
    lv.LEVNO(i) = -7;
    lv.LEVSEQ(i) = -9;
  }
  for (int L = 1; L <= kMaxLevels; ++L) {
    lv.LEVCNT(L) = -11;
    for (int k = 1; k <= kMaxPerLevel; ++k) lv.LEVMAP(L, k) = -13;
  }
}

void expect_same_levels(const LevelTable& a, const LevelTable& b) {
  EXPECT_EQ(a.NLEV, b.NLEV);
  EXPECT_EQ(a.NETERR, b.NETERR);
  EXPECT_TRUE(a.LEVNO.v == b.LEVNO.v);
  EXPECT_TRUE(a.LEVSEQ.v == b.LEVSEQ.v);
  EXPECT_TRUE(a.LEVCNT.v == b.LEVCNT.v);
  EXPECT_TRUE(a.LEVMAP.v == b.LEVMAP.v);
}

struct Tally {
  int shared = 0, dead = 0, loop = 0, deep = 0, wide = 0, sound = 0, several_outfalls = 0;
  int several_route_faults = 0;
};

// Every step on both sides; `sweep` when the sweep may run on this network
// (it only ever follows a clean upstream check; small shared networks are
// compared too).
void compare(const Links& links, Tally& tally) {
  NetworkBench fast(links), slow(links);
  const Outcome up_fast = run_on(fast, [&] { fast.check_upstream(); });
  const Outcome up_slow = run_on(slow, [&] { plain::check_upstream(slow.units, slow.pipes); });
  ASSERT_EQ(up_fast.report, up_slow.report);
  ASSERT_EQ(up_fast.ended, up_slow.ended);
  ASSERT_EQ(up_fast.status, up_slow.status);
  if (up_slow.ended) ++tally.shared;

  // The trace on its own, also where the upstream check would have stopped
  // the run: the downstream pipe is then the first one in input order.
  NetworkBench tf(links), ts(links);
  mark(tf.levels);
  mark(ts.levels);
  const Outcome tr_fast = run_on(tf, [&] { tf.trace_levels(); });
  const Outcome tr_slow = run_on(ts, [&] { plain::trace_levels(ts.units, ts.pipes, ts.levels); });
  ASSERT_EQ(tr_fast.report, tr_slow.report);
  ASSERT_EQ(tr_fast.ended, tr_slow.ended);
  ASSERT_EQ(tr_fast.status, tr_slow.status);
  expect_same_levels(tf.levels, ts.levels);
  if (tr_slow.report.find("NO UPSTREAM") != std::string::npos) ++tally.dead;
  if (tr_slow.report.find("CLOSED LOOP") != std::string::npos) ++tally.loop;
  if (tr_slow.report.find("A TOTAL OF") != std::string::npos) ++tally.deep;
  if (tr_slow.report.find("MANHOLES, RATHER") != std::string::npos) ++tally.wide;
  // The tracing as a value: its first route that fails is the run's fault;
  // past a level limit it finds the limit too; else its depths are the levels.
  NetworkBench tv(links);
  const RouteTrace rt = trace_routes(tv.pipes, tv.manholes);
  if (!rt.faults.empty()) {
    const Outcome first = run_on(tv, [&] { tv.stop_on(std::optional(rt.faults[0].fault)); });
    ASSERT_EQ(first.report, tr_slow.report);
    if (rt.faults.size() > 1) ++tally.several_route_faults;
  } else if (tr_slow.ended) {
    const bool over = std::any_of(rt.over.begin(), rt.over.end(), [](int i) { return i != 0; });
    EXPECT_TRUE(rt.NLEV > kMaxLevels ? rt.first_too_far != 0 : over);
  } else {
    ASSERT_EQ(rt.NLEV, ts.levels.NLEV);
    for (int i = 1; i <= ts.pipes.NNODES; ++i)
      ASSERT_EQ(ts.levels.LEVNO(i), rt.NLEV - rt.depth[static_cast<std::size_t>(i)] + 1) << i;
  }
  if (tr_slow.ended || ts.levels.NETERR == 1.0f) return;
  if (up_slow.ended && links.size() > 24) return;  // shared manholes: visits may outgrow the table
  if (!up_slow.ended) ++tally.sound;
  if (ts.levels.LEVCNT(ts.levels.NLEV) > 1) ++tally.several_outfalls;

  BUILD_LEVMAP(tf.pipes, tf.levels);
  plain::build_levmap(ts.pipes, ts.levels);
  expect_same_levels(tf.levels, ts.levels);
  SweepOrder sf, ss;
  SWEEP_ORDER(tf.pipes, tf.levels, sf, tf.manholes);
  plain::sweep_order(ts.pipes, ts.levels, ss);
  ASSERT_EQ(sf.count, ss.count);
  for (int k = 1; k <= ss.count; ++k) {
    ASSERT_EQ(sf.P(k), ss.P(k)) << k;
    ASSERT_EQ(sf.M(k), ss.M(k)) << k;
  }
}

std::string show(const Links& links) {
  std::string s;
  for (const auto& [from, to] : links) s += std::to_string(from) + ">" + std::to_string(to) + " ";
  return s;
}

TEST(LevelTracingCrossCheck, SmallRandomNetworks) {
  std::mt19937 rng(20240611);
  Tally tally;
  for (int round = 0; round < 4000; ++round) {
    const int n = std::uniform_int_distribution<int>(1, 30)(rng);
    const int outfalls = std::uniform_int_distribution<int>(1, std::min(n, 3))(rng);
    Links links = forest(rng, n, outfalls, std::uniform_real_distribution<double>(0, 1)(rng));
    const std::vector<int> spare = {31000 + round % 100,
                                    -31000 - round % 100};  // no pipe leaves these
    const int faults = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int f = 0; f < faults; ++f) spoil(rng, links, spare);
    SCOPED_TRACE(show(links));
    compare(links, tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Every kind of network has come up many times.
  EXPECT_GT(tally.shared, 200);
  EXPECT_GT(tally.dead, 200);
  EXPECT_GT(tally.loop, 200);
  EXPECT_GT(tally.sound, 1000);
  EXPECT_GT(tally.several_outfalls, 300);
  EXPECT_GT(tally.several_route_faults, 100);
}

TEST(LevelTracingCrossCheck, LargeNetworksAtTheLimits) {
  std::mt19937 rng(7);
  Tally tally;
  std::uniform_int_distribution<int> near_limit(96, 104);
  for (int round = 0; round < 48; ++round) {
    Links links;
    switch (round % 4) {
      case 0: {
        // Up to six routes of about 100 pipes.
        std::vector<int> lengths(static_cast<std::size_t>(1 + round % 6));
        for (int& l : lengths) l = near_limit(rng);
        links = routes(rng, lengths);
        break;
      }
      case 1:
        links = fans(rng, near_limit(rng), near_limit(rng));
        break;
      case 2: {
        // Six long routes with 100 short branches hung on them: sound.
        links = routes(rng, {90, 85, 80, 95, 70, 80});
        std::uniform_int_distribution<std::size_t> on(0, links.size() - 1);
        for (int k = 1; k <= 100; ++k) links.emplace_back(30000 + k, links[on(rng)].first);
        break;
      }
      default:
        links = forest(rng, std::uniform_int_distribution<int>(300, 600)(rng), 3, 0.8);
        spoil(rng, links, {31999, -31999});
        break;
    }
    reorder(rng, links, round % 3);
    SCOPED_TRACE(round);
    compare(links, tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.deep, 3);
  EXPECT_GT(tally.wide, 3);
  EXPECT_GT(tally.sound, 15);
}

}  // namespace
}  // namespace nimbo
