#pragma once
// How tweenfab-prepare ends when it cannot do its job: one line and an exit status.

#include <string>
#include <utility>

namespace prepare {

/// Exit statuses of tweenfab-prepare.
enum ExitStatus : int {
  EXIT_PREPARED = 0,       ///< both outputs written
  EXIT_INPUT_REFUSED = 1,  ///< an input cannot be read, parsed, matched or written in the atom layout
  EXIT_USAGE = 2,          ///< the command line is wrong (options, a selection, outputs naming inputs)
  EXIT_OUTPUT_FAILED = 3,  ///< an output file could not be written; nothing was left behind
};

/// The reason a run stops: `line` is printed as it is (it names the file) and `status` is the exit
/// status.
struct Refusal {
  int status;
  std::string line;
  Refusal(int status_, std::string line_) : status(status_), line(std::move(line_)) {}
};

}  // namespace prepare
