#pragma once
// The two outputs' targets, checked before any work (the outputs themselves are a shell::PendingOutputs
// set: both put in place together, or neither).

#include <string>

namespace prepare {

/// Refuses (usage status) an output that names an input, the other output (under any spelling: the
/// same folder and last name), or something that is not a regular file; done before any work, so
/// that nothing is read for nothing.
void checkOutputTargets(const std::string& first, const std::string& last, const std::string& outFirst,
                        const std::string& outLast);

}  // namespace prepare
