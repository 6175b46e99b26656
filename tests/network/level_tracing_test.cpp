// Level tracing on small networks: shared upstream manholes, the levels
// counted from the outfall, bad connections and closed loops, the limits of
// the level table, and the order of the runoff sweep.
#include "network/level_tracing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "network/network_bench.hpp"
#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::Links;
using testing::NetworkBench;

const std::string kEject = "\f\r\n";

using testing::expect_stopped;

std::vector<int> column(const Column<std::int16_t, kMaxPipes>& c, int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(c(i));
  return v;
}

std::vector<std::pair<int, int>> visits(const SweepOrder& s) {
  std::vector<std::pair<int, int>> v;
  for (int k = 1; k <= s.count; ++k) v.emplace_back(s.P(k), s.M(k));
  return v;
}

// ------------------------------------------------------ shared manholes

TEST(CheckUpstream, ReportsTheFirstPipeSharingItsManholeAndTheNextOne) {
  struct Case {
    Links links;
    std::string numbers;  // NFROM, lower pipe, higher pipe in their I4 fields
  };
  const std::vector<Case> cases = {
      // NFROM 7 at pipes 4 and 9 and NFROM 3 at 6 and 8: pipe 4 is the
      // lowest pipe sharing its manhole, although 6 and 8 are closer.
      {{{1, 0}, {2, 1}, {5, 2}, {7, 5}, {10, 7}, {3, 10}, {11, 3}, {3, 11}, {7, 12}},
       "   7   ON LINES   4   AND LINES   9"},
      // Three pipes at manhole 2: the next one, not the last.
      {{{9, 0}, {2, 9}, {4, 9}, {5, 2}, {2, 9}, {6, 5}, {2, 0}},
       "   2   ON LINES   2   AND LINES   5"},
      {{{-1, 0}, {-1, 0}}, "  -1   ON LINES   1   AND LINES   2"},
      // The same NFROM and NTO on both: still two pipes from one manhole.
      {{{4, 0}, {8, 4}, {8, 4}}, "   8   ON LINES   2   AND LINES   3"},
      // 16-bit extremes stay apart from each other and from the same bits
      // read without sign.
      {{{-32768, 0}, {32767, -32768}, {-1, 32767}, {-1, 0}}, "  -1   ON LINES   3   AND LINES   4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    NetworkBench b(c.links);
    expect_stopped(b.run([&] { b.check_upstream(); }));
    EXPECT_EQ(b.report(),
              " \r\n \r\n     THE SAME UPSTREAM NODE NUMBER" + c.numbers + "\r\n" + kEject);
  }
}

TEST(CheckUpstream, DistinctManholesPass) {
  const std::vector<Links> cases = {
      {},
      {{5, 0}},
      {{1, 2}, {2, 3}, {3, 0}, {5, 3}},
      {{-32768, 0}, {32767, 0}, {-1, 0}, {0, 0}, {1, 0}},  // 0 is an ordinary upstream number
  };
  for (const Links& links : cases) {
    NetworkBench b(links);
    EXPECT_FALSE(b.run([&] { b.check_upstream(); }));
    EXPECT_EQ(b.report(), "");
  }
  // The manhole index is cleared after a fault: a later subsystem with the
  // same numbers is judged on its own pipes.
  NetworkBench first({{3, 0}, {3, 0}});
  expect_stopped(first.run([&] { first.check_upstream(); }));
  NetworkBench second({{3, 0}, {4, 3}});
  EXPECT_FALSE(CHECK_UPSTREAM(second.pipes, first.manholes).has_value());
}

// --------------------------------------------------------------- levels

struct LevelCase {
  const char* name;
  Links links;
  int NLEV;
  std::vector<int> LEVNO, LEVSEQ, LEVCNT;
  std::vector<std::pair<int, int>> sweep;  // upstream visits (P into M), in order
};

TEST(TraceLevels, LevelsPositionsAndSweep) {
  const std::vector<LevelCase> cases = {
      {"one outfall pipe", {{4, 0}}, 1, {1}, {1}, {1}, {}},
      // 1->2, 2->3, 3->0 and the side pipe 5->3: the head of the side
      // branch is at level 2, not 1; level 2 holds pipe 2, then pipe 4.
      {"side branch",
       {{1, 2}, {2, 3}, {3, 0}, {5, 3}},
       3,
       {1, 2, 3, 2},
       {1, 1, 1, 2},
       {1, 2, 1},
       {{1, 2}, {2, 3}, {4, 3}}},
      // Cards from the top of the route down and from the outfall up.
      {"chain, top first",
       {{1, 2}, {2, 3}, {3, 4}, {4, 0}},
       4,
       {1, 2, 3, 4},
       {1, 1, 1, 1},
       {1, 1, 1, 1},
       {{1, 2}, {2, 3}, {3, 4}}},
      {"chain, outfall first",
       {{4, 0}, {3, 4}, {2, 3}, {1, 2}},
       4,
       {4, 3, 2, 1},
       {1, 1, 1, 1},
       {1, 1, 1, 1},
       {{4, 3}, {3, 2}, {2, 1}}},
      // Upstream visits into one pipe come in input order.
      {"three into one",
       {{7, 10}, {8, 10}, {10, 0}, {6, 10}},
       2,
       {1, 1, 2, 1},
       {1, 2, 1, 3},
       {3, 1},
       {{1, 3}, {2, 3}, {4, 3}}},
      // The sweep goes by the downstream pipe's position: pipe 4 drains into
      // pipe 1 and is visited before pipe 3, which drains into pipe 2.
      {"by downstream position",
       {{4, 0}, {9, 0}, {1, 9}, {2, 4}},
       2,
       {2, 2, 1, 1},
       {1, 2, 1, 2},
       {2, 2},
       {{4, 1}, {3, 2}}},
      // Two outfall pipes, both in the last level.
      {"two outfalls",
       {{4, 0}, {1, 4}, {9, 0}, {2, 9}, {3, 2}},
       3,
       {3, 2, 3, 2, 1},
       {1, 1, 2, 2, 1},
       {1, 2, 2},
       {{5, 4}, {2, 1}, {4, 3}}},
      {"all outfalls", {{1, 0}, {2, 0}, {3, 0}}, 1, {1, 1, 1}, {1, 2, 3}, {3}, {}},
      // Negative numbers are ordinary manholes; only 0 is the outfall.
      {"negative manholes",
       {{-5, -3}, {-3, 0}, {32767, -5}, {-32768, -3}},
       3,
       {2, 3, 1, 2},
       {1, 1, 1, 2},
       {1, 2, 1},
       {{3, 1}, {1, 2}, {4, 2}}},
      {"a pipe from manhole 0", {{0, 6}, {6, 0}}, 2, {1, 2}, {1, 1}, {1, 1}, {{1, 2}}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkBench b(c.links);
    const int n = static_cast<int>(c.links.size());
    EXPECT_FALSE(b.run([&] {
      b.check_upstream();
      b.trace_levels();
    }));
    EXPECT_EQ(b.levels.NETERR, 0.0f);
    EXPECT_EQ(b.levels.NLEV, c.NLEV);
    EXPECT_EQ(column(b.levels.LEVNO, n), c.LEVNO);
    EXPECT_EQ(column(b.levels.LEVSEQ, n), c.LEVSEQ);
    std::vector<int> count;
    for (int L = 1; L <= c.NLEV; ++L) count.push_back(b.levels.LEVCNT(L));
    EXPECT_EQ(count, c.LEVCNT);

    BUILD_LEVMAP(b.pipes, b.levels);
    for (int i = 1; i <= n; ++i)
      EXPECT_EQ(b.levels.LEVMAP(b.levels.LEVNO(i), b.levels.LEVSEQ(i)), i);
    SweepOrder sweep;
    SWEEP_ORDER(b.pipes, b.levels, sweep, b.manholes);
    EXPECT_EQ(visits(sweep), c.sweep);
    EXPECT_EQ(b.report(), "");
  }
}

TEST(TraceLevels, NoPipes) {
  NetworkBench b({});
  b.levels.NLEV = 9;  // from an earlier subsystem
  EXPECT_FALSE(b.run([&] { b.trace_levels(); }));
  EXPECT_EQ(b.levels.NLEV, 0);
  SweepOrder sweep;
  sweep.count = 5;
  SWEEP_ORDER(b.pipes, b.levels, sweep, b.manholes);
  EXPECT_EQ(sweep.count, 0);
  EXPECT_EQ(b.report(), "");
}

// ------------------------------------------------------- bad connections

TEST(TraceLevels, ImproperConnections) {
  struct Case {
    const char* name;
    Links links;
    std::string expected;
  };
  const std::string dead =
      " \r\n \r\n     IMPROPER CONNECTION OF NODES READ IN= NO UPSTREAM NODE FOR NODE";
  const std::string loop =
      " \r\n \r\n     IMPROPER CONNECTION OF NODES READ IN= CLOSED LOOP THROUGH NODE";
  const std::vector<Case> cases = {
      {"no pipe leaves 8", {{1, 2}, {2, 0}, {3, 8}}, dead + "    8\r\n \r\n"},
      // The manhole shown is the NTO of the last pipe reached on the route
      // of the first failing pipe: 6, not pipe 1's 5 nor pipe 3's 9.
      {"last pipe reached", {{1, 5}, {5, 6}, {3, 9}, {7, 0}}, dead + "    6\r\n \r\n"},
      {"negative dead end", {{1, -300}, {2, 0}}, dead + " -300\r\n \r\n"},
      // A pipe leaving the manhole it drains into.
      {"pipe into itself", {{4, 0}, {6, 6}}, loop + "    6\r\n \r\n"},
      // Two pipes draining into each other: the walk from pipe 1 comes back
      // to pipe 1, whose NFROM is 1.
      {"two-pipe loop", {{1, 2}, {2, 1}, {3, 7}}, loop + "    1\r\n \r\n"},
      // Entered from a branch: the first pipe reached twice is pipe 3 (from
      // manhole 2), not pipe 2 where the walk began.
      {"loop below a branch", {{9, 0}, {1, 2}, {2, 3}, {3, 2}}, loop + "    2\r\n \r\n"},
      // The first pipe in input order whose route fails decides the message.
      {"dead end first", {{3, 7}, {1, 2}, {2, 1}}, dead + "    7\r\n \r\n"},
      // Pipe 1's route is sound; pipe 2's ends in the loop 5 <-> 6.
      {"loop after a sound route", {{1, 0}, {4, 5}, {5, 6}, {6, 5}}, loop + "    5\r\n \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkBench b(c.links);
    b.levels.NLEV = 42;
    // NETERR is set and the run ends through STOP_RUN, with the page eject.
    expect_stopped(b.run([&] { b.trace_levels(); }));
    EXPECT_EQ(b.levels.NETERR, 1.0f);
    EXPECT_EQ(b.levels.NLEV, 42);  // not set after a bad connection
    EXPECT_EQ(b.report(), c.expected + kEject);
  }
}

// ---------------------------------------------------------------- limits

// A chain of `length` pipes, manholes length .. 1, then more pipes.
Links chain(int length, Links more = {}) {
  Links links;
  for (int k = length; k >= 1; --k) links.emplace_back(k, k - 1);
  links.insert(links.end(), more.begin(), more.end());
  return links;
}

// `count` pipes from manholes first, first + 1, ... into manhole `into`.
Links fan(int first, int count, int into) {
  Links links;
  for (int k = 0; k < count; ++k) links.emplace_back(first + k, into);
  return links;
}

const std::string kTooManyLevels =
    " \r\n A TOTAL OF  101 PIPES SEPARATE THE MOST UPSTREAM MANHOLE\r\n"
    "  FROM THE MOST DOWNSTREAM MANHOLE.  A MAXIMUM OF 99 ALLOWED. \r\n"
    " PROGRAM TERMINATED SO THAT THIS SUBSYSTEM CAN BE FURTHER DIVIDED.\r\n";

// `count` and `pipes` are the I4 fields of the count and of d - 1.
std::string too_many_in_level(const std::string& count, const std::string& pipes) {
  return " " + count +
         " MANHOLES, RATHER THAN THE PERMITTED MAXIMUM OF 100 MANHOLES, \r\n"
         "  ARE SEPARATED FROM THE MOST DOWNSTREAM MANHOLE BY" +
         pipes + " PIPES.\r\n PROGRAM TERMINATED SO THIS SUBSYSTEM CAN BE FURTHER DIVIDED.\r\n";
}

TEST(TraceLevels, LongestRoute) {
  {
    NetworkBench b(chain(100));
    EXPECT_FALSE(b.run([&] { b.trace_levels(); }));
    EXPECT_EQ(b.levels.NLEV, 100);
    EXPECT_EQ(b.levels.LEVNO(1), 1);  // the head of the route
    EXPECT_EQ(b.levels.LEVNO(100), 100);
  }
  {
    // The level limit stops without the page eject.
    NetworkBench b(chain(101));
    expect_stopped(b.run([&] { b.trace_levels(); }));
    EXPECT_EQ(b.report(), kTooManyLevels);
  }
  {
    // The route's length is checked before the size of any level.
    NetworkBench b(chain(101, fan(1000, 101, 0)));
    expect_stopped(b.run([&] { b.trace_levels(); }));
    EXPECT_EQ(b.report(), kTooManyLevels);
  }
}

TEST(TraceLevels, PipesInOneLevel) {
  {
    // 100 outfall pipes, and 100 pipes into the first of them.
    Links links = fan(1, 100, 0);
    const Links upper = fan(1000, 100, 1);
    links.insert(links.end(), upper.begin(), upper.end());
    NetworkBench b(links);
    EXPECT_FALSE(b.run([&] { b.trace_levels(); }));
    EXPECT_EQ(b.levels.NLEV, 2);
    EXPECT_EQ(b.levels.LEVCNT(1), 100);
    EXPECT_EQ(b.levels.LEVCNT(2), 100);
    EXPECT_EQ(b.levels.LEVSEQ(200), 100);
  }
  struct Case {
    const char* name;
    Links links;
    std::string count, pipes;  // I4 fields: the count, d - 1
  };
  const std::vector<Case> cases = {
      {"101 outfall pipes", fan(1, 101, 0), " 101", "   0"},
      {"101 pipes two below the outfall", chain(2, fan(100, 101, 2)), " 101", "   2"},
      // Levels over the limit at depths 2 and 3: the one nearer the
      // outfall is reported.
      {"nearest the outfall",
       chain(1,
             [] {
               Links l = fan(100, 102, 1);
               const Links top = fan(1000, 101, 100);
               l.insert(l.end(), top.begin(), top.end());
               return l;
             }()),
       " 102", "   1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkBench b(c.links);
    expect_stopped(b.run([&] { b.trace_levels(); }));
    EXPECT_EQ(b.report(), too_many_in_level(c.count, c.pipes));
  }
}

// ------------------------------------------------------ the tracing as a value

// Every route that fails, each once, at the pipe the check names.
TEST(RouteTrace, EveryRouteThatFails) {
  struct Fault {
    bool loop;
    int pipe;
    std::vector<int> loop_pipes;
  };
  struct Case {
    const char* what;
    Links pipes;
    std::vector<Fault> faults;
    std::vector<int> depth;  // of pipes 1..n
  };
  const std::vector<Case> cases = {
      {"sound", {{30, 20}, {20, 10}, {10, 0}}, {}, {3, 2, 1}},
      {"two dead ends", {{10, 99}, {20, 98}, {30, 0}}, {{false, 1, {}}, {false, 2, {}}}, {0, 0, 1}},
      // Pipe 3's route runs into pipe 1's, already failed: no new fault.
      {"a route into a failed one", {{10, 99}, {20, 0}, {30, 10}}, {{false, 1, {}}}, {0, 1, 0}},
      {"a loop entered from above",
       {{40, 10}, {10, 20}, {20, 30}, {30, 10}, {50, 0}},
       {{true, 2, {2, 3, 4}}},
       {0, 0, 0, 0, 1}},
      {"a pipe into itself and a dead end",
       {{10, 10}, {20, 97}},
       {{true, 1, {1}}, {false, 2, {}}},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkBench b(c.pipes);
    const RouteTrace t = trace_routes(b.pipes, b.manholes);
    ASSERT_EQ(t.faults.size(), c.faults.size());
    for (std::size_t k = 0; k < c.faults.size(); ++k) {
      EXPECT_EQ(std::holds_alternative<ClosedLoop>(t.faults[k].fault), c.faults[k].loop) << k;
      EXPECT_EQ(t.faults[k].pipe, c.faults[k].pipe) << k;
      EXPECT_EQ(t.faults[k].loop, c.faults[k].loop_pipes) << k;
    }
    ASSERT_EQ(t.depth.size(), c.depth.size() + 1);
    EXPECT_EQ(std::vector<int>(t.depth.begin() + 1, t.depth.end()), c.depth);
  }
}

// The limits over the routes that reach an outfall: every level over its
// limit, and the first pipe past the longest route allowed.
TEST(RouteTrace, LevelLimits) {
  Links wide;  // 101 outfall pipes, then 102 pipes into the first of them
  for (int k = 1; k <= 101; ++k) wide.emplace_back(k, 0);
  for (int k = 1; k <= 102; ++k) wide.emplace_back(1000 + k, 1);
  NetworkBench w(wide);
  const RouteTrace tw = trace_routes(w.pipes, w.manholes);
  ASSERT_EQ(tw.NLEV, 2);
  EXPECT_EQ(tw.count, (std::vector<int>{0, 101, 102}));
  EXPECT_EQ(tw.over, (std::vector<int>{0, 101, 101 + 101}));
  EXPECT_EQ(tw.first_too_far, 0);

  Links deep;  // a route of 102 pipes, listed from the outfall up
  for (int k = 1; k <= 102; ++k) deep.emplace_back(k, k - 1);
  NetworkBench d(deep);
  const RouteTrace td = trace_routes(d.pipes, d.manholes);
  EXPECT_EQ(td.NLEV, 102);
  EXPECT_EQ(td.first_too_far, 101);
  EXPECT_TRUE(td.faults.empty());
}

}  // namespace
}  // namespace nimbo
