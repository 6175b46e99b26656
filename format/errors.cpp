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

void stop_program(RunEnd::Kind kind, std::shared_ptr<const StopFault> fault, int line) {
  RunEnd end;
  end.kind = kind;
  end.status = kExitStopped;
  end.fault = std::move(fault);
  end.line = line;
  throw end;
}

void raise_file_error(int code, ErrorClass cls, const std::string& file) {
  RunEnd end;
  end.kind = RunEnd::Kind::ErrorReport;
  end.status = kExitError;
  end.code = code;
  end.cls = cls;
  end.file = file;
  throw end;
}

void raise_math_error(int code) {
  RunEnd end;
  end.kind = RunEnd::Kind::ErrorReport;
  end.status = kExitError;
  end.code = code;
  throw end;
}

}  // namespace nimbo
