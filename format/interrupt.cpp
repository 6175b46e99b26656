#include "format/interrupt.hpp"

#include <atomic>

#include "format/errors.hpp"

namespace nimbo {

namespace {

// Set by a signal handler, or on Windows by the console's handler thread:
// a lock-free atomic is safe in both.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

// catch_interrupts is the host's: posix_platform.cpp, windows_platform.cpp.

void note_interrupt(int signal) { noted = signal; }
int interrupt_signal() { return noted; }
void clear_interrupt() { noted = 0; }

void end_if_interrupted() {
  if (const int signal = noted; signal != 0) {
    // Made where it is thrown, as every end is (format/errors.cpp).
    throw RunEnd{RunEnd::Kind::Interrupted, 128 + signal, 0, ErrorClass::None, {}, nullptr, 0};
  }
}

}  // namespace nimbo
