// Jobs done on a few threads of their own, each one's result (or what it
// threw) taken back through its future, and results taken back in the
// order their jobs were given. Nothing here knows what the jobs are.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace nimbo {

// The threads a run takes when it is not told: one per processor the
// program may run on (on Linux its affinity, as taskset sets it), at most
// eight (the outputs gain little past that), and one where the machine
// says nothing.
unsigned default_threads();

class Workers {
 public:
  // Fewer than two: no thread of its own; a job is done when it is given,
  // on the thread that gives it.
  explicit Workers(unsigned threads);
  // The jobs given are done, then the threads end.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads the jobs are shared among: one when they are done at once.
  unsigned count() const { return threads_.empty() ? 1u : static_cast<unsigned>(threads_.size()); }

  template <class Job>
  std::future<std::invoke_result_t<Job&>> run(Job job) {
    using Result = std::invoke_result_t<Job&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> done = task->get_future();
    if (threads_.empty()) {
      (*task)();
    } else {
      give([task] { (*task)(); });
    }
    return done;
  }

 private:
  void give(std::function<void()> job);
  void serve();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// Jobs given to workers, their results handed to `take` one at a time in
// the order the jobs were given, on the thread that gives them: at most
// `depth` jobs wait for their turn, so that what is held stays bounded. A
// job's exception comes out of the give() or finish() that takes it.
template <class Result>
class InOrder {
 public:
  InOrder(Workers& workers, std::size_t depth, std::function<void(Result)> take)
      : workers_(workers), depth_(depth < 1 ? 1 : depth), take_(std::move(take)) {}
  // Left without finish() (an exception on the way): the jobs still out are
  // waited for, since they may read what the giver holds, and dropped.
  ~InOrder() {
    for (std::future<Result>& f : waiting_) {
      if (f.valid()) f.wait();
    }
  }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  template <class Job>
  void give(Job job) {
    if (waiting_.size() >= depth_) take_one();
    waiting_.push_back(workers_.run(std::move(job)));
  }
  // Every result taken.
  void finish() {
    while (!waiting_.empty()) take_one();
  }

 private:
  void take_one() {
    std::future<Result> next = std::move(waiting_.front());
    waiting_.pop_front();
    take_(next.get());
  }

  Workers& workers_;
  std::size_t depth_;
  std::function<void(Result)> take_;
  std::deque<std::future<Result>> waiting_;
};

}  // namespace nimbo
