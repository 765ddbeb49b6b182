// Bonds from distances, the deviation measures and the least-squares fit.

#include "path/geometry.h"

#include "path/workers.h"

#include <gemmi/elem.hpp>

#include <Eigen/SVD>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace path {

namespace {

// Residue names whose CA atoms may form CA-CA pairs. Beside the twenty standard names it holds
// variants such as MSE and HIE; a residue missing here gets no CA-CA measure, while its bonds and
// angles are still inferred.
const char* const AMINO[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
                             "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL",
                             "MSE", "HSD", "HSE", "HSP", "HIE", "HID", "ASY", "CYX", "SEC"};

// The match is exact, so the name must come trimmed and in upper case.
bool isAmino(const std::string& r) {
  return std::any_of(std::begin(AMINO), std::end(AMINO), [&](const char* a) { return r == a; });
}

// Strips blanks only, not tabs. For an all-blank field b stops at e, and the result is the empty
// string.
std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

// Filled element columns win over the name. Otherwise the letters of the name decide: "CA  " gives
// CA, " CA " gives C, and "1HB " gives H because its first column is no letter. A name without
// letters gives an empty string.
std::string elementOf(const std::string& nameColumns, const std::string& elementColumns) {
  std::string el = trimmed(elementColumns);
  for (char& c : el) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!el.empty()) return el;
  std::string letters;
  for (char c : nameColumns)
    if (std::isalpha(static_cast<unsigned char>(c))) letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (letters.empty()) return "";
  // A two-letter element stands left-justified in the name columns (" CA " is carbon, "CA  " calcium).
  if (!nameColumns.empty() && std::isalpha(static_cast<unsigned char>(nameColumns[0])) && letters.size() >= 2) {
    static const char* const TWO[] = {"SE", "CL", "BR", "NA", "K", "CA", "MG", "ZN", "MN", "FE", "CU",
                                      "CO", "NI", "CD", "LI", "CS", "RB", "SR", "BA", "HG"};
    const std::string two = letters.substr(0, 2);
    if (std::any_of(std::begin(TWO), std::end(TWO), [&](const char* e) { return two == e; })) return two;
  }
  // Names whose first two letters are not in the table fall back to one letter, as "HB12" does to
  // H.
  return letters.substr(0, 1);
}

// A radius of 0 is the signal for inferTopology to give the atom no bonds at all, so ions never
// enter bonds, angles or excluded pairs.
double bondRadius(const std::string& element) {
  const gemmi::Element e(element);
  if (e.elem == gemmi::El::X || e.is_metal()) return 0.0;
  // Cordero's single-bond carbon is the sp3 value; gemmi's table holds the sp2 one.
  if (e.elem == gemmi::El::C) return 0.76;
  return e.covalent_r();
}

// The indices may come in either order, since the key puts the smaller first. The binary search
// relies on `excluded` being sorted, so whoever adds a pair must sort again.
bool Topology::isExcluded(int i, int j) const {
  const std::array<int, 2> key{std::min(i, j), std::max(i, j)};
  return std::binary_search(excluded.begin(), excluded.end(), key);
}

// The cell edge equals `radius`, so a partner closer than that lies in the atom's own cell or one
// touching it, and at most 27 cells are searched per atom. `radius` must be positive, and an atom
// should be selected once, or its pairs come out repeatedly.
std::vector<std::array<int, 2>> pairsWithin(const Coords& x, const std::vector<int>& selected, double radius,
                                            const std::function<bool(int, int)>& keep, Workers* workers) {
  std::vector<std::array<int, 2>> out;
  // Also keeps selected[0] below from being read in an empty selection.
  if (selected.size() < 2) return out;
  Vec3 lo = x[static_cast<std::size_t>(selected[0])], hi = lo;
  for (int i : selected) {
    lo = lo.cwiseMin(x[static_cast<std::size_t>(i)]);
    hi = hi.cwiseMax(x[static_cast<std::size_t>(i)]);
  }
  std::array<long, 3> dims{};
  // The + 1 makes room for the atom at the upper edge: an extent of 10 with radius 2.6 gives 3.85,
  // cut to 3, so cells 0 to 3 and a dimension of 4.
  for (int d = 0; d < 3; ++d) dims[static_cast<std::size_t>(d)] = static_cast<long>((hi[d] - lo[d]) / radius) + 1;
  auto cellOf = [&](const Vec3& p, int d) { return static_cast<long>((p[d] - lo[d]) / radius); };
  // z varies fastest, which makes neighbours along z consecutive keys. In a 4 x 4 x 4 grid the
  // cells (1, 2, 1) to (1, 2, 3) have keys 25 to 27.
  auto key = [&](long cx, long cy, long cz) { return (cx * dims[1] + cy) * dims[2] + cz; };
  // The atoms sorted by cell: the three cells along z next to one are one run of keys. Where the box
  // holds not many more cells than atoms, a table gives where each cell's run starts; else a search.
  std::vector<std::pair<long, int>> byCell;
  byCell.reserve(selected.size());
  for (int i : selected) {
    const Vec3& p = x[static_cast<std::size_t>(i)];
    byCell.emplace_back(key(cellOf(p, 0), cellOf(p, 1), cellOf(p, 2)), i);
  }
  std::sort(byCell.begin(), byCell.end());
  const long cellCount = dims[0] * dims[1] * dims[2];
  std::vector<std::uint32_t> runStart;
  // Bounds the table's memory when few atoms are spread over a large box: 1000 atoms allow 68096
  // cells, and beyond that the search is used.
  if (cellCount <= 64 * static_cast<long>(selected.size()) + 4096) {
    runStart.assign(static_cast<std::size_t>(cellCount) + 1, 0);
    // Counts are stored one place up, so that the running sum leaves in runStart[k] the number of
    // atoms with a key below k. Keys 0, 0, 2 in three cells count as 0, 2, 0, 1 and sum to 0, 2,
    // 2, 3.
    for (const auto& e : byCell) ++runStart[static_cast<std::size_t>(e.first) + 1];
    for (std::size_t c = 1; c < runStart.size(); ++c) runStart[c] += runStart[c - 1];
  }
  // Both ways return the same position, also for an empty cell, where it is the start of the next
  // filled one.
  auto firstAtOrAfter = [&](long k) {
    if (!runStart.empty()) return byCell.begin() + static_cast<std::ptrdiff_t>(runStart[static_cast<std::size_t>(k)]);
    return std::lower_bound(byCell.begin(), byCell.end(), k,
                            [](const std::pair<long, int>& e, long v) { return e.first < v; });
  };
  const double r2 = radius * radius;
  constexpr std::size_t PART = 2048;
  const std::size_t partCount = (selected.size() + PART - 1) / PART;
  // Each part appends to its own vector, so the threads need no lock. 5000 atoms make three parts,
  // the last one shorter.
  std::vector<std::vector<std::array<int, 2>>> found(partCount);
  auto findPart = [&](int part) {
    std::vector<std::array<int, 2>>& mine = found[static_cast<std::size_t>(part)];
    const std::size_t from = static_cast<std::size_t>(part) * PART, to = std::min(selected.size(), from + PART);
    for (std::size_t s = from; s < to; ++s) {
      const int i = selected[s];
      const Vec3& p = x[static_cast<std::size_t>(i)];
      const long cx = cellOf(p, 0), cy = cellOf(p, 1), cz = cellOf(p, 2);
      // Without these limits a cell at z = -1 would take the key of the last cell in the row
      // before, or a negative index into the table.
      const long z0 = std::max(cz - 1, 0L), z1 = std::min(cz + 1, dims[2] - 1);
      for (long nx = std::max(cx - 1, 0L); nx <= std::min(cx + 1, dims[0] - 1); ++nx)
        for (long ny = std::max(cy - 1, 0L); ny <= std::min(cy + 1, dims[1] - 1); ++ny) {
          const long end = key(nx, ny, z1);
          for (auto it = firstAtOrAfter(key(nx, ny, z0)); it != byCell.end() && it->first <= end; ++it) {
            const int j = it->second;
            // A pair is met from both of its atoms, and j > i keeps it once and drops the atom
            // itself. `keep` is asked last, for near pairs only; with workers it can be called
            // from several threads at once.
            if (j > i && (x[static_cast<std::size_t>(j)] - p).squaredNorm() < r2 && (!keep || keep(i, j)))
              mine.push_back({i, j});
          }
        }
    }
  };
  if (workers != nullptr) {
    workers->run(static_cast<int>(partCount), findPart);
  } else {
    for (std::size_t part = 0; part < partCount; ++part) findPart(static_cast<int>(part));
  }
  for (const auto& part : found) out.insert(out.end(), part.begin(), part.end());
  // Gives one order whatever the selection's order or the division into parts. inferTopology
  // relies on it for ordered bonds.
  std::sort(out.begin(), out.end());
  return out;
}

// Swapping two neighbours or mirroring the centre flips the sign. Neighbours one unit away along
// x, y and z give 1, six times the volume of their tetrahedron.
double signedVolume(const Coords& x, const std::array<int, 4>& c) {
  const Vec3& o = x[static_cast<std::size_t>(c[0])];
  const Vec3 a = x[static_cast<std::size_t>(c[1])] - o, b = x[static_cast<std::size_t>(c[2])] - o,
             d = x[static_cast<std::size_t>(c[3])] - o;
  return a.dot(b.cross(d));
}

// Both states must hold the atoms in the order of `atoms`. The last state is used for the chiral
// centres alone. Bonds come first because the neighbours, angles and excluded pairs are built from
// them.
Topology inferTopology(const std::vector<AtomInfo>& atoms, const Coords& first, const Coords& last) {
  Topology t;
  const int n = static_cast<int>(atoms.size());
  std::vector<double> radius(atoms.size());
  std::vector<int> all(atoms.size());
  for (int i = 0; i < n; ++i) {
    radius[static_cast<std::size_t>(i)] = bondRadius(atoms[static_cast<std::size_t>(i)].element);
    all[static_cast<std::size_t>(i)] = i;
  }
  t.neighbours.assign(atoms.size(), {});
  // 2.6 is only the reach of the search; the radii set the real limit, for two carbons 0.76 + 0.76
  // + 0.40 = 1.92. A pair with a larger limit is still cut at 2.6.
  for (const auto& [i, j] : pairsWithin(first, all, 2.6)) {
    const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
    if (radius[ui] <= 0 || radius[uj] <= 0) continue;
    if ((first[ui] - first[uj]).norm() >= radius[ui] + radius[uj] + BOND_TOLERANCE) continue;
    const std::string& ei = atoms[ui].element;
    if (ei == atoms[uj].element && (ei == "H" || ei == "P")) continue;  // no H-H, no P-P
    t.bonds.push_back({i, j});
    t.neighbours[ui].push_back(j);
    t.neighbours[uj].push_back(i);
  }
  for (int j = 0; j < n; ++j) {
    const auto& nb = t.neighbours[static_cast<std::size_t>(j)];
    // Every two neighbours make one angle, so four neighbours give six.
    for (std::size_t a = 0; a < nb.size(); ++a)
      for (std::size_t b = a + 1; b < nb.size(); ++b) t.angles.push_back({nb[a], j, nb[b]});
    if (nb.size() >= 3) {
      const std::array<int, 4> c{j, nb[0], nb[1], nb[2]};
      const double v0 = signedVolume(first, c), v1 = signedVolume(last, c);
      // A nearly flat centre has a volume close to 0, whose sign means little, and a centre that
      // differs in hand between the states has no sign to keep. Both are left out.
      if (std::abs(v0) >= 0.5 && std::abs(v1) >= 0.5 && (v0 > 0) == (v1 > 0)) t.chiral.push_back(c);
    }
  }
  for (const auto& b : t.bonds) t.excluded.push_back(b);
  for (const auto& a : t.angles) t.excluded.push_back({std::min(a[0], a[2]), std::max(a[0], a[2])});
  std::sort(t.excluded.begin(), t.excluded.end());
  // Small rings give repeats: in a three-membered ring each bond also spans an angle. unique drops
  // only adjacent equals, hence the sort before it.
  t.excluded.erase(std::unique(t.excluded.begin(), t.excluded.end()), t.excluded.end());
  int previousCa = -1;
  for (int i = 0; i < n; ++i) {
    const AtomInfo& a = atoms[static_cast<std::size_t>(i)];
    // The element test keeps out calcium ions, which are also named CA.
    if (a.name != "CA" || a.element != "C" || !isAmino(a.resName)) continue;
    if (previousCa >= 0 && atoms[static_cast<std::size_t>(previousCa)].chain == a.chain &&
        (first[static_cast<std::size_t>(previousCa)] - first[static_cast<std::size_t>(i)]).norm() < 4.3)
      t.caPairs.push_back({previousCa, i});
    // Set even when no pair was made, so after a chain change or a gap the next CA is compared
    // with this one.
    previousCa = i;
  }
  t.heavy.resize(atoms.size());
  // Everything but H counts as heavy, an atom with an empty element too.
  for (std::size_t i = 0; i < atoms.size(); ++i) t.heavy[i] = atoms[i].element != "H";
  return t;
}

namespace {

double angleAt(const Coords& x, const std::array<int, 3>& a) {
  const Vec3 u = x[static_cast<std::size_t>(a[0])] - x[static_cast<std::size_t>(a[1])];
  const Vec3 v = x[static_cast<std::size_t>(a[2])] - x[static_cast<std::size_t>(a[1])];
  const double c = u.dot(v) / (u.norm() * v.norm());
  // Rounding can put the cosine of a straight angle just outside -1 to 1, where acos gives NaN;
  // the clamp prevents that. Both arms must have a length above 0.
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

double length(const Coords& x, const std::array<int, 2>& p) {
  return (x[static_cast<std::size_t>(p[0])] - x[static_cast<std::size_t>(p[1])]).norm();
}

}  // namespace

// Compares the coordinates as they stand, without fitting first. `b` must hold at least as many
// atoms as `a`.
double rmsd(const Coords& a, const Coords& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]).squaredNorm();
  return a.empty() ? 0.0 : std::sqrt(s / static_cast<double>(a.size()));
}

// The values follow the order of the topology's lists; measureFrame pairs them by index, so both
// must be given the same topology.
EndValues endValues(const Coords& first, const Coords& last, const Topology& topo) {
  EndValues e;
  for (const auto& p : topo.bonds) {
    e.bond0.push_back(length(first, p));
    e.bond1.push_back(length(last, p));
  }
  for (const auto& a : topo.angles) {
    e.angle0.push_back(angleAt(first, a));
    e.angle1.push_back(angleAt(last, a));
  }
  for (const auto& p : topo.caPairs) {
    e.ca0.push_back(length(first, p));
    e.ca1.push_back(length(last, p));
  }
  return e;
}

// The reference moves linearly with f: a bond of 1.50 in the first state and 1.54 in the last
// should be 1.51 at f = 0.25, so a length of 1.56 there deviates by 0.05.
FrameMeasure measureFrame(const Coords& x, double f, const EndValues& ends, const Coords& last, const Topology& topo) {
  FrameMeasure m;
  for (std::size_t b = 0; b < topo.bonds.size(); ++b) {
    const double dev = std::abs(length(x, topo.bonds[b]) - ((1 - f) * ends.bond0[b] + f * ends.bond1[b]));
    // The test for a negative index records the first bond even when nothing deviates; worstBond
    // stays -1 only without bonds or when no bond is listed. Equal deviations keep the earlier
    // bond.
    if (dev > m.bondMax || m.worstBond < 0) {
      m.bondMax = dev;
      m.worstBond = static_cast<int>(b);
    }
  }
  for (std::size_t a = 0; a < topo.angles.size(); ++a)
    m.angleMax =
        std::max(m.angleMax, std::abs(angleAt(x, topo.angles[a]) - ((1 - f) * ends.angle0[a] + f * ends.angle1[a])));
  for (std::size_t p = 0; p < topo.caPairs.size(); ++p)
    m.caMax = std::max(m.caMax, std::abs(length(x, topo.caPairs[p]) - ((1 - f) * ends.ca0[p] + f * ends.ca1[p])));
  m.rmsdToLast = rmsd(x, last);
  return m;
}

int countClashes(const Coords& x, const Topology& topo) {
  std::vector<int> heavy;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (topo.heavy[i]) heavy.push_back(static_cast<int>(i));
  int n = 0;
  // Only 1-2 and 1-3 pairs are excused, so atoms three bonds apart do count when they come this
  // close.
  for (const auto& [i, j] : pairsWithin(x, heavy, CLASH_DISTANCE))
    if (!topo.isExcluded(i, j)) ++n;
  return n;
}

// Centres both sets, finds the rotation from the singular vectors of their covariance, then the
// shift. `sel` must not be empty, as the centroids are divided by its size.
void kabsch(const Coords& from, const Coords& to, const std::vector<int>& sel, Eigen::Matrix3d& r, Vec3& t) {
  Vec3 cf = Vec3::Zero(), ct = Vec3::Zero();
  for (int i : sel) {
    cf += from[static_cast<std::size_t>(i)];
    ct += to[static_cast<std::size_t>(i)];
  }
  cf /= static_cast<double>(sel.size());
  ct /= static_cast<double>(sel.size());
  Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
  for (int i : sel) h += (from[static_cast<std::size_t>(i)] - cf) * (to[static_cast<std::size_t>(i)] - ct).transpose();
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
  // A negative determinant means the best orthogonal fit is a mirror image. Eigen sorts singular
  // values in decreasing order, so flipping the third direction gives a true rotation at the least
  // cost to the fit.
  if ((svd.matrixV() * svd.matrixU().transpose()).determinant() < 0) d(2, 2) = -1;
  r = svd.matrixV() * d * svd.matrixU().transpose();
  // Needs the finished rotation: it makes the centroid of `from` land on that of `to`.
  t = ct - r * cf;
}

}  // namespace path
