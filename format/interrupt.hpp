// SIGINT and SIGTERM during a run. The handler only notes the signal; the
// units look at the note where a record has been finished, where a write or
// a read is retried, and end the run there, so that what has reached the
// report is a whole number of records.
#pragma once

namespace nimbo {

// Catches SIGINT and SIGTERM for the run (a signal ignored when the program
// starts stays ignored). Reads and writes then return EINTR instead of being
// restarted, so that a run waiting on the console or a device also ends.
void catch_interrupts();

// What the handler does: notes `signal`. Tests call it in place of a signal.
void note_interrupt(int signal);
// The signal noted, 0 for none.
int interrupt_signal();
// Forgets a noted signal (between in-process runs of the tests).
void clear_interrupt();

// Ends the run (RunEnd of kind Interrupted, status 128 + signal) when a
// signal has been noted; returns otherwise.
void end_if_interrupted();

}  // namespace nimbo
