// A report file held in memory and written through a disk unit, for tests
// of what transfers write.
#pragma once

#include <memory>
#include <string>

#include "format/unit.hpp"
#include "support/memory_platform.hpp"

namespace nimbo::testing {

struct MemoryReport {
  MemoryFileSystem fs;
  std::unique_ptr<DiskOutputUnit> unit;
  MemoryReport() {
    std::unique_ptr<OutputFile> f;
    fs.create_output("out.rpt", f);
    unit = std::make_unique<DiskOutputUnit>("out.rpt", std::move(f));
  }
  // The file's bytes once the unit is closed.
  std::string bytes() {
    unit->close();
    return fs.files["out.rpt"];
  }
};

}  // namespace nimbo::testing
