#pragma once
// Making the frames: tweenfab once per segment, in the output folder, with the waypoints' short names.

#include <string>

namespace path {

/// The name of waypoint k: path-000.pdb, path-001.pdb, ...
std::string pathName(int k);

/// The tweenfab to run: `given` when not empty, else the one beside this program (as installed) or in
/// the build folder above it. Throws shell::Failure (status 2) when there is none to run.
std::string findTweenfab(const std::string& given, const char* argv0);

/// The commands that make the frames of `segments` segments of N frames in `folder`, one a line.
std::string segmentCommands(const std::string& folder, int segments, int frames);

/// Runs `program` in `folder` for every segment k (prefix k); its transcript goes to /dev/null.
/// Returns the report's lines; throws shell::Failure (status 3) naming the segment whose run failed.
std::string runSegments(const std::string& program, const std::string& folder, int segments, int frames);

}  // namespace path
