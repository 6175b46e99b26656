#include "format/errors.hpp"

namespace nimbo {

const char* class_text(ErrorClass cls) {
  static const char* const kText[] = {
      "",
      "Hard data",
      "Device name",
      "Operation",
      "File system",
      "Device offline",
      "Lost file",
      "File name",
      "Device full",
      "Unknown device",
      "File not found",
      "Protected file",
      "File in use",
      "File not open",
      "Data format",
      "Line too long",
      "Blocking",
      "List directed",
  };
  const int i = static_cast<int>(cls);
  return i >= 0 && i < static_cast<int>(std::size(kText)) ? kText[i] : "";
}

void stop_program() { throw RunEnd{}; }

// Each end is thrown as it is made, never as a copy of a local: GCC 12,
// optimising across files at -O2, let the local's fault go with the local
// and the copy thrown kept it dangling.
void stop_program(RunEnd::Kind kind, std::shared_ptr<const StopFault> fault, int line) {
  throw RunEnd{kind, kExitStopped, 0, ErrorClass::None, {}, std::move(fault), line};
}

void raise_file_error(int code, ErrorClass cls, const std::string& file) {
  throw RunEnd{RunEnd::Kind::ErrorReport, kExitError, code, cls, file, nullptr, 0};
}

void raise_math_error(int code) {
  throw RunEnd{RunEnd::Kind::ErrorReport, kExitError, code, ErrorClass::None, {}, nullptr, 0};
}

}  // namespace nimbo
