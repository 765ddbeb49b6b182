// tweenfab-path: waypoints between two states such that tweenfab's straight lines between consecutive
// waypoints keep every bond within a bound at every frame tweenfab writes.

#include "path/measure.h"
#include "path/morph.h"
#include "path/pair_input.h"
#include "path/run_segments.h"
#include "path/waypoints.h"
#include "path/workers.h"

#include "shell/pending_outputs.h"
#include "shell/report.h"
#include "shell/status.h"
#include "structure/atom_record.h"
#include "textio/field_output.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = "tweenfab-path";

// The lines of `text` (each ending in a line end) to the report.
void emit(shell::Report& report, const std::string& text) {
  // Empty text gives no line, and a last line without a line end is still reported.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // When no line end is left, `end` is npos and the huge length is cut by substr to the rest of
    // the text.
    report.line(std::string_view(text).substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
}

// Rounds for display only, so 0.0504 with three decimals reads 0.050. Text beyond 63 characters
// would be cut.
std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// A waypoint file: a header, FIRST's atom lines with the waypoint's coordinates, END.
std::string waypointFile(const path::StructureFile& first, const path::Values& v, int k, int segments, double f) {
  std::string out = "REMARK tweenfab-path waypoint " + std::to_string(k) + " of " + std::to_string(segments) +
                    ", f = " + fixed(f, 6);
  // Pads the header with blanks to 80 columns, or cuts it there, so it is as wide as the atom
  // lines.
  out.resize(80, ' ');
  out += '\n';
  char line[81];
  // Set once for all records: the formatter is used for the 80 columns before it, and the append
  // below takes all 81 bytes.
  line[80] = '\n';
  for (std::size_t i = 0; i < first.records.size(); ++i) {
    // `v` holds x, y and z of each atom in turn, in the order of the records: atom 2, counted from
    // 0, has its values at 6, 7 and 8.
    const tweenfab::structure::AtomValues values =
        tweenfab::structure::atomValues(first.records[i], v[3 * i], v[3 * i + 1], v[3 * i + 2]);
    tweenfab::textio::formatRecordOf<tweenfab::structure::ATOM_LINE_SPECS>(line, values);
    out.append(line, sizeof line);
  }
  out += "END\n";
  return out;
}

struct Measured {
  path::SequenceMeasure path, straight;
};

// Serves both modes. A null `straight` leaves out the comparisons and a `bound` of 0 leaves out
// the bound, which is how measureMode calls it.
std::string metricLines(const std::vector<path::AtomInfo>& atoms, const path::Topology& topo,
                        const path::SequenceMeasure& m, const path::SequenceMeasure* straight, double bound) {
  std::string r;
  r += "Worst bond deviation: " + fixed(m.bondMax, 3) + " Å (" + path::describeBond(atoms, topo, m.worstBond) +
       ", frame " + std::to_string(m.worstBondFrame) + ")";
  if (bound > 0) r += ", bound " + fixed(bound, 3) + " Å";
  if (straight) r += "; straight line " + fixed(straight->bondMax, 3) + " Å";
  r += "\nWorst angle deviation: " + fixed(m.angleMax, 2) + "°";
  if (straight) r += "; straight line " + fixed(straight->angleMax, 2) + "°";
  r += "\nWorst CA-CA deviation: " + fixed(m.caMax, 3) + " Å";
  if (straight) r += "; straight line " + fixed(straight->caMax, 3) + " Å";
  // The 2.2 in this text is written by hand and must follow CLASH_DISTANCE when that changes.
  r += "\nClashes (heavy atoms under 2.2 Å) at the worst frame: " + std::to_string(m.clashesMax) + " (frame " +
       std::to_string(m.clashesFrame) + ")";
  if (straight) r += "; straight line " + std::to_string(straight->clashesMax);
  r += "\nRMSD to the last state: " +
       (m.rmsdMonotone ? std::string("never rises")
                       : "rises by up to " + fixed(m.rmsdRise, 3) + " Å between frames") +
       "\nContinuity: " + (m.continuous ? std::string("held") : "broken at " + m.continuityBreak) + "\n";
  return r;
}

// Expects FIRST, LAST and at least one frame in `args`, which main has checked; with no frame the
// fractions would divide by zero. It writes no structure files, only the report.
int measureMode(const std::vector<std::string>& args) {
  const path::StructureFile first = path::readStructure(args[0]);
  const path::StructureFile last = path::readStructure(args[1]);
  path::checkSameAtoms(first, last);
  const std::vector<path::AtomInfo> atoms = path::atomInfo(first);
  const path::Coords a = path::toCoords(first.values), b = path::toCoords(last.values);
  const path::Topology topo = path::inferTopology(atoms, a, b);
  path::SequenceMeter meter(atoms, topo, a, b);
  const std::size_t frames = args.size() - 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const path::StructureFile frame = path::readStructure(args[2 + i]);
    // The meter pairs atoms by index, so a frame with other atoms must be refused before it is
    // added.
    path::checkSameAtoms(first, frame);
    // Of four frames the first stands at f = 0.25 and the fourth at 1, each a step of 0.25 after
    // the one before. The first state itself is not counted as a frame.
    meter.add(path::toCoords(frame.values), static_cast<double>(i + 1) / static_cast<double>(frames),
              1.0 / static_cast<double>(frames));
  }
  std::string r = "Frames: " + std::to_string(frames) + ", the i-th at f = i/" + std::to_string(frames) + "; " +
                  std::to_string(topo.bonds.size()) + " bonds, " + std::to_string(topo.angles.size()) + " angles, " +
                  std::to_string(topo.caPairs.size()) + " CA-CA pairs\n";
  r += metricLines(atoms, topo, meter.result(), nullptr, 0);
  shell::Report report;
  emit(report, r);
  return shell::finishRun(report, PROGRAM);
}

// The values here are the defaults that the help text shows, since main binds its options straight
// to these fields.
struct PathOptions {
  std::int32_t frames = 9;
  double bound = 0.05;
  int maxWaypoints = 200;
  bool bestEffort = false;
  bool run = false;
  std::string tweenfab;
  int threads = path::Workers::defaultCount();
};

// Reads and checks the input, searches the waypoints, gathers the files, measures the frames,
// commits, and only then reports or runs tweenfab. Refusals of the input and of the bound come
// before the output folder is touched.
int pathMode(const std::vector<std::string>& args, const PathOptions& o, const char* argv0) {
  const path::StructureFile first = path::readStructure(args[0]);
  const path::StructureFile last = path::readStructure(args[1]);
  path::checkSameAtoms(first, last);
  const std::string& outdir = args[2];
  std::string program;
  if (o.run) program = path::findTweenfab(o.tweenfab, argv0);  // refused before any work when missing
  const std::vector<path::AtomInfo> atoms = path::atomInfo(first);
  const path::Coords a = path::toCoords(first.values), b = path::toCoords(last.values);
  const path::Topology topo = path::inferTopology(atoms, a, b);
  const path::PathModel model(atoms, topo, a, b);
  path::SearchSettings s;
  s.frames = o.frames;
  s.threads = o.threads;
  s.bound = o.bound;
  s.maxWaypoints = o.maxWaypoints;
  const path::SearchResult found = path::searchWaypoints(model, topo, first.values, last.values, s);
  // Must be tested before the segments are counted, because an empty list would give -1 of them.
  if (found.waypoints.empty())
    throw shell::Failure(shell::STATUS_INPUT,
                         "the path leaves the coordinate columns (-999.999 to 9999.999); nothing written");
  // The list includes both states, so five waypoints make four segments, numbered 1 to 4 by the
  // waypoint they end at.
  const int segments = static_cast<int>(found.waypoints.size()) - 1;
  // With --best-effort an unmet bound does not stop the run; it is told in the report and in the
  // exit status at the end.
  if (!found.met && !o.bestEffort)
    throw shell::Failure(shell::STATUS_INPUT, "the bound " + fixed(o.bound, 3) + " Å cannot be met within " +
                                                  std::to_string(o.maxWaypoints) + " waypoints: worst bond " +
                                                  path::describeBond(atoms, topo, found.worst.bond) + " deviates " +
                                                  fixed(found.worst.worst, 3) +
                                                  " Å, the best bound reached; nothing written");
  // The files: path-000 and path-K are the two states byte for byte.
  struct stat folder {};
  // An existing folder is used as it is, also through a symbolic link, since stat follows it.
  // mkdir makes the last folder of the path only, so its parent must exist.
  if (::stat(outdir.c_str(), &folder) != 0) {
    if (::mkdir(outdir.c_str(), 0777) != 0)
      throw shell::Failure(shell::STATUS_OUTPUT, outdir + ": cannot be made: " + std::strerror(errno));
  } else if (!S_ISDIR(folder.st_mode)) {
    throw shell::Failure(shell::STATUS_USAGE, outdir + ": is not a folder");
  }
  shell::PendingOutputs set;
  for (int k = 0; k <= segments; ++k) {
    const std::size_t index = set.add(outdir + "/" + path::pathName(k));
    // The end states are copied from the bytes read, not formatted again, so nothing in them is
    // lost or rounded.
    if (k == 0) set.append(index, first.bytes);
    else if (k == segments) set.append(index, last.bytes);
    else
      set.append(index, waypointFile(first, found.waypoints[static_cast<std::size_t>(k)], k, segments,
                                     found.fractions[static_cast<std::size_t>(k)]));
  }
  // The waypoints of an earlier run with more segments do not belong to this set.
  for (int k = segments + 1; k <= 999; ++k) set.removeAtCommit(outdir + "/" + path::pathName(k));
  // The measures over every frame tweenfab will write, and over a straight line of as many frames.
  path::SequenceMeter meter(atoms, topo, a, b), straight(atoms, topo, a, b);
  path::Workers workers(s.threads);
  // A segment gives N frames and its end, 10 with the default of 9. The start is left out because
  // it is the end of the segment before.
  const std::int32_t total = o.frames + 1;
  const double perFrame = 1.0 / static_cast<double>(total);
  // The frames of all segments are numbered in one row from 0. With 10 per segment, i = 23 is
  // frame 4 of segment 3, which runs from waypoint 2 to waypoint 3.
  auto segmentOf = [&](int i) { return static_cast<std::size_t>(i / total + 1); };
  auto frameOf = [&](int i) { return static_cast<std::int32_t>(i % total + 1); };
  auto fractionsOf = [&](int i) {
    return std::make_pair(found.fractions[segmentOf(i) - 1], found.fractions[segmentOf(i)]);
  };
  // The three functions give a frame's coordinates, its fraction on the whole path and the step
  // from the frame before. They only read what they capture, which must stay so while they are
  // used with workers.
  path::measureFrames(
      meter, segments * total,
      [&](int i) {
        return path::tweenfabFrame(found.waypoints[segmentOf(i) - 1], found.waypoints[segmentOf(i)], o.frames,
                                   frameOf(i));
      },
      [&](int i) {
        const auto [f0, f1] = fractionsOf(i);
        // Segments need not cover equal fractions. In one from 0.2 to 0.4 with 10 frames, frame 4
        // stands at 0.2 + 4 * 0.1 * 0.2 = 0.28.
        return f0 + frameOf(i) * perFrame * (f1 - f0);
      },
      [&](int i) {
        const auto [f0, f1] = fractionsOf(i);
        // The step is the segment's share divided by its frames, 0.02 for the segment from 0.2 to
        // 0.4.
        return perFrame * (f1 - f0);
      },
      workers);
  // Even 999 segments of 99999 frames make 99899001, which fits in 32 bits.
  const std::int32_t all = segments * total;
  // The straight line gets all - 1 frames and its end, so both sequences have the same number of
  // frames: three segments of 10 are compared with one line of 30.
  path::measureFrames(
      straight, all, [&](int i) { return path::tweenfabFrame(first.values, last.values, all - 1, i + 1); },
      [&](int i) { return static_cast<double>(i + 1) / all; }, [&](int) { return 1.0 / all; }, workers);
  // Comes after the measuring, so an exception there leaves the set uncommitted, and before
  // runSegments, which is given the folder these files belong in.
  set.commit();

  std::string r;
  r += "Bonds: " + std::to_string(topo.bonds.size()) + " (from the first state), " + std::to_string(topo.angles.size()) +
       " angles, " + std::to_string(topo.caPairs.size()) + " CA-CA pairs\n";
  r += "Waypoints: " + std::to_string(segments) + " segments, " + outdir + "/path-000.pdb to " + outdir + "/" +
       path::pathName(segments) + "\n";
  r += "Frames in all: " + std::to_string(all) + " (" + std::to_string(o.frames) + " per segment and its end)\n";
  r += metricLines(atoms, topo, meter.result(), &straight.result(), o.bound);
  if (!found.clashTerm)
    r += "The path is made without its clash term (with it the bound took more waypoints or was not met)\n";
  if (!found.met) r += "The bound " + fixed(o.bound, 3) + " Å is not met: " + fixed(found.worst.worst, 3) + " Å reached\n";
  // Without --run the commands are listed for the user to start; with it they are left out and the
  // result of the runs follows the report.
  if (!o.run) {
    r += "The frames (tweenfab once per segment, in " + outdir + "):\n";
    r += path::segmentCommands(outdir, segments, o.frames);
  }
  shell::Report report;
  emit(report, r);
  if (o.run) emit(report, path::runSegments(program, outdir, segments, o.frames));
  const int status = shell::finishRun(report, PROGRAM);
  // A failure of the report keeps its own status. The best-effort status replaces only a success,
  // so a script can tell an unmet bound from a met one.
  return status == shell::STATUS_OK && !found.met ? shell::STATUS_BEST_EFFORT : status;
}

}  // namespace

// Parses the options, then checks what depends on several of them together, and hands over to one
// of the two modes. Wrong usage ends here, before any structure is read.
int main(int argc, char** argv) {
  PathOptions o;
  bool measure = false;
  std::vector<std::string> args;
  CLI::App app{"Writes waypoints between two states (as tweenfab reads them) such that tweenfab's straight lines "
               "between consecutive waypoints keep every bond within a bound at every frame it writes.",
               "tweenfab-path"};
  app.set_version_flag("--version", "tweenfab-path " TWEENFAB_PATH_VERSION);
  // Takes every positional argument, as their number depends on --measure and can be checked only
  // after parsing.
  app.add_option("FILES", args, "FIRST LAST OUTDIR, or with --measure FIRST LAST FRAME...")->required();
  app.add_option("--frames", o.frames, "the frame count N given to tweenfab for each segment")
      ->capture_default_str()
      ->check(CLI::Range(1, 99998));
  app.add_option("--bound", o.bound, "the largest deviation of a bond from its interpolated length, in Å")
      ->capture_default_str();
  // The limit of 999 goes with pathMode, which clears old waypoint files up to number 999; raising
  // one means raising the other.
  app.add_option("--max-waypoints", o.maxWaypoints, "the most segments allowed")
      ->capture_default_str()
      ->check(CLI::Range(1, 999));
  app.add_option("--threads", o.threads, "the threads the path is made on (the same waypoints for any number)")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_flag("--best-effort", o.bestEffort, "write the best waypoints found when the bound cannot be met (status 4)");
  app.add_flag("--run", o.run, "run tweenfab for every segment in OUTDIR");
  app.add_option("--tweenfab", o.tweenfab, "the tweenfab that --run runs (default: the one beside this program)");
  app.add_flag("--measure", measure, "measure the frames given after FIRST and LAST; the i-th of M at f = i/M");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tweenfab-path: ") + e.what() + " (see --help)\n";
  });
  // Prints the reason and returns the status, so a check can complain and leave main in one
  // statement.
  auto usage = [](const std::string& why) {
    shell::complain(PROGRAM, why + " (see --help)");
    return shell::STATUS_USAGE;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as well: CLI11 throws for them, and exit prints their text
    // and returns 0. Its other codes all become the usage status.
    const int status = app.exit(e);
    return status == 0 ? 0 : shell::STATUS_USAGE;
  }
  if (measure) {
    if (args.size() < 3) return usage("--measure takes FIRST LAST and at least one FRAME");
    // Asks whether the flags were given at all, since they have no meaning when no path is made.
    if (app.count("--run") || app.count("--best-effort")) return usage("--measure makes no path");
  } else if (args.size() != 3) {
    return usage("takes FIRST LAST OUTDIR, " + std::to_string(args.size()) + " given");
  }
  // Rounding moves a coordinate by up to 0.0005, an atom by up to 0.00087 and so a bond length by
  // up to 0.0017, just under 0.002. The negated comparison also refuses NaN. Four decimals keep a
  // refused 0.0018 from being shown as 0.002.
  if (!(o.bound >= 0.002) || !std::isfinite(o.bound))
    return usage("--bound " + fixed(o.bound, 4) +
                 " is below what the frames' 3-decimal rounding allows (0.002 Å at least)");
  if (app.count("--tweenfab") && !o.run) return usage("--tweenfab is for --run");
  // Both modes throw to refuse, so they are called inside runReporting, whose result is the exit
  // status. argv[0] goes along because findTweenfab is given it to look beside this program.
  return shell::runReporting(PROGRAM, "these inputs",
                             [&] { return measure ? measureMode(args) : pathMode(args, o, argv[0]); });
}
