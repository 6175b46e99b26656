// The files of a nimbo-design run, by one rule: every name is a plain file
// name (line.dat, CON and ERR are files like any other), and "-" alone
// stands for standard input as the deck and standard output as an output.
// Outputs are opened without emptying, checked against the deck and each
// other as open files, and only then emptied.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/platform.hpp"

namespace nimbo::design {

inline constexpr std::string_view kStandardStream = "-";

// The deck: the file of that name, or standard input for "-". 0 or errno.
int open_deck(Console& console, FileSystem& fs, const std::string& name,
              std::unique_ptr<InputFile>& file);

struct WantedOutput {
  std::string_view option;  // "--csv"
  std::string name;         // "-" for standard output
};

struct OpenedOutputs {
  // One per wanted output, in order, open and empty; none for "-".
  std::vector<std::unique_ptr<OutputFile>> files;
  // When not empty, why the run must not start; nothing was emptied or
  // written, and every file opened has been closed.
  std::string refusal;
  // With a refusal: the host's error number when a file could not be opened
  // or emptied (it is then `failed`), 0 for a name that is the deck or
  // another output.
  int error = 0;
  std::string failed;
};

// Opens every wanted output for the deck `deck_name` open as `deck`. No
// output may be the deck, another output or one of the run's other input
// files (`inputs`, by option and name), whatever names reach them.
OpenedOutputs open_outputs(FileSystem& fs, const std::string& deck_name, const InputFile& deck,
                           const std::vector<WantedOutput>& wanted,
                           const std::vector<WantedOutput>& inputs = {});

}  // namespace nimbo::design
