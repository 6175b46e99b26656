// What nimbo-design says on standard error, as a Unix tool says it:
// "nimbo-design: FILE: reason", the reason in the host's own words.
#pragma once

#include <string>
#include <string_view>

#include "format/platform.hpp"

namespace nimbo::design {

// Standard output was a pipe whose reader has gone (`nimbo-design deck |
// head`): the status of a program that SIGPIPE ends (128 + 13), reached
// quietly, after every other output has been written out.
inline constexpr int kExitClosedPipe = 141;

// The host's text for an error number. The file system reports a missing
// folder on the way as ENOTDIR, and a file another run holds as
// EWOULDBLOCK, whose host texts would mislead.
std::string host_reason(int err);

// "nimbo-design: what" and a line end.
std::string message(std::string_view what);
// "nimbo-design: FILE: reason" and a line end.
std::string message(std::string_view file, std::string_view reason);

// Standard output's name in messages.
inline constexpr std::string_view kStandardOutput = "standard output";

// What a failed write to standard output says: nothing when its reader has
// gone, which the status tells; else the host's reason.
struct OutputEnd {
  int status;
  std::string message;
};
OutputEnd standard_output_failed(int err);

}  // namespace nimbo::design
