// Every error code of the program, how a run ends, and the transfer errors
// that an armed error exit catches.
#pragma once

#include <cstdint>
#include <memory>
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
  kInvalidHandle = 1036,  // a closed descriptor (standard output closed)
  kFileInUse = 1062,      // the report file locked by another run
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

// The fault behind one of the system's own stops, with the values its
// message shows. Its kinds are of the deck, the network and the hydrology,
// which this layer knows nothing of: it is defined with them, by the run
// driver (control/stop_run.hpp), and only carried here.
struct StopFault;

// The one exception that ends a run, and how it ended as a value. Whatever
// the end, the console text that goes with it (stop line or error report) is
// written by the run driver's `finish`, after the units have been dealt with.
struct RunEnd {
  enum class Kind {
    Designed,     // every subsystem read, designed and reported: status 0
    DeckRead,     // a card that cannot be read
    DeckCheck,    // a value the deck may not hold
    Network,      // manholes that do not make a network
    LevelLimit,   // more levels, or more pipes in one level, than the table holds
    Curve,        // the curve lookup's own stops
    ZeroDivide,   // a value that would divide by zero
    Slope,        // a pipe of zero or negative slope
    Unsettled,    // nimbo-design's adopted sizes that did not settle
    ErrorReport,  // a run-time error report: status 2
    // SIGINT or SIGTERM: the finished records are kept, nothing is shown,
    // and the status is 128 + the signal.
    Interrupted,
  };
  Kind kind = Kind::Designed;
  int status = kExitDesigned;
  // Error report only:
  int code = 0;
  ErrorClass cls = ErrorClass::None;
  std::string file;  // name of the unit's file as opened; empty for arithmetic errors
  // The system's own stops (DeckRead to Slope): the fault, its message
  // already written.
  std::shared_ptr<const StopFault> fault;
  // The deck line the fault belongs to (1 the first), 0 where none is known.
  int line = 0;

  // Ended by one of the system's own fatal messages (status 1).
  bool stopped() const { return kind != Kind::Designed && kind < Kind::ErrorReport; }
};

// A failed read or write of one transfer. A transfer with an armed error
// exit throws this to the try/catch that armed it; otherwise the failure
// becomes a run-time error report (a RunEnd).
struct TransferError {
  int code;
  ErrorClass cls;
};

// Orderly stop without stop text: the normal end (status 0), or one of the
// system's own stops (status 1) with its fault. The stop line is written by
// the run driver.
[[noreturn]] void stop_program();
[[noreturn]] void stop_program(RunEnd::Kind kind, std::shared_ptr<const StopFault> fault, int line);

// Run-time error report for a file error on the named file.
[[noreturn]] void raise_file_error(int code, ErrorClass cls, const std::string& file);

// Run-time error report for a real-arithmetic error (2101, 2133, 2134, 2136).
[[noreturn]] void raise_math_error(int code);

}  // namespace nimbo
