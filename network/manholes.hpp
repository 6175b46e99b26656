// Pipes listed by their manhole numbers, for the network operations.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deck/records.hpp"

namespace nimbo {

// Pipes listed by manhole number. Manhole numbers are 16-bit, so one entry
// per possible number (0 meaning no pipe) makes every look-up a single
// step, and a network in any card order costs one pass over its pipes. The
// table belongs to the run and lives as long as it; each user clears exactly
// the entries it set, on every way out, so nothing is allocated or cleared
// in full per subsystem.
class ManholeTable {
 public:
  class Use {
   public:
    explicit Use(ManholeTable& t) : t_(t) { assert(t_.used_ == 0); }
    ~Use() {
      for (int i = 0; i < t_.used_; ++i) t_.pipe_[t_.keys_[static_cast<std::size_t>(i)]] = 0;
      t_.used_ = 0;
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    std::int16_t operator[](std::int16_t manhole) const { return t_.pipe_[slot(manhole)]; }
    // Sets the entry once: later pipes at the same manhole leave it as it is.
    void keep_first(std::int16_t manhole, std::int16_t pipe) { set_if(manhole, pipe, true); }
    void set(std::int16_t manhole, std::int16_t pipe) { set_if(manhole, pipe, false); }

   private:
    static std::size_t slot(std::int16_t manhole) { return static_cast<std::uint16_t>(manhole); }
    void set_if(std::int16_t manhole, std::int16_t pipe, bool first_only) {
      const std::size_t s = slot(manhole);
      if (t_.pipe_[s] == 0) {
        assert(t_.used_ < kMaxPipes);
        t_.keys_[static_cast<std::size_t>(t_.used_++)] = static_cast<std::uint16_t>(s);
      } else if (first_only) {
        return;
      }
      t_.pipe_[s] = pipe;
    }
    ManholeTable& t_;
  };

 private:
  std::vector<std::int16_t> pipe_ = std::vector<std::int16_t>(65536);
  std::array<std::uint16_t, kMaxPipes> keys_{};  // the entries set, to clear
  int used_ = 0;
};

}  // namespace nimbo
