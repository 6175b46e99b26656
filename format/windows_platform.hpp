// The host's console (standard input and output) and file system on
// Windows, built only there. Names are UTF-8 and are opened as UTF-16;
// host errors are turned into the error numbers posix_platform reports, so
// that every layer above sees one host.
#pragma once

#include <cstdint>
#include <string>

#include "format/platform.hpp"

namespace nimbo {

// The standard handles that are missing (a program started with one
// closed), as bits (1 << n for input, output, error), for StdConsole.
unsigned hold_standard_descriptors();

class StdConsole final : public Console {
 public:
  explicit StdConsole(unsigned closed = 0) : closed_(closed) {}
  bool write_out(std::string_view text) override;
  bool write_err(std::string_view text) override;
  Read read_line(std::string& line) override;
  std::optional<FileId> input_identity() const override;
  int out_error() const override { return out_error_; }
  std::optional<std::uint64_t> out_bytes() const override { return out_bytes_; }

 private:
  int next_byte();
  unsigned closed_;
  int out_error_ = 0;
  std::uint64_t out_bytes_ = 0;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
  bool at_end_ = false;
};

class WindowsFileSystem final : public FileSystem {
 public:
  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override;
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  bool same_file(const InputFile& opened, const std::string& name) override;
  std::optional<FileId> identity_of(const std::string& name) override;
  NameKind kind_of(const std::string& name) override;
  NameKind kind_reached(const std::string& name) override;
  int resolve_links(const std::string& name, std::string& target) override;
  int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int rename_file(const std::string& from, const std::string& to) override;
  int remove_file(const std::string& name) override;
  bool reserved_device(const std::string& name) const override;
  const char* folder_separators() const override { return "/\\:"; }
};

}  // namespace nimbo
