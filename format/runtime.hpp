// What the console shows when the program ends: the stop line or the
// run-time error report; and host error numbers as the report's codes.
#pragma once

#include <string>

#include "format/errors.hpp"

namespace nimbo {

// The lines of a run-time error report that tell of the error, without
// their line ends: "? Error: " and the message, then the code line
// ("  Error Code 1032, Status  000A"; no status for arithmetic errors).
struct ErrorReportLines {
  std::string message;
  std::string code;
};
ErrorReportLines error_report_lines(const RunEnd& end);

// The text of a run-time error report, from its leading line end to the
// location line, for a RunEnd of kind ErrorReport.
std::string error_report_text(const RunEnd& end);

// A host error number (errno) met on a file, as a code and class.
struct FileFault {
  int code;
  ErrorClass cls;
};
FileFault file_fault(int host_error);

}  // namespace nimbo
