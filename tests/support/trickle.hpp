// An input that gives its bytes a few at a time, as a pipe may deliver
// them: readers must cut nothing at a read's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "format/platform.hpp"

namespace nimbo::testing {

class Trickle final : public InputFile {
 public:
  Trickle(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  long read(char* buffer, std::size_t n) override {
    const std::size_t k = bytes_.copy(buffer, std::min(n, step_), pos_);
    pos_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string bytes_;
  std::size_t step_, pos_ = 0;
};

}  // namespace nimbo::testing
