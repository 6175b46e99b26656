// The names Windows keeps for its devices, wherever they stand in a path.
#include <gtest/gtest.h>

#include "format/platform.hpp"
#include "format/posix_platform.hpp"

namespace nimbo {
namespace {

TEST(DeviceNames, WindowsKeepsItsDeviceNamesInAnyCaseFolderOrExtension) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case table[] = {
      {"CON", true},
      {"con", true},
      {"Nul", true},
      {"AUX", true},
      {"PRN", true},
      {"COM1", true},
      {"com9", true},
      {"LPT1", true},
      {"lpt9", true},
      {"nul.txt", true},
      {"NUL.tar.gz", true},
      {"con:", true},
      {"aux ", true},
      {"aux .dat", true},
      {"dir\\nul.rpt", true},
      {"C:\\out\\com3.csv", true},
      {"sub/PRN", true},
      {"a/b\\Lpt2.x", true},
      // Not devices: no number, 0, two digits, longer or shorter stems,
      // the name in a folder's place.
      {"COM", false},
      {"LPT", false},
      {"COM0", false},
      {"LPT0", false},
      {"COM10", false},
      {"CONSOLE", false},
      {"CO", false},
      {"NULL", false},
      {"xcon", false},
      {"con1", false},
      {"nul/deck.dat", false},
      {"con\\deck.dat", false},
      {"", false},
      {".nul", false},
      {"deck.dat", false},
  };
  for (const Case& c : table) EXPECT_EQ(windows_device_name(c.name), c.device) << c.name;
}

// On Linux CON and NUL are names like any other: a report may be called so.
TEST(DeviceNames, ThePosixHostKeepsNoNames) {
  PosixFileSystem fs;
  for (const char* name : {"CON", "nul.txt", "COM1"}) EXPECT_FALSE(fs.reserved_device(name));
  EXPECT_STREQ(fs.folder_separators(), "/");
}

}  // namespace
}  // namespace nimbo
