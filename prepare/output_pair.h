#pragma once
// Putting the two outputs in place together: each is written in full to a new file beside its target
// and renamed over it only when both are complete, so a failure or an interrupt leaves neither a
// half-written output nor a stray file.

#include <string>

namespace prepare {

/// Refuses (usage status) an output that names an input, the other output, or something that is not
/// a regular file; done before any work, so that nothing is read for nothing.
void checkOutputTargets(const std::string& first, const std::string& last, const std::string& outFirst,
                        const std::string& outLast);

/// Writes `firstBytes` to `outFirst` and `lastBytes` to `outLast` as above. A failure is a Refusal
/// with the output status, naming the file; whatever was created is removed.
void writeOutputPair(const std::string& outFirst, const std::string& firstBytes, const std::string& outLast,
                     const std::string& lastBytes);

}  // namespace prepare
