// nimbo: storm sewer design by the rational method, from a deck of cards.
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "control/run.hpp"
#include "format/host.hpp"
#include "format/interrupt.hpp"

namespace {

constexpr char kOutOfMemory[] = "nimbo: out of memory\n";

// With memory so short that not even the exception for it can be made, the
// run ends here, without an exception in flight; anything else that ends
// here is a fault of the program and aborts.
[[noreturn]] void on_terminate() {
  if (!std::current_exception()) nimbo::end_out_of_memory(kOutOfMemory, nimbo::kExitError);
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  // A write past a file-size limit or into a closed pipe is reported as a
  // failed write, not left to kill the program halfway through the report.
  nimbo::keep_write_failures();
  nimbo::catch_interrupts();
  std::set_terminate(on_terminate);

  nimbo::StdConsole console(nimbo::hold_standard_descriptors());
  try {
    std::string command_line;
    const std::vector<std::string> args = nimbo::host_arguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) command_line += ' ';
      command_line += args[i];
    }
    std::optional<std::string> no87;
    if (const char* v = std::getenv("NO87")) no87 = v;

    nimbo::HostFileSystem fs;
    return nimbo::run_program(console, fs, std::move(command_line), std::move(no87));
  } catch (const std::bad_alloc&) {
    // Out of memory is a failure like any other: status 2 and a word why,
    // never an abort. The text is a literal, as nothing more can be had.
    console.write_err(kOutOfMemory);
    return nimbo::kExitError;
  }
}
