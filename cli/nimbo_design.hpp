// nimbo-design as a whole: the command line in, the report, the data files
// and the exit status out. main() only supplies the host's console and files.
#pragma once

#include <string>
#include <vector>

#include "format/platform.hpp"

namespace nimbo::design {

// `args` are the arguments after the program name. Standard output gets the
// help, the version or the report (without --report); standard error the
// refusals and the one line that says how a stopped or failed run ended.
int nimbo_design(const std::vector<std::string>& args, Console& console, FileSystem& fs);

}  // namespace nimbo::design
