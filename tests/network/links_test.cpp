// The links the run hands to the views: the pipe below each pipe and the
// pipes above it, and the critical path over the designed pipes.
#include "network/links.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "hydro/critical_path.hpp"
#include "network/network_bench.hpp"

namespace nimbo {
namespace {

using testing::fill_pipes;
using testing::Links;

std::vector<PipeLinks> linked(const Links& pairs) {
  auto pipes = std::make_unique<PipeTable>();
  fill_pipes(*pipes, pairs);
  ManholeTable manholes;
  return link_pipes(*pipes, manholes);
}

std::vector<int> ups(const std::vector<PipeLinks>& links, int M) {
  std::vector<int> out;
  for (int u = links[static_cast<std::size_t>(M)].first_up; u != 0;
       u = links[static_cast<std::size_t>(u)].next_up)
    out.push_back(u);
  return out;
}

TEST(Links, DownPipesAndUpstreamListsAsTheTracingTakesThem) {
  struct Case {
    const char* what;
    Links pipes;
    std::vector<int> down;              // of pipes 1..n
    std::vector<std::vector<int>> ups;  // of pipes 1..n, input order
  };
  const std::vector<Case> cases = {
      {"two branches joining, listed after their pipe below",
       {{20, 0}, {30, 20}, {10, 20}},
       {0, 1, 1},
       {{2, 3}, {}, {}}},
      {"a chain in reverse order", {{30, 20}, {20, 10}, {10, 0}}, {2, 3, 0}, {{}, {1}, {2}}},
      // The first pipe leaving a manhole is the one below; a later one at
      // the same manhole is no pipe's down pipe.
      {"a shared upstream manhole", {{10, 0}, {30, 10}, {10, 0}}, {0, 1, 0}, {{2}, {}, {}}},
      {"a manhole no pipe leaves", {{10, 99}, {20, 10}}, {0, 1}, {{2}, {}}},
      {"a pipe draining into the manhole it leaves", {{10, 10}, {20, 10}}, {0, 1}, {{2}, {}}},
      {"a loop of two", {{10, 20}, {20, 10}}, {2, 1}, {{2}, {1}}},
      // Manhole numbers are 16-bit, negative ones included.
      {"negative manholes", {{-5, 0}, {-32768, -5}}, {0, 1}, {{2}, {}}},
      {"no pipes", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PipeLinks> links = linked(c.pipes);
    ASSERT_EQ(links.size(), c.pipes.size() + 1);
    for (std::size_t i = 1; i < links.size(); ++i) {
      EXPECT_EQ(links[i].down, c.down[i - 1]) << "pipe " << i;
      EXPECT_EQ(ups(links, static_cast<int>(i)), c.ups[i - 1]) << "pipe " << i;
    }
  }
}

// The manhole index is left clear, so the next subsystem starts afresh.
TEST(Links, LeaveTheManholeIndexClear) {
  auto pipes = std::make_unique<PipeTable>();
  ManholeTable manholes;
  fill_pipes(*pipes, {{10, 0}, {20, 10}});
  link_pipes(*pipes, manholes);
  fill_pipes(*pipes, {{20, 0}, {10, 20}});
  const std::vector<PipeLinks> links = link_pipes(*pipes, manholes);
  EXPECT_EQ(links[2].down, 1);
  EXPECT_EQ(links[1].first_up, 2);
}

struct TimedPipe {
  int NFROM, NTO;
  float TI, TC, TF, QPEAK;
};

std::vector<int> path_of(const std::vector<TimedPipe>& pipes, std::size_t designed) {
  Links pairs;
  for (const TimedPipe& p : pipes) pairs.emplace_back(p.NFROM, p.NTO);
  const std::vector<PipeLinks> links = linked(pairs);
  std::vector<std::optional<PipeTimes>> times(pipes.size() + 1);
  for (std::size_t i = 0; i < designed; ++i) {
    const TimedPipe& p = pipes[i];
    times[i + 1] = PipeTimes{p.NTO == 0, p.TI, p.TC, p.TF, p.QPEAK};
  }
  return critical_path(links, times);
}

TEST(CriticalPath, FollowsTheArrivalThatSetsEachTimeOfConcentration) {
  struct Case {
    const char* what;
    std::vector<TimedPipe> pipes;
    std::size_t designed;
    std::vector<int> path;
  };
  const std::vector<Case> cases = {
      // Pipes 1 and 2 join at manhole 20; pipe 2 arrives last (8 + 1 = 9).
      {"the later arrival",
       {{10, 20, 5, 5, 2, 3}, {30, 20, 8, 8, 1, 2}, {20, 0, 3, 9, 0, 6}},
       3,
       {2, 3}},
      // Two arrivals at once: the first of them in input order.
      {"the first of equal arrivals",
       {{10, 20, 5, 5, 4, 3}, {30, 20, 8, 8, 1, 2}, {20, 0, 3, 9, 0, 6}},
       3,
       {1, 3}},
      // The outfall pipe's own inlet time (12) is above both arrivals.
      {"the inlet time",
       {{10, 20, 5, 5, 2, 3}, {30, 20, 8, 8, 1, 2}, {20, 0, 12, 12, 0, 6}},
       3,
       {3}},
      // An arrival equal to the inlet time does not raise it.
      {"an arrival equal to the inlet time", {{10, 20, 5, 5, 4, 3}, {20, 0, 9, 9, 0, 6}}, 2, {2}},
      // An arrival that is not the time of concentration set nothing.
      {"an arrival below the time of concentration",
       {{10, 20, 5, 5, 2, 3}, {20, 0, 3, 8, 0, 6}},
       2,
       {2}},
      // Two outfalls: the one of the larger peak flow.
      {"the larger outfall",
       {{10, 0, 5, 5, 0, 3}, {30, 40, 4, 4, 2, 1}, {40, 0, 3, 6, 0, 7}},
       3,
       {2, 3}},
      {"a chain", {{10, 20, 5, 5, 1, 1}, {20, 30, 2, 6, 1, 2}, {30, 0, 2, 7, 0, 3}}, 3, {1, 2, 3}},
      // The run stopped before the outfall pipe was designed.
      {"no outfall designed", {{10, 20, 5, 5, 2, 3}, {20, 0, 3, 7, 0, 6}}, 1, {}},
      // Stopped part way up: the path ends at the last pipe designed.
      {"an upstream pipe not designed", {{20, 0, 3, 9, 0, 6}, {10, 20, 8, 8, 1, 2}}, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(path_of(c.pipes, c.designed), c.path);
  }
}

}  // namespace
}  // namespace nimbo
