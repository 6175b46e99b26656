// Connecting units 17 and 6 to the names of the dialogue: blank names taken
// from the command-line name list, device names, disk files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/units.hpp"
#include "format/platform.hpp"
#include "format/unit.hpp"

namespace nimbo {

// The names given on the command line, handed out one by one for names
// left blank; when none is left, the operator is asked for more.
class NameList {
 public:
  static constexpr std::size_t kBuffer = 80;

  explicit NameList(std::string command_line) : command_line_(std::move(command_line)) {}
  std::string next(ConsoleUnit& console, std::int16_t unit);

 private:
  std::string command_line_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool first_ = true;
};

// The device a name stands for: the name less a trailing colon and less any
// extension, of 1 to 4 characters, in any letter case.
enum class Device { None, User, Con, Line, Lpt1, Prn, Err };
Device device_named(std::string_view name);

// The name as typed less its trailing blanks, or the next name of the list
// when it is entirely blank.
std::string resolve_name(std::string_view typed, NameList& names, ConsoleUnit& console,
                         std::int16_t unit);

// Opens the input deck on `name`. A file that cannot be opened ends the run
// with a run-time error report naming it.
void open_input_unit(UnitRecord& units, FileSystem& fs, const std::string& name);

// Opens the report file on `name`, locked for this run and emptied. Returns
// false, changing nothing, when `name` is the very file the deck is read
// from (for a keyboard deck, the file standard input reads). A file that
// cannot be opened, or that another run holds, ends the run with a run-time
// error report naming it.
bool open_report_unit(UnitRecord& units, FileSystem& fs, const std::string& name);

}  // namespace nimbo
