#include "views/text_out.hpp"

#include <cerrno>

namespace nimbo::design {

FileOut::FileOut(std::unique_ptr<OutputFile> file, bool beside)
    : file_(std::move(file)), beside_(beside) {}

FileOut::~FileOut() {
  if (!writer_.joinable()) return;
  drain();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void FileOut::put(std::string_view text) {
  if (error_ != 0) return;
  if (beside_) {
    buffer_.append(text);
    if (buffer_.size() >= kHanded) hand_on();
    return;
  }
  if (text.size() >= kBlock) {
    // A block or more (a subsystem's rows) goes straight to the file,
    // after what is held: no copy through the buffer.
    flush();
    write(text);
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kBlock) flush();
}

void FileOut::write(std::string_view rest) {
  while (!rest.empty() && error_ == 0) {
    const long n = file_->write(rest.data(), rest.size());
    if (n < 0) error_ = static_cast<int>(-n);
    if (n == 0) error_ = EIO;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FileOut::flush() {
  if (beside_) {
    hand_on();
    drain();
    return;
  }
  write(buffer_);
  buffer_.clear();
}

// The buffer to the writing thread (started with the first block), and a
// spare one in its place; waits while the thread has its fill.
void FileOut::hand_on() {
  if (buffer_.empty()) return;
  if (!writer_.joinable()) writer_ = std::thread([this] { serve(); });
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kWaiting; });
  waiting_.push_back(std::move(buffer_));
  buffer_.clear();
  if (!spare_.empty()) {
    buffer_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

// Every block handed on written (or dropped after a failure).
void FileOut::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void FileOut::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::string block = std::move(waiting_.front());
    waiting_.pop_front();
    writing_ = true;
    lock.unlock();
    changed_.notify_all();
    write(block);  // after a failure, nothing more
    block.clear();
    lock.lock();
    writing_ = false;
    if (spare_.size() < kWaiting) spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

int FileOut::finish() {
  if (closed_) return error_;
  flush();
  closed_ = true;
  const int err = file_->close();
  if (error_ == 0) error_ = err;
  return error_;
}

void ConsoleOut::put(std::string_view text) {
  if (failed_) return;
  if (text.size() >= FileOut::kBlock) {
    failed_ = !buffer_.empty() && !console_.write_out(buffer_);
    buffer_.clear();
    if (!failed_) failed_ = !console_.write_out(text);
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= FileOut::kBlock) {
    failed_ = !console_.write_out(buffer_);
    buffer_.clear();
  }
}

int ConsoleOut::finish() {
  if (!failed_ && !buffer_.empty()) failed_ = !console_.write_out(buffer_);
  buffer_.clear();
  return failed_ ? EIO : 0;
}

std::string PartBuffers::take(std::size_t items) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!free_.empty()) {
    std::string text = std::move(free_.back());
    free_.pop_back();
    return text;
  }
  std::string text;
  // An eighth more than the last: a subsystem's rows vary a little.
  text.reserve((items + 1) * (per_item_ + per_item_ / 8));
  return text;
}

void PartBuffers::give_back(std::string text, std::size_t items) {
  const std::lock_guard<std::mutex> lock(mutex_);
  per_item_ = text.size() / (items + 1);
  text.clear();
  free_.push_back(std::move(text));
}

}  // namespace nimbo::design
