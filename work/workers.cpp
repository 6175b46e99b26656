#include "work/workers.hpp"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace nimbo {

unsigned default_threads() {
  unsigned given = std::thread::hardware_concurrency();
#if defined(__linux__)
  // The processors this program may run on (taskset, a container's share),
  // which may be fewer than the machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) given = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return given == 0 ? 1u : std::min(given, 8u);
}

Workers::Workers(unsigned threads) {
  if (threads < 2) return;
  threads_.reserve(threads);
  for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { serve(); });
}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::give(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void Workers::serve() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // ending, and nothing left to do
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();  // a packaged task: what it throws goes to its future
  }
}

}  // namespace nimbo
