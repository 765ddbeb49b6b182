// The phases of tweenfab-path on one pair, timed one by one with its own library: reading and bonds,
// one path frame (the interpolation and its repair, the cost of every frame the search makes; with
// and without the clash term), the bound's check of one segment (N + 1 frames made with tweenfab's
// arithmetic), and the measures of one frame for the report.
//
// Usage: bench_path_phases FIRST LAST [N]

#include "path/measure.h"
#include "path/morph.h"
#include "path/pair_input.h"
#include "path/waypoints.h"
#include "path/workers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_path_phases FIRST LAST [N]\n");
    return 2;
  }
  const int frames = argc > 3 ? std::atoi(argv[3]) : 9;
  try {
    auto t0 = std::chrono::steady_clock::now();
    const path::StructureFile first = path::readStructure(argv[1]);
    const path::StructureFile last = path::readStructure(argv[2]);
    const std::vector<path::AtomInfo> atoms = path::atomInfo(first);
    const path::Coords a = path::toCoords(first.values), b = path::toCoords(last.values);
    const path::Topology topo = path::inferTopology(atoms, a, b);
    const path::PathModel model(atoms, topo, a, b);
    const double setup = secondsSince(t0);

    // Ten path frames of a grid of 40, as the search makes them: on one thread, then on the threads
    // the program uses (the same frames).
    path::RepairSettings settings;
    path::PathGrid grid(model, first.values, last.values, 40, settings);
    t0 = std::chrono::steady_clock::now();
    for (int j = 0; j <= 10; ++j) grid.at(j);
    const double perFrame = secondsSince(t0) / 10;
    path::Workers workers(path::Workers::defaultCount());
    path::PathGrid threaded(model, first.values, last.values, 40, settings, &workers);
    t0 = std::chrono::steady_clock::now();
    for (int j = 0; j <= 10; ++j) threaded.at(j);
    const double perFrameThreaded = secondsSince(t0) / 10;
    // The same without the clash term, as the search makes the path when the clash term made it jump.
    path::RepairSettings withoutClashes = settings;
    withoutClashes.clashWeight = 0;
    path::PathGrid plain(model, first.values, last.values, 40, withoutClashes, &workers);
    t0 = std::chrono::steady_clock::now();
    for (int j = 0; j <= 10; ++j) plain.at(j);
    const double perPlainFrame = secondsSince(t0) / 10;

    std::vector<double> d0, d1;
    for (const auto& [i, j] : topo.bonds) {
      d0.push_back((a[static_cast<std::size_t>(i)] - a[static_cast<std::size_t>(j)]).norm());
      d1.push_back((b[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(j)]).norm());
    }
    t0 = std::chrono::steady_clock::now();
    const path::SegmentCheck check = path::checkSegment(grid.at(0), grid.at(10), 0.0, 0.25, frames, topo, d0, d1, 0.05);
    const double perCheck = secondsSince(t0);

    path::SequenceMeter meter(atoms, topo, a, b);
    t0 = std::chrono::steady_clock::now();
    meter.add(path::tweenfabFrame(grid.at(0), grid.at(10), frames, 1), 0.025, 0.025);
    const double perMeasure = secondsSince(t0);

    std::printf("atoms %zu bonds %zu: reading and bonds %.3f s; one path frame %.4f s on one thread, %.4f s on %d "
                "(%ld repair iterations in ten), without the clash term %.4f s on %d (%ld iterations in ten); one "
                "segment's check (%d frames) %.4f s (worst %.3f A); one frame's measures %.4f s\n",
                atoms.size(), topo.bonds.size(), setup, perFrame, perFrameThreaded, workers.size(), grid.iterations(),
                perPlainFrame, workers.size(), plain.iterations(), frames + 1, perCheck, check.worst, perMeasure);
  } catch (const shell::Failure& failure) {
    std::fprintf(stderr, "bench_path_phases: %s\n", failure.message.c_str());
    return failure.status;
  }
  return 0;
}
