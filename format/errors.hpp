// How a run ends, and the transfer errors that an armed error exit catches.
#pragma once

#include <cstdint>
#include <string>

namespace nimbo {

// File-error classes; the number is the status shown in an error report.
enum class ErrorClass : int {
  None = 0,  // real-arithmetic errors carry no class
  HardData = 1,
  DeviceName,
  Operation,
  FileSystem,
  DeviceOffline,
  LostFile,
  FileName,
  DeviceFull,
  UnknownDevice,
  FileNotFound,
  ProtectedFile,
  FileInUse,
  FileNotOpen,
  DataFormat,
  LineTooLong,
  Blocking,
  ListDirected,
};

const char* class_text(ErrorClass cls);

// Exit statuses of the program.
inline constexpr int kExitDesigned = 0;  // every subsystem read, designed and reported
inline constexpr int kExitStopped = 1;   // ended by one of the system's own fatal messages
inline constexpr int kExitError = 2;     // a run-time error report

// The one exception that ends a run. Whatever the end, the console text that
// goes with it (stop line or error report) is written by `finish` in main,
// after the units have been dealt with.
struct RunEnd {
  // Interrupted: SIGINT or SIGTERM; the finished records are kept, nothing
  // is shown, and the status is 128 + the signal.
  enum class Kind { Stop, ErrorReport, Interrupted };
  Kind kind = Kind::Stop;
  int status = kExitDesigned;
  // Error report only:
  int code = 0;
  ErrorClass cls = ErrorClass::None;
  std::string file;  // name of the unit's file as opened; empty for arithmetic errors
};

// A failed read or write of one transfer. A transfer with an armed error
// exit throws this to the try/catch that armed it; otherwise the failure
// becomes a run-time error report (a RunEnd).
struct TransferError {
  int code;
  ErrorClass cls;
};

// Orderly stop without stop text: status 0 after a full design, 1 after a
// fatal message. The stop line is written by main.
[[noreturn]] void stop_program(int status);

// Run-time error report for a file error on the named file.
[[noreturn]] void raise_file_error(int code, ErrorClass cls, const std::string& file);

// Run-time error report for a real-arithmetic error (2101, 2133, 2134, 2136).
[[noreturn]] void raise_math_error(int code);

inline constexpr int kMathOverflow = 2101;
inline constexpr int kNegativeBasePower = 2133;
inline constexpr int kZeroNegativePower = 2134;
inline constexpr int kIndefinite = 2136;

}  // namespace nimbo
