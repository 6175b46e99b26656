#include "cli/project_title.hpp"

#include <memory>

#include "cli/messages.hpp"
#include "format/interrupt.hpp"
#include "tables/deck_writer.hpp"
#include "tables/project_file.hpp"

namespace nimbo::design {

ProjectRead project_title(const Options& o, FileSystem& fs) {
  ProjectRead read;
  std::string* slots[] = {&read.title.project,  &read.title.location, &read.title.client,
                          &read.title.engineer, &read.title.date,     &read.title.revision};
  static_assert(std::size(slots) == kProjectKeys.size());
  if (o.project_file) {
    const std::string& name = *o.project_file;
    std::unique_ptr<InputFile> in;
    ProjectFile file;
    int err = fs.open_input(name, in);
    if (err == 0) file = read_project_file(*in, err);
    end_if_interrupted();
    if (err != 0) {
      read.faults.push_back(name + ": " + host_reason(err));
      return read;
    }
    for (const TableProblem& p : file.problems)
      read.faults.push_back(CellFault{name, p.row, p.column, p.message}.text());
    if (!read.faults.empty()) return read;
    for (std::size_t k = 0; k < kProjectKeys.size(); ++k) {
      if (file.values[k]) *slots[k] = *file.values[k];
    }
  }
  const std::optional<std::string>* given[] = {&o.project,  &o.location, &o.client,
                                               &o.engineer, &o.date,     &o.revision};
  for (std::size_t k = 0; k < kProjectKeys.size(); ++k) {
    if (*given[k]) *slots[k] = **given[k];
  }
  return read;
}

}  // namespace nimbo::design
