#pragma once
// The frames tweenfab will write between two waypoints, made with its own interpolation and its 8.3
// writer and reader, and the search for the fewest waypoints whose frames keep every bond in bound.

#include "path/geometry.h"
#include "path/morph.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace path {

/// Coordinates as tweenfab holds them: x, y, z of each atom in single precision.
using Values = std::vector<float>;

/// The value tweenfab reads back for `v` written in 8.3 columns; nothing when it does not fit them.
std::optional<float> asWrittenAndRead(float v);

/// Frame g (1 .. N + 1) of `frames` N between waypoints a and b, as tweenfab writes it and reads it back.
Coords tweenfabFrame(const Values& a, const Values& b, std::int32_t frames, std::int32_t g);

Coords toCoords(const Values& v);

/// `x` as tweenfab reads it back from a waypoint file; false when a coordinate leaves the 8.3 columns.
/// With `workers` made on their threads.
bool asWaypoint(const Coords& x, Values& v, Workers* workers = nullptr);

/// The worst bond of the frames tweenfab writes for one segment.
struct SegmentCheck {
  double worst = 0;
  int bond = -1;
};

/// Every bond of every frame tweenfab writes for waypoints a (at fa) and b (at fb) with `frames` N, the
/// bond lengths of the two states d0 and d1. Deviations over `bound` - 0.002 are computed from the
/// written and read values; the rest (which rounding cannot take over the bound) from the values before.
/// With `workers` the frames are checked on their threads (the same result).
SegmentCheck checkSegment(const Values& a, const Values& b, double fa, double fb, std::int32_t frames,
                          const Topology& topo, const std::vector<double>& d0, const std::vector<double>& d1,
                          double bound, Workers* workers = nullptr);

struct SearchSettings {
  std::int32_t frames = 9;
  double bound = 0.05;
  int maxWaypoints = 200;
  int threads = 1;  ///< the threads the repairs run on (the same waypoints for any number)
  int grid = 40;  ///< path frames from which the waypoints are taken, at f = j / grid (finer as needed)
  RepairSettings repair;
};

/// What the search found: waypoint fractions and values (first and last the two states as read).
struct SearchResult {
  bool met = false;
  std::vector<double> fractions;
  std::vector<Values> waypoints;
  SegmentCheck worst;  ///< over every segment
  int grid = 0;
  bool clashTerm = true;  ///< false when the path was made without it (with it the bound took more waypoints)
  long repairIterations = 0;
};

/// The path on a grid of fractions, made frame after frame (each repair starts from the frame before),
/// holding the frames from the earliest one still wanted.
class PathGrid {
 public:
  /// With `workers` the repairs run on their threads (to the same bits). When `stop` is set, making
  /// a frame throws Stopped instead.
  PathGrid(const PathModel& model, const Values& first, const Values& last, int grid, const RepairSettings& s,
           Workers* workers = nullptr, const std::atomic<bool>* stop = nullptr);
  struct Stopped {};
  /// The waypoint values at j / grid; nothing when a coordinate leaves the 8.3 columns.
  const Values& at(int j);
  void forgetBefore(int j);
  /// The repair's own way down to frame j (1 .. size() - 1) from frame j - 1, which must still be held,
  /// as waypoint values: the start (frame j - 1 moved as the interpolation moved), the minimiser's steps
  /// every `step` A of the farthest atom's travel, and frame j itself. Nothing when a coordinate leaves
  /// the 8.3 columns.
  std::vector<Values> descentTo(int j, double step);
  int size() const { return grid_; }
  Workers* workers() const { return workers_; }
  long iterations() const { return iterations_; }
  bool outOfColumns() const { return outOfColumns_; }

 private:
  const PathModel& model_;
  const Values& first_;
  const Values& last_;
  int grid_;
  RepairSettings settings_;
  RepairSpace space_;
  Workers* workers_;
  const std::atomic<bool>* stop_;
  int made_ = 0;  // frames made so far: 0 .. made_ - 1
  Coords previous_, previousBase_;  // frame made_ - 1 as written and read, and its interpolation
  std::map<int, Values> held_;
  long iterations_ = 0;
  bool outOfColumns_ = false;
};

SearchResult searchWaypoints(const PathModel& model, const Topology& topo, const Values& first, const Values& last,
                             const SearchSettings& s);

}  // namespace path
