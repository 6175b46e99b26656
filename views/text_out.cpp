#include "views/text_out.hpp"

#include <cerrno>

namespace nimbo::design {

void FileOut::put(std::string_view text) {
  if (error_ != 0) return;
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
  write(buffer_);
  buffer_.clear();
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

}  // namespace nimbo::design
