// Writes a deterministic pair of structure files for the benchmarks: first.pdb and last.pdb in a folder.
//
// The first state is a chain of residues laid out along a winding path: ATOM lines of a protein part,
// TER lines closing each chain, then HETATM lines (ions with charges, ligand atoms) and a few waters.
// Coordinates have both signs and magnitudes from below 1 to several hundred; occupancies, alternate
// locations, insertion codes, segment names and charges vary. The last state moves one part of the
// structure (every second chain) by one rigid motion, a rotation about an axis through its centre and
// a shift, and leaves the rest where it was. The first file ends its lines in LF, the last in CR LF.
// With COLUMNS 78 the atom lines end at column 78, without the charge columns, as many tools write
// them; the default is 80.
//
// Usage: bench_make_pair ATOMS FOLDER [COLUMNS]

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A small fixed generator, so that every machine writes the same bytes.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    std::uint64_t x = state_;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

struct Atom {
  std::string record;  // "ATOM", "HETATM", "TER"
  int serial = 0;
  std::string name;
  char altLoc = ' ';
  std::string resName;
  char chain = 'A';
  int resSeq = 0;
  char iCode = ' ';
  double x = 0, y = 0, z = 0;
  double occupancy = 1.0, tempFactor = 0.0;
  std::string segID;
  std::string element;
  std::string charge;
  bool moves = false;
};

struct ResidueKind {
  const char* name;
  std::vector<std::array<const char*, 2>> atoms;  // atom name, element
};

const std::vector<ResidueKind>& residueKinds() {
  static const std::vector<ResidueKind> kinds = {
      {"ALA", {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}, {" CB ", "C"}}},
      {"GLY", {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}}},
      {"SER", {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}, {" CB ", "C"}, {" OG ", "O"}}},
      {"LYS",
       {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}, {" CB ", "C"}, {" CG ", "C"}, {" CD ", "C"},
        {" CE ", "C"}, {" NZ ", "N"}}},
      {"PHE",
       {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}, {" CB ", "C"}, {" CG ", "C"}, {" CD1", "C"},
        {" CD2", "C"}, {" CE1", "C"}, {" CE2", "C"}, {" CZ ", "C"}}},
      {"GLU",
       {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}, {" CB ", "C"}, {" CG ", "C"}, {" CD ", "C"},
        {" OE1", "O"}, {" OE2", "O"}}},
      {"HIS",
       {{" N  ", "N"}, {" CA ", "C"}, {" C  ", "C"}, {" O  ", "O"}, {" CB ", "C"}, {" CG ", "C"}, {" ND1", "N"},
        {" CD2", "C"}, {" CE1", "C"}, {" NE2", "N"}, {" H  ", "H"}, {" HA ", "H"}}},
  };
  return kinds;
}

std::vector<Atom> makeFirstState(int count, Random& rnd) {
  std::vector<Atom> atoms;
  atoms.reserve(static_cast<std::size_t>(count));
  const int hetero = count / 20;        // ions and ligand atoms at the end
  const int polymer = count - hetero;   // residues and the TER lines between chains
  const int chainLength = polymer / 4 < 100 ? 100 : polymer / 4 > 2400 ? 2400 : polymer / 4;  // lines per chain
  char chain = 'A';
  int resSeq = 1;
  int inChain = 0;
  // The chain walks a helix-like path around a centre that drifts, so coordinates pass through zero.
  double t = 0.0;
  const double cx = rnd.between(-40, 40), cy = rnd.between(-40, 40), cz = rnd.between(-40, 40);
  while (static_cast<int>(atoms.size()) < polymer) {
    if (inChain >= chainLength || static_cast<int>(atoms.size()) == polymer - 1) {
      Atom ter;
      ter.record = "TER";
      ter.serial = static_cast<int>(atoms.size()) + 1;
      ter.resName = atoms.empty() ? "ALA" : atoms.back().resName;
      ter.chain = chain;
      ter.resSeq = atoms.empty() ? 1 : atoms.back().resSeq;
      ter.moves = atoms.empty() ? false : atoms.back().moves;
      atoms.push_back(ter);
      chain = chain == 'Z' ? 'a' : chain == 'z' ? 'A' : static_cast<char>(chain + 1);
      inChain = 0;
      resSeq = 1 + rnd.below(5);
      continue;
    }
    const ResidueKind& kind = residueKinds()[static_cast<std::size_t>(rnd.below(7))];
    const bool inserted = rnd.below(200) == 0;
    const bool disordered = rnd.below(40) == 0;
    t += 0.35;
    const double r = 12.0 + 60.0 * std::fabs(std::sin(t * 0.013)) + 0.02 * t;
    const double bx = cx + r * std::cos(t * 0.29), by = cy + r * std::sin(t * 0.29), bz = cz + 0.9 * std::sin(t * 0.011) * r;
    for (const auto& [name, element] : kind.atoms) {
      if (static_cast<int>(atoms.size()) >= polymer - 1) break;
      Atom a;
      a.record = "ATOM";
      a.serial = static_cast<int>(atoms.size()) + 1;
      a.name = name;
      a.altLoc = disordered ? (rnd.below(2) == 0 ? 'A' : 'B') : ' ';
      a.resName = kind.name;
      a.chain = chain;
      a.resSeq = resSeq;
      a.iCode = inserted ? 'A' : ' ';
      a.x = bx + rnd.between(-2.5, 2.5);
      a.y = by + rnd.between(-2.5, 2.5);
      a.z = bz + rnd.between(-2.5, 2.5);
      a.occupancy = disordered ? 0.5 : (rnd.below(50) == 0 ? rnd.between(0.2, 0.99) : 1.0);
      a.tempFactor = rnd.between(4.0, 160.0);
      a.segID = (chain - 'A') % 3 == 0 ? "PRO" + std::string(1, chain) : "";
      a.element = element;
      a.moves = ((chain & 1) == 0);
      atoms.push_back(a);
      ++inChain;
    }
    resSeq = resSeq == 9999 ? -999 : resSeq + 1;
  }
  // Hetero atoms: metal ions with charges, ligand atoms, waters, spread far out in every direction.
  static const std::array<std::array<const char*, 4>, 6> hets = {{{"ZN ", "ZN  ", "ZN", "2+"},
                                                                  {"MG ", "MG  ", "MG", "2+"},
                                                                  {"CL ", "CL  ", "CL", "1-"},
                                                                  {"HOH", " O  ", " O", "  "},
                                                                  {"ATP", " PG ", " P", "  "},
                                                                  {"ATP", " O1G", " O", "  "}}};
  int hetSeq = 1;
  while (static_cast<int>(atoms.size()) < count) {
    const auto& h = hets[static_cast<std::size_t>(rnd.below(6))];
    Atom a;
    a.record = "HETATM";
    a.serial = static_cast<int>(atoms.size()) + 1;
    a.name = h[1];
    a.resName = h[0];
    a.chain = 'W';
    a.resSeq = hetSeq;
    hetSeq = hetSeq == 9999 ? 1 : hetSeq + 1;
    a.x = rnd.between(-180, 180) * (rnd.below(4) == 0 ? 0.01 : 1.0);
    a.y = rnd.between(-180, 180);
    a.z = rnd.between(-999, 999) * (rnd.below(8) == 0 ? 1.0 : 0.1);
    a.occupancy = rnd.below(3) == 0 ? rnd.between(0.1, 1.0) : 1.0;
    a.tempFactor = rnd.between(10.0, 999.0);
    a.element = h[2];
    a.charge = h[3];
    a.moves = rnd.below(2) == 0;
    atoms.push_back(a);
  }
  return atoms;
}

// The last state: the moving part turned about its centre by a fixed rotation and shifted.
std::vector<Atom> makeLastState(const std::vector<Atom>& first) {
  std::vector<Atom> last = first;
  double sx = 0, sy = 0, sz = 0;
  int n = 0;
  for (const Atom& a : first)
    if (a.moves && a.record != "TER") {
      sx += a.x, sy += a.y, sz += a.z;
      ++n;
    }
  if (n == 0) return last;
  const double cx = sx / n, cy = sy / n, cz = sz / n;
  // Rotation by 0.6 rad about the unit axis (1, 2, 2) / 3, then a shift.
  const double ux = 1.0 / 3, uy = 2.0 / 3, uz = 2.0 / 3, c = std::cos(0.6), s = std::sin(0.6), k = 1 - c;
  const double m[3][3] = {{c + ux * ux * k, ux * uy * k - uz * s, ux * uz * k + uy * s},
                          {uy * ux * k + uz * s, c + uy * uy * k, uy * uz * k - ux * s},
                          {uz * ux * k - uy * s, uz * uy * k + ux * s, c + uz * uz * k}};
  const double shift[3] = {-7.25, 12.5, -3.125};
  for (Atom& a : last) {
    if (!a.moves || a.record == "TER") continue;
    const double p[3] = {a.x - cx, a.y - cy, a.z - cz};
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
    a.x = q[0] + cx + shift[0];
    a.y = q[1] + cy + shift[1];
    a.z = q[2] + cz + shift[2];
  }
  return last;
}

// Keeps a coordinate inside what 8 columns with 3 decimals can show.
double clampCoordinate(double v) { return v < -999.0 ? -999.0 : v > 9999.0 ? 9999.0 : v; }

bool writeFile(const std::string& path, const std::vector<Atom>& atoms, const char* header, const char* eol,
               bool charges) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "%s%s", header, eol);
  for (const Atom& a : atoms) {
    if (a.record == "TER") {
      // A TER line names the last residue of its chain and is short: its other columns read as blanks.
      std::fprintf(f, "TER   %5d      %-3s %c%4d%s", a.serial, a.resName.c_str(), a.chain, a.resSeq, eol);
      continue;
    }
    std::fprintf(f, "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s%2s%*s%s", a.record.c_str(),
                 a.serial, a.name.c_str(), a.altLoc, a.resName.c_str(), a.chain, a.resSeq, a.iCode,
                 clampCoordinate(a.x), clampCoordinate(a.y), clampCoordinate(a.z), a.occupancy, a.tempFactor,
                 a.segID.c_str(), a.element.c_str(), charges ? 2 : 0,
                 charges ? a.charge.c_str() : "", eol);
  }
  std::fprintf(f, "END%s", eol);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s ATOMS FOLDER [COLUMNS]\n", argv[0]);
    return 2;
  }
  const int columns = argc == 4 ? std::atoi(argv[3]) : 80;
  if (columns != 78 && columns != 80) {
    std::fprintf(stderr, "%s: COLUMNS must be 78 or 80\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  if (count < 2 || count > 99998) {
    std::fprintf(stderr, "%s: ATOMS must lie between 2 and 99998\n", argv[0]);
    return 2;
  }
  Random rnd(0x7ee4fab0u + static_cast<std::uint64_t>(count));
  const std::vector<Atom> first = makeFirstState(count, rnd);
  const std::vector<Atom> last = makeLastState(first);
  const std::string folder = argv[2];
  if (!writeFile(folder + "/first.pdb", first, "REMARK   benchmark pair, first state", "\n", columns == 80) ||
      !writeFile(folder + "/last.pdb", last, "REMARK   benchmark pair, last state (part moved rigidly)", "\r\n",
                 columns == 80)) {
    std::perror(argv[0]);
    return 1;
  }
  return 0;
}
