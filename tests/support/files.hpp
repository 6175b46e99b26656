// Files for tests: the project's own read whole, a fresh folder to work in,
// and a text cut into its lines.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nimbo::testing {

namespace fs = std::filesystem;

// The whole file, or "" when it cannot be read.
inline std::string slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A path from the project's top folder.
inline fs::path source(const std::string& relative) {
  return fs::path(NIMBO_SOURCE_DIR) / relative;
}

// An empty folder of the temporary directory, its name the test's and the
// process's, so that test programs running side by side never share one.
inline fs::path fresh_dir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("nimbo-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The lines of a text, without their line ends (CR LF or LF); a last line
// without an end counts, an end at the end of the text adds no empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace nimbo::testing
