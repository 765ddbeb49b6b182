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
#include <limits>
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

bool asWaypoint(const Coords& x, Values& v, Workers* workers) {
  v.resize(3 * x.size());
  std::atomic<bool> fits{true};
  forRanges(workers, x.size(), 4096, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      for (std::size_t d = 0; d < 3; ++d) {
        const std::optional<float> r = asWrittenAndRead(static_cast<float>(x[i][static_cast<Eigen::Index>(d)]));
        if (!r) fits.store(false);
        v[3 * i + d] = r.value_or(0.0f);
      }
  });
  return fits.load();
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
                          double bound, Workers* workers) {
  const std::int32_t total = tweenfab::frames::frameTotal(frames);
  const float divisor = tweenfab::frames::frameDivisor(total);
  const double threshold = bound - ROUNDING_REACH;
  // The frames in ranges, each range's worst bond the first of the largest deviation in its frames
  // (frame by frame, bond by bond), and the ranges' taken in their order: the worst of one pass.
  const std::size_t ranges = std::min<std::size_t>(static_cast<std::size_t>(total), 64);
  std::vector<SegmentCheck> worst(ranges);
  auto checkRange = [&](int range) {
    // One pass takes its very first bond whatever its deviation, and a later one only when larger
    // than the worst before it: a later range starts below every deviation.
    SegmentCheck& out = worst[static_cast<std::size_t>(range)];
    if (range > 0) out.worst = -std::numeric_limits<double>::infinity();
    const auto from = static_cast<std::int32_t>(1 + static_cast<std::int64_t>(range) * total / static_cast<std::int64_t>(ranges));
    const auto to = static_cast<std::int32_t>(1 + static_cast<std::int64_t>(range + 1) * total / static_cast<std::int64_t>(ranges));
    for (std::int32_t g = from; g < to; ++g) {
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
        if (dev > out.worst || (range == 0 && out.bond < 0)) {
          out.worst = dev;
          out.bond = static_cast<int>(k);
        }
      }
    }
  };
  if (workers != nullptr) workers->run(static_cast<int>(ranges), checkRange);
  else
    for (std::size_t r = 0; r < ranges; ++r) checkRange(static_cast<int>(r));
  SegmentCheck out;
  for (const SegmentCheck& w : worst)
    if (w.bond >= 0 && (w.worst > out.worst || out.bond < 0)) out = w;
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
      Coords base = model_.base(f, workers_);
      // The repair starts from the frame before as written, moved as the interpolation moved (so that
      // descentTo can make the same frame again from the values held).
      Coords x = previous_;
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += base[i] - previousBase_[i];
      iterations_ += model_.repair(x, base, f, settings_, space_, workers_);
      if (!asWaypoint(x, v, workers_)) outOfColumns_ = true;
      previous_ = toCoords(v);
      previousBase_ = std::move(base);
    }
    held_[k] = std::move(v);
  }
  return held_.at(j);
}

void PathGrid::forgetBefore(int j) { held_.erase(held_.begin(), held_.lower_bound(j)); }

std::vector<Values> PathGrid::descentTo(int j, double step) {
  std::vector<Values> out;
  if (j < 1 || j >= grid_ || !held_.count(j - 1)) return out;
  const Values end = at(j);
  const Coords before = toCoords(held_.at(j - 1));
  const Coords beforeBase = j == 1 ? model_.first() : model_.base(static_cast<double>(j - 1) / grid_, workers_);
  const double f = static_cast<double>(j) / grid_;
  const Coords base = model_.base(f, workers_);
  Coords x = before;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += base[i] - beforeBase[i];
  // The start, then a point wherever some atom has moved `step` from the point before, as written.
  bool fits = true;
  auto keep = [&](const Eigen::VectorXd& p) {
    if (!out.empty()) {
      const Values& last = out.back();
      double most = 0;
      for (Eigen::Index k = 0; k < p.size(); k += 3)
        most = std::max(
            most, (p.segment<3>(k) - Eigen::Map<const Eigen::Vector3f>(&last[static_cast<std::size_t>(k)]).cast<double>())
                      .norm());
      if (most < step) return;
    }
    Values& v = out.emplace_back(static_cast<std::size_t>(p.size()));
    for (Eigen::Index k = 0; k < p.size(); ++k) {
      const std::optional<float> r = asWrittenAndRead(static_cast<float>(p[k]));
      fits = fits && r.has_value();
      v[static_cast<std::size_t>(k)] = r.value_or(0.0f);
    }
  };
  iterations_ += model_.repair(x, base, f, settings_, space_, workers_, keep);
  if (!fits) return {};
  // The same start and the same minimiser: the way ends at frame j (held as it was made before).
  out.push_back(end);
  return out;
}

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
                                          static_cast<double>(j) / grid.size(), s.frames, topo, d0, d1, -1, grid.workers());
      if (c.worst > r.worst.worst || r.worst.bond < 0) r.worst = c;
    }
    grid.forgetBefore(j);
    previous = j;
  }
  r.met = r.worst.worst <= s.bound;
  r.repairIterations = grid.iterations();
  return r;
}

// Waypoints from grid frame `from` (the last chosen) to frame from + 1 along the repair's way down to
// the latter, each the farthest point of that way whose segment keeps the bound, their fractions
// spread evenly between the two frames'; the last is frame from + 1. False when a step of the way is
// already too long.
bool crossJump(PathGrid& grid, int from, int gridSize, const Topology& topo, const std::vector<double>& d0,
               const std::vector<double>& d1, const SearchSettings& s, std::vector<Values>& values,
               std::vector<double>& fractions) {
  const std::vector<Values> way = grid.descentTo(from + 1, s.bound);
  if (way.empty()) return false;
  const double f0 = static_cast<double>(from) / gridSize, f1 = static_cast<double>(from + 1) / gridSize;
  auto fraction = [&](std::size_t i) {
    return i + 1 == way.size() ? f1 : f0 + (f1 - f0) * static_cast<double>(i + 1) / static_cast<double>(way.size());
  };
  // From the last waypoint chosen (frame `from` first) to point i of the way.
  auto fits = [&](std::size_t i) {
    return checkSegment(values.back(), way[i], fractions.back(), fraction(i), s.frames, topo, d0, d1, s.bound,
                        grid.workers())
               .worst <= s.bound;
  };
  for (std::size_t next = 0; next < way.size();) {
    // The farthest point that fits, by halving (the way is short: tens of points).
    std::size_t good = way.size(), lo = next, hi = way.size() - 1;
    while (lo <= hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (fits(mid)) {
        good = mid;
        lo = mid + 1;
      } else {
        if (mid == 0) break;
        hi = mid - 1;
      }
    }
    if (good == way.size() || static_cast<int>(values.size()) > s.maxWaypoints) return false;
    values.push_back(way[good]);
    fractions.push_back(fraction(good));
    next = good + 1;
  }
  return true;
}

// The search on the path of `s.repair`. `alone`: a jump of the repair's minimum is crossed, a grid
// step still too long makes the path again on finer grids, and when the bound is not met the best the
// waypoints allowed do is given (at even steps). Otherwise the search ends at the first step too long,
// and a result that does not meet the bound holds nothing.
SearchResult searchPath(const PathModel& model, const Topology& topo, const Values& first, const Values& last,
                        const SearchSettings& s, bool alone, Workers* workers, const std::atomic<bool>* stop) {
  const std::vector<double> d0 = bondLengths(first, topo), d1 = bondLengths(last, topo);
  const RepairSettings& repair = s.repair;
  for (int gridSize = s.grid;;) {
    PathGrid grid(model, first, last, gridSize, repair, workers, stop);
    auto fits = [&](int i, int j) {
      const SegmentCheck c = checkSegment(grid.at(i), grid.at(j), static_cast<double>(i) / gridSize,
                                          static_cast<double>(j) / gridSize, s.frames, topo, d0, d1, s.bound, workers);
      return c.worst <= s.bound;
    };
    // From each waypoint, the farthest grid frame whose segment keeps the bound: galloping, then halving.
    std::vector<int> chosen{0};
    std::vector<Values> chosenValues{first};
    std::vector<double> chosenFractions{0};
    bool stepTooLong = false;
    while (chosen.back() < gridSize && static_cast<int>(chosenValues.size()) - 1 <= s.maxWaypoints) {
      const int from = chosen.back();
      if (!fits(from, from + 1)) {
        // The repair's minimum jumped between two grid frames (a peptide or a side chain flipping over):
        // the minimiser's own way down from the one to the other, which lowers its energy at every
        // step and so keeps the bonds, gives the waypoints across.
        if (!alone || !crossJump(grid, from, gridSize, topo, d0, d1, s, chosenValues, chosenFractions)) {
          stepTooLong = true;
          break;
        }
        chosen.push_back(from + 1);
        grid.forgetBefore(from + 1);
        continue;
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
      chosenFractions.push_back(static_cast<double>(good) / gridSize);
      grid.forgetBefore(good);
    }
    if (grid.outOfColumns()) return SearchResult{};
    const int k = static_cast<int>(chosenValues.size()) - 1;
    if (!stepTooLong && chosen.back() == gridSize && k <= s.maxWaypoints) {
      // Found: the worst bond of the chosen waypoints' frames, every one from the written values.
      SearchResult r;
      r.grid = gridSize;
      r.fractions = std::move(chosenFractions);
      for (std::size_t w = 0; w < chosenValues.size(); ++w) {
        if (w > 0) {
          const SegmentCheck c = checkSegment(chosenValues[w - 1], chosenValues[w], r.fractions[w - 1],
                                              r.fractions[w], s.frames, topo, d0, d1, -1, workers);
          if (c.worst > r.worst.worst || r.worst.bond < 0) r.worst = c;
        }
      }
      r.waypoints = std::move(chosenValues);
      r.met = true;
      r.clashTerm = repair.clashWeight > 0;
      r.repairIterations = grid.iterations();
      return r;
    }
    if (!alone) return SearchResult{};
    // A grid step still too long for the bound: finer grids, up to four times as fine; otherwise the
    // best the waypoints allowed do, at even steps.
    if (stepTooLong && gridSize < 4 * s.grid) {
      gridSize *= 2;
      continue;
    }
    PathGrid best(model, first, last, std::max(gridSize, s.maxWaypoints), repair, workers, stop);
    SearchResult r = evenPath(best, std::min(s.maxWaypoints, best.size()), topo, d0, d1, s);
    r.clashTerm = repair.clashWeight > 0;
    return r;
  }
}

}  // namespace

SearchResult searchWaypoints(const PathModel& model, const Topology& topo, const Values& first, const Values& last,
                             const SearchSettings& s) {
  // The path without the clash term first: pushing heavy atoms apart bends the path, which can take
  // more waypoints, and can make the repair's minimum jump. Then the path with it, given when it meets
  // the bound with no more waypoints and no jump.
  SearchSettings without = s;
  without.repair.clashWeight = 0;
  const bool withClash = s.repair.clashWeight > 0;
  // With threads to spare, the path without the clash term (the cheaper one: few iterations a frame)
  // is made from a thread of its own while the path with it is made from this one, both on the same
  // workers, which take the parts of either's jobs. Each path's values are the same however it is
  // made, so the choice between them is too.
  const bool beside = withClash && s.threads > 1;
  Workers workers(beside ? s.threads - 1 : s.threads);
  std::atomic<bool> stopBeside{false};
  std::future<SearchResult> plain;
  if (beside) {
    const shell::sys::SignalsHeld held;  // for the thread made here, as for the workers'
    try {
      plain = std::async(std::launch::async, [&] {
        try {
          return searchPath(model, topo, first, last, without, true, &workers, &stopBeside);
        } catch (const PathGrid::Stopped&) {
          return SearchResult{};
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare after all: that path is made first, on the workers.
    }
  }
  struct StopBeside {
    std::atomic<bool>& stop;
    std::future<SearchResult>& plain;
    ~StopBeside() {
      stop = true;
      if (plain.valid()) plain.wait();
    }
  } stopAtEnd{stopBeside, plain};

  if (plain.valid()) {
    // Both at once: the path with the clash term may take any number of waypoints up to the most
    // allowed, and is compared with the other's afterwards.
    SearchResult c = searchPath(model, topo, first, last, s, false, &workers, nullptr);
    SearchResult r = plain.get();
    r.clashTerm = false;
    if (r.waypoints.empty()) return r;
    if (!c.met || (r.met && c.waypoints.size() > r.waypoints.size())) {
      r.repairIterations += c.repairIterations;
      return r;
    }
    c.repairIterations += r.repairIterations;
    return c;
  }

  SearchResult r = searchPath(model, topo, first, last, without, true, &workers, nullptr);
  r.clashTerm = false;
  if (!withClash || r.waypoints.empty()) return r;
  SearchSettings with = s;
  if (r.met) with.maxWaypoints = static_cast<int>(r.waypoints.size()) - 1;
  SearchResult c = searchPath(model, topo, first, last, with, false, &workers, nullptr);
  if (!c.met) {
    r.repairIterations += c.repairIterations;
    return r;
  }
  c.repairIterations += r.repairIterations;
  return c;
}

}  // namespace path
