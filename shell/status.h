#pragma once
// The exit statuses every companion ends with, and the failure that carries one to main().

#include <string>
#include <utility>

namespace shell {

/// Exit statuses of the companions: the same number means the same thing in each of them.
enum Status : int {
  STATUS_OK = 0,           ///< every output written and in place, the report written
  STATUS_INPUT = 1,        ///< an input cannot be read or is refused (its content, its size, its kind)
  STATUS_USAGE = 2,        ///< the command line is wrong
  STATUS_OUTPUT = 3,       ///< an output (a file or the report) could not be written
  STATUS_BEST_EFFORT = 4,  ///< the outputs are written, but a fallback the report names was used
};

/// The reason a run stops: `message` is one line without the program's name (main() adds it), and
/// `status` the exit status.
struct Failure {
  int status;
  std::string message;
  Failure(int status_, std::string message_) : status(status_), message(std::move(message_)) {}
};

}  // namespace shell
