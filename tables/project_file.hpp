// The project a report is made for (--project-file FILE): one JSON object
// of texts, every key optional, in any order:
//
//   project, location, client, engineer, date, revision
//
// The report's title block shows them as given; nothing is made up (no
// date from the clock). A problem is placed as the tables' are: its row the
// line of the value, its column the key.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/platform.hpp"
#include "tables/table_reader.hpp"

namespace nimbo::design {

// Every key a project file may hold, in the order the title block shows them.
inline constexpr std::array<std::string_view, 6> kProjectKeys = {
    "project", "location", "client", "engineer", "date", "revision"};

struct ProjectFile {
  // values[k] for kProjectKeys[k]; none where the file leaves it out.
  std::array<std::optional<std::string>, kProjectKeys.size()> values;
  std::vector<TableProblem> problems;
};

ProjectFile read_project_file(std::string_view bytes);
// The same from `file`; `read_error` the errno of a read that failed, or 0.
ProjectFile read_project_file(InputFile& file, int& read_error);

}  // namespace nimbo::design
