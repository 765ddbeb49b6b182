#pragma once
// The whole job of tweenfab-prepare: read two states, pair their atoms, fit the last onto the first,
// write both in the shape tweenfab reads, and say what was done.

#include "prepare/superpose.h"

#include <optional>
#include <string>

namespace prepare {

struct JobOptions {
  std::string first, last, outFirst, outLast;
  int firstModel = 1, lastModel = 1;
  std::optional<char> altloc;
  std::optional<std::string> select;
  bool strict = false;
  FitMode fit = FitMode::Backbone;
};

/// The most atoms tweenfab takes in one frame.
inline constexpr std::size_t MAX_FRAME_ATOMS = 99998;

/// Runs the job; returns the report for standard output. Throws a Refusal when it cannot be done;
/// then no output file is left behind.
std::string runJob(const JobOptions& options);

}  // namespace prepare
