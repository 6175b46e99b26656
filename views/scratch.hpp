// Room for what an output must hold back until the run ends (the drawing
// of each subsystem, whose place in the SVG is known only then), kept out
// of memory: an unnamed temporary file that goes with the process.
#pragma once

#include <cstddef>
#include <memory>

namespace nimbo::design {

class Scratch {
 public:
  virtual ~Scratch() = default;
  // False when the bytes could not be kept.
  virtual bool write(const void* data, std::size_t n) = 0;
  // Back to the start, to read what was written, in order.
  virtual bool rewind() = 0;
  // Exactly n bytes, or false.
  virtual bool read(void* data, std::size_t n) = 0;
};

// A temporary file; memory when the host has no room for one.
std::unique_ptr<Scratch> scratch_space();
// Memory only.
std::unique_ptr<Scratch> memory_scratch();

}  // namespace nimbo::design
