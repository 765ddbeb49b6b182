#pragma once
// Putting the two outputs in place together: each is written in full to a new file beside its target
// and renamed over it only when both are complete, so a failure or an interrupt leaves neither a
// half-written output nor a stray file.

#include <memory>
#include <string>
#include <string_view>

namespace prepare {

/// Refuses (usage status) an output that names an input, the other output, or something that is not
/// a regular file; done before any work, so that nothing is read for nothing.
void checkOutputTargets(const std::string& first, const std::string& last, const std::string& outFirst,
                        const std::string& outLast);

class PendingFile;

/// The two outputs as above. The new files are made at construction; an object that goes without a
/// commit (a refusal while the outputs are being made) removes them, and so does an interrupt
/// (SIGHUP, SIGINT, SIGQUIT, SIGTERM) before the commit. Every failure is a Refusal with the output
/// status, naming the file; whatever was made is removed then too.
class OutputPair {
 public:
  OutputPair(const std::string& outFirst, const std::string& outLast);
  ~OutputPair();
  OutputPair(const OutputPair&) = delete;
  OutputPair& operator=(const OutputPair&) = delete;

  void appendFirst(std::string_view bytes);
  void appendLast(std::string_view bytes);

  /// Completes both files and renames them over their targets.
  void commit();

 private:
  std::unique_ptr<PendingFile> first_, last_;
};

}  // namespace prepare
