#include "format/std_console.hpp"

namespace nimbo {

// A line ends at LF, with one CR before it dropped. A line that runs past
// the keyboard limit is reported as too long at once; its rest is not read.
Console::Read StdConsole::read_line(std::string& line) {
  line.clear();
  int c = next_byte();
  if (c < 0) return Read::End;
  while (c >= 0 && c != '\n') {
    line.push_back(static_cast<char>(c));
    if (line.size() > kKeyboardLine + 1) return Read::TooLong;
    c = next_byte();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > kKeyboardLine ? Read::TooLong : Read::Line;
}

}  // namespace nimbo
