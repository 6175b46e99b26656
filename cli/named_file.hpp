// A table or JSON file named on the command line, read whole before the
// run: opened, read by its reader, and its problems told as the faults
// that refuse the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.hpp"
#include "format/interrupt.hpp"
#include "format/platform.hpp"
#include "tables/deck_writer.hpp"

namespace nimbo::design {

// The file `name` of `fs` as `read(file, err)` reads it (a reader that
// sets `err` to the errno of a failed read and gives a value with its
// `problems`). None when it cannot be opened or read ("FILE: reason") or
// has problems (each "FILE:ROW:COLUMN: message"), those added to `faults`.
template <typename Read>
auto read_named_file(FileSystem& fs, const std::string& name, Read read,
                     std::vector<std::string>& faults)
    -> std::optional<decltype(read(std::declval<InputFile&>(), std::declval<int&>()))> {
  std::unique_ptr<InputFile> in;
  decltype(read(*in, std::declval<int&>())) value{};
  int err = fs.open_input(name, in);
  if (err == 0) value = read(*in, err);
  end_if_interrupted();
  if (err != 0) {
    faults.push_back(name + ": " + host_reason(err));
    return std::nullopt;
  }
  for (const TableProblem& p : value.problems)
    faults.push_back(CellFault{name, p.row, p.column, p.message}.text());
  if (!value.problems.empty()) return std::nullopt;
  return value;
}

}  // namespace nimbo::design
