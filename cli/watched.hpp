// The console, the deck and the report file with their first failure kept,
// so that the end of a run can name the file and the host's reason: the run
// itself ends on a failed read or write with the legacy program's error
// report, which keeps the failure's kind but not the host's error number.
#pragma once

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "format/platform.hpp"

namespace nimbo::design {

class WatchedConsole final : public Console {
 public:
  explicit WatchedConsole(Console& host) : host_(host) {}
  bool write_out(std::string_view text) override {
    if (host_.write_out(text)) return true;
    // EIO when the host cannot tell why.
    if (out_error_ == 0) out_error_ = host_.out_error() != 0 ? host_.out_error() : EIO;
    return false;
  }
  bool write_err(std::string_view text) override { return host_.write_err(text); }
  Read read_line(std::string& line) override { return host_.read_line(line); }
  std::optional<FileId> input_identity() const override { return host_.input_identity(); }
  // The first failure's error number, 0 while none failed.
  int out_error() const override { return out_error_; }
  std::optional<std::uint64_t> out_bytes() const override { return host_.out_bytes(); }

 private:
  Console& host_;
  int out_error_ = 0;
};

class WatchedInput final : public InputFile {
 public:
  // `error` outlives the file, which the run owns and closes.
  WatchedInput(std::unique_ptr<InputFile> file, int& error)
      : file_(std::move(file)), error_(error) {}
  long read(char* buffer, std::size_t n) override {
    const long got = file_->read(buffer, n);
    if (got < 0 && error_ == 0) error_ = static_cast<int>(-got);
    return got;
  }
  std::optional<FileId> identity() const override { return file_->identity(); }
  bool reopens() const override { return file_->reopens(); }

 private:
  std::unique_ptr<InputFile> file_;
  int& error_;
};

class WatchedOutput final : public OutputFile {
 public:
  WatchedOutput(std::unique_ptr<OutputFile> file, int& error)
      : file_(std::move(file)), error_(error) {}
  long write(const char* data, std::size_t n) override {
    const long put = file_->write(data, n);
    if (put < 0) keep(static_cast<int>(-put));
    return put;
  }
  int close() override {
    const int err = file_->close();
    keep(err);
    return err;
  }
  std::optional<FileId> identity() const override { return file_->identity(); }
  int truncate() override { return file_->truncate(); }

 private:
  void keep(int err) {
    if (err != 0 && error_ == 0) error_ = err;
  }
  std::unique_ptr<OutputFile> file_;
  int& error_;
};

}  // namespace nimbo::design
