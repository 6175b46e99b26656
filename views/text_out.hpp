// Where an output's text goes as the run makes it: a file or standard
// output. A failed write is kept, not thrown: the run goes on for the other
// outputs and the failure is told once at the end.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

// A file, written in blocks of kBlock bytes.
class FileOut final : public TextOut {
 public:
  static constexpr std::size_t kBlock = 1 << 16;
  explicit FileOut(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
  void put(std::string_view text) override;
  // Also closes the file.
  int finish() override;

 private:
  void flush();
  void write(std::string_view bytes);
  std::unique_ptr<OutputFile> file_;
  std::string buffer_;
  int error_ = 0;
  bool closed_ = false;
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

}  // namespace nimbo::design
