// Where an output's text goes as the run makes it: a file or standard
// output. A failed write is kept, not thrown: the run goes on for the other
// outputs and the failure is told once at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/platform.hpp"

namespace nimbo::design {

class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void put(std::string_view text) = 0;
  // Everything put so far sent on; 0, or the host's error number of the
  // first write that failed.
  virtual int finish() { return 0; }
};

// A file, written in blocks of kBlock bytes. `beside`: the blocks are
// written by a thread of its own while the run goes on, at most a few held
// waiting; the file's bytes, and the first failure, are the same.
class FileOut final : public TextOut {
 public:
  static constexpr std::size_t kBlock = 1 << 16;
  explicit FileOut(std::unique_ptr<OutputFile> file, bool beside = false);
  // The blocks handed on are written first, as they would have been.
  ~FileOut() override;
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  void put(std::string_view text) override;
  // Also closes the file.
  int finish() override;

 private:
  // Beside the run: a few blocks of this size at most wait for the thread.
  static constexpr std::size_t kHanded = 1 << 18;
  static constexpr std::size_t kWaiting = 3;
  void flush();
  void write(std::string_view bytes);
  void hand_on();
  void drain();
  void serve();
  std::unique_ptr<OutputFile> file_;
  std::string buffer_;
  std::atomic<int> error_{0};
  bool closed_ = false;
  bool beside_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;  // handed on, oldest first
  std::vector<std::string> spare_;   // written, kept for their room
  bool writing_ = false;             // the thread has a block in hand
  bool ending_ = false;
  std::thread writer_;
};

// Standard output.
class ConsoleOut final : public TextOut {
 public:
  explicit ConsoleOut(Console& console) : console_(console) {}
  void put(std::string_view text) override;
  int finish() override;

 private:
  Console& console_;
  std::string buffer_;
  bool failed_ = false;
};

// The strings a view's parts of the subsystems are made in: each one taken
// back once its bytes are put, and handed out again with its room, so that
// the parts in flight reuse a few buffers, never allocated again and again
// by the workers in turn. A new one is reserved at the bytes per item (pipe
// or manhole) of the last part made. Shared by the workers under a lock;
// the bytes never depend on it.
class PartBuffers {
 public:
  std::string take(std::size_t items) const;
  // `text`, made for `items`, put: its room kept for a later part.
  void give_back(std::string text, std::size_t items);

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> free_;
  std::size_t per_item_ = 0;  // under the lock
};

}  // namespace nimbo::design
