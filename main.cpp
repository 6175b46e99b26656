// nimbo: storm sewer design by the rational method, from a deck of cards.
#include <csignal>
#include <cstdlib>
#include <string>

#include "control/run.hpp"
#include "format/posix_platform.hpp"

int main(int argc, char** argv) {
  // A write past a file-size limit or into a closed pipe is reported as a
  // failed write, not left to kill the program halfway through the report.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  std::optional<std::string> no87;
  if (const char* v = std::getenv("NO87")) no87 = v;

  nimbo::StdConsole console;
  nimbo::PosixFileSystem fs;
  return nimbo::run_program(console, fs, std::move(command_line), std::move(no87));
}
