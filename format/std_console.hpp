// The host's standard input, output and error as the program's console, on
// either host: the line reading is one, the bytes come and go by the
// host's own calls (posix_platform.cpp, windows_platform.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "format/platform.hpp"

namespace nimbo {

// Holds each of descriptors 0, 1 and 2 that is closed on /dev/null (on
// Windows, notes each standard handle that is missing), so that no file the
// program opens is handed one of them (a report would go into a file opened
// as 1, a deck be read from one opened as 0). Returns the closed ones as
// bits (1 << n), for StdConsole. Called first in main.
unsigned hold_standard_descriptors();

class StdConsole final : public Console {
 public:
  // `closed`: hold_standard_descriptors' bits; a stream that was closed
  // fails as a closed one does (EBADF), though /dev/null holds its place.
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

}  // namespace nimbo
