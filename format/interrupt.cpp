#include "format/interrupt.hpp"

#include <csignal>

#include "format/errors.hpp"

namespace nimbo {

namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void on_signal(int signal) { noted = signal; }

}  // namespace

void catch_interrupts() {
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns EINTR
    ::sigaction(signal, &action, nullptr);
  }
}

void note_interrupt(int signal) { noted = signal; }
int interrupt_signal() { return noted; }
void clear_interrupt() { noted = 0; }

void end_if_interrupted() {
  if (const int signal = noted; signal != 0) {
    RunEnd end;
    end.kind = RunEnd::Kind::Interrupted;
    end.status = 128 + signal;
    throw end;
  }
}

}  // namespace nimbo
