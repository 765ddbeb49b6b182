// The exact check of tweenfab's frames and the waypoint search.

#include "path/waypoints.h"

#include "path/workers.h"

#include "frames/frame_rules.h"
#include "shell/system.h"
#include "textio/field_input.h"
#include "textio/field_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <system_error>

namespace path {

namespace {

// The largest change of a bond length that 8.3 rounding of its two atoms can make: each coordinate
// moves by at most 0.0005 and the single-precision value read back by a little more.
constexpr double ROUNDING_REACH = 0.002;

}  // namespace

std::optional<float> asWrittenAndRead(float v) {
  char columns[8];
  tweenfab::textio::formatFixedField(v, 8, 3, columns);
  const tweenfab::textio::FixedFieldResult r = tweenfab::textio::parseFixedField(columns, 8, 3);
  if (!r.converted) return std::nullopt;
  return r.value;
}

Coords toCoords(const Values& v) {
  Coords c(v.size() / 3);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = Vec3(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
  return c;
}

Coords tweenfabFrame(const Values& a, const Values& b, std::int32_t frames, std::int32_t g) {
  const float divisor = tweenfab::frames::frameDivisor(tweenfab::frames::frameTotal(frames));
  Coords c(a.size() / 3);
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t d = 0; d < 3; ++d) {
      const float v = tweenfab::frames::interpolateCoordinate(a[3 * i + d], b[3 * i + d], g, divisor);
      // A value outside the columns is written as asterisks, which tweenfab's reader refuses.
      c[i][static_cast<Eigen::Index>(d)] = asWrittenAndRead(v).value_or(std::nanf(""));
    }
  return c;
}

SegmentCheck checkSegment(const Values& a, const Values& b, double fa, double fb, std::int32_t frames,
                          const Topology& topo, const std::vector<double>& d0, const std::vector<double>& d1,
                          double bound) {
  SegmentCheck out;
  const std::int32_t total = tweenfab::frames::frameTotal(frames);
  const float divisor = tweenfab::frames::frameDivisor(total);
  const double threshold = bound - ROUNDING_REACH;
  for (std::int32_t g = 1; g <= total; ++g) {
    const double f = fa + (static_cast<double>(g) / static_cast<double>(total)) * (fb - fa);
    for (std::size_t k = 0; k < topo.bonds.size(); ++k) {
      const auto i = static_cast<std::size_t>(topo.bonds[k][0]), j = static_cast<std::size_t>(topo.bonds[k][1]);
      float p[6];
      for (std::size_t d = 0; d < 3; ++d) {
        p[d] = tweenfab::frames::interpolateCoordinate(a[3 * i + d], b[3 * i + d], g, divisor);
        p[3 + d] = tweenfab::frames::interpolateCoordinate(a[3 * j + d], b[3 * j + d], g, divisor);
      }
      auto deviation = [&] {
        const double dx = static_cast<double>(p[0]) - p[3], dy = static_cast<double>(p[1]) - p[4],
                     dz = static_cast<double>(p[2]) - p[5];
        return std::abs(std::sqrt(dx * dx + dy * dy + dz * dz) - ((1 - f) * d0[k] + f * d1[k]));
      };
      double dev = deviation();
      if (dev > threshold) {
        for (float& v : p) v = asWrittenAndRead(v).value_or(1e30f);
        dev = deviation();
      }
      if (dev > out.worst || out.bond < 0) {
        out.worst = dev;
        out.bond = static_cast<int>(k);
      }
    }
  }
  return out;
}

PathGrid::PathGrid(const PathModel& model, const Values& first, const Values& last, int grid, const RepairSettings& s,
                   Workers* workers, const std::atomic<bool>* stop)
    : model_(model), first_(first), last_(last), grid_(grid), settings_(s), workers_(workers), stop_(stop) {}

const Values& PathGrid::at(int j) {
  if (auto it = held_.find(j); it != held_.end()) return it->second;
  while (made_ <= j) {
    if (stop_ != nullptr && stop_->load()) throw Stopped{};
    const int k = made_++;
    Values v;
    if (k == 0) {
      v = first_;
      previous_ = model_.first();
      previousBase_ = model_.first();
    } else if (k == grid_) {
      v = last_;
    } else {
      const double f = static_cast<double>(k) / grid_;
      Coords base = model_.base(f);
      // The repair starts from the frame before, moved as the interpolation moved.
      Coords x = previous_;
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += base[i] - previousBase_[i];
      iterations_ += model_.repair(x, base, f, settings_, workers_);
      v.resize(3 * x.size());
      for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t d = 0; d < 3; ++d) {
          const std::optional<float> r = asWrittenAndRead(static_cast<float>(x[i][static_cast<Eigen::Index>(d)]));
          if (!r) outOfColumns_ = true;
          v[3 * i + d] = r.value_or(0.0f);
        }
      previous_ = std::move(x);
      previousBase_ = std::move(base);
    }
    held_[k] = std::move(v);
  }
  return held_.at(j);
}

void PathGrid::forgetBefore(int j) { held_.erase(held_.begin(), held_.lower_bound(j)); }

namespace {

std::vector<double> bondLengths(const Values& v, const Topology& topo) {
  std::vector<double> out;
  out.reserve(topo.bonds.size());
  for (const auto& [i, j] : topo.bonds) {
    double s = 0;
    for (std::size_t d = 0; d < 3; ++d) {
      const double e = static_cast<double>(v[3 * static_cast<std::size_t>(i) + d]) - v[3 * static_cast<std::size_t>(j) + d];
      s += e * e;
    }
    out.push_back(std::sqrt(s));
  }
  return out;
}

// Waypoints at even steps of the grid, K of them.
SearchResult evenPath(PathGrid& grid, int k, const Topology& topo, const std::vector<double>& d0,
                      const std::vector<double>& d1, const SearchSettings& s) {
  SearchResult r;
  r.grid = grid.size();
  int previous = 0;
  for (int w = 0; w <= k; ++w) {
    const int j = static_cast<int>(std::lround(static_cast<double>(w) * grid.size() / k));
    r.fractions.push_back(static_cast<double>(j) / grid.size());
    r.waypoints.push_back(grid.at(j));
    if (w > 0) {
      const SegmentCheck c = checkSegment(r.waypoints[static_cast<std::size_t>(w - 1)], r.waypoints.back(),
                                          static_cast<double>(previous) / grid.size(),
                                          static_cast<double>(j) / grid.size(), s.frames, topo, d0, d1, -1);
      if (c.worst > r.worst.worst || r.worst.bond < 0) r.worst = c;
    }
    grid.forgetBefore(j);
    previous = j;
  }
  r.met = r.worst.worst <= s.bound;
  r.repairIterations = grid.iterations();
  return r;
}

}  // namespace

namespace {

// One pass of the search on one path: from each waypoint the farthest grid frame whose whole segment
// keeps the bound (galloping, then halving).
struct Attempt {
  bool outOfColumns = false;
  bool stepTooLong = false;
  bool found = false;
  SearchResult result;  // when found
};

Attempt attempt(const PathModel& model, const Topology& topo, const Values& first, const Values& last,
                const std::vector<double>& d0, const std::vector<double>& d1, const SearchSettings& s, int gridSize,
                const RepairSettings& repair, Workers* workers, const std::atomic<bool>* stop) {
  PathGrid grid(model, first, last, gridSize, repair, workers, stop);
  auto fits = [&](int i, int j) {
    const SegmentCheck c = checkSegment(grid.at(i), grid.at(j), static_cast<double>(i) / gridSize,
                                        static_cast<double>(j) / gridSize, s.frames, topo, d0, d1, s.bound);
    return c.worst <= s.bound;
  };
  std::vector<int> chosen{0};
  std::vector<Values> chosenValues{first};
  Attempt out;
  while (chosen.back() < gridSize && static_cast<int>(chosen.size()) - 1 <= s.maxWaypoints) {
    const int from = chosen.back();
    if (!fits(from, from + 1)) {
      out.stepTooLong = true;
      break;
    }
    int good = from + 1, step = 2, bad = -1;
    while (good < gridSize) {
      const int probe = std::min(gridSize, from + step);
      if (fits(from, probe)) {
        good = probe;
        step *= 2;
      } else {
        bad = probe;
        break;
      }
    }
    if (bad > 0)
      while (bad - good > 1) {
        const int mid = (good + bad) / 2;
        if (fits(from, mid))
          good = mid;
        else
          bad = mid;
      }
    chosen.push_back(good);
    chosenValues.push_back(grid.at(good));
    grid.forgetBefore(good);
  }
  out.outOfColumns = grid.outOfColumns();
  const int k = static_cast<int>(chosen.size()) - 1;
  if (out.outOfColumns || out.stepTooLong || chosen.back() != gridSize || k > s.maxWaypoints) return out;
  // Found: the worst bond of the chosen waypoints' frames, every one from the written values.
  SearchResult& r = out.result;
  r.grid = gridSize;
  for (std::size_t w = 0; w < chosen.size(); ++w) {
    r.fractions.push_back(static_cast<double>(chosen[w]) / gridSize);
    if (w > 0) {
      const SegmentCheck c = checkSegment(chosenValues[w - 1], chosenValues[w], r.fractions[w - 1], r.fractions[w],
                                          s.frames, topo, d0, d1, -1);
      if (c.worst > r.worst.worst || r.worst.bond < 0) r.worst = c;
    }
  }
  r.waypoints = std::move(chosenValues);
  r.met = true;
  r.clashTerm = repair.clashWeight > 0;
  r.repairIterations = grid.iterations();
  out.found = true;
  return out;
}

}  // namespace

SearchResult searchWaypoints(const PathModel& model, const Topology& topo, const Values& first, const Values& last,
                             const SearchSettings& s) {
  const std::vector<double> d0 = bondLengths(first, topo), d1 = bondLengths(last, topo);
  RepairSettings repair = s.repair;
  // With threads to spare, the path without the clash term is made at once beside the first, on a
  // thread of its own, for when the clash term makes the first path jump; it is stopped when not wanted.
  const bool beside = repair.clashWeight > 0 && s.threads > 1;
  Workers workers(beside ? s.threads - 1 : s.threads);
  std::atomic<bool> stopBeside{false};
  std::future<Attempt> plain;
  RepairSettings without = repair;
  without.clashWeight = 0;
  if (beside) {
    const shell::sys::SignalsHeld held;  // for the thread made here, as for the workers'
    try {
      plain = std::async(std::launch::async, [&, without] {
        try {
          return attempt(model, topo, first, last, d0, d1, s, s.grid, without, nullptr, &stopBeside);
        } catch (const PathGrid::Stopped&) {
          return Attempt{};
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare after all: that path is made when wanted, after the first.
    }
  }
  struct StopBeside {
    std::atomic<bool>& stop;
    std::future<Attempt>& plain;
    ~StopBeside() {
      stop = true;
      if (plain.valid()) plain.wait();
    }
  } stopAtEnd{stopBeside, plain};
  for (int gridSize = s.grid;;) {
    const Attempt a = plain.valid() && repair.clashWeight == 0
                          ? plain.get()
                          : attempt(model, topo, first, last, d0, d1, s, gridSize, repair, &workers, nullptr);
    if (a.outOfColumns) return SearchResult{};
    if (a.found) return a.result;
    // A grid step too long for the bound: first the path without the clash term (pushing atoms
    // apart can make the repair's minimum jump from one frame to the next), then finer grids, up to
    // four times as fine; otherwise the best the waypoints allowed do, at even steps.
    if (a.stepTooLong && repair.clashWeight > 0) {
      repair.clashWeight = 0;
      continue;
    }
    stopBeside = true;
    if (a.stepTooLong && gridSize < 4 * s.grid) {
      gridSize *= 2;
      continue;
    }
    PathGrid best(model, first, last, std::max(gridSize, s.maxWaypoints), repair, &workers);
    SearchResult r = evenPath(best, std::min(s.maxWaypoints, best.size()), topo, d0, d1, s);
    r.clashTerm = repair.clashWeight > 0;
    return r;
  }
}

}  // namespace path
