/*
 * Turns error numbers and short texts into finished lines for standard error. The two-part message
 * is built on the one-part form, and a failed standard output goes through both host_reason and
 * message.
 */
#include "cli/messages.hpp"

#include <cerrno>
#include <cstring>

#include "format/errors.hpp"
#include "results/program.hpp"

namespace nimbo::design {

std::string host_reason(int err) {
  switch (err) {
    case ENOTDIR:
      return "No such directory";
    case EWOULDBLOCK:
      return "In use by another run";
    default:
      // Copied into the returned string at once, since a later strerror call may overwrite its
      // buffer.
      return std::strerror(err);
  }
}

std::string message(std::string_view what) {
  return std::string(kProgram) + ": " + std::string(what) + "\n";
}

std::string message(std::string_view file, std::string_view reason) {
  return message(std::string(file) + ": " + std::string(reason));
}

OutputEnd standard_output_failed(int err) {
  if (err == EPIPE) return {kExitClosedPipe, ""};
  return {kExitError, message(kStandardOutput, host_reason(err))};
}

}  // namespace nimbo::design
