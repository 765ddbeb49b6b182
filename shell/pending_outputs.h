#pragma once
// One set of outputs that belong together: each written in full to a new file beside its target, and
// all of them put in place together at the commit, or none.
//
// - A temporary name is "." + as much of the target's last name as fits + "~" + the process id and a
//   count: never longer than the target's last name when that is longer than 32 bytes (so it fits
//   whatever the target's name fits), at most 32 bytes otherwise.
// - The commit renames every new file over its target, with SIGHUP, SIGINT, SIGQUIT and SIGTERM held
//   from before the first rename to after the last: an interrupt ends the run before the first rename
//   (nothing changed, no temporary left) or after the last (every output in place).
// - An earlier file at a target is kept until every rename has succeeded: it is exchanged with the
//   new file (renameat2 RENAME_EXCHANGE), or, where the file system cannot exchange, kept under a
//   hard link. When rename k fails, the targets of renames 1 .. k-1 get their earlier files back (a
//   target that did not exist is removed again), and no temporary is left.
// - Files named by removeAtCommit (outputs of an earlier, larger run) go at the commit too, with the
//   same guarantee: they are back when the commit fails.
// - Until the commit, an interrupt removes every temporary and ends the process as the signal would.
// Every failure is a Failure with STATUS_OUTPUT naming the target; nothing is left behind then.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/status.h"

namespace shell {

/// The folder part of a path, with its slash ("" for a bare name), and the last name.
std::string folderOf(const std::string& path);
std::string lastNameOf(const std::string& path);

/// True when two paths name one target: the same last name in the same folder (device and inode of
/// the folder as stat finds it, so "o.pdb", "./o.pdb", "sub/../o.pdb" and a linked folder are one),
/// or two existing names of one file. `a` and `b` need not exist.
bool sameTarget(const std::string& a, const std::string& b);

/// Why `target` cannot be an output ("is a directory, not an output file", "is not a regular file, so
/// it cannot be an output"), or "" when it can (a regular file, or nothing yet).
std::string outputTargetProblem(const std::string& target);

/// The temporary name for `target` with count `attempt` (exposed for the tests of its length).
std::string temporaryNameFor(const std::string& target, int attempt);

class PendingOutputs {
 public:
  PendingOutputs();
  ~PendingOutputs();  ///< without a commit: every new file removed
  PendingOutputs(const PendingOutputs&) = delete;
  PendingOutputs& operator=(const PendingOutputs&) = delete;

  /// Creates the new file of an output beside `target`; its index for append. A target that is
  /// already in the set (sameTarget) is refused with STATUS_USAGE: "<target> is given twice"; one that
  /// cannot be an output (outputTargetProblem) with STATUS_OUTPUT: "<target>: <problem>".
  std::size_t add(const std::string& target);

  /// Appends bytes to output `index` (through one buffer of the set, written out in large blocks, so
  /// outputs written one after another cost one buffer).
  void append(std::size_t index, std::string_view bytes);

  /// A file to remove at the commit (an output of an earlier run that this run does not make). A
  /// name that does not exist is passed over.
  void removeAtCommit(const std::string& path);

  /// Writes out and closes every new file, then puts them all in place together (see above).
  void commit();

  /// The targets, in the order added.
  std::vector<std::string> targets() const;

 private:
  struct Output;
  void flushBuffer();
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::string> removals_;
  std::string buffer_;          ///< bytes not yet written, all of one output
  std::size_t bufferOwner_ = 0;
};

namespace testing {

/// A seam for the tests of the window between renames: when set, it is called with k before rename
/// k + 1 of a commit (k = 1, 2, ...; the renames of removals count too) while the interrupts are held;
/// it may raise a signal, and a non-zero return is taken as the error number of rename k + 1.
using RenameSeam = int (*)(std::size_t renamesDone);
void setRenameSeam(RenameSeam seam);

/// For the tests of the fallback: the commit acts as on a file system that cannot exchange two names,
/// keeping each earlier file under a hard link instead.
void setExchangeUnavailable(bool unavailable);

}  // namespace testing

}  // namespace shell
