// Every error code of the program, how a run ends, and the transfer errors
// that an armed error exit catches.
#pragma once

#include <cstdint>
#include <string>

namespace nimbo {

// The codes of the run-time errors, as the error report shows them.
enum ErrorCode : int {
  // File errors met by the host (see file_fault in format/runtime.hpp).
  kBadFileName = 1027,
  kIncompleteWrite = 1028,  // a write that could not be completed (disk full too)
  kFileNotFound = 1032,
  kPathNotFound = 1033,
  kTooManyOpenFiles = 1034,
  kAccessDenied = 1035,
  kFileInUse = 1062,  // the report file locked by another run
  kOutOfMemory = 1268,
  // A malformed layout template (class "Data format").
  kRunsPastEnd = 1200,
  kUnknownItem = 1205,  // also: a value for which the template has no data descriptor
  kZeroRepeat = 1206,
  kNoWidth = 1207,
  kZeroWidth = 1208,
  kNoPoint = 1209,
  kNoDigits = 1210,
  kZeroCharWidth = 1213,
  kCountedTextOnInput = 1214,
  kNoTextCount = 1215,
  kTooDeep = 1221,
  kCountBeforeClose = 1222,
  kCountBeforeComma = 1223,
  kMisplacedNumber = 1224,
  kQuotedTextOnInput = 1225,
  kCountBeforeQuote = 1226,
  kCountBeforeSlash = 1227,
  kCountBeforeHold = 1228,
  kNotFormatted = 1231,  // the unit is not open for the direction of the transfer
  kNoOpenParen = 1232,
  // A value under the wrong kind of data descriptor.
  kIntegerReadEdit = 1233,
  kRealReadEdit = 1234,
  kCharReadEdit = 1240,
  kIntegerWriteEdit = 1241,
  kRealWriteEdit = 1244,
  kCharWriteEdit = 1246,
  // Field conversion (format/fields.hpp).
  kBadReal = 1236,       // real text not a number, or out of range
  kFieldTooLong = 1251,  // too many characters, or integer outside 16 bits
  kBadInteger = 1274,    // integer text not a signed whole number
  // Keyboard and end of file.
  kKeyboardTooLong = 1273,
  kEndOfFile = 1298,  // end of file on a read without an error exit
  // Real arithmetic: no class.
  kMathOverflow = 2101,
  kNegativeBasePower = 2133,
  kZeroNegativePower = 2134,
  kIndefinite = 2136,
};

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
// goes with it (stop line or error report) is written by the run driver's
// `finish`, after the units have been dealt with.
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

// One of the system's own stops, thrown where it is found once its message
// has been written (a card that cannot be read, a value the deck may not
// hold). The run driver turns it into the page-eject record, when `eject`,
// the closing of both units and the RunEnd of status 1.
struct FatalStop {
  bool eject = true;
};

// A failed read or write of one transfer. A transfer with an armed error
// exit throws this to the try/catch that armed it; otherwise the failure
// becomes a run-time error report (a RunEnd).
struct TransferError {
  int code;
  ErrorClass cls;
};

// Orderly stop without stop text: status 0 after a full design, 1 after a
// fatal message. The stop line is written by the run driver.
[[noreturn]] void stop_program(int status);

// Run-time error report for a file error on the named file.
[[noreturn]] void raise_file_error(int code, ErrorClass cls, const std::string& file);

// Run-time error report for a real-arithmetic error (2101, 2133, 2134, 2136).
[[noreturn]] void raise_math_error(int code);

}  // namespace nimbo
