#include "format/runtime.hpp"

#include <cerrno>
#include <cstdio>

namespace nimbo {

namespace {

const char* math_text(int code) {
  switch (code) {
    case kMathOverflow:
      return "REAL math overflow ";
    case kNegativeBasePower:
      return "negative REAL to REAL power ";
    case kZeroNegativePower:
      return "REAL zero to negative power ";
    case kIndefinite:
      return "REAL Indefinite (uninitialized or previous error)";
    default:
      return "REAL math error";
  }
}

// A message line holds at most this many characters; the file name is cut.
constexpr std::size_t kMessageLimit = 78;

}  // namespace

ErrorReportLines error_report_lines(const RunEnd& end) {
  std::string message;
  if (end.cls == ErrorClass::None) {
    message = math_text(end.code);
  } else {
    message = class_text(end.cls);
    message += " error in file ";
    const std::size_t room = message.size() < kMessageLimit ? kMessageLimit - message.size() : 0;
    message.append(end.file, 0, room);
  }
  char code_line[64];
  if (end.cls == ErrorClass::None) {
    std::snprintf(code_line, sizeof code_line, "  Error Code%5d", end.code);
  } else {
    std::snprintf(code_line, sizeof code_line, "  Error Code%5d, Status  %04X", end.code,
                  static_cast<unsigned>(end.cls));
  }
  return {"? Error: " + message, code_line};
}

std::string error_report_text(const RunEnd& end) {
  const ErrorReportLines lines = error_report_lines(end);
  // The location of the error: this platform has no segment registers to
  // show, so every field is 0.
  return "\n" + lines.message + "\n" + lines.code +
         "\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n";
}

// Error numbers follow the old numbering: 2 missing file, 3 missing
// directory, 5 denied access (a directory counts as denied access).
FileFault file_fault(int host_error) {
  switch (host_error) {
    case ENOENT:
      return {kFileNotFound, ErrorClass::FileNotFound};
    case ENOTDIR:
      return {kPathNotFound, ErrorClass::FileNotFound};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return {kAccessDenied, ErrorClass::ProtectedFile};
    case EILSEQ:
    case ENAMETOOLONG:
      return {kBadFileName, ErrorClass::FileName};
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return {kIncompleteWrite, ErrorClass::DeviceFull};
    case ENOMEM:
      return {kOutOfMemory, ErrorClass::FileSystem};
    // A report file that another run holds locked: the sharing violation, 32.
    case EWOULDBLOCK:
      return {kFileInUse, ErrorClass::FileInUse};
    // A closed standard stream: the invalid handle, 6.
    case EBADF:
      return {kInvalidHandle, ErrorClass::FileNotOpen};
    case EMFILE:
    case ENFILE:
      return {kTooManyOpenFiles, ErrorClass::FileSystem};
    default:
      return {kAccessDenied, ErrorClass::FileSystem};
  }
}

}  // namespace nimbo
