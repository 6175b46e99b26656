/*
 * Fills the report's title texts in two passes, the project file's and then the options', so the
 * later one wins and a text that neither gives keeps its default.
 */
#include "cli/project_title.hpp"

#include <optional>

#include "cli/named_file.hpp"
#include "tables/project_file.hpp"

namespace nimbo::design {

ProjectRead project_title(const Options& o, FileSystem& fs) {
  ProjectRead read;
  // Entry k answers to kProjectKeys[k], as in `given` below; the assert checks the count, not the
  // order.
  std::string* slots[] = {&read.title.project,  &read.title.location, &read.title.client,
                          &read.title.engineer, &read.title.date,     &read.title.revision};
  static_assert(std::size(slots) == kProjectKeys.size());
  if (o.project_file) {
    const auto read_file = [](InputFile& in, int& err) { return read_project_file(in, err); };
    const std::optional<ProjectFile> file =
        read_named_file(fs, *o.project_file, read_file, read.faults);
    if (!file) return read;
    for (std::size_t k = 0; k < kProjectKeys.size(); ++k) {
      if (file->values[k]) *slots[k] = *file->values[k];
    }
  }
  const std::optional<std::string>* given[] = {&o.project,  &o.location, &o.client,
                                               &o.engineer, &o.date,     &o.revision};
  // An option given as empty text still replaces the file's.
  for (std::size_t k = 0; k < kProjectKeys.size(); ++k) {
    if (*given[k]) *slots[k] = **given[k];
  }
  return read;
}

}  // namespace nimbo::design
