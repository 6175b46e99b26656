// The host the programs run on: its console, its file system, and what the
// programs' main functions set up. One of posix_platform and
// windows_platform is built, by the platform CMake configures for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "format/windows_platform.hpp"
#else
#include "format/posix_platform.hpp"
#endif

namespace nimbo {

#ifdef _WIN32
using HostFileSystem = WindowsFileSystem;
#else
using HostFileSystem = PosixFileSystem;
#endif

// The command line's arguments after the program's name, as UTF-8. On
// Windows argv is in the ANSI code page, which cannot hold every name: the
// arguments are taken from the wide command line instead.
std::vector<std::string> host_arguments(int argc, char** argv);

// A write past a file-size limit or into a closed pipe is reported as a
// failed write, never left to end the program by a signal.
void keep_write_failures();

// Ends the process at once with `text` on standard error, for memory so
// short that not even an exception can be made.
[[noreturn]] void end_out_of_memory(std::string_view text, int status);

// Where the dialogue's printer (PRN, LPT1) and serial line (LINE) are.
const char* printer_device_path();
const char* serial_device_path();

}  // namespace nimbo
