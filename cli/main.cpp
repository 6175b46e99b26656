// nimbo-design: the design of a deck without the dialogue, for scripts.
#include <string>
#include <vector>

#include "cli/nimbo_design.hpp"
#include "format/errors.hpp"
#include "format/host.hpp"
#include "format/interrupt.hpp"

int main(int argc, char** argv) {
  // A write past a file-size limit or into a closed pipe is a failed write,
  // not a killed process: the other outputs are still finished, and a
  // closed pipe ends the run quietly with the status SIGPIPE would give.
  nimbo::keep_write_failures();
  nimbo::catch_interrupts();
  const std::vector<std::string> args = nimbo::host_arguments(argc, argv);
  nimbo::StdConsole console(nimbo::hold_standard_descriptors());
  nimbo::HostFileSystem fs;
  try {
    return nimbo::design::nimbo_design(args, console, fs);
  } catch (const nimbo::RunEnd& end) {
    // SIGINT or SIGTERM: the report keeps its finished records, nothing
    // else is written.
    return end.status;
  }
}
