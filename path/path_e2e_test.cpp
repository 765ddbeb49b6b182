// End-to-end: the built tweenfab-path in a temporary folder on small pairs cut from the example
// structure and moved by known motions (a rigid screw, a hinge, a side-chain turn, a ring flip, a
// disulfide that changes hand, two chains moving apart) and on a peptide flip cut from a real pair,
// its waypoints turned into frames by the built tweenfab, and every frame measured here: the bound,
// progress towards the last state, continuity.
// Then every refusal with its status, its line and nothing written.

#include "path/measure.h"
#include "path/morph.h"
#include "path/pair_input.h"
#include "path/run_segments.h"
#include "tests/e2e/e2e_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Files;
using e2e::readFile;
using e2e::TempDir;

// What one run of the program under test left behind: its two output streams and a single status.
struct RunResult {
  std::string out, err;
  int status = -1;
};

// Runs the program to its end in `dir`. A death by signal is folded into the status as 128 plus
// the signal, so SIGTERM (15) reads as 143 and a crash cannot pass for one of the small exit codes
// the tests expect.
RunResult runPath(const TempDir& dir, const std::vector<std::string>& args, const Files& inputs = {}) {
  std::vector<std::string> command{e2e::PROGRAM_UNDER_TEST};
  command.insert(command.end(), args.begin(), args.end());
  e2e::RunResult run = e2e::finish(dir, e2e::startCommand(dir, command, inputs));
  return {run.out, run.err, run.signal != 0 ? 128 + run.signal : run.exitCode};
}

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------------------------
// Fixtures: atom lines of the example's first model, their coordinates moved.

struct Line {
  // One atom line cut to 80 characters. The accessors below count from 0, so `substr(12, 4)` is
  // columns 13 to 16, and std::stod and std::stoi throw when a field holds no number.
  std::string text;  // 80 columns
  std::string name() const {
    std::string n = text.substr(12, 4);
    n.erase(0, n.find_first_not_of(' '));
    n.erase(n.find_last_not_of(' ') + 1);
    return n;
  }
  char chain() const { return text[21]; }
  int resSeq() const { return std::stoi(text.substr(22, 4)); }
  path::Vec3 at() const {
    return {std::stod(text.substr(30, 8)), std::stod(text.substr(38, 8)), std::stod(text.substr(46, 8))};
  }
};

// Both ends of the residue range are included and the file's order is kept. Lines that do not
// start with ATOM are dropped, HETATM ones among them. A range wider than the chain's numbering
// takes the whole chain.
std::vector<Line> exampleLines(char chain, int from, int to) {
  std::istringstream in(readFile(TWEENFAB_SOURCE_DIR "/examples/1lcd-model1.pdb"));
  std::vector<Line> out;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("ATOM", 0) != 0) continue;
    Line line{l.substr(0, 80)};
    if (line.chain() == chain && line.resSeq() >= from && line.resSeq() <= to) out.push_back(line);
  }
  return out;
}

// Replaces columns 31 to 54 and keeps the rest. Three fields of eight characters fill those 24
// columns as long as each coordinate lies between -999.999 and 9999.999; a wider number would
// shift everything behind it. The coordinates are rounded to three decimals here, so the fixtures'
// motions are exact only to that.
std::string withCoordinates(const Line& line, const path::Vec3& p) {
  char xyz[32];
  std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", p.x(), p.y(), p.z());
  return line.text.substr(0, 30) + xyz + line.text.substr(54);
}

std::string structureFile(const std::vector<Line>& lines, const std::vector<path::Vec3>& at) {
  std::string s = "REMARK   a fixture of tweenfab-path's tests";
  s.resize(80, ' ');
  s += '\n';
  for (std::size_t i = 0; i < lines.size(); ++i) s += withCoordinates(lines[i], at[i]) + "\n";
  return s + "END\n";
}

// Turns `p` by the right-hand rule about the line through `origin` along `axis`. The axis may have
// any length but zero, since it is normalized here.
path::Vec3 turned(const path::Vec3& p, const path::Vec3& origin, const path::Vec3& axis, double degrees) {
  const Eigen::AngleAxisd r(degrees * M_PI / 180, axis.normalized());
  return origin + r * (p - origin);
}

struct Pair {
  std::string first, last;
};

// The atoms of `lines` for which `moves` holds turned about the line from `a` to `b`.
Pair turnedAbout(const std::vector<Line>& lines, const path::Vec3& a, const path::Vec3& b, double degrees,
                 const std::function<bool(const Line&)>& moves) {
  // Both states are written from the same lines in the same order, so the pair passes the check of
  // columns 1 to 30. An atom on the line from `a` to `b` stays where it is even when `moves` picks
  // it.
  std::vector<path::Vec3> first, last;
  for (const Line& l : lines) {
    first.push_back(l.at());
    last.push_back(moves(l) ? turned(l.at(), a, b - a, degrees) : l.at());
  }
  return {structureFile(lines, first), structureFile(lines, last)};
}

// Takes the first match and does not look at the chain, so in a list of several chains the wanted
// one has to come first. A missing atom fails the test without stopping it, and the origin is
// returned in its place.
path::Vec3 atomAt(const std::vector<Line>& lines, int resSeq, const std::string& name) {
  for (const Line& l : lines)
    if (l.resSeq() == resSeq && l.name() == name) return l.at();
  ADD_FAILURE() << "no atom " << name << " in residue " << resSeq;
  return path::Vec3::Zero();
}

// The whole piece moves as one body: 166 degrees about (1, 2, 2)/3 through the mean of its atoms,
// and 27.5 Å along that axis. Distances inside it are the same in both states, yet on a straight
// line between them an atom would be drawn in to cos 83°, about 0.12, of its distance from the
// axis at the halfway point.
Pair rigidScrew() {
  const std::vector<Line> lines = exampleLines('A', 5, 12);
  path::Vec3 centre = path::Vec3::Zero();
  for (const Line& l : lines) centre += l.at();
  centre /= static_cast<double>(lines.size());
  const path::Vec3 axis = path::Vec3(1, 2, 2).normalized();
  std::vector<path::Vec3> first, last;
  for (const Line& l : lines) {
    first.push_back(l.at());
    last.push_back(turned(l.at(), centre, axis, 166) + 27.5 * axis);
  }
  return {structureFile(lines, first), structureFile(lines, last)};
}

// Turns everything behind the CA-C bond of residue 10. The O of residue 10 has to go along because
// it hangs on C; left behind, it would change its angle to the next residue's N. C itself lies on
// the axis and needs no mention.
Pair hinge() {
  const std::vector<Line> lines = exampleLines('A', 1, 20);
  return turnedAbout(lines, atomAt(lines, 10, "CA"), atomAt(lines, 10, "C"), -90, [](const Line& l) {
    return l.resSeq() > 10 || (l.resSeq() == 10 && l.name() == "O");
  });
}

bool backbone(const std::string& n) { return n == "N" || n == "CA" || n == "C" || n == "O" || n == "H" || n == "HA"; }

// Turns the side chain of residue 7 about its CA-CB bond. CB is picked as well, being no backbone
// atom, but lies on the axis and stays.
Pair sideChainTurn() {
  const std::vector<Line> lines = exampleLines('A', 6, 8);
  return turnedAbout(lines, atomAt(lines, 7, "CA"), atomAt(lines, 7, "CB"), 120,
                     [](const Line& l) { return l.resSeq() == 7 && !backbone(l.name()); });
}

// Turns the ring of residue 12 by half a turn about CB-CG, the angle at which both ways round are
// equally long. The HB atoms are left out because they hang on CB, in front of the turning bond;
// moving them would distort the angles there.
Pair ringFlip() {
  const std::vector<Line> lines = exampleLines('A', 11, 13);
  return turnedAbout(lines, atomAt(lines, 12, "CB"), atomAt(lines, 12, "CG"), 180, [](const Line& l) {
    const std::string n = l.name();
    return l.resSeq() == 12 && n != "CB" && n != "CG" && !backbone(n) && n.rfind("HB", 0) != 0;
  });
}

// Each chain turns about its own mean and shifts its own way, B by 25 degrees about z and C by -20
// about x, so no single rigid motion takes the first state to the last.
Pair twoChains() {
  std::vector<Line> lines = exampleLines('B', 1, 3);
  for (const Line& l : exampleLines('C', 9, 11)) lines.push_back(l);
  path::Vec3 cb = path::Vec3::Zero(), cc = path::Vec3::Zero();
  int nb = 0, nc = 0;
  for (const Line& l : lines) {
    if (l.chain() == 'B') {
      cb += l.at();
      ++nb;
    } else {
      cc += l.at();
      ++nc;
    }
  }
  cb /= nb;
  cc /= nc;
  std::vector<path::Vec3> first, last;
  for (const Line& l : lines) {
    first.push_back(l.at());
    last.push_back(l.chain() == 'B' ? turned(l.at(), cb, path::Vec3::UnitZ(), 25) + path::Vec3(3, 0, 0)
                                    : turned(l.at(), cc, path::Vec3::UnitX(), -20) + path::Vec3(0, -2, 1));
  }
  return {structureFile(lines, first), structureFile(lines, last)};
}

// Two cysteines joined by their sulphurs, built from internal coordinates; the bridge changes hand
// (CB-SG-SG-CB from -90 to +90 degrees) and the second residue turns about it.
Pair disulfide() {
  // One atom placed from three earlier ones. `a1`, `a2` and `a3` are indices into the list that
  // `build` grows, where 0 to 2 are N, CA and C of residue 1 and entry k of the plan lands at k +
  // 3. SG of residue 2, entry 2, thus becomes index 5 and refers to 4 (the other SG), 3 (CB) and 1
  // (CA).
  struct Placed {
    const char* name;
    int residue;
    int a1, a2, a3;
    double length, angle, torsionFirst, torsionLast;
  };
  // Length and angle are shared by both states and only torsions differ, so the bonds are equal at
  // both ends up to the rounding in the file. The order matters: each row may refer only to atoms
  // placed before it.
  const Placed plan[] = {
      {"CB", 1, 1, 0, 2, 1.53, 110, 122, 122},  {"SG", 1, 3, 1, 0, 1.81, 114, -60, -60},
      {"SG", 2, 4, 3, 1, 2.04, 104, -80, 60},   {"CB", 2, 5, 4, 3, 1.81, 104, -90, 90},
      {"CA", 2, 6, 5, 4, 1.53, 114, -60, 180},  {"N", 2, 7, 6, 5, 1.46, 110, 60, -60},
      {"C", 2, 7, 6, 5, 1.52, 110, 180, 60},    {"O", 1, 2, 1, 0, 1.23, 121, 160, 160},
  };
  // The first three atoms fix the frame: N at the origin, CA on the x axis, and C leaving CA at 69
  // degrees from +x, which makes the angle N-CA-C 180 - 69 = 111 degrees.
  auto build = [&](bool last) {
    std::vector<path::Vec3> at{{0, 0, 0}, {1.46, 0, 0}, {1.46 + 1.52 * std::cos(69 * M_PI / 180), 1.52 * std::sin(69 * M_PI / 180), 0}};
    for (const Placed& p : plan)
      at.push_back(path::placeAtom(at[static_cast<std::size_t>(p.a1)], at[static_cast<std::size_t>(p.a2)],
                                   at[static_cast<std::size_t>(p.a3)], p.length, p.angle * M_PI / 180,
                                   (last ? p.torsionLast : p.torsionFirst) * M_PI / 180));
    return at;
  };
  const char* names[] = {"N", "CA", "C"};
  std::vector<Line> lines;
  // Makes a line of exactly 80 columns with the 24 coordinate columns blank, to be filled in by
  // `withCoordinates`. The element is the first letter of the name. Residue numbers 3 and 40 keep
  // the two cysteines from being neighbours in the sequence.
  auto add = [&](const char* name, int residue) {
    char text[96];
    std::snprintf(text, sizeof text, "ATOM  %5zu  %-3s CYS A%4d    %24s  1.00  0.00          %2c  ", lines.size() + 1,
                  name, residue == 1 ? 3 : 40, "", name[0]);
    lines.push_back({std::string(text, 80)});
  };
  for (const char* n : names) add(n, 1);
  for (const Placed& p : plan) add(p.name, p.residue);
  // The file's order: residue 1's atoms, then residue 2's.
  std::vector<std::size_t> order;
  // O of residue 1 is built last but has to stand with its residue: `atomInfo` starts a new
  // residue wherever the identity changes, so an O after residue 2 would count as a third one. The
  // serial numbers keep the order of building, which does no harm because both files carry the
  // same ones.
  for (int r : {1, 2})
    for (std::size_t i = 0; i < lines.size(); ++i)
      if ((i < 3 ? 1 : plan[i - 3].residue) == r) order.push_back(i);
  std::vector<Line> sorted;
  std::vector<path::Vec3> first, last;
  const std::vector<path::Vec3> a = build(false), b = build(true);
  for (std::size_t i : order) {
    sorted.push_back(lines[i]);
    first.push_back(a[i]);
    last.push_back(b[i]);
  }
  return {structureFile(sorted, first), structureFile(sorted, last)};
}

// Two models of an NMR entry (2OFG, chain X residues 19 to 22, with hydrogens) between which the
// peptide of residues 20 and 21 flips over: the repair's minimum jumps from one frame of the path's
// grid to the next, however fine the grid.
Pair peptideFlip() {
  return {readFile(TWEENFAB_SOURCE_DIR "/path/fixtures/2ofg-19-22-model1.pdb"),
          readFile(TWEENFAB_SOURCE_DIR "/path/fixtures/2ofg-19-22-model2.pdb")};
}

// ---------------------------------------------------------------------------------------------
// Measuring the frames the real tweenfab made.

struct Measured {
  // What `measureRun` finds in the output folder: the number of segments, and the figures over all
  // their frames taken as one sequence.
  int segments = 0;
  double worstBond = 0;
  path::SequenceMeasure sequence;
};

// Reads the eight characters after the first "f = " in a waypoint file as its place on the path.
// -1 means the file does not state one.
double fractionOf(const std::string& waypoint) {
  const std::size_t at = waypoint.find("f = ");
  return at == std::string::npos ? -1 : std::stod(waypoint.substr(at + 4, 8));
}

// Measures the frames on disk independently of the program's report. The segments are found by
// counting path-001, path-002 and so on up to the first gap, so a hole in the numbering shows up
// as too few segments and a wrong last waypoint.
Measured measureRun(const TempDir& dir, int frames) {
  Measured m;
  const path::StructureFile first = path::readStructure(dir.file("first.pdb"));
  const path::StructureFile last = path::readStructure(dir.file("last.pdb"));
  const std::vector<path::AtomInfo> atoms = path::atomInfo(first);
  const path::Coords a = path::toCoords(first.values), b = path::toCoords(last.values);
  const path::Topology topo = path::inferTopology(atoms, a, b);
  while (exists(dir.file("out/" + path::pathName(m.segments + 1)))) ++m.segments;
  // The two end waypoints must be the input files byte for byte, not merely the same coordinates
  // written anew.
  EXPECT_EQ(readFile(dir.file("out/path-000.pdb")), first.bytes);
  EXPECT_EQ(readFile(dir.file("out/" + path::pathName(m.segments))), last.bytes);
  std::vector<double> f{0};
  // Only the waypoints between the ends are asked for their f. The ends are copies of the inputs
  // and carry none, so 0 and 1 are set by hand.
  for (int k = 1; k < m.segments; ++k) f.push_back(fractionOf(readFile(dir.file("out/" + path::pathName(k)))));
  f.push_back(1);
  path::SequenceMeter meter(atoms, topo, a, b);
  for (int k = 1; k <= m.segments; ++k)
    for (int g = 1; g <= frames + 1; ++g) {
      // Frame g = `frames` + 1 of a segment is its closing waypoint, so each waypoint after
      // path-000 is measured once and path-000 itself not at all. The frames go to the meter in
      // the order of the path, which its progress and continuity figures depend on.
      char name[32];
      std::snprintf(name, sizeof name, "out/%03d-%05d.pdb", k, g);
      const path::StructureFile frame = path::readStructure(dir.file(name));
      // The frames divide a segment evenly: with 9 frames between f = 0 and 0.5 the step is 0.05,
      // frame 3 stands at 0.15 and frame 10 at 0.5.
      const double step = (f[static_cast<std::size_t>(k)] - f[static_cast<std::size_t>(k - 1)]) / (frames + 1);
      meter.add(path::toCoords(frame.values), f[static_cast<std::size_t>(k - 1)] + g * step, step);
    }
  m.sequence = meter.result();
  m.worstBond = m.sequence.bondMax;
  return m;
}

// One row of the motion table. `frames` and `bound` are what the test expects and must agree with
// `options`, or with the program's defaults where the options are empty; nothing here passes them
// on to the program.
struct Fixture {
  const char* name;
  // A function, not a ready pair, so the example is read and the fixture built inside the test
  // that uses it, where a missing atom is reported against that test.
  Pair (*make)();
  std::vector<std::string> options;
  int frames;
  double bound;
};

class Fixtures : public testing::TestWithParam<Fixture> {};

// Makes the waypoints, has the real tweenfab fill in the frames through --run, and then measures
// those frames. The status is asserted rather than expected because without the files there is
// nothing to measure.
TEST_P(Fixtures, EveryFrameOfTheRealTweenfabKeepsTheBound) {
  const Fixture& fx = GetParam();
  TempDir dir;
  const Pair pair = fx.make();
  std::vector<std::string> args = fx.options;
  for (const std::string& s : {std::string("--run"), std::string("--tweenfab"), std::string(TWEENFAB_BINARY),
                               std::string("first.pdb"), std::string("last.pdb"), std::string("out")})
    args.push_back(s);
  const RunResult r = runPath(dir, args, {{"first.pdb", pair.first}, {"last.pdb", pair.last}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Measured m = measureRun(dir, fx.frames);
  EXPECT_GE(m.segments, 1);
  EXPECT_LE(m.worstBond, fx.bound);
  EXPECT_TRUE(m.sequence.rmsdMonotone) << "RMSD rises by " << m.sequence.rmsdRise;
  EXPECT_TRUE(m.sequence.continuous) << m.sequence.continuityBreak;
  // Each segment yields its in-between frames and its closing waypoint: 3 segments of 9 frames
  // make 30.
  EXPECT_EQ(m.sequence.frames, m.segments * (fx.frames + 1));
  // The program's own figure is the one measured here on the real frames.
  char worst[64];
  // The two figures are compared as printed text, so they have to agree to the third decimal, the
  // precision of the coordinates themselves.
  std::snprintf(worst, sizeof worst, "Worst bond deviation: %.3f Å", m.worstBond);
  EXPECT_NE(r.out.find(worst), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Waypoints: " + std::to_string(m.segments) + " segments"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Ran " TWEENFAB_BINARY " in out for " + std::to_string(m.segments) + " segments"),
            std::string::npos)
      << r.out;
}

// Rows without options run at the defaults of 9 frames and 0.050 Å. The ring flip alone sets both,
// which also shows that the options reach the frames that are made.
INSTANTIATE_TEST_SUITE_P(
    Motions, Fixtures,
    testing::Values(Fixture{"rigid_screw", rigidScrew, {}, 9, 0.05}, Fixture{"hinge", hinge, {}, 9, 0.05},
                    Fixture{"side_chain_turn", sideChainTurn, {}, 9, 0.05},
                    Fixture{"ring_flip", ringFlip, {"--frames", "4", "--bound", "0.02"}, 4, 0.02},
                    Fixture{"disulfide", disulfide, {}, 9, 0.05}, Fixture{"two_chains", twoChains, {}, 9, 0.05},
                    Fixture{"peptide_flip", peptideFlip, {}, 9, 0.05}),
    [](const testing::TestParamInfo<Fixture>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Refusals: the status, the one line on standard error, and no output folder made.

struct Refused {
  // One refusal. `err` is the complete text of standard error with its newline, compared for
  // equality, so a second line or a stray warning fails the row.
  const char* name;
  std::vector<std::string> args;
  Files inputs;
  int status;
  std::string err;
};

Files hingePair() {
  const Pair p = hinge();
  return {{"first.pdb", p.first}, {"last.pdb", p.last}};
}

Files changed(Files files, const std::string& name, std::size_t line, std::size_t column, const std::string& text) {
  std::string& bytes = files[name];
  std::size_t at = 0;
  for (std::size_t i = 0; i < line; ++i) at = bytes.find('\n', at) + 1;
  bytes.replace(at + column, text.size(), text);
  return files;
}

// Searches from the back so that the closing line is the one removed. The atom lines stay
// complete, which leaves the missing END as the only cause for refusal.
Files withoutEnd(Files files) {
  std::string& bytes = files["last.pdb"];
  bytes.erase(bytes.rfind("END\n"));
  return files;
}

class Refusals : public testing::TestWithParam<Refused> {};

// The folder is new for each row, so an `out` found afterwards was made by the refused run. The
// checks are expectations, not assertions, so one failing row shows its status and both streams
// together.
TEST_P(Refusals, OneLineAStatusAndNothingWritten) {
  const Refused& row = GetParam();
  TempDir dir;
  const RunResult r = runPath(dir, row.args, row.inputs);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.err, row.err);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists(dir.file("out")));
}

const std::vector<std::string> PAIR{"first.pdb", "last.pdb", "out"};

// Puts the options in front of the positional arguments, which are the usual pair and folder
// unless a row gives others.
std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& rest = PAIR) {
  options.insert(options.end(), rest.begin(), rest.end());
  return options;
}

// Status 2 stands for arguments the program cannot use, 1 for input files it cannot take and for a
// bound that cannot be met. The bound of 0.0019 lies just under the limit of 0.002: rounding moves
// an atom by up to 0.0005 * √3, about 0.0009 Å, and so a bond between two atoms by up to about
// 0.0017 Å.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        Refused{"bound_under_the_rounding", with({"--bound", "0.0019"}), hingePair(), 2,
                "tweenfab-path: --bound 0.0019 is below what the frames' 3-decimal rounding allows (0.002 Å at "
                "least) (see --help)\n"},
        Refused{"two_files", {"first.pdb", "last.pdb"}, hingePair(), 2,
                "tweenfab-path: takes FIRST LAST OUTDIR, 2 given (see --help)\n"},
        Refused{"measure_without_frames", {"--measure", "first.pdb", "last.pdb"}, hingePair(), 2,
                "tweenfab-path: --measure takes FIRST LAST and at least one FRAME (see --help)\n"},
        Refused{"bound_not_met", with({"--max-waypoints", "1"}), hingePair(), 1,
                "tweenfab-path: the bound 0.050 Å cannot be met within 1 waypoints: worst bond chain A residue 16 "
                "SER, CA-CB deviates 0.450 Å, the best bound reached; nothing written\n"},
        Refused{"other_atoms", with({}), changed(hingePair(), "last.pdb", 5, 13, "XX"), 1,
                "tweenfab-path: last.pdb line 6 is not the same atom as first.pdb line 6 (columns 1 to 30 differ)\n"},
        Refused{"a_line_that_does_not_convert", with({}), changed(hingePair(), "first.pdb", 3, 33, "x"), 1,
                "tweenfab-path: first.pdb: line 4 does not convert in the atom layout: " +
                    changed(hingePair(), "first.pdb", 3, 33, "x")["first.pdb"].substr(81 * 3, 80) + "\n"},
        Refused{"no_end", with({}), withoutEnd(hingePair()), 1, "tweenfab-path: last.pdb: has no END line\n"},
        Refused{"missing_input", with({}, {"nothing.pdb", "last.pdb", "out"}), hingePair(), 1,
                "tweenfab-path: nothing.pdb: No such file or directory\n"},
        Refused{"tweenfab_not_a_program", with({"--run", "--tweenfab", "nowhere"}), hingePair(), 2,
                "tweenfab-path: --tweenfab nowhere: no such program to run\n"}),
    [](const testing::TestParamInfo<Refused>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// What the refusals above do not show.

TEST(PathRuns, BestEffortWritesTheWaypointsAndSaysTheBoundReached) {
  // The same request as the row `bound_not_met` with --best-effort added: the 0.450 Å that was a
  // refusal is now reported beside the written files, under status 4. With a single segment the
  // whole set is the two inputs.
  TempDir dir;
  const RunResult r = runPath(dir, with({"--max-waypoints", "1", "--best-effort"}), hingePair());
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.out.find("The bound 0.050 Å is not met: 0.450 Å reached"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir.file("out/path-000.pdb")), hingePair()["first.pdb"]);
  EXPECT_EQ(readFile(dir.file("out/path-001.pdb")), hingePair()["last.pdb"]);
}

TEST(PathRuns, AFailedSegmentIsStatusThreeNamingIt) {
  // /bin/false exists and can be started, so the run gets past the check that refuses `nowhere`
  // with status 2 and fails only when the first segment is run.
  TempDir dir;
  const RunResult r = runPath(dir, with({"--run", "--tweenfab", "/bin/false"}), hingePair());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tweenfab-path: segment 1 (path-000.pdb to path-001.pdb): /bin/false failed (exit status 1); the "
                   "frames of the segments before it are in out\n");
}

// The number starts 11 characters on, the length of "Waypoints: ", and std::stoi stops at the
// blank behind it. -1 means the report has no such line.
int segmentsOf(const std::string& report) {
  const std::size_t at = report.find("Waypoints: ");
  return at == std::string::npos ? -1 : std::stoi(report.substr(at + 11));
}

TEST(PathRuns, TheFilesOfAnEarlierLargerRunGoWithTheNewSet) {
  // Both runs write to the same folder, the tighter bound first because it needs more waypoints.
  TempDir dir;
  const RunResult tight = runPath(dir, with({"--bound", "0.005"}), hingePair());
  ASSERT_EQ(tight.status, 0) << tight.err;
  const RunResult loose = runPath(dir, with({"--bound", "0.05"}), hingePair());
  ASSERT_EQ(loose.status, 0) << loose.err;
  const int more = segmentsOf(tight.out), fewer = segmentsOf(loose.out);
  // Without a surplus from the first run the loop below would check nothing and the test would
  // pass empty.
  ASSERT_GT(more, fewer);
  // The larger run had an in-between waypoint under this name; now it must be the new set's end,
  // so the file was replaced and not just left in place.
  EXPECT_EQ(readFile(dir.file("out/" + path::pathName(fewer))), hingePair()["last.pdb"]);
  for (int k = fewer + 1; k <= more; ++k) EXPECT_FALSE(exists(dir.file("out/" + path::pathName(k)))) << k;
}

// The interrupt soak: SIGTERM at points spread over the later part of a run that replaces the set of an
// earlier, larger run (the second path made on a thread beside the first) never leaves a set half old
// and half new, nor a temporary file.
TEST(PathInterrupts, ASoakNeverLeavesASetHalfOldAndHalfNew) {
  TempDir dir;
  const RunResult tight = runPath(dir, with({"--bound", "0.005"}), hingePair());
  ASSERT_EQ(tight.status, 0) << tight.err;
  const Files earlier = e2e::readFolder(dir.file("out"));
  // Restores the earlier set before each run, because a run that gets as far as its renames leaves
  // the new set behind, and the next one would then have no old files to replace.
  auto reset = [&] {
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directory(dir.file("out"));
    for (const auto& [name, bytes] : earlier) e2e::writeFile(dir.file("out/" + name), bytes);
  };
  const std::vector<std::string> args = with({"--bound", "0.05", "--threads", "3"});
  // The set of a whole run, and how long one takes (the longest of three).
  double duration = 0;
  // The longest time is kept so that stops placed by it still reach the end of a slow run.
  // `written` is taken from the last of the three runs, which relies on equal runs writing equal
  // files.
  Files written;
  for (int i = 0; i < 3; ++i) {
    reset();
    const auto start = std::chrono::steady_clock::now();
    const RunResult whole = runPath(dir, args);
    duration = std::max(duration, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(whole.status, 0) << whole.err;
    written = e2e::readFolder(dir.file("out"));
  }
  // The two sets must differ in size, otherwise there would be no surplus files whose removal
  // could be interrupted.
  ASSERT_LT(written.size(), earlier.size());
  int before = 0, after = 0;
  std::vector<std::string> command{e2e::PROGRAM_UNDER_TEST};
  command.insert(command.end(), args.begin(), args.end());
  e2e::interruptSoak(dir, command, duration, 40, 0.2, reset, [&](const e2e::RunResult& r, const Files&) {
    // Signal 0 means the run ended before SIGTERM reached it and must have succeeded. Any other
    // signal than SIGTERM is a crash of the program and not the soak's doing.
    if (r.signal != 0) EXPECT_EQ(SIGTERM, r.signal);
    else EXPECT_EQ(0, r.exitCode) << r.err;
    // Whole folders are compared, names and bytes, so one file too many or too few matches neither
    // set. A run killed by SIGTERM may rightly leave the new set: `writeOutputSet` blocks the
    // signal until the files are in place, and it takes effect after that.
    const Files left = e2e::readFolder(dir.file("out"));
    EXPECT_TRUE(left == earlier || left == written) << "a set half old and half new, or a temporary left";
    (left == earlier ? before : after)++;
  });
  // Recorded and not checked, since how the stops fall on either side of the renames depends on
  // the machine's timing.
  RecordProperty("stopped_before_the_renames", before);
  RecordProperty("ended_after_them", after);
}

// The whole example model with its protein turned by 60 degrees about residue 25, as in the
// benchmark's pairs: more atoms than one part of the repair's energy, and a path whose clash term makes
// it jump, so that the path without it, made beside the first on a thread of its own, is the one used.
Pair proteinHinge() {
  // Chain A goes in first because `atomAt` ignores chains and would otherwise take residue 25 from
  // the first chain that has one. Chains B and C do not move; the lower limit of -999 lets residue
  // numbers below 1 through.
  std::vector<Line> lines = exampleLines('A', 1, 9999);
  for (const char chain : {'B', 'C'})
    for (const Line& l : exampleLines(chain, -999, 9999)) lines.push_back(l);
  return turnedAbout(lines, atomAt(lines, 25, "CA"), atomAt(lines, 25, "C"), 60, [](const Line& l) {
    return l.chain() == 'A' && (l.resSeq() > 25 || (l.resSeq() == 25 && l.name() == "O"));
  });
}

// The single-threaded run comes first and sets the report and files that the others must repeat
// byte for byte, so "1" has to stay at the head of the list.
TEST(PathRuns, TheSameWaypointsAndReportForAnyNumberOfThreads) {
  const Pair p = proteinHinge();
  std::string report;
  std::vector<std::string> waypoints;
  for (const std::string threads : {"1", "2", "5"}) {
    // A new folder for each thread count, so that no waypoint of the run before can be counted as
    // this one's.
    TempDir dir;
    const RunResult r = runPath(dir, with({"--threads", threads}), {{"first.pdb", p.first}, {"last.pdb", p.last}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> written;
    for (int k = 0; exists(dir.file("out/" + path::pathName(k))); ++k)
      written.push_back(readFile(dir.file("out/" + path::pathName(k))));
    if (threads == "1") {
      // Makes sure the pair still leads to the path made without its clash term; if it did not,
      // equal results would say nothing about the choice between the two paths.
      EXPECT_NE(r.out.find("The path is made without its clash term"), std::string::npos) << r.out;
      // Three files are two segments, so at least one waypoint is computed and not just a copy of
      // an input.
      EXPECT_GE(written.size(), 3U);
      report = r.out;
      waypoints = written;
    } else {
      EXPECT_EQ(r.out, report) << threads << " threads";
      EXPECT_TRUE(written == waypoints) << threads << " threads: other waypoint files";
    }
  }
}

TEST(PathRuns, MeasureReportsWhatAStraightLineDid) {
  TempDir dir;
  // A single segment from first to last is what tweenfab makes of the pair by itself, so the
  // program's report on its best effort and --measure on tweenfab's own frames describe the same
  // motion.
  const Pair p = rigidScrew();
  const RunResult straight = runPath(dir, with({"--max-waypoints", "1", "--best-effort"}),
                                     {{"first.pdb", p.first}, {"last.pdb", p.last}});
  ASSERT_EQ(straight.status, 4) << straight.err;
  std::vector<std::string> args{"--measure", "first.pdb", "last.pdb"};
  e2e::RunResult frames = e2e::finish(dir, e2e::startCommand(dir, {TWEENFAB_BINARY, "first.pdb", "last.pdb", "9", "1"}));
  ASSERT_EQ(frames.exitCode, 0);
  // Ten files: the nine frames in between and the last state, which --measure places at f = 10/10.
  for (int g = 1; g <= 10; ++g) {
    char name[32];
    std::snprintf(name, sizeof name, "001-%05d.pdb", g);
    args.push_back(name);
  }
  const RunResult m = runPath(dir, args);
  ASSERT_EQ(m.status, 0) << m.err;
  // The same frames, the same worst bond: the path program's own report of its one segment says it too.
  const std::string line = m.out.substr(m.out.find("Worst bond deviation: "), 29);
  // `line` is the 22 characters of the label and seven bytes of the figure, so for a deviation
  // below 10 Å both reports must agree to the third decimal.
  EXPECT_NE(straight.out.find(line), std::string::npos) << m.out << straight.out;
  EXPECT_NE(m.out.find("Frames: 10, the i-th at f = i/10"), std::string::npos) << m.out;
}

}  // namespace
