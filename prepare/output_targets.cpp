// The two outputs' targets, checked before any work.

#include "prepare/output_targets.h"

#include "shell/pending_outputs.h"
#include "shell/report.h"
#include "shell/status.h"
#include "shell/system.h"

namespace prepare {
namespace {

// Checks both output paths before any input is read and throws a usage failure at the first
// problem. Each output is checked alone, then the two against each other, then both against the
// inputs by device and inode, so another spelling or a hard link of an input is caught.
[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw shell::Failure(shell::STATUS_USAGE, shell::oneLine(path) + ": " + reason);
}

bool sameFile(const shell::sys::FileInfo& a, const shell::sys::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

void checkOutputTargets(const std::string& first, const std::string& last, const std::string& outFirst,
                        const std::string& outLast) {
  for (const std::string* out : {&outFirst, &outLast})
    if (std::string problem = shell::outputTargetProblem(*out); !problem.empty()) refuse(*out, problem);
  if (shell::sameTarget(outFirst, outLast)) refuse(outLast, "is given for both outputs");
  for (const std::string* input : {&first, &last}) {
    shell::sys::FileInfo in;
    if (shell::sys::statPath(*input, in) != 0) continue;  // the reading says why
    for (const std::string* out : {&outFirst, &outLast}) {
      shell::sys::FileInfo o;
      // An output that does not exist yet has no inode to compare, so a failed stat passes here.
      if (shell::sys::statPath(*out, o) == 0 && sameFile(in, o))
        refuse(*out, "is an input too; an output never replaces an input");
    }
  }
}

}  // namespace prepare
