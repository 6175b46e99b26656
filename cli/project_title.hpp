// The title block of the --html report: --project-file's texts, over them
// the options' (--project, --location, --client, --engineer, --date,
// --revision). Read before any output is touched.
#pragma once

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "format/platform.hpp"
#include "views/html.hpp"

namespace nimbo::design {

struct ProjectRead {
  ProjectTitle title;
  // The faults that refuse the run, each "FILE:LINE:KEY: message" or
  // "FILE: reason"; none when it may go on.
  std::vector<std::string> faults;
};

ProjectRead project_title(const Options& o, FileSystem& fs);

}  // namespace nimbo::design
