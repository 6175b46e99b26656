// Units over memory for the benchmarks: a deck read from a string, over and
// over, and a report file that keeps nothing.
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "format/platform.hpp"
#include "format/unit.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo::bench {

// The bytes of `text`, from the start again once they are used up: a card
// reader that never runs dry.
class LoopingInput final : public InputFile {
 public:
  explicit LoopingInput(std::string text) : text_(std::move(text)) {}
  long read(char* buffer, std::size_t n) override {
    if (pos_ == text_.size()) pos_ = 0;
    const std::size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

class MemoryInput final : public InputFile {
 public:
  explicit MemoryInput(std::string_view text) : text_(text) {}
  long read(char* buffer, std::size_t n) override {
    const std::size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Counts the bytes into `*bytes` (which outlives the unit) and keeps none.
class DiscardOutput final : public OutputFile {
 public:
  explicit DiscardOutput(std::size_t* bytes = nullptr) : bytes_(bytes) {}
  long write(const char*, std::size_t n) override {
    if (bytes_) *bytes_ += n;
    return static_cast<long>(n);
  }
  int close() override { return 0; }

 private:
  std::size_t* bytes_;
};

// The console and file system of a run that opens nothing: its units are
// connected by the benchmark itself.
class QuietConsole final : public Console {
 public:
  bool write_out(std::string_view) override { return true; }
  bool write_err(std::string_view) override { return true; }
  Read read_line(std::string&) override { return Read::End; }
};

class NoFileSystem final : public FileSystem {
 public:
  int open_input(const std::string&, std::unique_ptr<InputFile>&) override { return ENOENT; }
  int create_output(const std::string&, std::unique_ptr<OutputFile>&) override { return ENOENT; }
  int open_device(const std::string&, std::unique_ptr<OutputFile>&) override { return ENOENT; }
  bool same_file(const InputFile&, const std::string&) override { return false; }
};

inline std::unique_ptr<DiskOutputUnit> discarding_report() {
  return std::make_unique<DiskOutputUnit>("BENCH.RPT", std::make_unique<DiscardOutput>());
}

// One subsystem of a generated deck: its card 3 and node cards.
inline std::string node_cards(long pipes, const std::string& order = "natural",
                              const std::string& rain = "formula") {
  gendeck::Options o;
  o.seed = 11;
  o.subsystems = 1;
  o.pipes = pipes;
  o.order = order;
  o.rain = rain;
  std::string head;  // the run card and the curve cards
  gendeck::detail::run_card(head, o);
  return gendeck::generate(o).substr(head.size());
}

}  // namespace nimbo::bench
