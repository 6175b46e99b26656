// Jobs on threads, their results taken back in the order given.
#include "work/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nimbo {
namespace {

// Later jobs finish first (the earlier ones sleep longer), so only the
// taking in order puts them back.
int slow_then_fast(int k, int n) {
  // The pause falls from 300 to 0 microseconds and starts over: with n = 200, job 5 sleeps 195 % 7
  // = 6 steps and job 11 none.
  std::this_thread::sleep_for(std::chrono::microseconds(50 * ((n - k) % 7)));
  return k * k;
}

TEST(Workers, ResultsComeBackInTheOrderGivenWithAtMostDepthWaiting) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    Workers workers(threads);
    std::vector<int> taken;
    std::atomic<int> given{0};
    constexpr std::size_t kDepth = 3;
    std::size_t most_waiting = 0;
    InOrder<int> in_order(workers, kDepth, [&](int r) {
      taken.push_back(r);
      // The result being taken is already in `taken`, so the + 1 counts it as still waiting. A
      // result taken inside its own job's give finds `given` not yet raised: 0 - 1 + 1 wraps
      // around in unsigned arithmetic and comes back to 0.
      most_waiting =
          std::max(most_waiting, static_cast<std::size_t>(given.load()) - taken.size() + 1);
    });
    constexpr int kJobs = 200;
    for (int k = 0; k < kJobs; ++k) {
      in_order.give([k] { return slow_then_fast(k, kJobs); });
      ++given;
    }
    in_order.finish();
    // Stops here on a short result, since the loop below indexes up to kJobs - 1.
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kJobs)) << threads;
    for (int k = 0; k < kJobs; ++k) EXPECT_EQ(taken[static_cast<std::size_t>(k)], k * k) << k;
    EXPECT_LE(most_waiting, kDepth + 1) << threads;
  }
}

TEST(Workers, WithOneThreadAJobIsDoneAtOnceOnTheGiversThread) {
  Workers workers(1);
  EXPECT_EQ(workers.count(), 1u);
  const std::thread::id here = std::this_thread::get_id();
  std::thread::id there;
  std::future<void> done = workers.run([&] { there = std::this_thread::get_id(); });
  // A wait of zero seconds only asks for the state: a job still running would give timeout, a
  // deferred one deferred.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(there, here);
  Workers four(4);
  EXPECT_EQ(four.count(), 4u);
  EXPECT_NE(four.run([] { return std::this_thread::get_id(); }).get(), here);
}

TEST(Workers, AJobsExceptionComesOutWhenItsTurnIsTakenAndTheRestAreWaitedFor) {
  for (const unsigned threads : {1u, 3u}) {
    Workers workers(threads);
    std::vector<int> taken;
    std::atomic<int> done{0};
    bool thrown = false;
    {
      InOrder<int> in_order(workers, 4, [&](int r) { taken.push_back(r); });
      try {
        for (int k = 0; k < 20; ++k) {
          // `k` is copied because the loop changes it while jobs may still run; `done` outlives
          // `in_order`, so a reference will do.
          in_order.give([k, &done] {
            // Counted before the throw, so job 5 is in the count too.
            ++done;
            if (k == 5) throw std::runtime_error("job 5");
            return k;
          });
        }
        in_order.finish();
      } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "job 5");
      }
      // Leaving the scope waits for the jobs still out: none runs after it.
    }
    const int after = done.load();
    // Time for a job left running to raise `done` and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done.load(), after);
    EXPECT_TRUE(thrown) << threads;
    // Results after job 5 are never taken, even where their jobs ran.
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4})) << threads;
  }
}

}  // namespace
}  // namespace nimbo
