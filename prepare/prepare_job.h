#pragma once
// The whole job of tweenfab-prepare: read two states, pair their atoms, fit the last onto the first,
// write both in the shape tweenfab reads, and say what was done.

#include "prepare/structure_input.h"
#include "structure/atom_record.h"
#include "prepare/superpose.h"

#include <memory>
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
  std::uint64_t maxInputBytes = DEFAULT_MAX_INPUT_BYTES;
};

/// The most atoms tweenfab takes in one frame.
inline constexpr std::size_t MAX_FRAME_ATOMS = static_cast<std::size_t>(tweenfab::structure::MAX_ATOM_COUNT);

/// Runs the job; returns the report for standard output. Throws a shell::Failure when it cannot be done;
/// then no output file is left behind. `keep` receives what the job read and built (the two
/// structures above all), so that a process which ends right after need not take it apart.
std::string runJob(const JobOptions& options, std::shared_ptr<const void>& keep);

}  // namespace prepare
