// The host's console (standard input and output) and file system.
#pragma once

#include <string>

#include "format/platform.hpp"
#include "format/unit.hpp"

namespace nimbo {

// Input buffering, the end flag and the output error number are kept in each object, so two
// instances would share neither buffered input nor a recorded error.
class StdConsole final : public Console {
 public:
  bool write_out(std::string_view text) override;
  bool write_err(std::string_view text) override;
  Read read_line(std::string& line) override;
  std::optional<FileId> input_identity() const override;
  int out_error() const override { return out_error_; }

 private:
  int next_byte();
  // Starts at 0, which is what out_error() returns until another value is stored here.
  int out_error_ = 0;
  char buffer_[4096];
  // Both start at 0, so the buffer begins empty: the bytes of buffer_ are left uninitialized and
  // hold no input yet.
  std::size_t pos_ = 0, len_ = 0;
  bool at_end_ = false;
};

// Keeps no data members: an opened file is handed over through the caller's unique_ptr, which then
// owns it, while the int result is returned separately.
class PosixFileSystem final : public FileSystem {
 public:
  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override;
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  bool same_file(const InputFile& opened, const std::string& name) override;
  std::optional<FileId> identity_of(const std::string& name) override;
  NameKind kind_of(const std::string& name) override;
  int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int rename_file(const std::string& from, const std::string& to) override;
  int remove_file(const std::string& name) override;
};

}  // namespace nimbo
