// The sort of interleaved subsystems' pipes: every pipe back once, grouped
// by subsystem in the order they were added, whatever the budget (one run
// in memory, runs spilled, more runs than one merge takes), spilled to a
// file or to memory; cells back as they were; a stop honoured.
#include "tables/pipe_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace nimbo::design::testing {
namespace {

// A pipe whose cells tell it apart: its number in every text, every kind of
// cell, a text with a NUL, an empty one and one of the longest a cell holds.
TablePipe numbered_pipe(int n) {
  TablePipe p;
  p.row = n + 2;
  for (int c = 0; c < kPipeColumnCount; ++c) {
    TableCell& cell = p.cells[c];
    cell.kind = static_cast<TableCell::Kind>((n + c) % 4);
    cell.row = n * 3 + c;
    cell.text = std::to_string(n) + ":" + std::to_string(c);
  }
  p.cells[kRoughness].text = std::string("a\0b", 3) + std::to_string(n);
  p.cells[kArea].text.clear();
  if (n % 97 == 0) p.cells[kOverlandSlope].text = std::string(kCellBytes, 'x');
  return p;
}

TEST(PipeSort, GivesEachSubsystemsPipesTogetherInTheirOrder) {
  struct Case {
    const char* what;
    int pipes, subsystems;
    std::size_t budget;
    bool memory_only;
    const char* order;  // of the subsystems' rows: "round robin", "reverse", "random", "grouped"
    std::size_t runs, merges;  // spilled, and merges of kFanIn runs before the last
  };
  const Case cases[] = {
      {"held in memory", 300, 7, PipeSort::kBudget, false, "round robin", 0, 0},
      {"a few runs in a file", 300, 7, 4000, false, "random", 0, 0},
      {"a few runs in memory", 300, 7, 4000, true, "reverse", 0, 0},
      // Each pipe a run of its own: more runs than one merge takes.
      {"a run per pipe", 700, 13, 1, false, "random", 700, 11},
      {"a run per pipe, in memory", 700, 13, 1, true, "round robin", 700, 11},
      // Two passes of merges before the last.
      {"runs for two passes", 64 * 64 + 5, 5, 1, false, "random", 64 * 64 + 5, 65 + 2},
      {"grouped already", 300, 7, 4000, false, "grouped", 0, 0},
      {"one subsystem", 200, 1, 3000, false, "random", 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> index(static_cast<std::size_t>(c.pipes));
    for (int k = 0; k < c.pipes; ++k) index[k] = static_cast<std::size_t>(k % c.subsystems);
    const std::string order = c.order;
    if (order == "reverse") {
      for (auto& i : index) i = static_cast<std::size_t>(c.subsystems) - 1 - i;
    } else if (order == "random") {
      std::mt19937 random(static_cast<unsigned>(c.pipes));
      std::shuffle(index.begin(), index.end(), random);
    } else if (order == "grouped") {
      std::sort(index.begin(), index.end());
    }
    PipeSort sort(c.budget, c.memory_only);
    for (int k = 0; k < c.pipes; ++k) ASSERT_TRUE(sort.add(index[k], numbered_pipe(k))) << c.what;
    if (c.runs > 0) {
      EXPECT_EQ(sort.runs(), c.runs) << c.what;
    } else if (c.budget < PipeSort::kBudget) {
      EXPECT_GT(sort.runs(), 1u) << c.what;
    } else {
      EXPECT_EQ(sort.runs(), 0u) << c.what;
    }

    // What a stable sort by subsystem gives.
    std::vector<int> expected(static_cast<std::size_t>(c.pipes));
    for (int k = 0; k < c.pipes; ++k) expected[k] = k;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return index[a] < index[b]; });
    std::vector<std::pair<std::size_t, TablePipe>> got;
    ASSERT_TRUE(sort.replay([&](std::size_t i, const TablePipe& p) {
      got.emplace_back(i, p);
      return true;
    })) << c.what;
    EXPECT_EQ(sort.merges(), c.merges) << c.what;
    ASSERT_EQ(got.size(), expected.size()) << c.what;
    for (std::size_t k = 0; k < got.size(); ++k) {
      const int n = expected[k];
      ASSERT_EQ(got[k].first, index[n]) << c.what << " at " << k;
      ASSERT_TRUE(got[k].second == numbered_pipe(n))
          << c.what << " at " << k << ": row " << got[k].second.row << " for " << n + 2;
    }
  }
}

TEST(PipeSort, StopsWhereTheTakerSays) {
  for (const std::size_t budget : {PipeSort::kBudget, std::size_t{1}}) {
    PipeSort sort(budget);
    for (int k = 0; k < 200; ++k) sort.add(static_cast<std::size_t>(k % 3), numbered_pipe(k));
    int taken = 0;
    ASSERT_TRUE(sort.replay([&](std::size_t, const TablePipe&) { return ++taken < 10; }));
    EXPECT_EQ(taken, 10) << budget;
  }
}

}  // namespace
}  // namespace nimbo::design::testing
